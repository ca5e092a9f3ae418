// writefit: the sections of one PROC ESTIMATE's report, in the order the fit takes its steps: the
// fixed and initial values, the diagnostic dumps (DEBUG), the cells that do not sum to 1 at the
// start, the minimiser's result and the multiple starts, the variance step's method, the estimates
// and matrices, identifiability, the goodness-of-fit table, the parametric bootstrap, and the
// log-likelihood line. A part is written when the fit reached its step; the warnings of a step
// follow its part.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "../core/limits.h"
#include "../core/packed.h"
#include "views.h"

namespace {

// Steps compare by their numeric values, so the enumerators of Step must stay in the order the fit
// takes them. A step counts as reached when the fit stopped at it or at a later one.
bool reached(const FitResult& r, Step step) { return static_cast<int>(r.reached) >= static_cast<int>(step); }

// Writes the warnings recorded for exactly this step, in their stored order. Nothing marks a
// warning as written, so a second call with the same step would print it again. A script warning
// goes through scriptwarn, which puts rep.where in front and also writes to rep.err; the others go
// to the report alone. Both kinds are added to rep.warned.
void warnings(Report& rep, const FitResult& r, Step at) {
    for (const Warned& w : r.warned)
        if (w.at == at) w.script ? scriptwarn(rep, w.text) : runwarn(rep, w.text);
}

void dumps(Report& rep, const FitResult& r, Step at) {
    // The dumps share one list of cells: each dump of this step writes its own link number and
    // then the whole of r.dumpcells again.
    for (const Dump& d : r.dumps) {
        if (d.at != at) continue;
        std::fprintf(rep.G, "itrans=%d\nicov:\n", static_cast<int>(d.itrans));
        for (const DumpCell& c : r.dumpcells) std::fprintf(rep.G, "%d %d %f\n", c.cohort, c.cell, c.covariate);
    }
}

void initialvalues(Report& rep, const FitResult& r) {
    FILE* G = rep.G;
    std::fprintf(G, "\n ===== FIXED VALUES:(NEGATIVE PIMS)\n");
    // The number printed is the PIM value, not the index: k = 0 prints 0 and k = 2 prints -2, the
    // numbering of nonpositive PIM values that ss reads its fixed constants by.
    for (std::size_t k = 0; k < r.fixed.size(); ++k) std::fprintf(G, "%5d %14.8f\n", -static_cast<int>(k), r.fixed[k]);

    std::fprintf(G, "\n      Number of parameters in model  = %d\n", r.nrows);
    std::fprintf(G, "                           Lower    Upper\n");
    std::fprintf(G, "   I   Parameter   S(I)    Bound    Bound  Label\n");
    std::fprintf(G, "  ---  ---------  ------   -----    -----  --------------------\n");
    std::fprintf(G, "\n       ==== INITIAL VALUES:(TRANSFORM=%d)\n", static_cast<int>(r.itrans));
    for (std::size_t k = 0; k < r.initial.size(); ++k) {
        const Initial& v = r.initial[k];
        const int i = static_cast<int>(k) + 1;
        if (i <= r.nrows)
            std::fprintf(G, "%5d%20s %14.8f %14.8f %19.8f\n", i, v.label.c_str(), v.given, v.working, v.real);
        else
            std::fprintf(G, "%5d                     %14.8f\n", i, v.working);
    }
}

// Writes straight to the report rather than through runwarn, so these messages are not added to
// rep.warned. An empty list writes nothing.
void cellsums(Report& rep, const FitResult& r) {
    for (const CellSum& c : r.cellsums) {
        std::fprintf(rep.G, "\n *** WARNING : Cell probabilities do not sm to 1.0 for at least one cohort.\n");
        std::fprintf(rep.G, "     Cohort %d does not sum to 1.0.(sum=%e)\n", c.cohort, c.sum);
        std::fprintf(rep.G, "\n *** WARNING : Results will be incorrect.\n");
        std::fprintf(rep.G, "        P =");
        for (double p : c.p) std::fprintf(rep.G, " %15.8e", p);
    }
}

// Shown with rep.detail alone. The two forms read different fields: converged and gradient under
// the current defaults, ieropt and digits under the others, so a change to one set does not show
// in the other form.
void minimised(Report& rep, const FitResult& r) {
    if (!rep.detail) return;
    if (r.defaults == Defaults::current) {
        // The current defaults judge convergence on the exact gradient, not on the minimiser's code.
        std::fprintf(rep.G, "\n     Final function value %14.8f (%s: relative gradient %.2g)\n", r.fval,
                     r.converged ? "converged" : "NOT converged", r.gradient);
        std::fprintf(rep.G, "     Number of function evaluations %5d\n", r.evaluations);
        return;
    }
    std::fprintf(rep.G, "\n     Final function value %14.8f (Error Return = %d)\n", r.fval, r.ieropt);
    std::fprintf(rep.G, "     Number of significant digits   %5d\n", r.digits);
    std::fprintf(rep.G, "     Number of function evaluations %5d\n", r.evaluations);
}

void starts(Report& rep, const Starts& s) {
    // The indices are the random starts this run made; fewer than s.count means it was one part of
    // a divided job. The given start is run in addition, hence the + 1 in both totals: 20 random
    // starts run whole give "of 21", and a part that ran 10 of them gives "of 11".
    const int ran = static_cast<int>(s.indices.size());
    if (ran == s.count)
        std::fprintf(rep.G, "\n     Multiple starts: the given start and %d random ones (SEED=%llu): %d of %d reached the best\n",
                     s.count, s.seed, s.reached, s.count + 1);
    else
        std::fprintf(rep.G,
                     "\n     Multiple starts, part %d of %d: the given start and %d of the %d random ones (SEED=%llu): %d of "
                     "%d reached this part's best\n",
                     s.part, s.parts, ran, s.count, s.seed, s.reached, ran + 1);
    std::fprintf(rep.G, "     function value %14.8f (within %.3g)", s.best, s.tolerance);
    if (s.failed > 0) std::fprintf(rep.G, "; %d could not be evaluated", s.failed);
    std::fprintf(rep.G, ".\n");
}

// What the estimate tables say in place of the standard error of a parameter set aside.
const char* asidenote(const std::string& flag) {
    if (flag == "boundary") return "set aside: at a boundary, no standard error";
    if (flag == "unreached") return "set aside: no animal's history depends on it";
    if (flag == "confounded") return "set aside: confounded, only a combination is estimable";
    // This is the answer for whatever flag is not named above, an empty one included, so callers
    // test for an empty flag before they ask for a note.
    return "set aside: rests on a parameter set aside";
}

// The estimate table: real values of an identity design, betas of a design matrix.
void estimatetable(Report& rep, const FitResult& r) {
    const bool identity = r.design == Design::identity;
    // A design matrix with the Hessian method is headed "Parameter" too, although its rows are
    // betas; an identity design has that heading with each method.
    const char* beta_or_par = !identity && r.method != VcSource::hessian ? "Beta      " : "Parameter";
    std::fprintf(rep.G, "\n\n                                                         95%% Confidence Interval\n");
    std::fprintf(rep.G, "   I       %s             S(i)     Standard Error    Lower         Upper\n", beta_or_par);
    std::fprintf(rep.G, "  ---  -------------------- ------------ ------------ ------------ ------------\n");
    for (const Estimate& row : r.estimates) {
        // A parameter set aside keeps its estimate, but the note takes the place of the standard
        // error and limits, so those fields are not read for it.
        if (!row.flag.empty()) {
            // The two layouts differ in width up to the estimate: 4 + 3 + 20 + 13 = 40 characters
            // with an identity design, 4 + 1 + 20 + 12 = 37 with a design matrix. The ordinary
            // rows below use the same widths, so change both together to keep the columns in line.
            std::fprintf(rep.G, identity ? "%4d   %-20s%13.6f   %s\n" : "%4d %-20s%12.6f   %s\n", row.index,
                         row.label.c_str(), row.estimate, asidenote(row.flag));
            continue;
        }
        if (identity)
            std::fprintf(rep.G, "%4d   %-20s%13.6f %12.6g %12.6g %12.6g\n", row.index, row.label.c_str(), row.estimate,
                         row.se, row.lower, row.upper);
        else
            std::fprintf(rep.G, "%4d %-20s%12.6f %12.6g %12.6g %12.6g\n", row.index, row.label.c_str(), row.estimate,
                         row.se, row.lower, row.upper);
    }
    // Collects the indices of the rows with profile limits, as in "3, 7", and the note is left out
    // when there are none. Its 3.84 is 1.96 squared, the 95% point of chi-square with one degree
    // of freedom, so both kinds of limits aim at the same level.
    std::string profiled;
    for (const Estimate& row : r.estimates)
        if (row.profile) profiled += (profiled.empty() ? "" : ", ") + std::to_string(row.index);
    if (!profiled.empty())
        std::fprintf(rep.G, "   Limits of %s (sex proportion and sexing, sex recorded per animal): profile likelihood,\n"
                            "   where 2 ln L lies 3.84 below its maximum; the others are the estimate -+ 1.96 SE.\n",
                     profiled.c_str());
}

// The variance-covariance matrix of the estimates, full, ten columns to a line.
void matrixtable(Report& rep, const FitResult& r) {
    const int nest = r.nest;
    // The limit applies to the printed matrix alone; the estimates have been written by then. A
    // matrix of exactly printedmatrix rows is still printed.
    if (nest > printedmatrix) {
        std::fprintf(rep.G, "\n   The variance-covariance matrix of the %d estimates is not printed (more than %d);\n"
                            "   the JSON export (--json) holds it.\n", nest, printedmatrix);
        return;
    }
    std::fprintf(rep.G, "%s", r.design == Design::identity ? "\n       " : "\n  Beta ");
    std::fprintf(rep.G, "Variance-Covariance matrix of estimates on diagonal and below,\n");
    std::fprintf(rep.G, " ---+----------------------------------------------------------------\n");
    for (int i = 1; i <= nest; ++i) {
        for (int j = 1; j <= nest; ++j) {
            // r.vc holds one triangle, and packed is given the larger index first. Row 2 column 5
            // and row 5 column 2 therefore both read packed(5, 2), which makes the printed square
            // symmetric.
            std::fprintf(rep.G, "%26.16e", r.vc[j < i ? packed(i, j) : packed(j, i)]);
            // With nest = 12 a row breaks after columns 10 and 12, and the newline after the loop
            // leaves a blank line between rows. With nest = 1 the test j >= 2 holds this break
            // back, so that newline is the row's only one.
            if (j >= 2 && (j % 10 == 0 || j == nest)) std::fprintf(rep.G, "\n");
        }
        std::fprintf(rep.G, "\n");
    }
}

}  // namespace

