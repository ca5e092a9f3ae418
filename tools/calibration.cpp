// calibrate and its tables: studies simulated by the generator, the true model fitted to each in a
// whole run of the program (its report discarded), and the figures summed over the studies in the
// order of the studies, so that neither the threads nor their timing can change a digit.
#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/parallel.h"
#include "driver/driver.h"
#include "export/export.h"

namespace {

// The result is cut at 511 characters. Error and warning texts, whose length is not known here,
// are therefore joined with + instead of being passed through it. A std::string has to be given as
// c_str(), since the values go to snprintf as they are.
std::string format(const char* fmt, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, values...);
    return text;
}

// splitmix64: the seeds of the studies, well apart for neighbouring k.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The plan's seed is mixed before k is added. With a plain sum, study 1 of seed 1 and study 0 of
// seed 2 would be the same study, and calibrations with neighbouring seeds would share nearly all
// their data.
std::uint64_t studyseed(const CalibrationPlan& plan, int k) { return mix(mix(plan.seed) + static_cast<std::uint64_t>(k)); }

// SEED= of study k's second fit: a whole number the statement takes (0..2^31 - 1).
int fitseed(const CalibrationPlan& plan, int k) { return static_cast<int>(mix(studyseed(plan, k)) >> 33); }

// Exact comparison is enough: the value is a given figure, not a computed one. It decides both the
// DLTA term and the number of parameters, which have to agree; fieldcheck refuses plans where only
// one sex has 1.
bool alwayssexed(const CalibrationPlan& plan) { return plan.delta[0] == 1.0 && plan.delta[1] == 1.0; }

// Two for PHI(sex), two for P(sex) and one for PI(.) make 5; DLTA(sex) adds two more, while
// DLTA(=1) fixes the sexing and adds none.
int modelsize(const CalibrationPlan& plan) { return alwayssexed(plan) ? 5 : 7; }

// The true value of a real parameter: that of its cells, not a number when they differ.
double truthof(const CalibrationPlan& plan, const Estimate& e) {
    // Not a number here means no cell seen yet, so an estimate without cells also ends as not a
    // number. Male cells of phi alone give the male survival; a parameter shared by males at 0.75
    // and females at 0.65 has no single truth, and the limits of such a parameter never count as
    // covering.
    double truth = NAN;
    for (const PimCell& cell : e.cells) {
        int s = cell.sex == 1 ? 1 : 0;
        double v = cell.kind == PimKind::phi ? plan.phi[s]
                   : cell.kind == PimKind::p ? plan.p[s]
                   : cell.kind == PimKind::pi ? plan.pi
                                              : plan.delta[s];
        if (std::isnan(truth))
            truth = v;
        else if (truth != v)
            return NAN;
    }
    return truth;
}

// Sums only: the mean fields hold totals until finish() divides them. A P of 0.03 counts in both
// at5 and at10, one of 0.07 only in at10.
void add(Rejections& r, double stat, double df, double p) {
    ++r.n;
    if (p < 0.05) ++r.at5;
    if (p < 0.10) ++r.at10;
    r.meanstat += stat;
    r.meandf += df;
    r.meanp += p;
}

// Turns the totals into means, so it must run exactly once, after the last add(). With no tests
// there is nothing to divide by and the fields stay as they are.
void finish(Rejections& r) {
    if (r.n == 0) return;
    r.meanstat /= r.n;
    r.meandf /= r.n;
    r.meanp /= r.n;
}

