// inprows: the rows of an .inp file. Comments /* ... */ (over lines too) are removed, and the rest
// is read as records ending with ";", each: the history, the count columns of the groups (one, or
// males and females in the order ImportOptions::groups gives), then the covariates. With sex groups
// a 0/1 history gives one row per count column, its captures that column's sex; with one count
// column they are U (never sexed). A history in letters is taken as written (and must not say the
// other sex than its column). A negative count is that many animals lost on capture (not released
// after their last capture), as capture-recapture programs write them. Rows are numbered by the
// line where the record starts, columns by position (1: the history).
#include "../core/text.h"
#include "importfile.h"

namespace {

struct Token {
    std::string text;
    long line = 0;
};

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// One record, tokens[0] the history: its rows appended to rows.cells.
void record(const ImportOptions& options, const std::string& sexes, const std::vector<Token>& tokens,
            Imported& rows, double& animals) {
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
        rows.cells.push_back(cell);
    }
    ++rows.rows;
}

}  // namespace

Imported inprows(const ImportOptions& options) {
    const std::string groups = upper(options.groups);
    if (groups != "" && groups != "MF" && groups != "FM")
        Where{options}.fail("GROUPS=" + options.groups + ": the count columns of an .inp file are MF, FM or one");
    const std::string sexes = groups.empty() ? "U" : groups;

    double bytes = 0.0;
    const std::string text = filetext(options, bytes);
    Imported rows;
    double animals = 0.0;  // the counts so far, kept below 2^53 so that their sums are exact
    std::vector<Token> tokens;
    bool intoken = false;
    long line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            std::size_t end = text.find("*/", i + 2);
            if (end == std::string::npos) Where{options, line}.fail("the comment \"/*\" begun here is not closed");
            for (std::size_t j = i; j < end; ++j) line += text[j] == '\n';
            i = end + 1;
            intoken = false;
        } else if (space(c)) {
            line += c == '\n';
            intoken = false;
        } else if (c == ';') {
            if (!tokens.empty()) record(options, sexes, tokens, rows, animals);
            tokens.clear();
            intoken = false;
        } else {
            if (!intoken) tokens.push_back({"", line});
            tokens.back().text += c;
            intoken = true;
        }
    }
    if (!tokens.empty()) Where{options, tokens.front().line}.fail("the record does not end with \";\"");
    if (rows.rows == 0)
        Where{options}.fail("no records (a history, its counts and covariates, ending with \";\")");
    rows.bytes = bytes;
    rows.nosex = groups.empty();
    return rows;
}