// Writes the real parameters computed from the betas, in a layout of their own with fixed six
// decimals for SE and limits. The table is written even when there is no matrix to follow it.
void writereals(Report& rep, const FitResult& r) {
    const int nrows = r.nrows;
    std::fprintf(rep.G, "\n\n                                                         95%% Confidence Interval\n");
    std::fprintf(rep.G, "   I    Parameter              S(i)     Standard Error    Lower         Upper\n");
    std::fprintf(rep.G, "  ---  -------------------- ------------ ------------ ------------ ------------\n");
    for (const Estimate& e : r.reals)
        if (!e.flag.empty())
            std::fprintf(rep.G, "%4d %-20s%12.6f   %s\n", e.index, e.label.c_str(), e.estimate, asidenote(e.flag));
        else
            std::fprintf(rep.G, "%4d %-20s%12.6f %12.6f %12.6f %12.6f\n", e.index, e.label.c_str(), e.estimate, e.se,
                     e.lower, e.upper);
    // Without variances r.vcreal is not touched, so it need not be filled when novar is set.
    if (r.novar) return;
    if (nrows > printedmatrix) {
        std::fprintf(rep.G, "\n   The variance-covariance matrix of the %d real parameters is not printed (more than %d);\n"
                            "   the JSON export (--json) holds it.\n", nrows, printedmatrix);
        return;
    }
    // A copy, because one triangle is overwritten with correlations and r must stay as it is. Rows
    // and columns count from 1, so r.vcreal needs nrows + 1 entries each way.
    std::vector<std::vector<double>> shown = r.vcreal;
    // Covariances are read from [i][j] with i < j and correlations written to [j][i], so no value
    // is overwritten before it is used. Variances 4 and 9 with covariance 3 give 3 / sqrt(36) =
    // 0.5. Where a variance is not above zero the stored value stays, which avoids a division by
    // zero or the root of a negative number.
    for (int i = 1; i <= nrows; ++i)
        for (int j = i + 1; j <= nrows; ++j)
            if (shown[i][i] > 0.0 && shown[j][j] > 0.0) shown[j][i] = shown[i][j] / std::sqrt(shown[i][i] * shown[j][j]);
    std::fprintf(rep.G, "\nVariance-Covariance matrix of estimates on diagonal and below,\n");
    std::fprintf(rep.G, "      Correlation matrix of estimates above diagonal.\n");
    for (int i = 1; i <= nrows; ++i) {
        std::fprintf(rep.G, "    |\n %3d|%12.5f", i, shown[1][i]);
        for (int j = 2; j <= nrows; ++j) {
            // The indices are swapped on purpose: row i, column j prints shown[j][i]. The
            // correlations, stored with the larger index first, thus come out above the diagonal
            // and the covariances below it, as the heading says.
            std::fprintf(rep.G, "%12.5f", shown[j][i]);
            if (j % 6 == 0 || j == nrows) std::fprintf(rep.G, "\n    |");
        }
    }
}

