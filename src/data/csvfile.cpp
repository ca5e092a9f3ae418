// csvrows: the rows of a CSV file as spreadsheets and R write it. libcsv splits the text into
// records and fields (quotes, CRLF line ends; blank lines give no record), then each record after
// the header row is read by the names of its columns: ch (the history), sex, freq (the count, 1
// when there is no such column), released or loss (whether the animals were released after their
// last capture) and the covariates; other columns are left alone. A record whose
// fields are all empty (a spreadsheet's row of separators) is passed over. Rows are numbered as
// records, the header being row 1. csvfield, for the CSV tables the exports write, quotes a field
// through libcsv too.
#include <csv.h>

#include <algorithm>
#include <new>

#include "../core/text.h"
#include "csvwrite.h"
#include "importfile.h"

namespace {

// What libcsv hands over: the finished records and the fields of the one being read.
struct Split {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    bool nomemory = false;
};

// libcsv's callbacks: no exception may leave them through the C library.
void onfield(void* text, std::size_t size, void* data) {
    Split& split = *static_cast<Split*>(data);
    try {
        split.fields.emplace_back(static_cast<const char*>(text), size);
    } catch (const std::bad_alloc&) {
        split.nomemory = true;
    }
}

void onrecord(int, void* data) {
    Split& split = *static_cast<Split*>(data);
    try {
        split.records.push_back(std::move(split.fields));
    } catch (const std::bad_alloc&) {
        split.nomemory = true;
    }
    split.fields.clear();
}

// A column's name for messages: its header text, or its position when that is empty.
std::string columnname(const std::vector<std::string>& header, std::size_t i) {
    return i < header.size() && !header[i].empty() ? header[i] : std::to_string(i + 1);
}

// The records of the file's text, through libcsv in strict mode: a quote inside a field that does
// not begin with one, text after a closing quote or a quoted field left open end the run.
std::vector<std::vector<std::string>> split(const ImportOptions& options, const std::string& text) {
    Split split;
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) Where{options}.fail("out of memory");
    bool whole = csv_parse(&parser, text.data(), text.size(), onfield, onrecord, &split) == text.size();
    if (whole && !split.nomemory) whole = csv_fini(&parser, onfield, onrecord, &split) == 0;
    int error = csv_error(&parser);
    csv_free(&parser);
    if (split.nomemory || (!whole && error != CSV_EPARSE)) Where{options}.fail("out of memory");
    if (!whole) {
        const std::vector<std::string> none;
        const auto& header = split.records.empty() ? none : split.records.front();
        Where at{options, static_cast<long>(split.records.size()) + 1, columnname(header, split.fields.size())};
        at.fail("a quote inside a field that does not begin with one, text after a closing quote,"
                     " or a quoted field that is not closed");
    }
    return std::move(split.records);
}

char sexcode(const Where& at, const std::string& text) {
    for (const char* male : {"M", "Male"})
        if (sameword(text, male)) return 'M';
    for (const char* female : {"F", "Female"})
        if (sameword(text, female)) return 'F';
    if (text.empty() || sameword(text, "U") || sameword(text, "Unknown")) return 'U';
    at.fail("\"" + text + "\" is not a sex (M, F, Male, Female; U, Unknown or empty when not known)");
}

// A yes-or-no field of the released or loss column: 1, TRUE, T, yes (any case) or 0, FALSE, F, no;
// empty when not said. Returns 1, 0, or -1 for empty.
int yesno(const Where& at, const std::string& text) {
    if (text.empty()) return -1;
    for (const char* yes : {"1", "TRUE", "T", "yes", "Y"})
        if (sameword(text, yes)) return 1;
    for (const char* no : {"0", "FALSE", "F", "no", "N"})
        if (sameword(text, no)) return 0;
    at.fail("\"" + text + "\" is not a yes or no (1, TRUE, yes; 0, FALSE, no; empty: " +
                     (sameword(at.column, "loss") ? "not lost)" : "released)"));
}

}  // namespace

