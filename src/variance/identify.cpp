// identify: which parameters the data can estimate. The eigenvalues of the information matrix of
// the working parameters (Eigen's self-adjoint solver) tell how many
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
#include "../model/pim.h"
#include "variance.h"

namespace {

constexpr double loading = 0.25;

std::string workinglabel(const Structure& model, int i) {
    if (model.idmat == Design::identity)
        return i < static_cast<int>(model.slabel.size()) ? model.slabel[i] : textf("Parameter%d", i);
    if (i < static_cast<int>(model.blabel.size())) return model.blabel[i];
    return textf("beta %d", i);
}

// The current defaults name a working parameter by its number, its label and, for an identity
// design, the PIM positions that name it: "7 P (P M 7)", so that parameters of hand-written PIMs,
// labelled by their kind alone, can be told apart.
std::string fullname(const Structure& model, int nyrs, int i) {
    std::string name = textf("%d ", i) + workinglabel(model, i);
    if (model.idmat != Design::identity) return name;
    const std::vector<PimCell> cells = pimcells(model, nyrs, i);
    if (cells.empty()) return name;
    static const char* const kinds[] = {"PHI", "P", "PI", "DLTA"};
    std::string where;
    const std::size_t shown = std::min<std::size_t>(cells.size(), 3);
    for (std::size_t k = 0; k < shown; ++k) {
        const PimCell& c = cells[k];
        std::string one = kinds[static_cast<int>(c.kind)];
        if (c.kind != PimKind::pi) one += c.sex == 0 ? " M" : " F";
        one += c.kind == PimKind::phi ? textf(" %d-%d", c.occasion, c.occasion + 1) : textf(" %d", c.occasion);
        where += (k ? ", " : "") + one;
    }
    if (cells.size() > shown) where += textf(", ... %d positions", static_cast<int>(cells.size()));
    return name + " (" + where + ")";
}

// The parameters of each confounded set, one set apart from another: the null space of the
// information (the eigenvectors of its vanishing eigenvalues, columns of null) brought to reduced
// row echelon form, whose rows are a sparse basis of it; the nonzero entries of a row are a set.
std::vector<std::vector<int>> nullgroups(const Eigen::MatrixXd& null) {
    Eigen::MatrixXd a = null.transpose();
    const int m = static_cast<int>(a.rows()), n = static_cast<int>(a.cols());
    const double scale = a.cwiseAbs().maxCoeff();
    int rank = 0;
    for (int col = 0; col < n && rank < m; ++col) {
        int pivot = rank;
        for (int r = rank + 1; r < m; ++r)
            if (std::fabs(a(r, col)) > std::fabs(a(pivot, col))) pivot = r;
        if (!(std::fabs(a(pivot, col)) > 1e-8 * scale)) continue;
        a.row(pivot).swap(a.row(rank));
        a.row(rank) /= a(rank, col);
        for (int r = 0; r < m; ++r)
            if (r != rank) a.row(r) -= a(r, col) * a.row(rank);
        ++rank;
    }
    std::vector<std::vector<int>> groups;
    for (int r = 0; r < rank; ++r) {
        std::vector<int> group;
        const double largest = a.row(r).cwiseAbs().maxCoeff();
        for (int j = 0; j < n; ++j)
            if (std::fabs(a(r, j)) > 1e-6 * largest) group.push_back(j + 1);
        groups.push_back(group);
    }
    return groups;
}

}  // namespace

Spectrum spectrum(const Likelihood& lik, const std::vector<double>& information) {
    const int n = lik.nest;
    Spectrum out;
    out.n = n;
    if (n < 1) return out;
    Eigen::MatrixXd a(n, n);
    bool finite = true;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            const double v = information[packed(i, j)];
            finite = finite && std::isfinite(v);
            a(i - 1, j - 1) = a(j - 1, i - 1) = v;
        }
    out.finite = finite;
    if (!finite) return out;
    // An idle parameter (one the likelihood does not depend on) has a row of the matrix that
    // holds nothing off the diagonal: it is an eigenvector of its own, its diagonal element
    // the eigenvalue, and the solver sees only the others, so that thousands of idle
    // parameters cost no O(n^3).
    const std::vector<bool> idle = idleparameters(*lik.model, lik.study->nyrs, n);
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
    out.values.assign(values.data(), values.data() + n);
    out.vectors.assign(vectors.data(), vectors.data() + static_cast<std::size_t>(n) * n);
    out.idlecolumn = idlecolumn;
    out.idle = static_cast<int>(live.size()) < n;
    return out;
}

