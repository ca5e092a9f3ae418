// csvrows: the rows of a CSV file as spreadsheets and R write it. libcsv splits the text into
// records and fields as the file is read (quotes, CRLF line ends; blank lines give no record), and
// each record is read when it is complete, by the names of its columns: ch (the history), sex,
// freq (the count, 1 when there is no such column), released or loss (whether the animals were
// released after their last capture) and the covariates; other columns are left alone. Only the
// record being read is kept as text. A record whose fields are all empty (a spreadsheet's row of
// separators) is passed over. Rows are numbered as records, the header being row 1. A covariate
// named name with no column of that name but columns name1..nameNYRS is time-varying, read as those
// columns. Where text covariates are allowed (options.text), a covariate column holding a value that
// is no number is a factor: its values are numbered as levels in the order they first appear, once
// the whole file is read (until then each distinct text of such a column stands for itself). csvfield, for
// the CSV tables the exports write, quotes a field through libcsv too.
#include <csv.h>

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <cstring>
#include <vector>

#include "../core/limits.h"
#include "../core/text.h"
#include "../core/textf.h"
#include "csvwrite.h"
#include "importfile.h"

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

// A column's name for messages: its header text, or its position when that is empty.
std::string columnname(const std::vector<std::string>& header, std::size_t i) {
    return i < header.size() && !header[i].empty() ? header[i] : std::to_string(i + 1);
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

// Characters that do not show, or show as a blank, and that a spreadsheet or an editor may leave
// in a header: a name holding one would never match the column it looks like. (libcsv drops the
// ordinary blanks and tabs around a field.)
struct Mark {
    const char* bytes;
    const char* name;
};
constexpr Mark marks[] = {
    {"\xEF\xBB\xBF", "U+FEFF (a byte-order mark)"},  {"\xE2\x80\x8B", "U+200B (a zero-width space)"},
    {"\xE2\x80\x8C", "U+200C (a zero-width non-joiner)"}, {"\xE2\x80\x8D", "U+200D (a zero-width joiner)"},
    {"\xE2\x81\xA0", "U+2060 (a word joiner)"},      {"\xC2\xA0", "U+00A0 (a no-break space)"},
    {"\xC2\xAD", "U+00AD (a soft hyphen)"},            {"\xE2\x80\x8E", "U+200E (a left-to-right mark)"},
    {"\xE2\x80\x8F", "U+200F (a right-to-left mark)"}, {"\xE2\x80\xAF", "U+202F (a narrow no-break space)"},
    {"\xE3\x80\x80", "U+3000 (an ideographic space)"}, {"\xE1\xA0\x8E", "U+180E (a Mongolian vowel separator)"},
};

// The name without its marks (and the other format characters U+202A..U+202E, U+2061..U+2069,
// U+2000..U+200A); what the first of them is, in why, empty when the name has none.
std::string unmarked(const std::string& name, std::string& why) {
    std::string plain;
    why.clear();
    for (std::size_t at = 0; at < name.size();) {
        std::size_t skip = 0;
        for (const Mark& m : marks)
            if (name.compare(at, std::strlen(m.bytes), m.bytes) == 0) {
                skip = std::strlen(m.bytes);
                if (why.empty()) why = m.name;
                break;
            }
        if (!skip && name.compare(at, 2, "\xE2\x80") == 0 && at + 2 < name.size()) {
            const unsigned char third = static_cast<unsigned char>(name[at + 2]);
            if ((third >= 0x80 && third <= 0x8A) || (third >= 0xAA && third <= 0xAE)) skip = 3;
        }
        if (!skip && name.compare(at, 2, "\xE2\x81") == 0 && at + 2 < name.size()) {
            const unsigned char third = static_cast<unsigned char>(name[at + 2]);
            if (third >= 0xA1 && third <= 0xA9) skip = 3;
        }
        if (skip) {
            if (why.empty()) why = textf("U+%04X (a format character)",
                                         ((name[at] & 0x0F) << 12) | ((name[at + 1] & 0x3F) << 6) | (name[at + 2] & 0x3F));
            at += skip;
        } else {
            plain += name[at++];
        }
    }
    return plain;
}

// The reading of one file: libcsv's callbacks hand over the fields of a record, and the record is
// read when it ends: the header names the columns, every later record is a row for the merger.
class Reading {
public:
    Reading(const ImportOptions& options, CellMerger& merger)
        : options(options), merger(merger) {}

    // libcsv's callbacks: no exception may leave them through the C library. The first failure is
    // kept and thrown again once libcsv has returned; the rest of
    // the text is then passed over.
    static void onfield(void* text, std::size_t size, void* data) {
        Reading& r = *static_cast<Reading*>(data);
        if (r.failure) return;
        try {
            if (r.count == r.fields.size()) r.fields.emplace_back();
            r.fields[r.count++].assign(static_cast<const char*>(text), size);
        } catch (...) {
            r.failure = std::current_exception();
        }
    }
    static void onrecord(int, void* data) {
        Reading& r = *static_cast<Reading*>(data);
        if (r.failure) return;
        try {
            if (r.records == 0)
                r.header();
            else
                r.row();
            ++r.records;
        } catch (...) {
            r.failure = std::current_exception();
        }
        r.count = 0;
    }
    void rethrow() const {
        if (failure) std::rethrow_exception(failure);
    }

    long records = 0;        // records read, the header included
    std::size_t count = 0;   // fields of the record being read
    std::vector<std::string> columns;  // the header's fields
    Imported rows;           // the counts of rows and animals
    double animals = 0.0;    // the counts so far, kept below 2^53 so that their sums are exact

private:
    std::string name(std::size_t i) const { return columnname(columns, i); }

    // The columns read, by name (case ignored); none: not in the file.
    std::size_t column(const std::string& name) const {
        std::size_t found = none;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (sameword(columns[i], name.c_str())) {
                if (found != none) Where{options, 1, this->name(i)}.fail("a second column " + name);
                found = i;
            }
        return found;
    }

    void header() {
        columns.assign(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(count));
        // A name that is a column's the run reads once its invisible marks are gone: named, not passed over.
        {
            std::vector<std::string> known = {"ch", "sex", "freq", "released", "loss"};
            known.insert(known.end(), options.covariates.begin(), options.covariates.end());
            for (std::size_t i = 0; i < columns.size(); ++i) {
                std::string why;
                const std::string plain = unmarked(columns[i], why);
                if (why.empty()) continue;
                for (const std::string& k : known)
                    if (sameword(plain, k.c_str()))
                        Where{options, 1, std::to_string(i + 1)}.fail(
                            "the column name \"" + plain + "\" holds " + why +
                            ", which is easy to miss; the column is read as " + k +
                            " only under exactly that name: retype the header");
            }
        }
        ch = column("ch"), sex = column("sex"), freq = column("freq");
        released = column("released"), loss = column("loss");
        rows.nosex = sex == none;
        if (released != none && loss != none)
            Where{options, 1, name(loss)}.fail(
                "both a column released and a column loss: give one of them (released 0, or loss 1, for an animal "
                     "not released after its last capture)");
        if (ch == none) {
            std::string why = "no column ch (the capture histories)";
            if (columns.size() == 1 && columns[0].find(';') != std::string::npos)
                why += "; the header is one field holding \";\": fields must be separated by commas";
            Where{options, 1}.fail(why);
        }
        for (std::size_t q = 0; q < options.covariates.size(); ++q) {
            const std::string& name = options.covariates[q];
            covs.push_back(column(name));
            if (covs.back() == none && options.text && column(name + "1") != none) {
                covs.pop_back();
                for (int t = 1; t <= options.nyrs; ++t) {
                    covs.push_back(column(name + std::to_string(t)));
                    if (covs.back() == none)
                        Where{options, 1}.fail("no column " + name + std::to_string(t) + " (the time-varying covariate " +
                                               name + " has a column name1..name" + std::to_string(options.nyrs) +
                                               " for each occasion)");
                    rows.covnames.push_back(name + std::to_string(t));
                }
                rows.varying.push_back(name);
                continue;
            }
            if (covs.back() == none)
                Where{options, 1}.fail("no column " + name + " (covariate " + std::to_string(q + 1) + ")");
            rows.covnames.push_back(name);
        }
        if (covs.size() > static_cast<std::size_t>(maxcov))
            Where{options, 1}.fail(std::to_string(covs.size()) + " covariate columns; at most " +
                                   std::to_string(maxcov) + " are read (a time-varying covariate takes one per occasion)");
        distinct.assign(covs.size(), {});
        used = covs;
        for (std::size_t c : {ch, sex, freq, released, loss})
            if (c != none) used.push_back(c);
        width = *std::max_element(used.begin(), used.end()) + 1;
    }

    void row() {
        const long row = records + 1;
        bool blank = true;
        for (std::size_t i = 0; i < count; ++i) blank = blank && fields[i].empty();
        if (blank) return;
        if (count < width) {
            std::size_t first = none;
            for (std::size_t c : used)
                if (c >= count) first = std::min(first, c);
            Where{options, row, name(first)}.fail("missing: the row has " + std::to_string(count) +
                                                           " fields, the header " + std::to_string(columns.size()));
        }
        for (std::size_t i = columns.size(); i < count; ++i)
            if (!fields[i].empty())
                Where{options, row, name(i)}.fail("the row has " + std::to_string(count) + " fields, the header " +
                                                           std::to_string(columns.size()) +
                                                           " (a comma inside a field that is not quoted?)");

        // Histories that all have one length, not NYRS: the study's NYRS, not a row, is wrong. A row
        // of another length is named once the file is read, unless every history shares its length.
        const std::string& h = fields[ch];
        if (!h.empty()) {
            if (length == 0) length = h.size();
            onelength = onelength && h.size() == length;
            ++histories;
        }
        if (badrow) return;
        if (!h.empty() && h.size() != static_cast<std::size_t>(options.nyrs) &&
            h.find_first_not_of("01MFUmfu") == std::string::npos) {
            badrow = row;
            badhistory = h;
            return;
        }
        const Where at{options, row, name(ch)};
        cell.history = fields[ch];
        Coding written = coding(at, cell.history);
        char code = 'U';
        if (sex != none) {
            const Where atsex{options, row, name(sex)};
            code = sexcode(atsex, fields[sex]);
            if (written == Coding::letters && !agrees(cell.history, code))
                atsex.fail("\"" + fields[sex] + "\" contradicts the history " + cell.history);
        }
        if (written == Coding::binary) std::replace(cell.history.begin(), cell.history.end(), '1', code);
        ++(written == Coding::binary ? rows.binaryrows : rows.letterrows);
        cell.lost = false;
        if (released != none) cell.lost = yesno(Where{options, row, name(released)}, fields[released]) == 0;
        if (loss != none) cell.lost = yesno(Where{options, row, name(loss)}, fields[loss]) == 1;
        cell.count = freq == none ? 1.0 : ::count(Where{options, row, name(freq)}, fields[freq]);
        if (cell.count >= 9007199254740992.0 - animals)
            Where{options, row, freq == none ? "" : name(freq)}.fail(
                "the counts up to this row add up to 2^53 (9007199254740992) or more: counts that large are not "
                     "kept exactly");
        animals += cell.count;
        for (std::size_t q = 0; q < covs.size(); ++q) {
            if (!options.text) {
                cell.covs[q] = number(Where{options, row, name(covs[q])}, fields[covs[q]]);
                continue;
            }
            // Each distinct text of the column stands for itself until the file is read.
            Texts& d = distinct[q];
            auto [at, fresh] = d.index.try_emplace(fields[covs[q]], d.texts.size());
            if (fresh) {
                d.texts.push_back(fields[covs[q]]);
                d.rows.push_back(row);
                double v = 0.0;
                if (!d.texts.back().empty() && !realtoken(d.texts.back(), v)) d.text = true;
            }
            cell.covs[q] = static_cast<double>(at->second);
        }
        merger.add(cell);
        ++rows.rows;
    }

public:
    // The distinct texts of a covariate column, in the order they first appear, with the row where
    // each first stands; text: one of them is no number, so the column is a factor.
    struct Texts {
        std::map<std::string, std::size_t> index;
        std::vector<std::string> texts;
        std::vector<long> rows;
        bool text = false;
    };
    std::vector<Texts> distinct;

    // The first row whose history has another length than NYRS (0: none), and what the histories'
    // lengths were.
    long badrow = 0;
    std::string badhistory;
    std::size_t length = 0;
    long histories = 0;
    bool onelength = true;

    void wronglength() const {
        if (onelength && histories >= 2)
            runerror("the histories of " + options.path + " have " + std::to_string(length) + " occasions; NYRS=" +
                     std::to_string(options.nyrs) + ": give NYRS=" + std::to_string(length) +
                     " on PROC MODEL, or name the file of this study");
        coding(Where{options, badrow, name(ch)}, badhistory);
    }

    // Once the file is read (options.text): each column's texts become numbers, or a factor's
    // levels, and the cells merged under them are merged again under their values.
    void settle() {
        if (!options.text || covs.empty()) return;
        std::vector<std::vector<double>> value(covs.size());
        rows.levels.assign(covs.size(), {});
        for (std::size_t q = 0; q < covs.size(); ++q) {
            const Texts& d = distinct[q];
            for (std::size_t i = 0; i < d.texts.size(); ++i) {
                if (!d.text) {
                    value[q].push_back(number(Where{options, d.rows[i], name(covs[q])}, d.texts[i]));
                    continue;
                }
                if (d.texts[i].empty())
                    Where{options, d.rows[i], name(covs[q])}.fail("a text covariate with an empty value");
                rows.levels[q].push_back(d.texts[i]);
                value[q].push_back(static_cast<double>(i));
            }
        }
        std::vector<ImportedCell> cells = merger.take();
        for (ImportedCell& c : cells) {
            for (std::size_t q = 0; q < covs.size(); ++q) c.covs[q] = value[q][static_cast<std::size_t>(c.covs[q])];
            merger.add(c);
        }
    }

private:
    const ImportOptions& options;
    CellMerger& merger;
    std::vector<std::string> fields;  // the record being read: its first count (the rest kept for their room)
    std::exception_ptr failure;
    std::size_t ch = none, sex = none, freq = none, released = none, loss = none, width = 0;
    std::vector<std::size_t> covs, used;  // the covariates' columns; every column read
    ImportedCell cell;                    // the row being read
};

// parsecsv: the file of options through a strict parser, piece by piece as it is read, into
// onfield and onrecord (called with data); settle() after each piece and at the end throws what
// the callbacks could not. A record that cannot be split fails where at() says it begins. Returns
// the bytes read.
template <class Settle, class At>
double parsecsv(const ImportOptions& options, void (*onfield)(void*, std::size_t, void*),
                void (*onrecord)(int, void*), void* data, Settle settle, At at) {
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) Where{options}.fail("out of memory");
    struct Free {
        csv_parser& p;
        ~Free() { csv_free(&p); }
    } freed{parser};
    auto malformed = [&] {
        if (csv_error(&parser) != CSV_EPARSE) Where{options}.fail("out of memory");
        at().fail("a quote inside a field that does not begin with one, text after a closing quote,"
                  " or a quoted field that is not closed");
    };
    const double bytes = readfile(options, [&](std::string_view piece) {
        const std::size_t parsed = csv_parse(&parser, piece.data(), piece.size(), onfield, onrecord, data);
        settle();
        if (parsed != piece.size()) malformed();
    });
    const bool whole = csv_fini(&parser, onfield, onrecord, data) == 0;
    settle();
    if (!whole) malformed();
    return bytes;
}

}  // namespace

