// dotest: PROC TEST. Reads its options, takes out the models whose log-likelihood is not a finite
// number (with a warning naming each, before the AIC file is read: its record there, if any, is
// merged as if the model had not been fitted), merges the models saved in the AIC file with
// AICSAVE, and compares the models fitted since the start of the run or the last PROC TEST
// (compare); the report of the comparison is written from its result, and with AICSAVE the sorted
// list is written back to the file first. Whatever happens, the sequence of models ends empty.
// AICSAVE anywhere but right after PROC TEST, or without a file name, ends the run through
// runerror; too few models only warn. The result keeps what was compared and how (TestInput), from
// which retest computes the same comparison again; savefile false (a part of a sharded run):
// AICSAVE reads the AIC file but does not write it back, with a warning. The AIC file stays locked from its reading to its writing
// (AicFile).
#include "../compare/compare.h"
#include "../report/views.h"
#include "script.h"

namespace {

// A SORTBY whose criterion the sort will not see gets a warning (the models are then sorted by
// the default, QAICc, or AICc with the current defaults); every word that no option takes gets one too.
void unknown(const Reader& rd, Report& rep) {
    const std::string fallback = rep.defaults == Defaults::current ? "AICc" : "QAICc";
    for (int i = 3; i <= rd.lstwrd; ++i) {
        if (!sameword(word(rd, i), "SORTBY")) continue;
        const std::string& key = word(rd, i + 1);
        if (key == "=")
            scriptwarn(rep, "SORTBY takes its criterion as the next word (SORTBY " + word(rd, i + 2) +
                                "), not after \"=\"; the models are sorted by " + fallback);
        else if (!key.empty() && !sameword(key, "AIC") && !sameword(key, "AICC") && !sameword(key, "QAIC") &&
                 !sameword(key, "QAICC"))
            scriptwarn(rep, "SORTBY " + key + ": the criterion is AIC, AICC, QAIC or QAICC; the models are sorted by " + fallback);
    }
    unknownoptions(rd, rep, "TEST", {"AICSAVE", "C"}, {"AVERAGE"}, {"SORTBY"});
}

TestOptions options(const Reader& rd, Report& rep) {
    TestOptions opt;
    // The current defaults: c = 1 unless C= says otherwise, and the models sorted by AICc (which
    // is then QAICc), the ranking of the model table below.
    applydefaults(opt, rep.defaults);
    bool sortby = false;
    for (int i = 3; i <= rd.lstwrd; ++i) {
        const std::string& w = word(rd, i);
        if (sameword(w, "AICSAVE")) opt.aicsave = true;
        if (sameword(w, "SORTBY")) {
            sortby = true;
            const std::string& key = word(rd, i + 1);
            if (sameword(key, "AIC")) opt.isrt = 1;
            if (sameword(key, "AICC")) opt.isrt = 2;
            if (sameword(key, "QAIC")) opt.isrt = 3;
            if (sameword(key, "QAICC")) opt.isrt = 4;
        }
        if (sameword(w, "C")) {
            const std::string& value = word(rd, i + 2);
            opt.cboot = sameword(value, "BOOT");
            // Without a bootstrap C=BOOT falls back on the default c: 1 with the current defaults.
            opt.c = opt.cboot ? (rep.defaults == Defaults::current ? 1.0 : 0.0) : numval(rd, value, "C");
            opt.cgiven = true;
        }
        if (sameword(w, "AVERAGE")) opt.average = true;
    }
    // With c given the model table ranks by QAICc: the summary does too, unless SORTBY says otherwise.
    if (rep.defaults == Defaults::current && opt.cgiven && !sortby) opt.isrt = 4;
    unknown(rd, rep);
    if (opt.aicsave) {
        // The file name is the fifth word; anywhere else it would name some other word as a file.
        if (!sameword(word(rd, 3), "AICSAVE") || word(rd, 4) != "=" || word(rd, 5).empty())
            runerror("AICSAVE must follow PROC TEST directly, as AICSAVE=filename, in: " + rd.stmt);
        opt.aicname = word(rd, 5);
    }
    return opt;
}

}  // namespace

TestResult dotest(Reader& rd, Report& rep, const Study& study, int npar, Saved& saved, bool savefile) {
    TestResult result;
    double sumn = 0;
    for (int c = 1; c <= study.ncoht && c < static_cast<int>(study.n.size()); ++c) sumn = sumn + study.n[c];
    const TestOptions opt = options(rd, rep);
    if (saved.modnum > 0 && saved.modnum >= static_cast<int>(saved.modsav.size()))
        internalerror("dotest", "the table of models holds fewer records than " + std::to_string(saved.modnum));

    TestInput input{opt.isrt, opt.c, opt.cgiven, opt.cboot, opt.average, sumn, {}, {}};
    for (int i = 1; i <= saved.modnum; ++i) input.fits.push_back(saved.modsav[i].fit);

    const int fitted = saved.modnum;
    std::vector<std::string> leftout;
    std::vector<int> numbers = leaveout(saved, leftout);
    for (const std::string& w : leftout) runwarn(rep, w);
    const int kept = saved.modnum;
    AicFile file(opt.aicname);
    bool rewrite = false;
    if (opt.aicsave) rewrite = aicread(rep, saved, npar, file);
    for (const std::string& w : file.warnings) runwarn(rep, w);
    file.warnings.clear();
    if (opt.aicsave && !savefile) {
        runwarn(rep, "AICSAVE=" + opt.aicname + ": a part of a sharded run (--shard) reads the AIC file but leaves it "
                     "as it was; the runs of a cluster collect their results as JSON documents (brantolex merge)");
        rewrite = false;
    }
    // The records of the file follow the models of this run.
    for (int i = kept + 1; i <= saved.modnum; ++i) {
        numbers.push_back(fitted + i - kept);
        const modsave& rec = saved.modsav[i];
        input.records.push_back({rec.modnam, rec.xllval, rec.nestsv, rec.ndfsav, rec.modgof, rec.gofg, rec.gofdf});
    }

    getcmd(rd, rep);

    if (saved.modnum <= 1) {
        runwarn(rep, "Not enough PROC ESTIMATE statements to generate models for testing.");
    } else {
        std::vector<std::array<double, 5>> aic;
        result = compare(saved, opt, sumn, numbers, aic);
        // The file is rewritten, with the models in sorted order, before the tables are written.
        if (opt.aicsave && rewrite) aicwrite(saved, file, aic);
        result.filewarnings = file.warnings;
        writetest(rep, result);
    }
    result.leftout = std::move(leftout);
    result.input = std::move(input);

    saved.modnum = 0;
    // The current defaults say it as what it is, a note: the next PROC TEST compares the models after it.
    if (rep.defaults == Defaults::current)
        std::fprintf(rep.G, "\n  The next PROC TEST compares the models fitted after this one.\n");
    else
        runwarn(rep, "Sequence of models reinitialized to zero.");
    return result;
}
