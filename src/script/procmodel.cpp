// model: PROC MODEL. Takes NPAR and NYRS from the procedure statement, then reads the capture
// histories with their counts and covariates up to the next procedure statement, filing each one as
// the next cell of its cohort (the occasion of its first capture). Every cohort from 1 to the last
// one present then gets a complement cell, count 0, standing for the histories that are not listed.
// The data are echoed in summary form. A line with the history and covariates of an earlier line of
// its cohort adds its count to that line's cell (in the place of the first), so that every cell is
// a distinct history; the report says how many lines were merged.
// How the sex was recorded (Study::sexrecord) follows the data: a data file of 0/1 histories notes
// it per animal, one of letters and history lines per capture; SEXRECORD=ANIMAL or CAPTURE says it
// outright. With data from a file or SEXRECORD=, an information line counts the animals sexed and
// never sexed (and lost on capture), and a file mixing the two codings without SEXRECORD=, or
// histories with both M and F, end the run.
// Fatal (runerror): a history line without a count; a history that is not exactly NYRS characters
// of "0MFUmfu"; a negative count; more than 20 covariates; a history with no room in the tables
// sized by the pre-scan; NYRS missing or below 2; a second PROC MODEL in the script; a count or
// covariate that is not a finite number; a count, or the counts of the lines so far added up, of
// 2^53 or more, where a double no longer holds every whole number (a text of 2^53 + 1 reads as
// 2^53): below it cohort sizes, n and the log-likelihood stay exact and finite. NYRS (or the last
// NYRS of the script) above the bound on occasions, or NPAR above the bound on parameters, ends
// the run with the allocation message of the table it sizes (N, phi[i], vcmat) before anything is
// created.
#include <cmath>
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "../core/alloc.h"
#include "../core/limits.h"
#include "../core/textf.h"
#include "../data/data.h"
#include "../data/import.h"
#include "script.h"

// The first four letters of a statement's first word select what it is, by where they occur here.
static constexpr std::string_view selection = "xxxx PROC INLI LABE COHO ";
constexpr int select_labels = 3, select_cohort = 4;

static constexpr std::string_view alphabet = "0MFUmfu";

// 2^53: below it a double holds every whole number, so counts and their sums stay exact.
static constexpr double exactcount = 9007199254740992.0;

static int selectof(const std::string& first) {
    std::size_t at = selection.find(std::string_view(first).substr(0, 4));
    return at == std::string_view::npos ? 0 : static_cast<int>((at + 1) / 5);
}

// The cells filed so far, by cohort, history and covariates, so that a line repeating a cell's
// history and covariates adds its count to that cell.
struct Filed {
    std::vector<std::unordered_map<std::string, int>> cells;  // per cohort: key -> cell
    int lines = 0;                                            // history lines read
    int merged = 0;                                           // of them, added to an earlier cell
    double animals = 0.0;                                     // their counts added up
};

// A cell's key: its history and the bits of its covariates (a -0 was read as 0, so equal values
// have equal bits).
static std::string cellkey(const std::string& history, const std::array<double, maxcov>& covs) {
    std::string key = history;
    key.append(reinterpret_cast<const char*>(covs.data()), sizeof covs);
    return key;
}

