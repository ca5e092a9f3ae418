// optmiz: minimum of fn over x(1..n) by a variable-metric method without analytic derivatives.
// The Hessian approximation B is held as packed factors L*D*L' in h and changed only by rank-one
// modifications (optmz2), so it stays positive semi-definite. Gradients are forward differences,
// and central ones for the rest of the run from the first line search that makes no progress.
// Each iteration searches along the quasi-Newton direction (doubling, halving and parabolic
// interpolation of the step), then updates B by BFGS or DFP after Fletcher's (1970) switching
// rule. The run ends when the full step would move every parameter by less than 10^-nsig of
// max(|x(i)|, 0.1) (result 0), when rounding errors prevent progress before that (130) or when
// maxfn evaluations are spent (131). On return x holds the best point, rf its value, g the last
// gradient, h B multiplied out, w(1) the gradient's norm, w(2) the evaluations used and w(3) the
// significant digits reached (0 when the run ended before its first search direction).
// A start from a caller-supplied matrix is not provided: any iopt other than 0 returns 129 at
// once, with x, h, g and rf untouched. The caller warns of a nonzero result (optmizwarning).
// Vectors shorter than n needs, or n < 1, are an internal error.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "../core/packed.h"
#include "minimiser.h"

namespace {

constexpr double reps = 1.45519152284e-11;  // relative precision of the differences
constexpr double ax = 0.1;                   // floor of |x(i)| in step sizes and in relx
constexpr double p1 = 0.1;                   // smallest step factor after an interpolation

std::size_t at(int i, int j) { return packed(i, j); }

// The gradient at x into w(n+1..2n): exact, or by differences, forward (idiff 1) or central
// (idiff 2), f being the value at x. Returns the evaluations made (an exact gradient counts as one).
// Each difference point is x with coordinate i moved; x itself is left as it was.
int gradient(const Objective& obj, int n, int idiff, double f, std::vector<double>& x, std::vector<double>& w,
             std::vector<double>& exact, const std::vector<double>& valued) {
    if (obj.exact) {
        // The likelihood still holds the evaluation at x when the last value was taken there.
        const bool same = valued.size() == static_cast<std::size_t>(n) + 1 &&
                          std::memcmp(valued.data() + 1, x.data() + 1, sizeof(double) * n) == 0;
        obj.exact(x, exact, same);
        for (int i = 1; i <= n; ++i) w[n + i] = exact[i];
        return 1;
    }
    const double hh = std::sqrt(reps);
    std::vector<Move> moves;
    std::vector<double> z(n + 1);
    for (int i = 1; i <= n; ++i) {
        z[i] = hh * dmax(dabs(x[i]), ax);
        double kept = x[i];
        moves.push_back({i, kept + z[i]});
        if (idiff != 1) moves.push_back({i, kept - z[i]});
    }
    std::vector<double> values;
    if (obj.batch) {
        obj.batch(x, moves, values);
    } else {
        values.resize(moves.size());
        for (std::size_t k = 0; k < moves.size(); ++k) {
            double kept = x[moves[k].a];
            x[moves[k].a] = moves[k].va;
            values[k] = obj.value(x);
            x[moves[k].a] = kept;
        }
    }
    for (int i = 1; i <= n; ++i) {
        if (idiff == 1)
            w[n + i] = (values[i - 1] - f) / z[i];
        else
            w[n + i] = (values[2 * i - 2] - values[2 * i - 1]) / (2.0 * z[i]);
    }
    return idiff == 1 ? n : 2 * n;
}

// Search direction into w(1..n) from the gradient in w(n+1..2n): the solution of L*D*L'*s = -g
// while B has full rank (the forward solve is also left in g), steepest descent otherwise.
void direction(int n, int ir, const std::vector<double>& h, std::vector<double>& w, std::vector<double>& g) {
    for (int i = 1; i <= n; ++i) w[i] = -w[n + i];
    if (ir < n) return;
    g[1] = w[1];
    for (int i = 2; i <= n; ++i) {
        double v = w[i];
        for (int j = 1; j < i; ++j) v = v - h[at(i, j)] * w[j];
        g[i] = v;
        w[i] = v;
    }
    w[n] = w[n] / h[at(n, n)];
    for (int j = n - 1; j >= 1; --j) {
        double v = w[j] / h[at(j, j)];
        for (int i = j + 1; i <= n; ++i) v = v - h[at(i, j)] * w[i];
        w[j] = v;
    }
}

// The factors after a line search with whole step factor alpha: w(1..n) holds the gradient at
// its start, w(n+1..2n) the new one and w(2n+1..3n) the old one again. BFGS when the curvature
// along the step is no more than B predicts, DFP otherwise. g is scratch.
void update(int n, double alpha, double gs0, double dgs, int& ir, std::vector<double>& h, std::vector<double>& w,
            std::vector<double>& g) {
    if (alpha * gs0 + dgs <= 0.0) {
        // The negated counts: the first modification makes B exactly singular (B*s is a multiple
        // of the old gradient), the second fills the pivot it left.
        double sig = 1.0 / gs0;
        ir = -ir;
        optmz2(h, n, w, sig, g, ir, 0, 0.0);
        for (int i = 1; i <= n; ++i) g[i] = w[n + i] - w[2 * n + i];
        sig = 1.0 / (alpha * dgs);
        ir = -ir;
        optmz2(h, n, g, sig, w, ir, 0, 0.0);
    } else {
        double zz = alpha / (dgs - alpha * gs0);
        double sig = -zz;
        optmz2(h, n, w, sig, g, ir, 0, reps);
        double z = dgs * zz - 1.0;
        for (int i = 1; i <= n; ++i) g[i] = w[n + i] + z * w[2 * n + i];
        sig = 1.0 / (zz * dgs * dgs);
        optmz2(h, n, g, sig, w, ir, 0, 0.0);
    }
}

// B = L*D*L' multiplied out in place, column j of the factors added in from the last one back.
// A multiplier v of 0 adds only zeros to finite entries, which leaves them as they are: such rows
// are passed over where the column is finite (a parameter that never moved keeps a column of
// zeros, and a model with thousands of them is multiplied out in O(n^2)).
void multiply(int n, std::vector<double>& h) {
    for (int j = n - 1; j >= 1; --j) {
        double d = h[at(j, j)];
        bool finite = true;
        for (int k = j + 1; k <= n && finite; ++k) finite = std::isfinite(h[at(k, j)]);
        for (int i = j + 1; i <= n; ++i) {
            double v = h[at(i, j)] * d;
            if (v != 0.0 || !finite)
                for (int k = i; k <= n; ++k) h[at(k, i)] = h[at(k, i)] + h[at(k, j)] * v;
            h[at(i, j)] = v;
        }
    }
}

// The steps of the run, each naming the one that follows.
enum class step { gradient, iterate, trial, accept, extrapolate, cutback, check, finish, change, update, stop, results };

// One run of the minimiser: its vectors, its run state and one member per step.
struct Run {
    const Objective& obj;
    int n;
    int maxfn;
    std::vector<double>& x;
    std::vector<double>& h;
    std::vector<double>& g;
    std::vector<double>& w;
    const int ig = n;      // w(ig+i): the current gradient
    const int is = 2 * n;  // w(is+i): the search direction, after the line search the old gradient
    double eps = 0.0;      // convergence tolerance 10^-nsig
    int ier = 0;           // result code
    int idiff = 1;         // 1 forward, 2 central differences
    int ir = n;            // rank count of the factors
    double f = 0.0;        // value at x
    long ifn = 0;          // function evaluations
    double df = -1.0;      // decrease of the previous line search; -1 before the first
    int link = 1;          // where the gradient step returns: 1 to the iteration, 2 to the update
    double ff = 0.0, gs0 = 0.0, relx = 0.0, aeps = 0.0, alpha = 0.0, tot = 0.0, f1 = 0.0, f2 = 0.0;
    int jnt = 0;            // line-search phase: 0 extrapolating, 1 after an interpolation, 2 stop extrapolating
    bool directed = false;  // a search direction has been computed, so relx has a value

