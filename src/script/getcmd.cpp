// getcmd: the statement reader. A statement is the text up to the next ";", gathered over as many
// lines as it takes (a line break does not separate words); what follows the ";" waits for the
// next call. A line ends at a line feed, a carriage return, or the two together. One comment
// "/*".."*/" is removed per statement: the first in the text gathered, even when it stands after
// the statement's ";" on its line. Then the text is split at the delimiters ":;= <>" and the tab,
// of which all but the blank, the tab and ";" are words of their own. The end of the script ends
// a last statement that has no ";" (a comment left open there runs to the end); after it the
// words are "PROC" "STOP", so every loop that stops at a procedure statement stops there. A
// byte-order mark at the start of the script is skipped. Texts have no fixed limit.
// Every statement knows the line where its first word stands (rep.where, for the messages). A
// statement that holds the word PROC anywhere but first, outside single quotes, swallowed a
// procedure statement (its ";" is missing): the run ends saying so.
// The echo (lststr) is the text gathered for the statement with the rest of the line its ";"
// stands on, as far as the eighth ";" after its own: a line of a few statements echoes in full
// with each, a line of thousands does not repeat itself thousands of times.
// Time is linear in the length of the script: the text waiting is not moved at each statement,
// each character is searched for a comment once, and a removed comment leaves room that the text
// after it fills as it is searched (Reader::at, done, rest).
#include <algorithm>
#include <cstring>

#include "reader.h"

namespace {

const char delimiters[] = ":;= <>\t";
constexpr int echoahead = 8;  // the statements after its own that an echo shows from its line
constexpr std::size_t none = std::string::npos;

bool blank(char c) { return c == ' ' || c == '\t'; }

// The text read and not yet taken as statements, by position: position p stands at string[p]
// before done, and past the room of removed comments after it.
class Waiting {
  public:
    explicit Waiting(Reader& rd) : rd(rd), s(rd.string) {}

    std::size_t size() const { return rd.done + (s.size() - rd.rest); }
    char operator[](std::size_t p) const { return s[p < rd.done ? p : p + (rd.rest - rd.done)]; }

    // The first c at position from or after it; none when there is none.
    std::size_t find(char c, std::size_t from) const {
        if (from < rd.done) {
            const void* hit = std::memchr(s.data() + from, c, rd.done - from);
            if (hit) return static_cast<const char*>(hit) - s.data();
            from = rd.done;
        }
        const std::size_t i = from + (rd.rest - rd.done);
        if (i >= s.size()) return none;
        const void* hit = std::memchr(s.data() + i, c, s.size() - i);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) - (rd.rest - rd.done) : none;
    }

    std::string text(std::size_t from, std::size_t to) const {
        std::string t;
        t.reserve(to - from);
        if (from < rd.done) t.append(s, from, std::min(to, rd.done) - from);
        if (to > rd.done) {
            const std::size_t a = std::max(from, rd.done);
            t.append(s, a + (rd.rest - rd.done), to - a);
        }
        return t;
    }

    // The first pair of characters a, b at position from or after it, searching the text as far
    // as it takes (a pair is searched once only: done moves on); none when the text ends first.
    std::size_t search(std::size_t from, char a, char b) {
        for (std::size_t p = from;; ++p) {
            while (rd.done < p + 2) {
                if (rd.rest >= s.size()) return none;
                s[rd.done++] = s[rd.rest++];
            }
            if (s[p] == a && s[p + 1] == b) return p;
        }
    }

    // Removes [from, to) of the searched text.
    void erase(std::size_t from, std::size_t to) {
        std::memmove(s.data() + from, s.data() + to, rd.done - to);
        rd.done -= to - from;
    }

  private:
    Reader& rd;
    std::string& s;
};

// Drops the room behind the text waiting, and the text already taken once it is the larger part.
void settle(Reader& rd) {
    if (rd.at >= rd.done) rd.at = rd.done = rd.rest = rd.at + (rd.rest - rd.done);
    if (rd.at > 65536 && rd.at > rd.string.size() / 2) {
        rd.string.erase(0, rd.at);
        rd.done -= rd.at;
        rd.rest -= rd.at;
        rd.at = 0;
    }
}

// Reads one line onto the end of the text without its line end. False at the end of the script
// when nothing was read.
bool readline(Reader& rd) {
    std::string& s = rd.string;
    const std::size_t start = s.size();
    int c = getc_unlocked(rd.F);
    if (c == EOF) return false;
    while (c != EOF && c != '\n' && c != '\r') {
        s.push_back(static_cast<char>(c));
        c = getc_unlocked(rd.F);
    }
    if (c == '\r') {
        int next = getc_unlocked(rd.F);
        if (next != '\n' && next != EOF) std::ungetc(next, rd.F);
    }
    if (rd.line == 0 && s.compare(start, 3, "\xEF\xBB\xBF") == 0) s.erase(start, 3);
    ++rd.line;
    return true;
}

int ended(Reader& rd) {
    rd.lstwrd = 0;
    rd.words.assign({std::string(), "PROC", "STOP"});
    rd.cmdeof = 1;
    return 0;
}

}  // namespace

bool rewind(Reader& rd) {
    rd.string.clear();
    rd.at = rd.done = rd.rest = 0;
    rd.line = 0;
    if (std::fseek(rd.F, 0, SEEK_SET) != 0) return false;
    std::clearerr(rd.F);
    return true;
}