Imported csvrows(const ImportOptions& options, CellMerger& merger) {
    Reading reading(options, merger);
    reading.rows.bytes = parsecsv(
        options, Reading::onfield, Reading::onrecord, &reading, [&] { reading.rethrow(); },
        [&] { return Where{options, reading.records + 1, columnname(reading.columns, reading.count)}; });
    if (reading.records == 0) Where{options}.fail("the file is empty");
    if (reading.badrow) reading.wronglength();
    if (reading.rows.rows == 0) Where{options}.fail("no data rows after the header");
    reading.settle();
    reading.rows.animals = reading.animals;
    return reading.rows;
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

std::vector<std::vector<std::string>> csvtable(const ImportOptions& options, double& bytes) {
    // A small table (an occasions file): every record kept as text.
    struct Table {
        std::vector<std::vector<std::string>> records;
        std::vector<std::string> fields;
        bool nomemory = false;
    } table;
    auto onfield = [](void* text, std::size_t size, void* data) {
        Table& t = *static_cast<Table*>(data);
        try {
            t.fields.emplace_back(static_cast<const char*>(text), size);
        } catch (...) {
            t.nomemory = true;
        }
    };
    auto onrecord = [](int, void* data) {
        Table& t = *static_cast<Table*>(data);
        try {
            t.records.push_back(std::move(t.fields));
        } catch (...) {
            t.nomemory = true;
        }
        t.fields.clear();
    };
    const std::vector<std::string> none;
    bytes += parsecsv(
        options, onfield, onrecord, &table,
        [&] {
            if (table.nomemory) Where{options}.fail("out of memory");
        },
        [&] {
            const auto& header = table.records.empty() ? none : table.records.front();
            return Where{options, static_cast<long>(table.records.size()) + 1, columnname(header, table.fields.size())};
        });
    return std::move(table.records);
}