// One history line: the history, its count and up to 20 covariates, filed as the next cell of the
// cohort of its first capture (cohort 0 when it has none), or added to the cell of the same
// history and covariates read before.
static void history(Reader& rd, const Sizes& sizes, Study& study, Filed& filed) {
    rd.indent = 3;
    if (rd.lstwrd < 2) runerror("expected- n capture-history: " + rd.stmt);
    const std::string& caught = word(rd, 1);
    if (caught.find_first_not_of(alphabet) != std::string::npos)
        runerror("capture history with a character outside \"0MFUmfu\" in: " + rd.stmt);
    if (caught.size() != static_cast<std::size_t>(study.nyrs))
        runerror("capture history of wrong length (NYRS=" + std::to_string(study.nyrs) + ") in: " + rd.stmt);
    double count = numval(rd, word(rd, 2), "the count of " + caught);
    if (count < 0.0) runerror("negative count in: " + rd.stmt);
    if (count >= exactcount)
        runerror("count " + word(rd, 2) +
                          " is 2^53 (9007199254740992) or more: counts that large are not kept exactly, in: " + rd.stmt);
    if (count >= exactcount - filed.animals)
        runerror("the counts up to this line add up to 2^53 (9007199254740992) or more: counts that large are not "
                      "kept exactly, in: " + rd.stmt);
    if (rd.lstwrd - 2 > maxcov) runerror("more than 20 covariates in: " + rd.stmt);
    if (!study.covnames.empty() && rd.lstwrd - 2 != static_cast<int>(study.covnames.size()))
        runerror("COVARIATES names " + std::to_string(study.covnames.size()) + " covariates, but this line holds " +
                          std::to_string(rd.lstwrd - 2) + ": " + rd.stmt);

    std::size_t first = caught.find_first_not_of('0');
    int cohort = first == std::string::npos ? 0 : static_cast<int>(first) + 1;
    // The pre-scan counted every history, so its rows hold this cell and the complement cell,
    // unless a later NYRS of the script sized the tables for fewer occasions.
    if (cohort > sizes.maxcht || study.nclass[cohort] + 3 > static_cast<int>(study.obs[cohort].size()))
        runerror("no room for capture history first caught on occasion " + std::to_string(cohort) +
                          " (the last NYRS of the script is " + std::to_string(sizes.maxcht) + ") in: " + rd.stmt);

    std::array<double, maxcov> covs{};
    for (int m = 3; m <= rd.lstwrd; ++m) {
        covs[m - 3] = numval(rd, word(rd, m), "covariate " + std::to_string(m - 2) + " of " + caught);
        if (covs[m - 3] == 0.0) covs[m - 3] = 0.0;  // -0 is the number 0: one cell, whatever its sign bit
    }

    if (cohort > study.ncoht) study.ncoht = cohort;
    ++filed.lines;
    filed.animals += count;
    if (filed.cells.size() <= static_cast<std::size_t>(cohort)) filed.cells.resize(cohort + 1);
    auto [at, fresh] = filed.cells[cohort].try_emplace(cellkey(caught, covs), study.nclass[cohort] + 1);
    int cell = at->second;
    if (fresh) {
        ++study.nclass[cohort];
        study.obs[cohort][cell] = count;
        study.icov[cohort][cell] = covs;
        study.caphis[cohort][cell] = caught;
    } else {
        study.obs[cohort][cell] += count;
        ++filed.merged;
    }
    study.n[cohort] += count;
}

namespace {

// A covariate may not take a name that a term of the MODEL statement has for itself.
void shadowed(const std::string& what, const std::string& name, const std::string& stmt) {
    for (const char* word : {"time", "sex", "age", "cohort", "trap"})
        if (sameword(name, word))
            runerror(what + " " + name + ": the name is a term of the MODEL statement (" + word +
                     "), so a term could not name the covariate; rename it, in: " + stmt);
}

// What the cells say of the sex, in animals: sexed at every capture, at some captures only, never
// sexed, sexed as both M and F; and lost on capture.
struct SexCounts {
    double every = 0.0, some = 0.0, never = 0.0, both = 0.0, lost = 0.0;
    int bothcells = 0;
};

SexCounts sexcounts(const Study& study) {
    SexCounts n;
    for (int c = 1; c <= study.ncoht; ++c)
        for (int j = 1; j <= study.nclass[c]; ++j) {
            const std::string& h = study.caphis[c][j];
            const double count = study.obs[c][j];
            if (!(count > 0)) continue;
            std::size_t captures = 0, sexed = 0;
            for (char code : h) {
                captures += code > '0';
                sexed += code == 'M' || code == 'F';
            }
            if (h.find('M') != std::string::npos && h.find('F') != std::string::npos) {
                n.both += count;
                ++n.bothcells;
            }
            (sexed == 0 ? n.never : sexed == captures ? n.every : n.some) += count;
            if (lostcell(study, c, j)) n.lost += count;
        }
    return n;
}

// The observation model of the sex and what the data hold, on the report; a record that claims
// both sexes ends the run (with sex per animal it can be no one animal's; with sex per capture the
// animal was sexed wrongly at one capture or the other).
void sexline(Report& rep, const Study& study, const std::string& what) {
    const SexCounts n = sexcounts(study);
    const bool animal = study.sexrecord == SexRecord::animal;
    if (n.both > 0)
        runerror(textf("%.10g animals (%d cells) are sexed M at one capture and F at another: ", n.both,
                            n.bothcells) +
                          (animal ? "with sex recorded per animal (SEXRECORD=ANIMAL) a record names one sex"
                                  : "no animal can be both") +
                          "; correct their histories (or record the sex of each capture as U where it is not sure)");
    std::string line = " *** INFO *** " + what + ": sex recorded per " + (animal ? "animal" : "capture");
    if (animal)
        line += textf(": %.10g animals sexed (at one capture or more), %.10g never sexed", n.every + n.some, n.never);
    else
        line += textf(": %.10g animals sexed at every capture, %.10g at some captures only, %.10g never sexed",
                      n.every, n.some, n.never);
    if (n.lost > 0) line += textf("; %.10g lost on capture (not released after their last capture)", n.lost);
    std::fprintf(rep.G, "%s.\n", line.c_str());
}

}  // namespace