int getcmd(Reader& rd, Report& rep) {
    rd.lstwrd = 0;
    rd.words.assign(1, std::string());
    settle(rd);
    Waiting text(rd);

    // Gathering: lines until the text holds a ";". marks: where each line begins and its number,
    // the carry-over standing on the last line read. Marks are kept only until the first word's
    // line is sure (its first character that is neither blank nor "/"), and of a run of blank
    // lines only the last.
    auto& marks = rd.marks;
    marks.assign(1, {rd.at, rd.line});
    bool marking = true;
    std::size_t lead = rd.at;  // the text before it is blank; none once a comment may open at it
    auto look = [&] {
        const std::size_t n = text.size();
        while (lead < n && blank(text[lead])) ++lead;
        if (lead < n) marking = text[lead] == '/';
        if (lead < n && marking) lead = none;
    };
    look();
    bool last = false;  // the end of the script ends the statement: a ";" stands for it at the end
    for (std::size_t from = rd.at; text.find(';', from) == none;) {
        const std::size_t n = text.size();
        if (!readline(rd)) {
            std::size_t p = rd.at;
            while (p < n && blank(text[p])) ++p;
            if (p == n) {
                rd.at = n;
                return ended(rd);
            }
            rd.string.push_back(';');
            last = true;
            break;
        }
        if (marking && lead != none) {
            marks.back() = {n, rd.line};
            look();
        } else if (marking) {
            marks.emplace_back(n, rd.line);
        }
        from = n;
    }

    // The first comment of the text, searched from where the last search stopped.
    std::size_t open = text.search(rd.done > rd.at ? rd.done - 1 : rd.at, '/', '*'), close = none;
    if (open != none) close = text.search(open, '*', '/');  // from the "/*" itself: "/*/" is whole
    const std::size_t n = text.size();
    auto lineof = [&](std::size_t p) {
        auto after = std::upper_bound(marks.begin(), marks.end(), p, [](std::size_t q, const auto& m) { return q < m.first; });
        return std::prev(after)->second;
    };
    std::size_t firstword = rd.at;
    while (firstword < n && blank(text[firstword])) ++firstword;
    if (open != none && close == none) {
        if (!last) {
            rd.stmtline = lineof(firstword);
            rep.where = rd.name.empty() ? "" : rd.name + ":" + std::to_string(rd.stmtline);
            runerror("No closing comment string **/).");
        }
        close = n - 1;  // runs to the end of the script, before the ";" that stands for it
    } else if (open != none) {
        close += 2;
    }
    if (firstword == open && open != none) {
        firstword = close;
        while (firstword < n && blank(text[firstword])) ++firstword;
    }

    // The echo, before the comment goes: up to the eighth ";" after the statement's own, none of
    // them counted inside the comment.
    std::size_t cut = n;
    int semis = 0;
    for (std::size_t p = rd.at; p < n; ++p) {
        if (text[p] != ';' || (open != none && p >= open && p < close)) continue;
        if (++semis > echoahead) {
            cut = p + 1;
            break;
        }
    }
    if (last && cut == n) --cut;
    std::string echo = text.text(rd.at, cut);

    if (open != none) text.erase(open, close);
    const std::size_t semi = text.find(';', rd.at);
    const std::string body = text.text(rd.at, semi == none ? text.size() : semi + 1);
    std::size_t start = body.find_first_not_of(" \t"), end = body.find(';');
    if (start == none || (end != none && start > end)) start = end == none ? body.size() : end;
    if (last && start == end) {  // only blanks and a comment after the last ";"
        rd.at = text.size();
        return ended(rd);
    }
    rd.stmt = body.substr(start, end == none ? none : end + 1 - start);
    if (last) rd.stmt.pop_back();
    rd.lststr = std::move(echo);
    rd.stmtline = lineof(firstword);
    rep.where = rd.name.empty() ? "" : rd.name + ":" + std::to_string(rd.stmtline);

    // Room for every word at once: a statement of millions of words is not moved as it grows.
    {
        std::size_t count = 1, to = end == none ? body.size() : end;
        bool inword = false;
        for (std::size_t p = 0; p < to; ++p) {
            const char c = body[p];
            const bool delimiter = c == ' ' || c == '\t' || c == ':' || c == '=' || c == '<' || c == '>';
            if (delimiter) count += !blank(c);
            else count += !inword;
            inword = !delimiter;
        }
        if (count > rd.words.capacity()) rd.words.reserve(count);
    }
    std::size_t pos = 0;
    bool quoted = false;  // inside single quotes, where a title's words stand
    std::size_t scanned = 0;
    int procword = 0;  // a PROC word after the first, outside quotes
    for (;;) {
        std::size_t d = body.find_first_of(delimiters, pos, sizeof delimiters - 1);
        if (d == none || body[pos] == ';') break;
        if (d > pos) {
            quoted ^= std::count(body.begin() + scanned, body.begin() + pos, '\'') % 2 == 1;
            scanned = pos;
            rd.words.push_back(body.substr(pos, d - pos));
            if (procword == 0 && !quoted && rd.words.size() > 2 && sameword(rd.words.back(), "PROC"))
                procword = static_cast<int>(rd.words.size()) - 1;
            pos = d;
        } else {
            if (!blank(body[pos])) rd.words.push_back(std::string(1, body[pos]));
            ++pos;
        }
    }
    rd.lstwrd = static_cast<int>(rd.words.size()) - 1;
    if (pos < body.size() && body[pos] == ';') ++pos;
    rd.at += pos;
    if (procword > 0) {
        std::string next = word(rd, procword) + (procword < rd.lstwrd ? " " + word(rd, procword + 1) : "");
        runerror("a \";\" is missing before \"" + next + "\": one statement holds two: " + rd.stmt);
    }
    return 1;
}