    // The budget test that starts several steps.
    bool spent() {
        if (ifn < maxfn) return false;
        ier = 131;
        return true;
    }

    std::vector<double> exact{};   // the exact gradient, 1..n
    std::vector<double> valued{};  // where value was last taken, 1..n

    double value(const std::vector<double>& at) {
        valued.assign(at.begin(), at.begin() + n + 1);
        return obj.value(at);
    }

    step gradientstep() {
        ifn += gradient(obj, n, idiff, f, x, w, exact, valued);
        return link == 2 ? step::update : step::iterate;
    }

    step iterate() {
        if (spent()) return step::stop;
        direction(n, ir, h, w, g);
        directed = true;
        relx = 0.0;
        gs0 = 0.0;
        for (int i = 1; i <= n; ++i) {
            w[is + i] = w[i];
            relx = dmax(relx, dabs(w[i]) / dmax(dabs(x[i]), ax));
            gs0 = gs0 + w[ig + i] * w[i];
        }
        if (relx == 0.0) return step::change;
        aeps = eps / relx;
        ier = 130;
        if (gs0 >= 0.0 || df == 0.0) return step::change;
        ier = 0;
        // The step that would repeat the previous decrease on a quadratic, at most 1.
        alpha = -2.0 * df / gs0;
        if (alpha <= 0.0 || alpha > 1.0) alpha = 1.0;
        if (idiff == 2) alpha = dmax(p1, alpha);
        ff = f;
        tot = 0.0;
        jnt = 0;
        return step::trial;
    }

    // The value at the trial point w = x + alpha*s.
    double trialvalue() {
        for (int i = 1; i <= n; ++i) w[i] = x[i] + alpha * w[is + i];
        double v = value(w);
        ifn += 1;
        return v;
    }

    step trial() {
        if (spent()) return step::stop;
        f1 = trialvalue();
        if (!(f1 < f)) return step::cutback;
        f2 = f;
        tot = tot + alpha;
        return step::accept;
    }

    step accept() {
        ier = 0;
        f = f1;
        for (int i = 1; i <= n; ++i) x[i] = w[i];
        return jnt == 1 ? step::check : jnt >= 2 ? step::finish : step::extrapolate;
    }

