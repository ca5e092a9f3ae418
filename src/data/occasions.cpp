// readoccasions: the occasions table of a study (PROC MODEL's OCCASIONS=): one row per occasion,
// column occasion numbering them 1..NYRS (in any order, each once), an optional column year and
// the occasion covariates, every other column, numbers all. Survival over the interval t -> t+1
// and capture at t read row t.
#include <algorithm>

#include "../core/text.h"
#include "data.h"
#include "importfile.h"

// Works in two passes. The first files each record under its occasion, so the order of rows in the
// file does not matter; the second turns the columns into numbers and fills the study. The code
// after each check relies on fail not returning: header[occ], for one, would lie past the end
// without an occasion column.
void readoccasions(const ImportOptions& options, Study& study) {
    double bytes = 0.0;
    const std::vector<std::vector<std::string>> records = csvtable(options, bytes);
    const Where file{options};
    if (records.empty()) file.fail("the file is empty");
    const std::vector<std::string>& header = records.front();
    // The header's size stands for "not found", since no column has that index.
    std::size_t occ = header.size(), year = header.size();
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (sameword(header[i], "occasion")) occ = i;
        if (sameword(header[i], "year")) year = i;
        for (std::size_t k = 0; k < i; ++k)
            if (sameword(header[k], header[i].c_str())) Where{options, 1, header[i]}.fail("a second column " + header[i]);
    }
    if (occ == header.size()) Where{options, 1}.fail("no column occasion (the occasions 1..NYRS)");
    const int nyrs = options.nyrs;
    // Element 0 stays unused; an empty element means that no row has named that occasion yet.
    std::vector<std::vector<std::string>> row(nyrs + 1);
    for (std::size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& fields = records[r];
        // Blank rows are skipped before the field count is checked, so they may be shorter than
        // the header.
        if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); })) continue;
        const Where at{options, static_cast<long>(r) + 1, header[occ]};
        if (fields.size() != header.size())
            Where{options, static_cast<long>(r) + 1}.fail("the row has " + std::to_string(fields.size()) +
                                                           " fields, the header " + std::to_string(header.size()));
        double t = number(at, fields[occ]);
        if (t != static_cast<int>(t) || t < 1 || t > nyrs)
            at.fail("occasion " + fields[occ] + " is not one of 1.." + std::to_string(nyrs) + " (NYRS)");
        if (!row[static_cast<int>(t)].empty()) at.fail("occasion " + fields[occ] + " has a second row");
        row[static_cast<int>(t)] = fields;
    }
    // Past this check each row[t] has as many fields as the header, so row[t][i] below stays in
    // range.
    for (int t = 1; t <= nyrs; ++t)
        if (row[t].empty())
            file.fail("no row for occasion " + std::to_string(t) + ": the rows must cover the occasions 1.." +
                      std::to_string(nyrs) + " (NYRS)");
    // Cleared only now, so a fault in the rows' layout leaves the study as it was.
    study.years.clear();
    study.occnames.clear();
    study.occcov.clear();
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i == occ) continue;
        if (header[i].empty()) Where{options, 1, std::to_string(i + 1)}.fail("a column without a name");
        std::vector<double> values;
        // Values start at index 0: with NYRS=3, occasion 3 is values[2].
        for (int t = 1; t <= nyrs; ++t)
            values.push_back(number(Where{options, 0, header[i]}, row[t][i]));
        if (i == year) {
            study.years = values;
        } else {
            // Name and values are added together, so occnames[k] belongs to occcov[k].
            study.occnames.push_back(header[i]);
            study.occcov.push_back(values);
        }
    }
}