std::string beside(const std::string& script, const std::string& name) {
    if (name.empty() || name[0] == '/' || script.empty()) return name;
    std::size_t slash = script.rfind('/');
    return slash == std::string::npos ? name : script.substr(0, slash + 1) + name;
}

void model(Reader& rd, Report& rep, Sizes& sizes, Study& study) {
    study.ncoht = -1;
    std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());
    // nyrs is set only here, and a PROC MODEL that sets it either completes or ends the run.
    if (study.nyrs != 0) runerror("only one PROC MODEL is allowed in a script; second one: " + rd.stmt);

    // With DATA= the tables are sized from the file, once it is read.
    ImportOptions data;
    for (int i = 3; i <= rd.lstwrd; ++i)
        if (sameword(word(rd, i), "DATA")) data.path = word(rd, i + 2);
    if (data.path.empty()) createtables(rep, sizes.maxcht, sizes.nclass, study);

    bool nyrsgiven = false, datagiven = false, recordgiven = false, intervalsgiven = false;
    ImportOptions occasions;
    for (int i = 3; i <= rd.lstwrd; ++i) {
        const std::string& w = word(rd, i);
        const std::string& value = word(rd, i + 2);
        if (sameword(w, "NPAR")) sizes.npar = wholeval(rd, value, "NPAR");
        if (sameword(w, "NYRS")) {
            study.nyrs = wholeval(rd, value, "NYRS");
            nyrsgiven = true;
        }
        if (sameword(w, "DATA")) {
            if (value.empty()) runerror("DATA: no file named in: " + rd.stmt);
            datagiven = true;
        }
        if (sameword(w, "YEARS")) {
            study.firstyear = wholeval(rd, value, "YEARS");
            if (study.firstyear < 1) runerror("YEARS=" + value + ": the calendar year of occasion 1, as 1981, in: " + rd.stmt);
        }
        if (sameword(w, "GROUPS")) {
            data.groups = upper(value);
            if (data.groups != "MF" && data.groups != "FM")
                runerror("GROUPS=" + value + ": the group columns are MF (males, then females) or FM, in: " + rd.stmt);
        }
        if (sameword(w, "SEXRECORD")) {
            if (sameword(value, "ANIMAL"))
                study.sexrecord = SexRecord::animal;
            else if (sameword(value, "CAPTURE"))
                study.sexrecord = SexRecord::capture;
            else
                runerror("SEXRECORD=" + value +
                                  ": the sex is recorded per ANIMAL (ever sexed, and as what) or per CAPTURE (each "
                                  "capture's letter), in: " + rd.stmt);
            recordgiven = true;
        }
        if (sameword(w, "COVARIATES")) {
            study.covnames.clear();
            for (std::size_t from = 0; from <= value.size();) {
                std::size_t comma = std::min(value.find(',', from), value.size());
                std::string name = value.substr(from, comma - from);
                if (name.empty()) runerror("COVARIATES: a name is missing in: " + rd.stmt);
                study.covnames.push_back(name);
                from = comma + 1;
            }
            if (study.covnames.size() > static_cast<std::size_t>(maxcov))
                runerror("COVARIATES names more than 20 covariates in: " + rd.stmt);
            for (std::size_t q = 0; q < study.covnames.size(); ++q) {
                shadowed("COVARIATES", study.covnames[q], rd.stmt);
                for (std::size_t r = 0; r < q; ++r)
                    if (sameword(study.covnames[r], study.covnames[q].c_str()))
                        runerror("COVARIATES names " + study.covnames[q] + " twice, in: " + rd.stmt);
            }
        }
        if (sameword(w, "OCCASIONS")) {
            if (value.empty()) runerror("OCCASIONS: no file named in: " + rd.stmt);
            occasions.path = value;
        }
        if (sameword(w, "INTERVALS")) {
            intervalsgiven = true;
            study.intervals.clear();
            for (std::size_t from = 0; from <= value.size();) {
                std::size_t comma = std::min(value.find(',', from), value.size());
                double d = 0.0;
                if (!realtoken(value.substr(from, comma - from), d) || !(d > 0.0) || !std::isfinite(d))
                    runerror("INTERVALS: \"" + value.substr(from, comma - from) +
                             "\" is not a length of time above 0, in: " + rd.stmt);
                study.intervals.push_back(d);
                from = comma + 1;
            }
        }
    }
    unknownoptions(rd, rep, "MODEL", {"NPAR", "NYRS", "DATA", "GROUPS", "COVARIATES", "SEXRECORD", "OCCASIONS", "INTERVALS", "YEARS"}, {});
    if (intervalsgiven && static_cast<int>(study.intervals.size()) != study.nyrs - 1)
        runerror("INTERVALS gives " + std::to_string(study.intervals.size()) + " lengths; NYRS=" +
                 std::to_string(study.nyrs) + " has " + std::to_string(study.nyrs - 1) + " intervals, in: " + rd.stmt);
    if (std::all_of(study.intervals.begin(), study.intervals.end(), [](double d) { return d == 1.0; }))
        study.intervals.clear();
    if (!nyrsgiven) runerror("PROC MODEL without NYRS (the number of occasions): " + rd.stmt);
    if (study.nyrs < 2)
        runerror("PROC MODEL with NYRS=" + std::to_string(study.nyrs) + ", fewer than 2 occasions: " + rd.stmt);
    if (!data.groups.empty() && !datagiven) runerror("GROUPS goes with DATA= (the group columns of an .inp file) in: " + rd.stmt);
    if (!data.groups.empty() && data.path.size() >= 4 && upper(data.path.substr(data.path.size() - 4)) == ".CSV")
        runerror("GROUPS goes with .inp files; a CSV file gives the sex in its sex column, in: " + rd.stmt);
    // The rows of chi are sized from NYRS, the variance step's matrix from NPAR.
    roomfor("phi[i]", study.nyrs, maxoccasions, "occasions");
    roomfor("vcmat", sizes.npar, maxparameters, "parameters");

    Imported imported;
    if (datagiven) {
        data.open = beside(rd.name, data.path);
        data.nyrs = study.nyrs;
        data.covariates = study.covnames;
        data.text = true;
        imported = importdata(data);
        if (!imported.covnames.empty()) study.covnames = imported.covnames;
        study.levels = imported.levels;
        for (const std::string& name : imported.varying) {
            Study::Varying v{name, 0};
            while (study.covnames[v.first] != name + "1") ++v.first;
            study.varying.push_back(v);
        }
        rep.inputbytes += imported.bytes;
        if (!recordgiven && imported.binaryrows > 0 && imported.letterrows > 0)
            runerror("DATA=" + data.path + ": " + std::to_string(imported.binaryrows) +
                              " rows have histories in 0 and 1 (the sex recorded per animal) and " +
                              std::to_string(imported.letterrows) +
                              " in letters (the sex of each capture): write every history one way, or say which "
                              "holds with SEXRECORD=ANIMAL or SEXRECORD=CAPTURE");
        if (!recordgiven) study.sexrecord = imported.binaryrows > 0 ? SexRecord::animal : SexRecord::capture;
        filedata(rep, imported.cells, study);
    }
    if (!occasions.path.empty()) {
        occasions.open = beside(rd.name, occasions.path);
        occasions.nyrs = study.nyrs;
        readoccasions(occasions, study);
        for (const std::string& name : study.occnames) {
            shadowed("OCCASIONS=" + occasions.path + ": the column", name, rd.stmt);
            for (const std::string& c : study.covnames)
                if (sameword(c, name.c_str()))
                    runerror("OCCASIONS=" + occasions.path + ": " + name +
                             " is both an occasion covariate and an individual covariate (COVARIATES=), in: " + rd.stmt);
        }
    }
    study.newkind = datagiven || recordgiven || !occasions.path.empty() || intervalsgiven;

    getcmd(rd, rep);

    Filed filed;
    while (!sameword(word(rd, 1), "PROC")) {
        switch (selectof(word(rd, 1))) {
        case select_labels:
            rd.indent = 2;
            labels(rd, rep);
            break;
        case select_cohort:  // the cohort sizes come from the counts; the statement says nothing more
            rd.indent = 2;
            getcmd(rd, rep);
            break;
        default:
            if (datagiven)
                runerror("history lines and DATA= in one PROC MODEL: the data come from " + data.path +
                                  "; found: " + rd.stmt);
            history(rd, sizes, study, filed);
            getcmd(rd, rep);
            break;
        }
    }

    for (int i = 1; i <= study.ncoht; ++i) {
        std::fprintf(rep.G, "INPUT -- COHORT=%3.3f  /* first cap in %d */;\n", study.n[i], i);
        for (int j = 1; j <= study.nclass[i]; ++j)
            std::fprintf(rep.G, "INPUT -- %s %18.9f (%f);\n", study.caphis[i][j].c_str(), study.obs[i][j],
                         study.icov[i][j][0]);
    }
    complements(study);

    if (filed.merged > 0) {
        int cells = 0;
        for (int i = 0; i <= study.ncoht; ++i) cells += i == 0 ? study.nclass[0] : study.nclass[i] - 1;
        std::fprintf(rep.G,
                     " *** INFO *** %d history lines make %d cells: %d lines repeated the history and covariates"
                     " of an earlier line and were added to its cell.\n",
                     filed.lines, cells, filed.merged);
    }
    if (datagiven)
        std::fprintf(rep.G, " *** INFO *** DATA=%s: %ld rows, %.10g animals, %d cells.\n", data.path.c_str(),
                     imported.rows, imported.animals, static_cast<int>(imported.cells.size()));
    // Nothing in the file gives the sex of a 0/1 history: said on the console too, as it changes the model.
    if (datagiven && imported.nosex && imported.binaryrows > 0) {
        const bool csv = data.path.size() >= 4 && upper(data.path.substr(data.path.size() - 4)) == ".CSV";
        const std::string line = textf(" *** INFO *** DATA=%s: %s, so the animals of its %ld rows with histories in "
                                       "0 and 1 are all of unknown sex.\n",
                                       data.path.c_str(), csv ? "no column sex" : "one count column and no GROUPS=",
                                       imported.binaryrows);
        std::fputs(line.c_str(), rep.G);
        if (rep.info) std::fputs(line.c_str(), rep.info);
    }
    if (study.newkind) sexline(rep, study, datagiven ? "DATA=" + data.path : std::string("the histories"));

    // The likelihood's two work rows of NYRS + 1.
    rep.tmem += static_cast<long>(2 * sizeof(double) * (static_cast<std::size_t>(study.nyrs) + 1));
}
