// inprows: the rows of an .inp file. Comments /* ... */ (over lines too) are removed, and the rest
// is read as records ending with ";", each: the history, the count columns of the groups (one, or
// males and females in the order ImportOptions::groups gives), then the covariates. With sex groups
// a 0/1 history gives one row per count column, its captures that column's sex; with one count
// column they are U (never sexed). A history in letters is taken as written (and must not say the
// other sex than its column). A negative count is that many animals lost on capture (not released
// after their last capture), as capture-recapture programs write them. Rows are numbered by the
// line where the record starts, columns by position (1: the history). The file is read as it comes:
// only the record being read is kept as text.
#include <span>

#include "../core/text.h"
#include "importfile.h"

namespace {

struct Token {
    std::string text;
    long line = 0;
};

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// One record, tokens[0] the history: its rows handed to merger.
void record(const ImportOptions& options, const std::string& sexes, std::span<const Token> tokens,
            Imported& rows, CellMerger& merger, double& animals) {
    const long row = tokens.front().line;
    auto at = [&](std::size_t k) { return Where{options, row, std::to_string(k + 1)}; };
    const std::size_t counts = sexes.size(), named = options.covariates.size();

    // A history beginning a line inside a record: the ";" before it was forgotten.
    for (std::size_t k = 1; k < tokens.size(); ++k) {
        const std::string& text = tokens[k].text;
        if (tokens[k].line > tokens[k - 1].line && text.size() == static_cast<std::size_t>(options.nyrs) &&
            text.find_first_not_of("01MFUmfu") == std::string::npos)
            at(k).fail("\"" + text + "\" on line " + std::to_string(tokens[k].line) +
                                " looks like a capture history: is the \";\" at the end of line " +
                                std::to_string(tokens[k - 1].line) + " missing?");
    }
    if (tokens.size() < 1 + counts) {
        std::size_t k = tokens.size();
        std::string which = counts == 1 ? "" : sexes[k - 1] == 'M' ? "male " : "female ";
        at(k).fail("the " + which + "count is missing");
    }
    const std::size_t covs = tokens.size() - 1 - counts;
    if (named > 0 && covs < named)
        at(tokens.size()).fail("covariate " + std::to_string(covs + 1) + " (" + options.covariates[covs] +
                                        ") is missing");
    if (named > 0 && covs > named) {
        std::string list;
        for (const std::string& name : options.covariates) list += (list.empty() ? "" : ", ") + name;
        at(1 + counts + named).fail("more columns than the history, the count" +
                                             std::string(counts == 1 ? "" : "s") + " and the " +
                                             std::to_string(named) + " covariate" + (named == 1 ? "" : "s") + " (" +
                                             list + ")");
    }
    // Columns nobody named would be read as covariates without a word: a count for each sex needs
    // GROUPS=, covariates their names.
    if (named == 0 && covs > 0)
        at(1 + counts).fail(std::string("more columns than the history and the count") + (counts == 1 ? "" : "s") +
                                     ": a count for each sex needs GROUPS=MF or GROUPS=FM, covariates their names in "
                                     "COVARIATES=");

    const std::string& history = tokens[0].text;
    const Coding written = coding(at(0), history);
    ++(written == Coding::binary ? rows.binaryrows : rows.letterrows);
    ImportedCell cell;
    for (std::size_t q = 0; q < covs; ++q) cell.covs[q] = number(at(1 + counts + q), tokens[1 + counts + q].text);
    for (std::size_t g = 0; g < counts; ++g) {
        // A leading minus: the animals were not released after their last capture.
        const std::string& text = tokens[1 + g].text;
        cell.lost = !text.empty() && text[0] == '-' && number(at(1 + g), text) < 0.0;
        cell.count = count(at(1 + g), cell.lost ? text.substr(1) : text);
        if (cell.count >= 9007199254740992.0 - animals)
            at(1 + g).fail("the counts up to this row add up to 2^53 (9007199254740992) or more: counts that "
                                "large are not kept exactly");
        animals += cell.count;
        char sex = sexes[g];
        if (written == Coding::letters && cell.count > 0.0 && !agrees(history, sex))
            at(1 + g).fail(std::string("the history ") + history + " has " + (sex == 'M' ? "F" : "M") +
                                    " captures but a count in the " + (sex == 'M' ? "male" : "female") + " column");
        cell.history = written == Coding::binary ? sexed(history, sex) : history;
        merger.add(cell);
    }
    ++rows.rows;
}

// The text of a file, taken in pieces: comments removed, records split into tokens, each record
// read when its ";" comes.
class Lexer {
public:
    Lexer(const ImportOptions& options, const std::string& sexes, CellMerger& merger)
        : options(options), sexes(sexes), merger(merger) {}

    void take(std::string_view text) {
        for (char c : text) {
            if (incomment) {
                // "*/" closes the comment; the "*" of its "/*" does not count.
                line += c == '\n';
                if (c == '/' && star) {
                    incomment = false;
                    intoken = false;
                }
                star = c == '*';
                continue;
            }
            if (slash) {  // a "/" seen last: a comment begins, or it was part of a token
                slash = false;
                if (c == '*') {
                    incomment = true;
                    star = false;
                    commentline = line;
                    continue;
                }
                character('/');
            }
            if (c == '/')
                slash = true;
            else
                character(c);
        }
    }

    // The end of the file: what is left open is an error.
    Imported finish() {
        if (incomment) Where{options, commentline}.fail("the comment \"/*\" begun here is not closed");
        if (slash) character('/');
        if (count > 0) Where{options, tokens.front().line}.fail("the record does not end with \";\"");
        if (rows.rows == 0)
            Where{options}.fail("no records (a history, its counts and covariates, ending with \";\")");
        rows.animals = animals;
        return rows;
    }

private:
    void character(char c) {
        if (space(c)) {
            line += c == '\n';
            intoken = false;
        } else if (c == ';') {
            if (count > 0) record(options, sexes, std::span<const Token>(tokens.data(), count), rows, merger, animals);
            count = 0;
            intoken = false;
        } else {
            if (!intoken) {
                if (count == tokens.size()) tokens.emplace_back();
                tokens[count].text.clear();
                tokens[count++].line = line;
            }
            tokens[count - 1].text += c;
            intoken = true;
        }
    }

    const ImportOptions& options;
    const std::string& sexes;
    CellMerger& merger;
    Imported rows;
    double animals = 0.0;       // the counts so far, kept below 2^53 so that their sums are exact
    std::vector<Token> tokens;  // the record being read: its first count (the rest kept for their room)
    std::size_t count = 0;
    bool intoken = false, slash = false, incomment = false, star = false;
    long line = 1, commentline = 0;
};

}  // namespace

Imported inprows(const ImportOptions& options, CellMerger& merger) {
    const std::string groups = upper(options.groups);
    if (groups != "" && groups != "MF" && groups != "FM")
        Where{options}.fail("GROUPS=" + options.groups + ": the count columns of an .inp file are MF, FM or one");
    const std::string sexes = groups.empty() ? "U" : groups;
    Lexer lexer(options, sexes, merger);
    const double bytes = readfile(options, [&](std::string_view piece) { lexer.take(piece); });
    Imported rows = lexer.finish();
    rows.bytes = bytes;
    rows.nosex = groups.empty();
    return rows;
}
