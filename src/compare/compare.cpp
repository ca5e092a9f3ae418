// compare: PROC TEST's tables on the saved models. The criteria of each model in estimation order,
// a selection sort on one of them, likelihood-ratio tests between every two models whose residual
// degrees of freedom differ, the model table and the averages. leaveout takes out the models whose
// log-likelihood is not a finite number (a fit that ran away) before anything else.
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "../core/alloc.h"
#include "../core/textf.h"
#include "../stats/stats.h"
#include "compare.h"

namespace {

// The small-sample term 2K(K+1)/(n-K-1), in doubles so that no K read from a file can overflow.
double smallsample(int nestsv, double n) {
    // For example, K = 3 and n = 20 give 6 * 4 / 16 = 1.5, which is added to both AIC and QAIC.
    const double k = nestsv;
    return (k + k) * (k + 1) / ((n - k) - 1);
}

template <class T>
void create(std::vector<T>& table, std::size_t size, const char* name) {
    allocate(name, [&] { table.assign(size, T{}); });
}

// A model is spread over three tables indexed alike, so all three move together. modsave is
// swapped field by field: a field added to it must be added here too, or it stays behind when the
// models are sorted.
void swapmodels(Saved& saved, std::vector<int>& isv, std::vector<std::array<double, 5>>& aic, int a, int b) {
    modsave& x = saved.modsav[a];
    modsave& y = saved.modsav[b];
    std::swap(isv[a], isv[b]);
    std::swap(x.modnam, y.modnam);
    std::swap(x.xllval, y.xllval);
    std::swap(aic[a], aic[b]);
    std::swap(x.ndfsav, y.ndfsav);
    std::swap(x.nestsv, y.nestsv);
    std::swap(x.modgof, y.modgof);
    std::swap(x.gofg, y.gofg);
    std::swap(x.gofdf, y.gofdf);
    std::swap(x.fit, y.fit);
    std::swap(x.nonfinite, y.nonfinite);
}

// A model as the tables show it: record rec, its place in estimation order and its criteria.
Compared compared(const modsave& rec, int number, const std::array<double, 5>& aic) {
    Compared m;
    m.number = number;
    m.name = rec.modnam;
    m.xll = rec.xllval;
    m.nest = rec.nestsv;
    // The count of estimable parameters comes from the fit's eigenvalue analysis when there is
    // one. A record without a fit, or a fit without eigenvalues, falls back to K.
    m.estimable =
        rec.fit && !rec.fit->identifiability.eigenvalues.empty() ? rec.fit->identifiability.estimable : rec.nestsv;
    m.ndf = rec.ndfsav;
    m.gof = rec.modgof;
    m.aic = aic[1], m.aicc = aic[2], m.qaic = aic[3], m.qaicc = aic[4];
    m.fit = rec.fit;
    return m;
}

// Works on positions in the sorted table, so it has to run after the sort.
void lrtests(const Saved& saved, TestResult& result) {
    for (int i = 1; i < saved.modnum; ++i) {
        for (int j = i + 1; j <= saved.modnum; ++j) {
            if (saved.modsav[i].ndfsav == saved.modsav[j].ndfsav) continue;
            // More residual degrees of freedom means fewer parameters: with 12 against 9, the
            // model with 12 is the reduced one and the test has 3 degrees of freedom.
            const bool ireduced = saved.modsav[i].ndfsav > saved.modsav[j].ndfsav;
            const modsave& reduced = saved.modsav[ireduced ? i : j];
            const modsave& general = saved.modsav[ireduced ? j : i];
            // With log-likelihoods of -105.2 (reduced) and -102.0 (general) this is 6.4.
            double chisq = (reduced.xllval - general.xllval) * (-2);
            // Subtracted in 64 bits because the difference of two ints can exceed an int; it is
            // then capped at INT_MAX. Equal values were skipped above, so it is positive here.
            const long long wide = static_cast<long long>(reduced.ndfsav) - general.ndfsav;
            const int df = wide > INT_MAX ? INT_MAX : static_cast<int>(wide);
            double prob = 1;
            bool failed = false;
            if (chisq > 0 && df > 0) {
                int ier = 0;
                // cdtr gives the lower tail, so the p-value is its complement. A nonzero ier only
                // marks the row as failed; the row is still recorded.
                prob = 1 - cdtr(chisq, df, ier);
                failed = ier != 0;
            } else {
                // The reduced model fits at least as well as the general one, so the row shows a
                // chi-square of 0 with probability 1.
                chisq = 0;
            }
            // j is the larger of the two table positions, since the inner loop starts past i.
            result.ratios.push_back({general.modnam, reduced.modnam, chisq, df, prob, failed, j});
        }
    }
}

// Log-likelihoods with and without the multinomial coefficients differ by a constant that has
// nothing to do with the fit: a comparison that mixes them ranks the models by it.
void comparable(TestResult& result) {
    const Compared* with = nullptr;
    const Compared* without = nullptr;
    for (const Compared& m : result.models) {
        // Records merged from the AIC file hold no fit, so they cannot tell which kind of
        // log-likelihood they have.
        if (!m.fit) continue;
        (m.fit->multinomial ? with : without) = &m;
    }
    // One model of each kind is enough for the warning; it names the last of each in sorted order.
    if (with && without)
        result.mixed = "the log-likelihood of " + with->name + " holds the multinomial coefficients (an identity "
                       "design), that of " + without->name + " does not (a design matrix, or NOB): their criteria "
                       "differ by a constant and do not compare the fits";
}

}  // namespace

