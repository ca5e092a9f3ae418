// getcmd: the statement reader. A statement is the text up to the next ";", gathered over as many
// lines as it takes (a line break does not separate words); what follows the ";" waits in `string`
// for the next call. One comment "/*".."*/" is removed per statement, then the text is split at the
// delimiters ":;= <>" and the tab, of which all but the blank, the tab and ";" are words of their
// own. At the end of the script the words are "PROC" "STOP", so every loop that stops at a procedure
// statement stops there. A byte-order mark at the start of the script is skipped. Texts have no
// fixed limit.
// Every statement knows the line where its first word stands (rep.where, for the messages). A
// statement that holds the word PROC anywhere but first, outside single quotes, swallowed a
// procedure statement (its ";" is missing): the run ends saying so.
#include <algorithm>

#include "reader.h"

namespace {

const char delimiters[] = ":;= <>\t";

bool blank(char c) { return c == ' ' || c == '\t'; }

// Reads one line without its terminator (a line feed, and a carriage return before it).
// False at the end of the script when nothing was read.
bool readline(FILE* F, std::string& line) {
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

// The line where the statement's first word stands: marks hold where each line read for it begins
// in the gathered text; the first comment [open, close) is passed over.
int firstwordline(const std::string& text, const std::vector<std::pair<std::size_t, int>>& marks, std::size_t open,
                  std::size_t close, std::size_t end) {
    end = std::min(end, text.size());
    std::size_t at = 0;
    for (;;) {
        while (at < end && blank(text[at])) ++at;
        if (at == open && open != std::string::npos) {
            at = close;
            continue;
        }
        break;
    }
    int line = marks.front().second;
    for (const auto& mark : marks)
        if (mark.first <= at) line = mark.second;
    return line;
}

}  // namespace

void rewind(Reader& rd) {
    std::rewind(rd.F);
    rd.string.clear();
    rd.line = 0;
}

int getcmd(Reader& rd, Report& rep) {
    rd.lstwrd = 0;
    rd.words.assign(1, std::string());

    // Where each line of the gathered text begins: the carry-over comes from the last line read.
    std::vector<std::pair<std::size_t, int>> marks{{0, rd.line}};
    std::string line;
    std::size_t searched = 0;
    while (rd.string.find(';', searched) == std::string::npos) {
        searched = rd.string.size();
        if (!readline(rd.F, line)) {
            rd.words.assign({std::string(), "PROC", "STOP"});
            rd.cmdeof = 1;
            return 0;
        }
        if (rd.line == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        ++rd.line;
        marks.emplace_back(rd.string.size(), rd.line);
        rd.string += line;
    }
    rd.lststr = rd.string;

    std::string& text = rd.string;
    std::size_t open = text.find("/*"), close = std::string::npos;
    if (open != std::string::npos) {
        // The closing search starts on the "/*" itself, so "/*/" is a whole comment.
        close = text.find("*/", open);
        if (close == std::string::npos) {
            rd.stmtline = firstwordline(text, marks, std::string::npos, 0, open);
            rep.where = rd.name.empty() ? "" : rd.name + ":" + std::to_string(rd.stmtline);
            runerror(rep, "No closing comment string **/).");
        }
        close += 2;
    }
    rd.stmtline = firstwordline(text, marks, open, close, text.find(';', open == std::string::npos ? 0 : close));
    rep.where = rd.name.empty() ? "" : rd.name + ":" + std::to_string(rd.stmtline);
    if (open != std::string::npos) text.erase(open, close - open);
    {
        std::size_t first = text.find_first_not_of(" \t"), end = text.find(';');
        if (first == std::string::npos || (end != std::string::npos && first > end)) first = end == std::string::npos ? text.size() : end;
        rd.stmt = text.substr(first, end == std::string::npos ? std::string::npos : end + 1 - first);
    }

    std::size_t pos = 0;
    bool quoted = false;  // inside single quotes, where a title's words stand
    std::size_t scanned = 0;
    int procword = 0;  // a PROC word after the first, outside quotes
    for (;;) {
        std::size_t d = text.find_first_of(delimiters, pos, sizeof delimiters - 1);
        if (d == std::string::npos || text[pos] == ';') break;
        if (d > pos) {
            quoted ^= std::count(text.begin() + scanned, text.begin() + pos, '\'') % 2 == 1;
            scanned = pos;
            rd.words.push_back(text.substr(pos, d - pos));
            if (procword == 0 && !quoted && rd.words.size() > 2 && sameword(rd.words.back(), "PROC"))
                procword = static_cast<int>(rd.words.size()) - 1;
            pos = d;
        } else {
            if (!blank(text[pos])) rd.words.push_back(std::string(1, text[pos]));
            ++pos;
        }
    }
    rd.lstwrd = static_cast<int>(rd.words.size()) - 1;
    if (pos < text.size() && text[pos] == ';') ++pos;
    text.erase(0, pos);
    if (procword > 0) {
        std::string next = word(rd, procword) + (procword < rd.lstwrd ? " " + word(rd, procword + 1) : "");
        runerror(rep, "a \";\" is missing before \"" + next + "\": one statement holds two: " + rd.stmt);
    }
    return 1;
}