namespace {

// Gives "a", "a and b" or "a, b and c"; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
    return text;
}

void identifiability(Report& rep, const FitResult& r) {
    const Identifiability& id = r.identifiability;
    const int n = r.nest;
    // With no estimated parameter there is no information matrix to speak of, and the section is
    // left out whole.
    if (n < 1) return;
    FILE* G = rep.G;
    std::fprintf(G, "\n   Identifiability: ");
    // An empty list of eigenvalues is the sign that the matrix held values that are not numbers.
    // It must be tested before front() and back() are used below.
    if (id.eigenvalues.empty()) {
        std::fprintf(G, "the information matrix holds values that are not numbers; no eigenvalues.\n");
    } else {
        // The eigenvalues are expected in descending order, largest first and smallest last. A
        // largest of 200 with a smallest of 0.002 prints the ratio 1e-05. When the largest is not
        // above zero the ratio is given as 0 instead of being divided out; a negative smallest
        // shows as a negative ratio.
        const double largest = std::max(id.eigenvalues.front(), 0.0);
        std::fprintf(G, "%d of %d working parameters estimable (eigenvalues of the information matrix\n", id.estimable,
                     n);
        std::fprintf(G, "   above %.0e of the largest; the smallest is %.3g of it).\n", identifiable_ratio,
                     largest > 0.0 ? id.eigenvalues.back() / largest : 0.0);
        // A group of one name is a parameter with no information of its own, a longer one a set
        // known only in combination. Empty groups are passed over.
        for (const std::vector<std::string>& names : id.confounded) {
            if (names.size() == 1)
                std::fprintf(G, "   %s is not estimable: the data say nothing of it.\n", names[0].c_str());
            else if (!names.empty())
                std::fprintf(G, "   %s are confounded: only a combination is estimable.\n", joined(names).c_str());
        }
        if (!id.idle.empty()) {
            // id.idle is ready-made text, so singular or plural is read from its characters: "7"
            // is one parameter, while a dash, a comma or the a of "and" marks several, as in
            // "3-5". A change in how that text is written must keep this test true.
            const bool one = id.idle.find_first_of("-,a") == std::string::npos;
            std::fprintf(G, "   Working parameter%s %s enter%s no cell probability: the data say nothing of %s.\n",
                         one ? "" : "s", id.idle.c_str(), one ? "s" : "", one ? "it" : "them");
        }
    }
    // Stands outside the branches above, so parameters at a boundary are named even when there are
    // no eigenvalues.
    if (!id.boundary.empty()) std::fprintf(G, "   At a boundary: %s.\n", joined(id.boundary).c_str());
}