void keep(modsave& rec, std::shared_ptr<const FitResult> fit) {
    rec.modnam = fit->modnam;
    rec.ndfsav = fit->gof.ran ? fit->gof.ndf : 0;
    rec.modgof = fit->gof.ran ? fit->gof.prob : 0.0;
    rec.gofg = fit->gof.ran ? fit->gof.chisq : 0.0;
    rec.gofdf = fit->gof.ran ? fit->gof.ndf : 0;
    rec.xllval = fit->xll;
    rec.nestsv = fit->nest;
    rec.nonfinite = fit->nonfinite;
    // Moved last, because every line above reads through fit.
    rec.fit = std::move(fit);
}

std::vector<int> leaveout(Saved& saved, std::vector<std::string>& warnings) {
    // Slot 0 is a filler that keeps numbers 1-based like modsav. With model 2 of three left out,
    // the result is {0, 1, 3} and modnum becomes 2.
    std::vector<int> numbers(1, 0);
    int kept = 0;
    for (int i = 1; i <= saved.modnum; ++i) {
        const modsave& rec = saved.modsav[i];
        if (rec.nonfinite || !std::isfinite(rec.xllval)) {
            const double v = rec.xllval;
            warnings.push_back("PROC TEST leaves out model " + rec.modnam + ": its log-likelihood is " +
                               (std::isnan(v) ? "nan" : std::isinf(v) ? (v > 0 ? "inf" : "-inf") : textf("%g", v)) +
                               ", not a finite number (the fit ran away).");
            continue;
        }
        ++kept;
        // Slot kept holds a model already left out, so the swap closes the gap without disturbing
        // the order of those kept.
        if (kept != i) std::swap(saved.modsav[kept], saved.modsav[i]);
        numbers.push_back(i);
    }
    saved.modnum = kept;
    return numbers;
}

TestResult compare(Saved& saved, const TestOptions& opt, double n, const std::vector<int>& numbers,
                   std::vector<std::array<double, 5>>& aic) {
    TestResult result;
    result.compared = true;
    result.average = opt.average;
    std::vector<int> isv;
    const std::size_t size = std::max(saved.modsav.size(), static_cast<std::size_t>(saved.modnum) + 1);
    create(isv, size, "isv");
    create(aic, size, "aic");

    // Index of the model with the largest K; on a tie the earliest in estimation order stays.
    int mgm = 1;
    for (int i = 1; i <= saved.modnum; ++i) {
        const modsave& rec = saved.modsav[i];
        isv[i] = numbers[i];
        // A log-likelihood of -100 with K = 3 gives 200 + 6 = 206.
        aic[i][1] = -2 * rec.xllval + 2 * rec.nestsv;
        aic[i][2] = aic[i][1] + smallsample(rec.nestsv, n);
        if (rec.nestsv > saved.modsav[mgm].nestsv) mgm = i;
    }

    double c = opt.c;
    // C=BOOT: the bootstrap's c-hat of the most general model (at least 1); without one, the usual.
    const std::string usual = opt.defaults == Defaults::current ? "1" : "its G / df, at least 1";
    if (opt.cboot) {
        const modsave& general = saved.modsav[mgm];
        if (general.fit && general.fit->bootstrap.count > 0 && std::isfinite(general.fit->bootstrap.chat))
            result.cfrom = general.fit;
        else if (general.fit && general.fit->bootstrap.count > 0)
            result.cwarnings.push_back("C=BOOT: every one of the " + std::to_string(general.fit->bootstrap.count) +
                                       " bootstrap refits of the most general model, " + general.modnam +
                                       ", failed, so it has no bootstrap c-hat; c is taken as without C (" + usual +
                                       ")");
        else
            result.cwarnings.push_back("C=BOOT: the most general model, " + general.modnam + ", has no parametric "
                                       "bootstrap (BOOTSTRAP=n on its PROC ESTIMATE); c is taken as without C (" +
                                       usual + ")");
    }
    if (result.cfrom) c = std::max(result.cfrom->bootstrap.chat, 1.0);
    // G = 30 on 20 degrees of freedom gives c = 1.5. With zero degrees of freedom the division is
    // skipped and the next line sets c to 1.
    if (!result.cfrom && c < 1 && saved.modsav[mgm].gofdf != 0) c = saved.modsav[mgm].gofg / saved.modsav[mgm].gofdf;
    if (c < 1) c = 1;

    // mgm is a position in estimation order, so it must be used before the sort moves the records.
    result.mostgeneral = saved.modsav[mgm].modnam;
    result.n = n;
    result.c = c;
    result.cgiven = opt.cgiven;
    static const char* const sortnames[] = {"", "AIC", "AICc", "QAIC", "QAICc"};
    result.sortby = sortnames[opt.isrt];

    for (int i = 1; i <= saved.modnum; ++i) {
        const modsave& rec = saved.modsav[i];
        // QAIC needs c, which depends on the most general model, hence this second pass. With c =
        // 2, a log-likelihood of -100 and K = 3 it is 100 + 6 = 106.
        aic[i][3] = (-2 * rec.xllval) / c + 2 * rec.nestsv;
        aic[i][4] = aic[i][3] + smallsample(rec.nestsv, n);
        // Copied before the sort, so criteria stays in estimation order while models below is in
        // sorted order.
        result.criteria.push_back(compared(rec, isv[i], aic[i]));
    }

    // Selection sort; entry i is swapped with the smallest even when that is itself, so equal
    // values can change places (the sort is not stable).
    for (int i = 1; i < saved.modnum; ++i) {
        int lo = i;
        for (int j = i + 1; j <= saved.modnum; ++j)
            if (aic[lo][opt.isrt] > aic[j][opt.isrt]) lo = j;
        // For example, values 7a, 7b, 5 become 5, 7b, 7a after the first swap.
        swapmodels(saved, isv, aic, i, lo);
    }
    for (int i = 1; i <= saved.modnum; ++i) result.models.push_back(compared(saved.modsav[i], isv[i], aic[i]));

    // These read the sorted records or result.models, and average uses the weights that modeltable
    // computes, so it comes last.
    lrtests(saved, result);
    comparable(result);
    modeltable(result);
    if (opt.average) average(result);
    return result;
}

