// The statement reader: the script, the statement being read split into words, and the helpers
// that read words as keywords and numbers.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../report/report.h"
#include "../core/text.h"

struct Reader {
    FILE* F = nullptr;               // the script
    std::string name;                // its name, as messages give it ("study.inp:12: ...")
    int line = 0;                    // lines read so far
    int stmtline = 0;                // the line where the current statement's first word stands
    std::vector<std::string> words;  // words[1]..words[lstwrd]; read through word()
    int lstwrd = 0;                  // number of words of the current statement; 0 at the end
    std::string lststr;              // the statement as echoed: its raw text, comment included, and the
                                     // rest of its line up to the eighth ";" after its own
    std::string stmt;                // the statement as messages quote it: first word to ";", comment removed
    int cmdeof = 0;                  // 1 once the end of the script has been met
    int indent = 0;                  // nesting level of the statement being read (1..4)
    // The lines read and not yet taken as statements (line ends removed): string[at, done) has
    // been searched for comments, string[rest, end) not yet; what lies between is the room of a
    // removed comment. Only getcmd and rewind use them.
    std::string string;
    std::size_t at = 0, done = 0, rest = 0;
    std::vector<std::pair<std::size_t, int>> marks;  // where the lines of a statement begin
};

// getcmd: reads the next statement into words/lstwrd/lststr and sets rep.where to the line where
// it starts. 1 when read; 0 at the end of the script, with "PROC" "STOP" in words[1..2], lstwrd 0
// and cmdeof 1. The end of the script ends a last statement that has no ";". A statement that
// holds a second PROC word outside quotes (a ";" missing before a procedure statement) ends the
// run. Time and memory grow with the length of the script, however its lines are laid out.
int getcmd(Reader& rd, Report& rep);
// rewind: back to the start of the script, with nothing carried over. False when the script
// cannot be read a second time (a pipe).
bool rewind(Reader& rd);

// Statement words. word(rd, i) is empty text for any i past the last word (or below 1).
const std::string& word(const Reader& rd, int i);
// numval: a number the run computes with (a count, covariate, design entry, fixed or initial
// value); what names it in the message when text is not a finite number in full, which ends the
// run quoting the word and the statement.
double numval(const Reader& rd, const std::string& text, const std::string& what = "");
// wholeval: the same for a whole number (an option's value, a PIM value, a row or column).
int wholeval(const Reader& rd, const std::string& text, const std::string& what);

// unknownoptions: warns about every word of a procedure statement, from the third, that no option
// of the procedure takes: valued options take the two words after them ("=" and the value), keyed
// options the one word after them, flags are matched by prefix, and DEBUG right after the
// procedure's name is the driver's. A word that no option takes is named, with the option it is
// one edit away from; its "=" and value are passed over.
void unknownoptions(const Reader& rd, Report& rep, const std::string& proc, const std::vector<std::string>& valued,
                    const std::vector<std::string>& flags, const std::vector<std::string>& keyed = {});

// procnum: procedure number of an upper-cased name, by where its first four letters occur in
// the procedure table; -1 when they do not occur.
int procnum(const std::string& name);
constexpr int proc_model = 1, proc_kastelo = 2, proc_estimate = 3, proc_test = 4, proc_simulate = 5,
              proc_samplesize = 6, proc_title = 7, proc_bmdpar = 8, proc_identf = 9, proc_stop = 10,
              proc_defaults = 11;