    step extrapolate() {
        if (spent()) return step::stop;
        f1 = trialvalue();
        if (f1 >= f) return step::finish;
        // f2 is still the value at the start of the search: stop doubling once the function
        // flattens out.
        if (f1 + f2 >= 2.0 * f && 7.0 * f1 + 5.0 * f2 > 12.0 * f) jnt = 2;
        tot = tot + alpha;
        alpha = 2.0 * alpha;
        return step::accept;
    }

    step cutback() {
        // No decrease along the direction of a gradient with no difference error: the minimum as
        // far as the function can tell.
        if (f == ff && (idiff == 2 || obj.exact) && relx > eps) ier = 130;
        if (alpha < aeps) return step::change;
        if (spent()) return step::stop;
        alpha = 0.5 * alpha;
        f2 = trialvalue();
        if (f2 < f) {
            tot = tot + alpha;
            ier = 0;
            f = f2;
            for (int i = 1; i <= n; ++i) x[i] = w[i];
            return step::check;
        }
        // Parabola through f (step 0), f2 (step alpha) and f1 (step 2*alpha).
        double z = p1;
        if (f1 + f > 2.0 * f2) z = 1.0 + 0.5 * (f - f1) / (f + f1 - 2.0 * f2);
        z = dmax(p1, z);
        alpha = alpha * z;
        jnt = 1;
        return step::trial;
    }

    step check() { return tot < aeps ? step::change : step::finish; }

    step finish() {
        alpha = tot;
        for (int i = 1; i <= n; ++i) w[i] = w[ig + i];
        link = 2;
        return step::gradient;
    }

    step change() {
        // Central differences are the remedy for forward ones; an exact gradient has none.
        if (idiff != 1 || obj.exact) return step::stop;
        idiff = 2;
        link = 1;
        return step::gradient;
    }

    step updatestep() {
        if (spent()) return step::stop;
        double gys = 0.0;
        for (int i = 1; i <= n; ++i) {
            gys = gys + w[ig + i] * w[is + i];
            w[is + i] = w[i];
        }
        df = ff - f;
        double dgs = gys - gs0;  // (new gradient - old gradient)'s
        if (dgs > 0.0) update(n, alpha, gs0, dgs, ir, h, w, g);
        return step::iterate;
    }

    step stop() {
        if (!(relx > eps && ier == 0)) return step::results;
        link = 1;
        return step::gradient;
    }

    step next(step at) {
        switch (at) {
        case step::gradient: return gradientstep();
        case step::iterate: return iterate();
        case step::trial: return trial();
        case step::accept: return accept();
        case step::extrapolate: return extrapolate();
        case step::cutback: return cutback();
        case step::check: return check();
        case step::finish: return finish();
        case step::change: return change();
        case step::update: return updatestep();
        case step::stop: return stop();
        case step::results: break;
        }
        return step::results;
    }
};

}  // namespace

std::string optmizwarning(int ier) {
    char text[128];
    std::snprintf(text, sizeof text, "*** ERROR MESSAGE IER=%d FROM ROUTINE %s\n", ier, "OPTMIZ");
    return text;
}

int optmiz(const objective& fn, int n, int nsig, int maxfn, int iopt, std::vector<double>& x, std::vector<double>& h,
           std::vector<double>& g, double* rf, std::vector<double>& w) {
    Objective obj;
    obj.value = fn;
    return optmiz(obj, n, nsig, maxfn, iopt, x, h, g, rf, w);
}

int optmiz(const Objective& obj, int n, int nsig, int maxfn, int iopt, std::vector<double>& x, std::vector<double>& h,
           std::vector<double>& g, double* rf, std::vector<double>& w) {
    const std::size_t un = n < 1 ? 0 : static_cast<std::size_t>(n);
    if (n < 1 || x.size() < un + 1 || g.size() < un + 1 || h.size() < un * (un + 1) / 2 + 1 ||
        w.size() < 3 * un + 1)
        internalerror("optmiz", "called for " + std::to_string(n) + " parameters without room for them");
    if (iopt != 0) {
        w[1] = -1.0;
        w[2] = 0.0;
        w[3] = 0.0;
        return 129;
    }

    Run run{obj, n, maxfn, x, h, g, w};
    run.eps = std::pow(10.0, -nsig);
    w[1] = -1.0;
    w[2] = 0.0;
    w[3] = 0.0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) h[at(i, j)] = i == j ? 1.0 : 0.0;

    run.f = run.value(x);
    run.ifn = 1;
    run.ff = run.f;
    for (step at = step::gradient; at != step::results;) at = run.next(at);

    double sum = 0.0;
    for (int i = 1; i <= n; ++i) {
        g[i] = w[run.ig + i];
        sum = sum + g[i] * g[i];
    }
    w[1] = std::sqrt(sum);
    w[2] = static_cast<double>(run.ifn);
    w[3] = run.directed ? -std::log10(dmax(reps, run.relx)) : 0.0;
    multiply(n, h);

    *rf = run.f;
    return run.ier;
}