namespace {

// The sets of parameters the null space of s holds (eigenvalues below identifiable_ratio of the
// largest, idle parameters' own left out), each as parameter numbers 1..n.
std::vector<std::vector<int>> nullsets(const Spectrum& s) {
    const int n = s.n;
    const double threshold = identifiable_ratio * std::max(s.values[n - 1], 0.0);
    std::vector<int> small;
    for (int k = 0; k < n && !(s.values[k] > threshold); ++k)
        if (!s.idlecolumn[k]) small.push_back(k);
    if (small.empty()) return {};
    const Eigen::Map<const Eigen::MatrixXd> vectors(s.vectors.data(), n, n);
    Eigen::MatrixXd null(n, static_cast<int>(small.size()));
    for (std::size_t c = 0; c < small.size(); ++c) null.col(static_cast<int>(c)) = vectors.col(small[c]);
    return nullgroups(null);
}

}  // namespace

std::vector<int> confounded(const Spectrum& s, const std::vector<std::string>& flag) {
    if (!s.finite || s.n < 2) return {};
    std::vector<int> out;
    for (const std::vector<int>& group : nullsets(s)) {
        std::vector<int> rest;
        for (int i : group)
            if (flag[i].empty()) rest.push_back(i);
        if (rest.size() > 1) out.insert(out.end(), rest.begin(), rest.end());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void identify(const Likelihood& lik, const Spectrum& s, const std::vector<double>& working, FitResult& result) {
    const Structure& model = *lik.model;
    const int n = lik.nest;
    Identifiability& id = result.identifiability;
    id = Identifiability{};
    if (n < 1) return;

    if (s.finite) {
        const Eigen::Map<const Eigen::VectorXd> values(s.values.data(), n);
        const Eigen::Map<const Eigen::MatrixXd> vectors(s.vectors.data(), n, n);
        const std::vector<bool>& idlecolumn = s.idlecolumn;
        for (int k = n - 1; k >= 0; --k) id.eigenvalues.push_back(values(k));
        const double largest = std::max(values(n - 1), 0.0);
        const double threshold = identifiable_ratio * largest;
        id.estimable = 0;
        for (int k = 0; k < n; ++k)
            if (values(k) > threshold) ++id.estimable;
        const bool current = result.defaults == Defaults::current;
        if (current) {
            // A parameter at a boundary has no information of its own there, whatever the data:
            // it is named among those at a boundary below, not as one the data say nothing of.
            auto edge = [&](int i) {
                if (model.idmat == Design::identity) {
                    const double r = i - 1 < static_cast<int>(result.estimates.size()) ? result.estimates[i - 1].estimate : 0.5;
                    return r < 1e-6 || r > 1.0 - 1e-6;
                }
                return (result.itrans == Link::logit || result.itrans == Link::sine) &&
                       i < static_cast<int>(working.size()) && std::fabs(working[i]) > 15.0;
            };
            for (const std::vector<int>& group : nullsets(s)) {
                if (group.size() == 1 && edge(group[0])) continue;
                std::vector<std::string> names;
                for (int i : group) names.push_back(fullname(model, lik.study->nyrs, i));
                id.confounded.push_back(names);
            }
        }
        for (int k = 0; k < n && !(values(k) > threshold) && !current; ++k) {
            if (idlecolumn[k]) continue;
            std::vector<std::pair<double, int>> loads;
            for (int i = 0; i < n; ++i)
                if (std::fabs(vectors(i, k)) >= loading) loads.emplace_back(-std::fabs(vectors(i, k)), i + 1);
            std::sort(loads.begin(), loads.end());
            std::vector<std::string> names;
            for (const auto& [size, i] : loads) names.push_back(workinglabel(model, i));
            id.confounded.push_back(names);
        }
        if (s.idle) id.idle = idlelist(idleparameters(model, lik.study->nyrs, n));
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