TestResult compare(const std::vector<std::shared_ptr<const FitResult>>& fits, const TestOptions& options,
                   const Study& study) {
    double n = 0;
    for (int c = 1; c <= study.ncoht && c < static_cast<int>(study.n.size()); ++c) n = n + study.n[c];
    Saved saved;
    saved.modsav.assign(fits.size() + 1, modsave{});
    for (const std::shared_ptr<const FitResult>& fit : fits) keep(saved.modsav[++saved.modnum], fit);
    std::vector<std::string> leftout;
    const std::vector<int> numbers = leaveout(saved, leftout);
    TestResult result;
    if (saved.modnum > 1) {
        std::vector<std::array<double, 5>> aic;
        TestOptions use = options;
        use.aicsave = false;
        result = compare(saved, use, n, numbers, aic);
    }
    // Set only now, because the assignment from compare above replaces the whole result.
    result.leftout = std::move(leftout);
    // Holds every fit passed in, including those left out, so that retest can repeat the leaving
    // out itself.
    result.input = TestInput{options.isrt, options.c, options.cgiven, options.cboot, options.average, n, fits, {}};
    return result;
}

TestResult retest(const TestInput& input) {
    Saved saved;
    // Room for slot 0, every fit and every record, the most there can be if no name is known.
    saved.modsav.assign(input.fits.size() + input.records.size() + 1, modsave{});
    for (const std::shared_ptr<const FitResult>& fit : input.fits) keep(saved.modsav[++saved.modnum], fit);
    const int fitted = saved.modnum;
    std::vector<std::string> leftout;
    std::vector<int> numbers = leaveout(saved, leftout);
    const int kept = saved.modnum;
    // The file's records as PROC TEST merged them: after the models kept, except those of their names.
    for (const AicRecord& r : input.records) {
        bool known = false;
        // Checked against the kept fits only, so a record named like a model that was left out is
        // still merged.
        for (int j = 1; j <= kept && !known; ++j) known = saved.modsav[j].modnam == r.name;
        if (known) continue;
        saved.modsav[++saved.modnum] = modsave{r.name, r.xll, r.gof, r.g, r.nest, r.ndf, r.gdf, nullptr, false};
        // With 4 models fitted and 3 kept, the first record merged makes modnum 4 and gets number
        // 4 + 4 - 3 = 5, following the last fitted model.
        numbers.push_back(fitted + saved.modnum - kept);
    }
    TestResult result;
    if (saved.modnum > 1) {
        TestOptions opt;
        opt.isrt = input.isrt;
        opt.c = input.c;
        opt.cgiven = input.cgiven;
        opt.cboot = input.cboot;
        opt.average = input.average;
        std::vector<std::array<double, 5>> aic;
        result = compare(saved, opt, input.n, numbers, aic);
    }
    result.leftout = std::move(leftout);
    result.input = input;
    return result;
}