// Merges two lists, the cells and the cohorts' own lines, and relies on both being in ascending
// order of cohort number. With totals false the table ends after the cohorts, for a fit that
// stopped before the test was complete.
void goodness(Report& rep, const FitResult& r, bool totals) {
    const Goodness& gof = r.gof;
    FILE* G = rep.G;
    std::fprintf(G, "\n               GOODNESS-OF-FIT TEST FOR MODEL %s\n", r.modnam.c_str());
    std::fprintf(G, "   Cohort  Cell   Observed  Expected  Chi-square Note\n");
    std::fprintf(G, "   ------  ----   --------  --------  ---------- -------------\n");
    // Position of the next cohort whose line is still to be written. It only moves forward, so
    // each cohort gets its line once.
    std::size_t cohort = 0;
    auto cohortline = [&](std::size_t k) {
        const CohortFit& c = gof.cohorts[k];
        if (rep.detail)
            std::fprintf(G, "   %4d Cohort N=%10.3f df=%3d   %10.3f   P = %6.4f\n", c.cohort, c.n, c.ndf, c.chisq, c.prob);
    };
    // A cohort's line follows its cells, so it is written when a cell of a later cohort turns up.
    // With cohorts 1, 2, 3 and cells in 1 and 3, the first cell of 3 brings out the lines of 1 and
    // 2, though 2 has no cells; the loop after this one writes the line of 3.
    for (const GofCell& c : gof.cells) {
        while (cohort < gof.cohorts.size() && gof.cohorts[cohort].cohort < c.cohort) cohortline(cohort++);
        if (rep.detail)
            std::fprintf(G, "   %4d    %3d%12.3f %9.3f %10.3f   %s %s\n", c.cohort, c.cell, c.observed, c.expected, c.chisq,
                         c.history.c_str(), c.outside ? "NOT 0<P<1" : " ");
    }
    while (cohort < gof.cohorts.size()) cohortline(cohort++);
    if (!totals) return;
    if (rep.detail) std::fprintf(G, "   ------------------------------------------------------------\n");
    // With the current defaults a model with as many parameters as free cells, or more, has no test
    // to make: it is said so, in place of a warning and a probability of no meaning.
    const bool notest = r.defaults == Defaults::current && gof.ndf <= 0;
    if (gof.probfailed && !notest) std::fprintf(G, "\n *** WARNING: ERROR with chi-square probability.\n");
    // The lines that begin with @@ and @= do not depend on rep.detail, unlike the worded totals
    // below. The third field of the first is a constant 0.
    std::fprintf(G, "@@%5d%5d%5d%4d %13.6g%4d %13.6g%13.6g%13.6g\n", r.modnum, r.ieropt, 0, gof.ndf, gof.chisq, gof.ndfp,
                 gof.chisqp, r.xll, r.aic);
    std::fprintf(G, "@=%13.6g %13.6g %4d %s\n", r.aic, r.xll, r.nest, r.modnam.c_str());
    if (rep.detail) {
        std::fprintf(G, "   G Total (Degrees of freedom = %4d) %11.3g\n", gof.ndf, gof.chisq);
        if (notest)
            std::fprintf(G, "   No test: the model has as many parameters as the listed cells allow, or more.\n");
        else
            std::fprintf(G, "   Pr(Larger Chi-square) = %6.4f)\n", gof.prob);
    }
    // Without a positive number of degrees of freedom after pooling there is no pooled test, and
    // both lines are left out.
    if (gof.ndfp > 0 && rep.detail) {
        std::fprintf(G, "   With pooling, Degrees of freedom = %4d  Pearson Chi-square = %11.3f\n", gof.ndfp, gof.chisqp);
        std::fprintf(G, "   Pr(Larger Chi-square) = %6.4f)\n", gof.probp);
    }
}