// Skips leading newlines and blanks, since a message may open with an empty line: "\n ***
// text\nmore" gives "*** text". A text of nothing else gives an empty string.
std::string firstline(const std::string& text) {
    std::size_t from = text.find_first_not_of("\n ");
    if (from == std::string::npos) return "";
    std::size_t to = text.find('\n', from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// What the plan's own figures allow; the generator checks the rest.
std::string fieldcheck(const CalibrationPlan& plan) {
    if (plan.studies < 1) return "studies must be at least 1";
    if (plan.bootstrap < 0 || plan.bootstrap > 1000000) return "bootstrap must lie in 0..1000000";
    if (plan.starts < 0 || plan.starts > 100000) return "starts must lie in 0..100000";
    if (plan.threads < 1) return "threads must be at least 1";
    if (plan.maxfn < 1) return "maxfn must be at least 1";
    // Both comparisons are false for a value that is not a number, so such a value is refused too.
    // The test of sexing below is written as a negation for the same reason.
    auto open = [](double v) { return v > 0.0 && v < 1.0; };
    for (int s = 0; s < 2; ++s) {
        if (!open(plan.phi[s]) || !open(plan.p[s]))
            return "survival and capture must lie strictly between 0 and 1 for the true model's limits to mean anything";
        if (!(plan.delta[s] > 0.0 && plan.delta[s] <= 1.0)) return "sexing must lie in (0, 1]";
    }
    // The model has one DLTA term for both sexes, either fixed at 1 or estimated by sex, so one
    // sex at 1 and the other below it has no true model here.
    if (plan.delta[0] != plan.delta[1] && (plan.delta[0] == 1.0 || plan.delta[1] == 1.0))
        return "sexing is either 1 for both sexes (DLTA(=1)) or below 1 for both";
    if (!open(plan.pi)) return "the sex proportion must lie strictly between 0 and 1";
    return "";
}

}  // namespace

// Returns an empty string for a plan that can run. The plan's own figures are checked first; the
// generator is then tried on study 0, which stands for all the others because they differ from it
// only in seed and command text.
std::string checkplan(const CalibrationPlan& plan) {
    std::string why = fieldcheck(plan);
    // The last condition reads the reason after the generator has had its chance to fill it in, so
    // the general text is used only when it returned no script and gave no reason.
    if (why.empty() && studyscript(studyplan(plan, 0), &why).empty() && why.empty()) why = "the generator made no script";
    return why;
}

// Spreads the plan's single values over the vectors that defaultplan has sized for the number of
// occasions, so every occasion gets the same truth. The order in each pair is males, then females.
StudyPlan studyplan(const CalibrationPlan& plan, int k) {
    StudyPlan study = defaultplan(plan.occasions);
    study.releases = plan.releases;
    study.seed = studyseed(plan, k);
    for (int s = 0; s < 2; ++s) {
        std::fill(study.phi[s].begin(), study.phi[s].end(), plan.phi[s]);
        std::fill(study.p[s].begin(), study.p[s].end(), plan.p[s]);
        std::fill(study.delta[s].begin(), study.delta[s].end(), plan.delta[s]);
    }
    std::fill(study.pi.begin(), study.pi.end(), plan.pi);
    study.maxfn = plan.maxfn;
    study.command = format("calibrate study %d of seed %llu", k + 1, static_cast<unsigned long long>(plan.seed));
    return study;
}

std::string truemodel(const CalibrationPlan& plan) {
    return alwayssexed(plan) ? "MODEL PHI(sex) P(sex) PI(.) DLTA(=1);" : "MODEL PHI(sex) P(sex) PI(.) DLTA(sex);";
}

// Builds the complete input of one run: the simulated data and the model set-up from the
// generator, then two PROC ESTIMATE steps. An empty result means failure. why may be null. The
// order of the two fits matters, since summarise takes fits[0] as the default one and fits[1] as
// the one with bootstrap and starts.
std::string calibrationscript(const CalibrationPlan& plan, int k, std::string* why) {
    std::string reason = fieldcheck(plan);
    if (why) *why = reason;
    if (!reason.empty()) return "";
    std::string script = studyscript(studyplan(plan, k), why);
    // The generator's own fit (the sex-and-time model) gives way to the two fits of the true model.
    std::size_t estimate = script.find("PROC ESTIMATE");
    if (script.empty() || estimate == std::string::npos) return "";
    // Everything from the generator's first PROC ESTIMATE to the end goes, its closing statements
    // included, which is why PROC STOP is written again at the end.
    script.erase(estimate);
    std::size_t npar = script.find("PROC MODEL NPAR=");
    // The generator's NPAR belongs to its own larger model. The offset 16 is the length of "PROC
    // MODEL NPAR=", so the digits up to the next blank are replaced, by 7 for DLTA(sex) or 5 for
    // DLTA(=1).
    if (npar != std::string::npos) {
        std::size_t from = npar + 16, to = script.find(' ', from);
        script.replace(from, to - from, std::to_string(modelsize(plan)));
    }
    const std::string model = truemodel(plan) + "\n";
    const char* gradient = plan.exact ? " GRADIENT=EXACT" : "";
    script += format("PROC ESTIMATE NAME=DEFAULTSE MAXFN=%d%s;\n", plan.maxfn, gradient) + model;
    // Each piece added to extra brings its own leading blank, so that it can follow VARCOV=OBS
    // directly and an empty one leaves no gap.
    std::string extra = gradient;
    if (plan.bootstrap > 0) extra += format(" BOOTSTRAP=%d", plan.bootstrap);
    // STARTS=0 said outright: the defaults give a model with unsexed animals starts of their own.
    extra += format(" STARTS=%d", plan.starts);
    // A seed is written only when the fit draws random numbers. It comes from the study's seed, so
    // bootstrap and starts differ between studies yet repeat from run to run.
    if (plan.bootstrap > 0 || plan.starts > 0) extra += format(" SEED=%d", fitseed(plan, k));
    script += format("PROC ESTIMATE NAME=OBSINFO MAXFN=%d VARCOV=OBS%s;\n", plan.maxfn, extra.c_str()) + model;
    script += "PROC STOP;\n";
    return script;
}

// Rewrites the script so that its histories come from a CSV file at path, and returns the new
// script, or an empty string if the steps aren't found or the file can't be written. neversexed
// and animals are added to, not set, so the caller starts them at 0. option goes straight after
// the path and needs its own leading blank.
std::string peranimalscript(const std::string& script, const std::string& path, double& neversexed, double& animals,
                            const std::string& option) {
    const std::size_t model = script.find("PROC MODEL"), estimate = script.find("PROC ESTIMATE");
    if (model == std::string::npos || estimate == std::string::npos) return "";
    // The history lines lie between the end of the PROC MODEL statement and PROC ESTIMATE; the 2
    // skips the semicolon and newline that end the statement.
    const std::size_t statement = script.find(";\n", model);
    std::map<std::pair<std::string, std::string>, long> records;
    std::istringstream lines(script.substr(statement + 2, estimate - statement - 2));
    std::string history;
    long count = 0;
    char semicolon = 0;
    // Each record is a history, a count and a semicolon, with any white space between them. The
    // loop ends at the first text that doesn't fit this pattern.
    while (lines >> history >> count >> semicolon) {
        // The first M or F in the history gives the sex for the whole animal, and must be looked
        // up before the next loop overwrites the letters. A history of 0M0M with 12 animals
        // becomes 0101, Male, 12.
        const std::size_t sexed = history.find_first_of("MF");
        const std::string sex = sexed == std::string::npos ? "" : history[sexed] == 'M' ? "Male" : "Female";
        for (char& code : history) code = code == '0' ? '0' : '1';
        // Histories that differed only in the captures at which the sex was seen now fall
        // together, so their counts are added. The map also keeps the rows of the file in a fixed
        // order.
        records[{history, sex}] += count;
        animals += static_cast<double>(count);
        if (sex.empty()) neversexed += static_cast<double>(count);
    }
    std::ofstream file(path);
    file << "ch,sex,freq\n";
    for (const auto& [record, n] : records) file << record.first << "," << record.second << "," << n << "\n";
    file.close();
    if (!file) return "";
    std::string head = script.substr(0, statement);
    // The DATA= option goes in before the semicolon of PROC MODEL, and the script resumes at PROC
    // ESTIMATE, leaving out the history lines now held by the file.
    return head + " DATA=" + path + option + script.substr(statement, 2) + script.substr(estimate);
}

// Runs the whole program in memory on one script: input from a string, report to /dev/null,
// messages to a memory buffer. Each call has its own RunState and streams, so several can run side
// by side. The fits are copied out before the state is destroyed.
StudyOutcome runstudy(const std::string& script) {
    StudyOutcome outcome;
    // A copy, because fmemopen wants a writable buffer and reads from it directly; the copy has to
    // live until F is closed.
    std::string text = script;
    FILE* F = fmemopen(text.data(), text.size(), "r");
    FILE* sink = std::fopen("/dev/null", "w");
    char* errbuf = nullptr;
    std::size_t errlen = 0;
    FILE* err = open_memstream(&errbuf, &errlen);
    if (!F || !sink || !err) {
        outcome.error = "cannot open the streams of a run";
    } else {
        RunState st;
        st.rd.F = F;
        st.rep.G = st.rep.out = sink;
        st.rep.err = st.rep.info = err;
        st.rep.name = "(report)";
        outcome.status = guarded(st.rep, [&] {
            startup(st);
            // One thread inside each run, since runstudies already spreads the studies over
            // plan.threads; otherwise the two levels would multiply. It is set after startup so
            // that startup can't replace it.
            st.rep.threads = 1;
            return run(st);
        });
        // Empty entries of the log are left out, so a fit that left no result makes the list
        // shorter than two, and summarise then counts the run as failed.
        for (const auto& fit : st.log.fits)
            if (fit) outcome.fits.push_back(*fit);
    }
    if (err) {
        // Closing the memory stream brings errbuf and errlen up to date, so the text may be read
        // only after it. The buffer belongs to this function and is freed below. The text is kept
        // only for a failed run, and doesn't replace an error already set.
        std::fclose(err);
        if (outcome.status != 0 && outcome.error.empty()) outcome.error.assign(errbuf, errlen);
    }
    std::free(errbuf);
    if (sink) std::fclose(sink);
    if (F) std::fclose(F);
    return outcome;
}

// Returns one outcome per study of the plan even when only a part is run; those of other parts
// keep their initial values, and ran tells them apart. Each worker writes only to the slot of its
// own study, so the result doesn't depend on which study finishes first.
std::vector<StudyOutcome> runstudies(const CalibrationPlan& plan, int part, int parts,
                                     void (*progress)(int done, int total)) {
    const int S = plan.studies;
    std::vector<int> mine;
    // Deals the studies out in turn. With 3 parts, study 4 gives 4 % 3 + 1 = 2 and belongs to part
    // 2. The test for 0 comes first and so also prevents a division by zero.
    for (int k = 0; k < S; ++k)
        if (parts == 0 || k % parts + 1 == part) mine.push_back(k);
    const int M = static_cast<int>(mine.size());
    std::vector<StudyOutcome> outcomes(static_cast<std::size_t>(S));
    std::string folder = plan.folder;
    if (plan.peranimal && folder.empty()) {
        char made[] = "/tmp/calibrate-XXXXXX";
        if (mkdtemp(made)) folder = made;
    }
    std::mutex lock;
    int done = 0;
    parallel(M, plan.threads, [&](int i) {
        const int k = mine[i];
        std::string why;
        std::string script = calibrationscript(plan, k, &why);
        double animals = 0.0, neversexed = 0.0;
        if (!script.empty() && plan.peranimal) {
            script = peranimalscript(script, format("%s/study%d.csv", folder.c_str(), k + 1), neversexed, animals,
                                     plan.ascapture ? " SEXRECORD=CAPTURE" : "");
            if (script.empty()) why = "the per-animal file could not be written in " + folder;
        }
        if (script.empty()) {
            outcomes[k].error = "no script: " + why;
        } else {
            outcomes[k] = runstudy(script);
        }
        // Set after the run, because the assignment from runstudy replaces the whole outcome and
        // would wipe them out.
        outcomes[k].animals = animals;
        outcomes[k].neversexed = neversexed;
        outcomes[k].ran = true;
        // Guards done and the callback together, so the counts are reported in rising order and
        // two threads never print at once. The study itself has run outside the lock.
        std::lock_guard<std::mutex> hold(lock);
        ++done;
        if (progress) progress(done, M);
    });
    // Only a temporary folder made here is removed; one named in the plan belongs to the user and
    // is kept with its files. It has to wait for parallel() to finish, since the runs read their
    // data from it.
    if (plan.peranimal && plan.folder.empty() && !folder.empty()) std::filesystem::remove_all(folder);
    return outcomes;
}

Calibration calibrate(const CalibrationPlan& plan, void (*progress)(int done, int total)) {
    return summarise(plan, runstudies(plan, 1, 0, progress));
}

// Makes one pass over the studies in order, adding up counts and sums, then turns the sums into
// means at the end. It needs nothing but the plan and the outcomes, so a merged calibration goes
// through the same steps as a run in one piece.
Calibration summarise(const CalibrationPlan& plan, const std::vector<StudyOutcome>& outcomes) {
    const int S = static_cast<int>(outcomes.size());
    Calibration c;
    c.runs = S;
    // The parameters are those of the first study fitted in full.
    for (const StudyOutcome& o : outcomes)
        if (o.status == 0 && o.fits.size() == 2) {
            for (const Estimate& e : o.fits[0].estimates) {
                ParameterFigures f;
                f.index = e.index;
                f.label = e.label;
                f.truth = truthof(plan, e);
                c.parameters.push_back(f);
            }
            break;
        }
    // If no study was fitted in full, P is 0: the parameter loops do nothing and the tables still
    // show the failures. Parameters are matched between studies by position, which works because
    // every study fits the same model.
    const std::size_t P = c.parameters.size();
    std::vector<std::vector<double>> estimates(P);
    std::map<std::string, int> warned;

    for (int k = 0; k < S; ++k) {
        const StudyOutcome& o = outcomes[k];
        c.animals += o.animals;
        c.neversexed += o.neversexed;
        // A run counts only if it ended well with both fits, so the two methods are compared on
        // the same studies. The numbers of animals were added before this test and therefore
        // include failed runs.
        if (o.status != 0 || o.fits.size() != 2) {
            ++c.runfailed;
            std::string why = o.status != 0 ? firstline(o.error) : format("%zu fits instead of 2", o.fits.size());
            c.errors.push_back(format("study %d: ", k + 1) + why);
            continue;
        }
        for (int m = 0; m < 2; ++m) {
            const FitResult& fit = o.fits[m];
            ++c.fits[m];
            if (fit.ieropt != 0) ++c.ierr[m];
            if (fit.ieropt == 129) ++c.ier129[m];
            if (fit.ieropt == 130) ++c.ier130[m];
            if (fit.ieropt == 131) ++c.ier131[m];
            if (fit.vcerror != 0) ++c.vcerror[m];
            if (fit.nonfinite) ++c.nonfinite[m];
            for (const std::string& w : fit.warnings) ++warned[firstline(w)];
            for (std::size_t i = 0; i < P && i < fit.estimates.size(); ++i) {
                const Estimate& e = fit.estimates[i];
                ParameterFigures& f = c.parameters[i];
                // The mean and SD of the estimates come from fit 1 alone, and an estimate counts
                // even without a finite standard error. So f.n can be larger than withse, the
                // number coverage is divided by.
                if (m == 0 && std::isfinite(e.estimate)) estimates[i].push_back(e.estimate);
                if (!(std::isfinite(e.se) && std::isfinite(e.estimate))) continue;
                MethodFigures& mf = f.method[m];
                ++mf.withse;
                mf.meanse += e.se;
                // The limits are inclusive and taken from the estimate as they stand, whether from
                // the standard error or the profile likelihood. If the truth is not a number, both
                // comparisons fail and nothing is counted.
                if (e.lower <= f.truth && f.truth <= e.upper) ++mf.covered;
                if (e.profile) ++mf.profiled;
                double lower = 0.0, upper = 0.0;
                // When logitlimits returns false the interval counts as not covering, yet it stays
                // in withse, so both coverages share one denominator.
                if (logitlimits(e.estimate, e.se, lower, upper) && lower <= f.truth && f.truth <= upper) ++mf.logitcovered;
            }
            if (fit.gof.ran) {
                add(c.g[m], fit.gof.chisq, fit.gof.ndf, fit.gof.prob);
                // The pooled test is added only if it has degrees of freedom left, so its number
                // of fits may be smaller than that of G.
                if (fit.gof.ndfp > 0) add(c.pearson[m], fit.gof.chisqp, fit.gof.ndfp, fit.gof.probp);
            }
        }
        const FitResult& fit = o.fits[1];
        const Bootstrap& b = fit.bootstrap;
        // Only the second fit asks for a bootstrap. c-hat takes the place of the statistic, and
        // the replicates that did not fail take that of the degrees of freedom; the note under the
        // table tells the reader so.
        if (b.count > 0) {
            c.bootfailed += b.failed;
            if (b.failed > 0) ++c.bootfailedstudies;
            if (std::isfinite(b.p)) add(c.boot, b.chat, b.count - b.failed, b.p);
        }
        const Starts& s = fit.starts;
        if (s.count > 0) {
            ++c.startsran;
            if (s.bestfrom > 0) ++c.betterstart;
            // The given start counts as well: with STARTS=5 there are 6 fits, and 5 of them
            // reaching the best already counts as not all.
            if (s.reached < s.count + 1) ++c.notallreached;
            c.startfailed += s.failed;
            if (s.failed > 0) ++c.startfailedstudies;
        }
    }
    for (std::size_t i = 0; i < P; ++i) {
        ParameterFigures& f = c.parameters[i];
        const std::vector<double>& x = estimates[i];
        f.n = static_cast<int>(x.size());
        if (f.n > 0) {
            double sum = 0.0;
            for (double v : x) sum += v;
            f.mean = sum / f.n;
            double ss = 0.0;
            for (double v : x) ss += (v - f.mean) * (v - f.mean);
            // Divided by n - 1: estimates of 0.7 and 0.8 have mean 0.75 and squared deviations
            // summing to 0.005, so the SD is 0.0707. A single study has no spread to estimate and
            // gives not a number.
            f.sd = f.n > 1 ? std::sqrt(ss / (f.n - 1)) : NAN;
        }
        for (MethodFigures& mf : f.method)
            if (mf.withse > 0) mf.meanse /= mf.withse;
    }
    for (int m = 0; m < 2; ++m) {
        finish(c.g[m]);
        finish(c.pearson[m]);
    }
    finish(c.boot);
    for (const auto& [text, count] : warned) c.warnings.emplace_back(text, count);
    // Most frequent first. The warnings come from a map, in alphabetical order, and the stable
    // sort keeps that order among equal counts, so the table is the same each time.
    std::stable_sort(c.warnings.begin(), c.warnings.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return c;
}

namespace {

// Keeps the counts next to the ratio, as in "0.950 (190/200)", and gives a dash when there is
// nothing to divide by.
std::string share(int part, int whole) {
    if (whole == 0) return "-";
    return format("%.3f (%d/%d)", static_cast<double>(part) / whole, part, whole);
}

// The widths follow the heading and the rule that calibrationtables writes above these rows, so
// they have to be changed together. A test that was never made gets a row with 0 and dashes, not
// means of nothing.
std::string rejectionrow(const char* name, const Rejections& r, const char* stat) {
    if (r.n == 0) return format("  %-28s %5d        -             -\n", name, 0);
    return format("  %-28s %5d  %-17s %-17s %8.3f %-6s %7.2f %7.3f\n", name, r.n, share(r.at5, r.n).c_str(),
                  share(r.at10, r.n).c_str(), r.meanstat, stat, r.meandf, r.meanp);
}

}  // namespace

std::string calibrationtables(const CalibrationPlan& plan, const Calibration& c) {
    std::string t;
    t += format("Calibration: %d studies, %d occasions, %d animals first caught per occasion, seed %llu\n", plan.studies,
                plan.occasions, plan.releases, static_cast<unsigned long long>(plan.seed));
    const CalibrationPlan usual;
    // Exact comparison with a default plan: the remark is printed only if none of the true values
    // was changed, and any option that alters one of them removes it.
    const bool example = plan.phi == usual.phi && plan.p == usual.p && plan.pi == usual.pi && plan.delta == usual.delta;
    t += format("True values (every occasion): phi M %.3g F %.3g; p M %.3g F %.3g; pi %.3g; delta M %.3g F %.3g%s\n",
                plan.phi[0], plan.phi[1], plan.p[0], plan.p[1], plan.pi, plan.delta[0], plan.delta[1],
                example ? " (those of examples/unknownsex.inp)" : "");
    t += format("True model: %s (identity design, %d parameters)\n", truemodel(plan).c_str(), modelsize(plan));
    // The scripts have MODEL statements: they run on the current defaults.
    t += format("Fit 1: the current defaults (observed information on the exact gradient, starts for unsexed "
                "animals)%s\n", plan.exact ? " GRADIENT=EXACT" : "");
    t += format("Fit 2: VARCOV=OBS (observed information, carried to the real scale)%s", plan.exact ? " GRADIENT=EXACT" : "");
    if (plan.bootstrap > 0) t += format(" BOOTSTRAP=%d", plan.bootstrap);
    if (plan.starts > 0) t += format(" STARTS=%d", plan.starts);
    if (plan.bootstrap > 0 || plan.starts > 0) t += " SEED=<by study>";
    t += format("\nMAXFN=%d; studies run %d, runs failed %d\n", plan.maxfn, c.runs, c.runfailed);
    if (plan.peranimal)
        t += format("Data: per-animal CSV files (ch in 0 and 1, sex once per animal), read with DATA= and %s; "
                    "%.1f animals per study, %.1f%% never sexed\n",
                    plan.ascapture ? "SEXRECORD=CAPTURE (each capture read as sexed, or not)" : "no option",
                    c.runs > 0 ? c.animals / c.runs : 0.0, c.animals > 0 ? 100.0 * c.neversexed / c.animals : 0.0);

    // Studies with both fits. The Monte Carlo errors below rest on this number and are left out
    // when it is 0.
    const int ok = c.runs - c.runfailed;
    t += "\nReal parameters: estimates of fit 1 over the studies; coverage of the 95% limits as the report gives them\n"
         "(estimate +- 1.96 SE; for pi and delta of sex recorded per animal, the profile likelihood's: fits with\n"
         "them below)\n";
    t += "  #  parameter       true     n     mean      bias       SD   meanSE(1) meanSE(2)  coverage fit 1     coverage fit 2\n";
    t += "  -- ------------- ------ ----- -------- --------- -------- ---------- --------- ------------------ ------------------\n";
    for (const ParameterFigures& f : c.parameters) {
        t += format("  %2d %-13s %6.3f %5d %8.4f %9.5f %8.5f %10.5f %9.5f  %-18s %s\n", f.index, f.label.c_str(), f.truth,
                    f.n, f.mean, f.mean - f.truth, f.sd, f.method[0].meanse, f.method[1].meanse,
                    share(f.method[0].covered, f.method[0].withse).c_str(),
                    share(f.method[1].covered, f.method[1].withse).c_str());
    }
    for (const ParameterFigures& f : c.parameters)
        if (f.method[0].profiled > 0 || f.method[1].profiled > 0)
            t += format("  %2d %-13s profile-likelihood limits in fit 1 %-18s fit 2 %s\n", f.index, f.label.c_str(),
                        share(f.method[0].profiled, f.method[0].withse).c_str(),
                        share(f.method[1].profiled, f.method[1].withse).c_str());
    // The binomial standard error of a share: over 200 studies, the root of 0.95 * 0.05 / 200 is
    // 0.0154, so a coverage between about 0.92 and 0.98 is within two such errors of 0.95.
    if (ok > 0)
        t += format("  (Monte Carlo SE of a coverage of 0.95 over %d studies: %.4f; of a 5%% rejection rate: %.4f)\n", ok,
                    std::sqrt(0.95 * 0.05 / ok), std::sqrt(0.05 * 0.95 / ok));
    t += "  The same limits on the logit scale (estimate and SE carried to the logit, +- 1.96, and back):\n";
    for (const ParameterFigures& f : c.parameters)
        t += format("  %2d %-13s coverage fit 1 %-18s coverage fit 2 %s\n", f.index, f.label.c_str(),
                    share(f.method[0].logitcovered, f.method[0].withse).c_str(),
                    share(f.method[1].logitcovered, f.method[1].withse).c_str());

    t += "\nTests of the true model: share of studies rejecting it\n";
    t += "  test                          fits  P<0.05            P<0.10            mean stat       mean df  mean P\n";
    t += "  ---------------------------- ----- ----------------- ----------------- -------------- ------- -------\n";
    t += rejectionrow("G (cohort test), fit 1", c.g[0], "G");
    t += rejectionrow("pooled Pearson, fit 1", c.pearson[0], "X2");
    t += rejectionrow("G (cohort test), fit 2", c.g[1], "G");
    t += rejectionrow("pooled Pearson, fit 2", c.pearson[1], "X2");
    if (plan.bootstrap > 0) {
        t += rejectionrow("bootstrap P, fit 2", c.boot, "c-hat");
        t += "  (bootstrap: mean stat is the mean c-hat, mean df the mean of the replicates kept)\n";
    }

    if (plan.starts > 0) {
        t += format("\nMultiple starts (fit 2, STARTS=%d)\n", plan.starts);
        t += format("  fits with random starts                                %d\n", c.startsran);
        t += format("  a random start beat the given one beyond tolerance     %s\n",
                    share(c.betterstart, c.startsran).c_str());
        t += format("  fewer than all %2d fits reached the best               %s\n", plan.starts + 1,
                    share(c.notallreached, c.startsran).c_str());
        t += format("  random starts that failed                              %d, in %d studies\n", c.startfailed,
                    c.startfailedstudies);
    }

    t += "\nFailures                                   fit 1   fit 2\n";
    t += format("  fits                                   %7d %7d\n", c.fits[0], c.fits[1]);
    t += format("  minimiser error return not 0           %7d %7d\n", c.ierr[0], c.ierr[1]);
    t += format("    129 (Hessian not positive definite)  %7d %7d\n", c.ier129[0], c.ier129[1]);
    t += format("    130 (rounding errors dominant)       %7d %7d\n", c.ier130[0], c.ier130[1]);
    t += format("    131 (MAXFN reached)                  %7d %7d\n", c.ier131[0], c.ier131[1]);
    t += format("  information matrix not inverted        %7d %7d\n", c.vcerror[0], c.vcerror[1]);
    t += format("  log-likelihood not finite              %7d %7d\n", c.nonfinite[0], c.nonfinite[1]);
    // The total is the number of replicates asked for in the runs that succeeded. It is computed
    // as long long because 1000000 replicates over a few thousand studies exceed an int.
    if (plan.bootstrap > 0)
        t += format("  bootstrap refits failed                        %7d (of %lld), in %d studies\n", c.bootfailed,
                    static_cast<long long>(plan.bootstrap) * (c.runs - c.runfailed), c.bootfailedstudies);
    for (const std::string& e : c.errors) t += "  " + e + "\n";
    // The counts are per warning written, not per study: both fits of a study can add to the same
    // line, so a count may exceed the number of studies.
    if (!c.warnings.empty()) {
        t += "\nWarnings of the fits (first line, times written)\n";
        for (const auto& [text, count] : c.warnings) t += format("  %6d  ", count) + text + "\n";
    }
    return t;
}
