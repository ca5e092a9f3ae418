// getcmd: the statement reader. A statement is the text up to the next ";", gathered over as many
// lines as it takes (a line break does not separate words); what follows the ";" waits in `string`
// for the next call. One comment "/*".."*/" is removed per statement, then the text is split at the
// delimiters ":;= <>", of which all but the blank and ";" are words of their own. At the end of the
// script the words are "PROC" "STOP", so every loop that stops at a procedure statement stops there.
// Texts have no fixed limit.
#include "reader.h"

static const char delimiters[] = ":;= <>";

// Reads one line without its terminator (a line feed, and a carriage return before it).
// False at the end of the script when nothing was read.
static bool readline(FILE* F, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(F)) != EOF) {
        any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return any;
}

int getcmd(Reader& rd, Report& rep) {
    rd.lstwrd = 0;
    rd.words.assign(1, std::string());

    std::string line;
    while (rd.string.find(';') == std::string::npos) {
        if (!readline(rd.F, line)) {
            rd.words.assign({std::string(), "PROC", "STOP"});
            rd.cmdeof = 1;
            return 0;
        }
        rd.string += line;
    }
    rd.lststr = rd.string;

    std::string& text = rd.string;
    std::size_t open = text.find("/*");
    if (open != std::string::npos) {
        // The closing search starts on the "/*" itself, so "/*/" is a whole comment.
        std::size_t close = text.find("*/", open);
        if (close == std::string::npos) runerror(rep, "No closing comment string **/).");
        text.erase(open, close + 2 - open);
    }

    std::size_t pos = 0;
    for (;;) {
        std::size_t d = text.find_first_of(delimiters, pos, sizeof delimiters - 1);
        if (d == std::string::npos || text[pos] == ';') break;
        if (d > pos) {
            rd.words.push_back(text.substr(pos, d - pos));
            pos = d;
        } else {
            if (text[pos] != ' ') rd.words.push_back(std::string(1, text[pos]));
            ++pos;
        }
    }
    rd.lstwrd = static_cast<int>(rd.words.size()) - 1;
    if (pos < text.size() && text[pos] == ';') ++pos;
    text.erase(0, pos);
    return 1;
}