void bootstrap(Report& rep, const Bootstrap& b) {
    // b.deviances has an entry for each replicate run here, failed refits included, which is why
    // the failures are subtracted to get the number kept. Fewer entries than b.count means this
    // run was one part of a divided job.
    const int ran = static_cast<int>(b.deviances.size());
    const int kept = ran - b.failed;
    if (ran == b.count)
        std::fprintf(rep.G,
                     "\n     Parametric bootstrap (BOOTSTRAP=%d SEED=%llu): %d studies simulated from the estimates and "
                     "refitted.\n",
                     b.count, b.seed, b.count);
    else
        std::fprintf(rep.G,
                     "\n     Parametric bootstrap (BOOTSTRAP=%d SEED=%llu), part %d of %d: %d of the %d studies simulated "
                     "from the estimates and refitted; the figures are this part's (brantolex merge joins the parts).\n",
                     b.count, b.seed, b.part, b.parts, ran, b.count);
    // Must come before the test of kept: a part with no replicates also has kept = 0, and would
    // otherwise be reported as one where every refit failed.
    if (ran == 0) {
        std::fprintf(rep.G, "     Observed deviance %.3f; no replicate is this part's.\n", b.observed);
        return;
    }
    // With no refit kept there is no mean to divide by and no share to form, so the summary
    // figures are not printed.
    if (kept == 0) {
        std::fprintf(rep.G, "     Observed deviance %.3f; every refit failed, so there is no c-hat and no P.\n",
                     b.observed);
        return;
    }
    std::fprintf(rep.G,
                 "     Observed deviance %.3f; bootstrap deviances: mean %.3f, 2.5%% %.3f, median %.3f, 97.5%% %.3f.\n",
                 b.observed, b.mean, b.lower, b.median, b.upper);
    // Turns the proportion back into a count of the kept refits: 0.05 of 200 is 10. Rounding
    // matters, since a product that falls just under 10 would be cut to 9 by a plain conversion.
    const long larger = std::lround(b.p * kept);
    std::fprintf(
        rep.G, "     c-hat = observed / mean = %.3f; P(deviance >= observed) = %.4f (%ld of %d); %d refit%s failed.\n",
        b.chat, b.p, larger, kept, b.failed, b.failed == 1 ? "" : "s");
}

}  // namespace

