// The statement reader: the script, the statement being read split into words, and the helpers
// that read words as keywords and numbers.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "report.h"

struct Reader {
    FILE* F = nullptr;               // the script
    std::vector<std::string> words;  // words[1]..words[lstwrd]; read through word()
    int lstwrd = 0;                  // number of words of the current statement; 0 at the end
    std::string lststr;              // raw text of the current statement, comment included
    std::string string;              // text being gathered; between reads, the carry-over after ";"
    int cmdeof = 0;                  // 1 once the end of the script has been met
    int indent = 0;                  // nesting level of the statement being read (1..4)
};

// getcmd: reads the next statement into words/lstwrd/lststr. 1 when read; 0 at the end of the
// script, with "PROC" "STOP" in words[1..2], lstwrd 0 and cmdeof 1.
int getcmd(Reader& rd, Report& rep);

// Statement words. word(rd, i) is empty text for any i past the last word (or below 1).
const std::string& word(const Reader& rd, int i);
bool sameword(const std::string& a, const char* b);         // whole word, case ignored
bool startsword(const std::string& a, const char* prefix);  // prefix, case ignored
std::string upper(std::string text);
int intval(const std::string& text);      // leading sign and digits; anything else gives 0
double realval(const std::string& text);  // usual decimal reading; no number gives 0
// numval: realval of a number the run computes with (a count, covariate, design entry, fixed or
// initial value); a word that reads as infinity or not-a-number ends the run naming the statement.
double numval(const Reader& rd, Report& rep, const std::string& text);

// procnum: procedure number of an upper-cased name, by where its first four letters occur in
// the procedure table; -1 when they do not occur.
int procnum(const std::string& name);
constexpr int proc_model = 1, proc_kastelo = 2, proc_estimate = 3, proc_test = 4, proc_simulate = 5,
              proc_samplesize = 6, proc_title = 7, proc_bmdpar = 8, proc_identf = 9, proc_stop = 10;