Imported csvrows(const ImportOptions& options) {
    double bytes = 0.0;
    const std::string text = filetext(options, bytes);
    const std::vector<std::vector<std::string>> records = split(options, text);
    if (records.empty()) Where{options}.fail("the file is empty");

    // The columns read, by name (case ignored); none: not in the file.
    const std::vector<std::string>& header = records.front();
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    auto column = [&](const std::string& name) {
        std::size_t found = none;
        for (std::size_t i = 0; i < header.size(); ++i)
            if (sameword(header[i], name.c_str())) {
                if (found != none) Where{options, 1, columnname(header, i)}.fail("a second column " + name);
                found = i;
            }
        return found;
    };
    const std::size_t ch = column("ch"), sex = column("sex"), freq = column("freq");
    const std::size_t released = column("released"), loss = column("loss");
    if (released != none && loss != none)
        Where{options, 1, columnname(header, loss)}.fail(
            "both a column released and a column loss: give one of them (released 0, or loss 1, for an animal "
                 "not released after its last capture)");
    if (ch == none) {
        std::string why = "no column ch (the capture histories)";
        if (header.size() == 1 && header[0].find(';') != std::string::npos)
            why += "; the header is one field holding \";\": fields must be separated by commas";
        Where{options, 1}.fail(why);
    }
    std::vector<std::size_t> covs;
    for (std::size_t q = 0; q < options.covariates.size(); ++q) {
        covs.push_back(column(options.covariates[q]));
        if (covs.back() == none)
            Where{options, 1}.fail("no column " + options.covariates[q] + " (covariate " +
                                            std::to_string(q + 1) + ")");
    }
    std::vector<std::size_t> used = covs;
    for (std::size_t c : {ch, sex, freq, released, loss})
        if (c != none) used.push_back(c);
    const std::size_t width = *std::max_element(used.begin(), used.end()) + 1;

    // Histories that all have one length, not NYRS: the study's NYRS, not a row, is wrong.
    // (Two rows at least: one row alone is named as itself.)
    std::size_t length = 0, histories = 0;
    bool onelength = true;
    for (std::size_t r = 1; r < records.size() && onelength; ++r) {
        if (records[r].size() <= ch || records[r][ch].empty()) continue;
        if (length == 0) length = records[r][ch].size();
        onelength = records[r][ch].size() == length;
        ++histories;
    }
    if (onelength && histories >= 2 && length != static_cast<std::size_t>(options.nyrs))
        runerror("the histories of " + options.path + " have " + std::to_string(length) + " occasions; NYRS=" +
                 std::to_string(options.nyrs) + ": give NYRS=" + std::to_string(length) +
                 " on PROC MODEL, or name the file of this study");

    Imported rows;
    double animals = 0.0;  // the counts so far, kept below 2^53 so that their sums are exact
    for (std::size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& fields = records[r];
        const long row = static_cast<long>(r) + 1;
        if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); })) continue;
        if (fields.size() < width) {
            std::size_t first = none;
            for (std::size_t c : used)
                if (c >= fields.size()) first = std::min(first, c);
            Where{options, row, columnname(header, first)}.fail(
                "missing: the row has " + std::to_string(fields.size()) + " fields, the header " +
                         std::to_string(header.size()));
        }
        for (std::size_t i = header.size(); i < fields.size(); ++i)
            if (!fields[i].empty())
                Where{options, row, columnname(header, i)}.fail(
                    "the row has " + std::to_string(fields.size()) + " fields, the header " +
                             std::to_string(header.size()) + " (a comma inside a field that is not quoted?)");

        const Where at{options, row, columnname(header, ch)};
        ImportedCell cell;
        cell.history = fields[ch];
        Coding written = coding(at, cell.history);
        char code = 'U';
        if (sex != none) {
            const Where atsex{options, row, columnname(header, sex)};
            code = sexcode(atsex, fields[sex]);
            if (written == Coding::letters && !agrees(cell.history, code))
                atsex.fail("\"" + fields[sex] + "\" contradicts the history " + cell.history);
        }
        if (written == Coding::binary) cell.history = sexed(cell.history, code);
        ++(written == Coding::binary ? rows.binaryrows : rows.letterrows);
        if (released != none)
            cell.lost = yesno(Where{options, row, columnname(header, released)}, fields[released]) == 0;
        if (loss != none) cell.lost = yesno(Where{options, row, columnname(header, loss)}, fields[loss]) == 1;
        cell.count = freq == none ? 1.0 : count(Where{options, row, columnname(header, freq)}, fields[freq]);
        if (cell.count >= 9007199254740992.0 - animals)
            Where{options, row, freq == none ? "" : columnname(header, freq)}.fail(
                "the counts up to this row add up to 2^53 (9007199254740992) or more: counts that large are not "
                     "kept exactly");
        animals += cell.count;
        for (std::size_t q = 0; q < covs.size(); ++q)
            cell.covs[q] = number(Where{options, row, columnname(header, covs[q])}, fields[covs[q]]);
        rows.cells.push_back(std::move(cell));
        ++rows.rows;
    }
    if (rows.rows == 0) Where{options}.fail("no data rows after the header");
    rows.bytes = bytes;
    return rows;
}

std::string csvfield(const std::string& text) {
    const bool plain = text.find_first_of(",\"\r\n") == std::string::npos &&
                       (text.empty() || (text.front() != ' ' && text.back() != ' '));
    if (plain) return text;
    // csv_write gives the length it needs when the room is short: the text with its quotes.
    std::string quoted(csv_write(nullptr, 0, text.data(), text.size()), '\0');
    csv_write(quoted.data(), quoted.size(), text.data(), text.size());
    return quoted;
}