// Writes as far as the variance step came: the method's name once the step began, the tables once
// the matrix was inverted. It returns on its own when the fit stopped earlier, so callers need no
// check before the call.
void writevariance(Report& rep, const FitResult& r) {
    if (!reached(r, Step::variance)) return;
    const bool identity = r.design == Design::identity;
    if (r.method == VcSource::hessian)
        std::fprintf(rep.G, "\n         Hessian used for var-cov computation...\n");
    else if (r.method == VcSource::expected)
        std::fprintf(rep.G, "\n   VELDAN varcov procedure...\n");
    else
        std::fprintf(rep.G, "\n      MORLANDE varcov procedure...\n");
    dumps(rep, r, Step::variance);
    if (r.method == VcSource::observed && identity && reached(r, Step::noted)) {
        std::fprintf(rep.G, "      (VARCOV=OBS: the observed information of the working parameters, carried to the real scale)\n");
        dumps(rep, r, Step::noted);
    }
    // A fit that failed during the variance step leaves the method's line and its dumps but no
    // estimates.
    if (!reached(r, Step::inverted)) return;
    warnings(rep, r, Step::inverted);
    if (rep.detail) estimatetable(rep, r);
    if (rep.detail && !r.novar) matrixtable(rep, r);
    // With a design matrix the table above holds betas, so the real parameters follow in a table
    // of their own. With an identity design that table already shows the real values.
    if (!identity && rep.detail) writereals(rep, r);
    // Written whatever rep.detail says, like the warnings of this step.
    identifiability(rep, r);
}

