// identify: which parameters the data can estimate. The eigenvalues of the information matrix of
// the working parameters (Eigen's self-adjoint solver, the one file that knows Eigen) tell how many
// combinations of them the data determine: an eigenvalue below identifiable_ratio of the largest
// is taken as zero, and the parameters that load on its eigenvector (a component of at least 0.25
// in absolute value; the eigenvector has length 1) are those only a combination of which is
// estimable. Parameters at a boundary of their range are named too: there the information about
// them vanishes whatever the data.
#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

#include "../core/packed.h"
#include "../core/textf.h"
#include "../model/idle.h"
#include "variance.h"

namespace {

constexpr double loading = 0.25;

std::string workinglabel(const Structure& model, int i) {
    if (model.idmat == Design::identity)
        return i < static_cast<int>(model.slabel.size()) ? model.slabel[i] : textf("Parameter%d", i);
    if (i < static_cast<int>(model.blabel.size())) return model.blabel[i];
    return textf("beta %d", i);
}

}  // namespace

void identify(const Likelihood& lik, const std::vector<double>& information, const std::vector<double>& working,
              FitResult& result) {
    const Structure& model = *lik.model;
    const int n = lik.nest;
    Identifiability& id = result.identifiability;
    id = Identifiability{};
    if (n < 1) return;

    Eigen::MatrixXd a(n, n);
    bool finite = true;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            const double v = information[packed(i, j)];
            finite = finite && std::isfinite(v);
            a(i - 1, j - 1) = a(j - 1, i - 1) = v;
        }

    if (finite) {
        // An idle parameter (one the likelihood does not depend on) has a row of the matrix that
        // holds nothing off the diagonal: it is an eigenvector of its own, its diagonal element
        // the eigenvalue, and the solver sees only the others, so that thousands of idle
        // parameters cost no O(n^3).
        const std::vector<bool> idle = idleparameters(model, lik.study->nyrs, n);
        std::vector<int> live;
        bool apart = true;
        for (int i = 0; i < n; ++i) {
            if (!idle[i + 1]) {
                live.push_back(i);
                continue;
            }
            for (int j = 0; j < n && apart; ++j) apart = j == i || a(i, j) == 0.0;
        }
        if (!apart) {
            live.clear();
            for (int i = 0; i < n; ++i) live.push_back(i);
        }
        Eigen::VectorXd values(n);  // ascending
        Eigen::MatrixXd vectors;
        std::vector<bool> idlecolumn(n, false);  // the eigenvector of an idle parameter
        if (static_cast<int>(live.size()) == n) {
            Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(a);
            values = solver.eigenvalues();
            vectors = solver.eigenvectors();
        } else {
            const int m = static_cast<int>(live.size());
            Eigen::MatrixXd b(m, m);
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j) b(i, j) = a(live[i], live[j]);
            Eigen::VectorXd part = Eigen::VectorXd::Zero(0);
            Eigen::MatrixXd partvectors;
            if (m > 0) {
                Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(b);
                part = solver.eigenvalues();
                partvectors = solver.eigenvectors();
            }
            // The idle parameters' eigenvalues go in order among the solver's values.
            vectors = Eigen::MatrixXd::Zero(n, n);
            std::vector<std::pair<double, int>> own;  // value, parameter
            // Their eigenvalue is 0 (the likelihood does not move with them), whatever stands on
            // the diagonal in its place.
            for (int i = 0; i < n; ++i)
                if (idle[i + 1]) own.emplace_back(0.0, i);
            std::stable_sort(own.begin(), own.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            int k = 0, column = 0;
            for (const auto& [value, i] : own) {
                while (k < m && part(k) < value) {
                    values(column) = part(k);
                    for (int r = 0; r < m; ++r) vectors(live[r], column) = partvectors(r, k);
                    ++column, ++k;
                }
                values(column) = value;
                vectors(i, column) = 1.0;
                idlecolumn[column] = true;
                ++column;
            }
            for (; k < m; ++k, ++column) {
                values(column) = part(k);
                for (int r = 0; r < m; ++r) vectors(live[r], column) = partvectors(r, k);
            }
        }
        for (int k = n - 1; k >= 0; --k) id.eigenvalues.push_back(values(k));
        const double largest = std::max(values(n - 1), 0.0);
        const double threshold = identifiable_ratio * largest;
        id.estimable = 0;
        for (int k = 0; k < n; ++k)
            if (values(k) > threshold) ++id.estimable;
        for (int k = 0; k < n && !(values(k) > threshold); ++k) {
            if (idlecolumn[k]) continue;
            std::vector<std::pair<double, int>> loads;
            for (int i = 0; i < n; ++i)
                if (std::fabs(vectors(i, k)) >= loading) loads.emplace_back(-std::fabs(vectors(i, k)), i + 1);
            std::sort(loads.begin(), loads.end());
            std::vector<std::string> names;
            for (const auto& [size, i] : loads) names.push_back(workinglabel(model, i));
            id.confounded.push_back(names);
        }
        if (static_cast<int>(live.size()) < n) id.idle = idlelist(idle);
    }

    // Parameters at a boundary: real values within 1e-6 of 0 or 1, working values far out on the
    // link scale.
    const std::vector<Estimate>& reals = model.idmat == Design::identity ? result.estimates : result.reals;
    std::vector<std::string> atedge;
    for (const Estimate& r : reals)
        if (r.estimate < 1e-6 || r.estimate > 1.0 - 1e-6) atedge.push_back(textf("%s (%.6g)", r.label.c_str(), r.estimate));
    // A design matrix's betas may run off where no real value shows it (an identity design's
    // working values are its real values on the link scale).
    const bool unbounded = model.idmat == Design::matrix && (result.itrans == Link::logit || result.itrans == Link::sine);
    for (int i = 1; i <= n && unbounded && i < static_cast<int>(working.size()); ++i)
        if (std::fabs(working[i]) > 15.0)
            atedge.push_back(textf("%s (working value %.4g)", workinglabel(model, i).c_str(), working[i]));
    for (const std::string& e : atedge) id.boundary.push_back(e);
}
