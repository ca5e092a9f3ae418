// newton: Newton steps on the exact Hessian, damped as Levenberg and Marquardt damp them: the step
// d solves (H + lambda D) d = -g, D the diagonal of H (kept above a small share of its largest
// element), lambda 0 while full steps lower the function, raised when a step does not or when H +
// lambda D is not positive definite, and lowered again as the steps' gains match the quadratic
// model's. Near the minimum the steps are plain Newton steps, which converge in a few iterations
// where the quasi-Newton minimiser needs several evaluations per parameter.
#include "newton.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "../core/packed.h"
#include "../model/hessian.h"
#include "../model/idle.h"

namespace {

// The relative gradient at x, as the fit judges convergence (relativegradient in fit.cpp).
double relative(const std::vector<double>& g, const std::vector<double>& x, int n, double f) {
    double largest = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double v = std::fabs(g[i]) * std::max(1.0, std::fabs(x[i]));
        if (!(v <= largest)) largest = v;
    }
    return largest / std::max(1.0, std::fabs(f));
}

}  // namespace

NewtonEnd newton(const Objective& obj, Likelihood& lik, int n, int nsig, int maxfn, std::vector<double>& x,
                 std::vector<double>& h, std::vector<double>& g, double* rf, std::vector<double>& w) {
    if (!obj.exact || n < 1) return NewtonEnd::uncovered;
    // Parameters the likelihood does not depend on stay where they are: the steps solve for the
    // others alone.
    const std::vector<bool> idle = idleparameters(*lik.model, lik.study->nyrs, n);
    std::vector<int> live;
    for (int i = 1; i <= n; ++i)
        if (!idle[i]) live.push_back(i);
    const int m = static_cast<int>(live.size());
    if (m < 1 || m > newton_largest) return NewtonEnd::uncovered;
    std::vector<std::vector<double>> hess;
    std::vector<double> at(x.begin(), x.begin() + n + 1), grad, trial, tgrad;
    if (!hessian(lik, at, hess)) return NewtonEnd::uncovered;
    int evaluations = 0;
    double f = obj.value(at);
    ++evaluations;
    // The Hessians after the first read the tables of the evaluation at the point they are at.
    bool evaluatedhere = true;  // the last evaluation of obj was at the current point
    // The best point reached, its value and gradient, into the caller's vectors.
    auto give = [&](NewtonEnd end) {
        if (!evaluatedhere) {
            f = obj.value(at);
            ++evaluations;
            obj.exact(at, grad, true);
        }
        if (end == NewtonEnd::converged && !hessian(lik, at, hess, true)) end = NewtonEnd::unfinished;
        double largest = 0.0;
        for (int i = 1; i <= n; ++i) {
            x[i] = at[i];
            g[i] = grad[i];
            largest = std::max(largest, std::fabs(grad[i]));
            if (end == NewtonEnd::converged)
                for (int j = 1; j <= i; ++j) h[packed(i, j)] = hess[i][j];
        }
        *rf = f;
        w[1] = largest;
        w[2] = evaluations;
        w[3] = nsig;
        return end;
    };
    if (!std::isfinite(f)) {
        grad.assign(n + 1, 0.0);
        return give(NewtonEnd::unfinished);
    }
    obj.exact(at, grad, true);

    Eigen::MatrixXd a(m, m);
    Eigen::VectorXd rhs(m);
    double lambda = 0.0;
    double rel = relative(grad, at, n, f);
    bool done = false;
    for (int step = 0; step < newton_steps && !done; ++step) {
        if (rel <= newton_gradient) break;
        if (step > 0 && !hessian(lik, at, hess, evaluatedhere)) return give(NewtonEnd::unfinished);
        double biggest = 0.0;
        for (int i : live) biggest = std::max(biggest, std::fabs(hess[i][i]));
        const double floor = std::max(biggest * 1e-12, 1e-300);
        bool moved = false;
        for (int tries = 0; tries < 60; ++tries) {
            if (evaluations >= maxfn) return give(NewtonEnd::spent);
            for (int i = 0; i < m; ++i) {
                for (int j = 0; j < m; ++j) a(i, j) = hess[live[i]][live[j]];
                a(i, i) += lambda * std::max(std::fabs(hess[live[i]][live[i]]), floor);
                rhs(i) = -grad[live[i]];
            }
            Eigen::LLT<Eigen::MatrixXd> llt(a);
            if (llt.info() != Eigen::Success) {
                lambda = lambda == 0.0 ? 1e-6 : lambda * 10.0;
                if (lambda > 1e30) break;
                continue;
            }
            Eigen::VectorXd d = llt.solve(rhs);
            const double reach = d.cwiseAbs().maxCoeff();
            if (!std::isfinite(reach)) {
                lambda = lambda == 0.0 ? 1e-6 : lambda * 10.0;
                continue;
            }
            if (reach > newton_reach) d *= newton_reach / reach;
            // The gain the quadratic model promises: -(g'd + d'Hd/2).
            double gd = 0.0, dhd = 0.0;
            for (int i = 0; i < m; ++i) {
                gd += grad[live[i]] * d(i);
                double row = 0.0;
                for (int j = 0; j < m; ++j) row += hess[live[i]][live[j]] * d(j);
                dhd += d(i) * row;
            }
            const double promised = -(gd + 0.5 * dhd);
            trial = at;
            for (int i = 0; i < m; ++i) trial[live[i]] = at[live[i]] + d(i);
            const double ft = obj.value(trial);
            ++evaluations;
            evaluatedhere = false;
            if (std::isfinite(ft) && ft < f) {
                obj.exact(trial, tgrad, true);
                const double gain = (f - ft) / std::max(promised, 1e-300);
                at.swap(trial);
                grad.swap(tgrad);
                f = ft;
                evaluatedhere = true;
                lambda = gain > 0.75 ? lambda / 4.0 : gain < 0.25 ? std::max(lambda * 2.0, 1e-6) : lambda;
                if (lambda < 1e-8) lambda = 0.0;
                moved = true;
                break;
            }
            lambda = lambda == 0.0 ? 1e-4 : lambda * 8.0;
            if (lambda > 1e30) break;
        }
        rel = relative(grad, at, n, f);
        if (!moved) done = true;  // no step lowers the function: as far as the digits go
    }
    return give(rel <= newton_gradient || (done && rel <= newton_stalled) ? NewtonEnd::converged : NewtonEnd::unfinished);
}

int minimise(const Objective& obj, Likelihood& lik, const FitOptions& opt, std::vector<double>& x,
             std::vector<double>& h, std::vector<double>& g, double* rf, std::vector<double>& w) {
    const int n = lik.nest;
    NewtonEnd end = opt.newton ? newton(obj, lik, n, opt.nsig, opt.maxfn, x, h, g, rf, w) : NewtonEnd::uncovered;
    if (end == NewtonEnd::converged) return 0;
    if (end == NewtonEnd::spent) return 131;
    const int spent = end == NewtonEnd::uncovered ? 0 : static_cast<int>(w[2]);
    const int ier = optmiz(obj, n, opt.nsig, std::max(opt.maxfn - spent, 1), 0, x, h, g, rf, w);
    w[2] += spent;
    return ier;
}