// The two parts have separate conditions: lost gives the reason why there is no test, ran gives
// the table. The totals are added when the fit also got past the test, Step::gofdone.
void writegof(Report& rep, const FitResult& r) {
    if (r.gof.lost && reached(r, Step::gof)) {
        std::fprintf(rep.G, "\n               GOODNESS-OF-FIT TEST FOR MODEL %s\n", r.modnam.c_str());
        std::fprintf(rep.G, "   Not computed: the study holds animals lost on capture, and the test's expected counts\n"
                            "   (cohort size times cell probability) hold only when every animal is released.\n");
    }
    if (r.gof.ran && reached(r, Step::gof)) goodness(rep, r, reached(r, Step::gofdone));
}

// The reals PREDICT asked for, after the fit: estimate, SE (delta method) and 95% limits computed on
// the logit scale.
static void writepredictions(Report& rep, const FitResult& r) {
    if (r.predictions.empty()) return;
    // 9 is the length of the heading "Parameter", so the column is never narrower than its
    // heading; a longer label widens it for all rows.
    std::size_t width = 9;
    for (const Prediction& p : r.predictions) width = std::max(width, p.label.size());
    // The * in the format takes its width as an int, so the size has to be converted before it is
    // passed.
    const int w = static_cast<int>(width);
    std::fprintf(rep.G, "\n   Predictions (95%% limits on the logit scale)\n");
    std::fprintf(rep.G, "   %-*s  %12s %12s %12s %12s\n", w, "Parameter", "Estimate", "SE", "Lower", "Upper");
    for (const Prediction& p : r.predictions)
        std::fprintf(rep.G, "   %-*s  %12.6f %12.6f %12.6f %12.6f\n", w, p.label.c_str(), p.estimate, p.se, p.lower,
                     p.upper);
}

// Each return ends the report at the step where the fit stopped, so what was written up to there
// stands. The order of the tests must follow that of Step: a later step tested too early would cut
// off parts the fit did reach.
void writefit(Report& rep, const FitResult& r) {
    if (!reached(r, Step::initial)) return;
    if (r.sexline) {
        std::fprintf(rep.G, "\n     Observation model of the sex: %s\n",
                     r.sexrecord == SexRecord::animal
                         ? "per animal (SEXRECORD=ANIMAL: an animal's sex known from one capture or more)"
                         : "per capture (SEXRECORD=CAPTURE: each capture's letter is its sexing)");
        if (r.delta2same)
            std::fprintf(rep.G, "     With the sex recorded per animal, DELTA2 gives the same likelihood as the default "
                                "sexing: a record says only that the sex became known at one capture or more.\n");
    }
    initialvalues(rep, r);
    warnings(rep, r, Step::initial);
    if (!reached(r, Step::start)) return;
    dumps(rep, r, Step::start);
    cellsums(rep, r);
    if (!reached(r, Step::minimise)) return;
    dumps(rep, r, Step::minimise);
    // Warnings of Step::minimise come before the minimiser's result and those of Step::minimised
    // after it; the bootstrap's two steps are split in the same way around its summary.
    warnings(rep, r, Step::minimise);
    if (!reached(r, Step::minimised)) return;
    minimised(rep, r);
    warnings(rep, r, Step::minimised);
    if (!reached(r, Step::starts)) return;
    if (r.starts.count > 0) starts(rep, r.starts);
    warnings(rep, r, Step::starts);
    writevariance(rep, r);
    // The returns inside writevariance end only that function, so the same step is tested again
    // here before the goodness-of-fit part.
    if (!reached(r, Step::inverted)) return;
    writegof(rep, r);
    if (!reached(r, Step::bootstrap)) return;
    warnings(rep, r, Step::bootstrap);
    if (!reached(r, Step::bootstrapped)) return;
    if (r.bootstrap.count > 0) bootstrap(rep, r.bootstrap);
    warnings(rep, r, Step::bootstrapped);
    if (!reached(r, Step::done)) return;
    if (rep.detail)
        std::fprintf(rep.G, "\n   Log-likelihood = %14.8f    Akaike Information Criterion = %14.8f\n", r.xll, r.aic);
    warnings(rep, r, Step::done);
    // Comes last and after the test for Step::done, so a fit that did not finish prints no
    // predictions.
    writepredictions(rep, r);
}
