// hessian: the exact second derivatives of the negative log-likelihood, from the products est
// forms. A listed cell's unnormalised probability is a sum, over the sexes it may have, of
// products of factors: path factors (survival times capture and sexing, by sex, occasion and form
// of the capture), chi at the last capture, pi or 1 - pi, and delta or 1 - delta at the first
// capture (for known sex recorded per animal under a sexing model, the product less the product
// times the chance that no capture was sexed, itself a product of factors 1 - delta). The
// negative log-likelihood of a cohort depends on those probabilities raw(j) alone, so
//   H = sum_j w(j) d2 raw(j) + sum_j beta(j) d raw(j) d raw(j)' + gamma d S d S',
// with w(j) the derivative by raw(j) (the gradient's cell weights), beta(j) = n(j) / raw(j)^2 for a
// cell above the floor, S the sum of the listed cells and gamma what the complement cell (or the
// normalisation under DELTAnone) adds. Both sums over the cells are gathered by pairs of factors
// (a cell adds the product of its other factors to each pair of its own, and beta(j) times the two
// derivatives to each pair of factors of its derivative), so a cell costs the square of its length
// in small additions, whatever the number of parameters; the table of pairs is then carried once
// through each factor's derivatives by real parameter. What a factor adds through its own second
// derivatives (a path factor is bilinear in survival and capture-and-sexing; chi comes from its
// recursion) is added once per factor, chi's by the adjoint of its recursion. Last, the real
// parameters through the link and the design matrix to the working parameters.
#include "hessian.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "cellfactors.h"
#include "covariate.h"
#include "link.h"

using namespace likdetail;

namespace {

// A factor of one product: its key and its value.
struct Factor {
    int key;
    double value;
};

// The factors of one product, in room sized once (a cell's products are rebuilt for every cell).
class Term {
  public:
    void reserve(int most) { room.resize(static_cast<std::size_t>(most)); }
    void clear() { count = 0; }
    void push_back(Factor x) { room[static_cast<std::size_t>(count++)] = x; }
    std::size_t size() const { return static_cast<std::size_t>(count); }
    const Factor& operator[](int i) const { return room[static_cast<std::size_t>(i)]; }
    const Factor* begin() const { return room.data(); }
    const Factor* end() const { return room.data() + count; }

  private:
    std::vector<Factor> room;
    int count = 0;
};

// A derivative of a factor by a real parameter.
struct Slope {
    int real;
    double value;
};

// A pair table holds at most this many factors (and their square of pairs); a model with more
// is left to the differences of the gradient.
constexpr int most_factors = 3000;

class Hess : Bound {
  public:
    explicit Hess(Likelihood& l) : Bound(l) {
        // A product holds at most a factor per occasion twice over and its closing factors.
        for (Term& t : terms) t.reserve(2 * years + 8);
    }

    // Whether every cell is a product of table entries (est's tables filled).
    bool covered() const {
        if (model.layout.on) return false;
        for (int g = 0; g < 2; ++g)
            for (int t = 1; t < years; ++t)
                if (lik.estdep[g][t]) return false;
        return true;
    }

    bool run(std::vector<std::vector<double>>& h);

  private:
    int nr = 0;                                   // real parameters are 1..nr-1
    int n = 0;                                    // factors in the pair table
    std::vector<int> place;                       // place[key]: the factor's row of the pair table, -1: none
    std::vector<int> keyof;                       // the key of each row
    std::vector<double> pairs;                    // n x n: pairs of factors (each unordered pair once)
    std::vector<double> first;                    // by row: the first-order weight of each factor
    std::vector<double> cohort;                   // by row: the derivative of the cohort's sum S
    std::vector<std::vector<Slope>> slopes;       // by row: the factor's derivatives by real parameter
    std::array<std::vector<std::vector<double>>, 2> dchi;  // dchi[g][t]: derivative of chi(t) by real
    std::vector<double> hr;                       // nr x nr: the Hessian by real parameter
    std::vector<double> greal;                    // the gradient by real parameter

    // The products of the cell at hand, their factors in terms[0..count-1], each added with its
    // sign: one per sex it may have, or for known sex recorded per animal under a sexing model,
    // its product and that product times q (the chance that none of its captures was sexed)
    // taken away.
    std::array<Term, 2> terms;
    std::array<double, 2> sign{1.0, 1.0};
    int count = 0;
    std::vector<double> prefix, suffix;
    std::vector<Factor> derivative;  // by row of the pair table: the cell's derivative by each factor
    std::vector<int> slot;           // by row: where derivative holds it, -1: not yet

    // A path factor is survival times one of four forms of capture and sexing: 1 - p, p,
    // p (1 - delta) and p delta. Codes of the same form have the same factor: one key.
    int form(int code) const {
        switch (code) {
        case 0:
        case 5:
        case 8:
            return 0;
        case 1:
        case 6:
        case 7:
            return dlta ? 2 : 1;
        case 2:
            return dlta ? 3 : 1;
        case 3:
            return after ? 2 : 1;
        case 4:
            return after ? 3 : 1;
        default:
            return 1;
        }
    }
    static int codeof(int form) { return form == 0 ? 0 : form == 1 ? 9 : form == 2 ? 1 : 2; }
    static constexpr int forms = 4;
    int kstride() const { return (years + 1) * forms; }
    int pathkey(int g, int t, int code) const { return g * kstride() + t * forms + form(code); }
    int fac(int g, int t, int code) const { return g * stride + t * path_codes + code; }
    int chikey(int g, int l) const { return 2 * kstride() + g * (years + 1) + l; }
    int pikey(int s, int f) const { return 2 * kstride() + (2 + s) * (years + 1) + f; }
    // type 0: delta, 1: 1 - delta
    int sexkey(int s, int f, int type) const { return 2 * kstride() + 4 * (years + 1) + (s * (years + 1) + f) * 2 + type; }
    int keys() const { return 2 * kstride() + 8 * (years + 1); }

    int vphi(int g, int t) const { return model.jsrv[g][t - 1]; }  // survival from t to t + 1
    int vp(int g, int t) const { return model.jp[g][t - 2]; }      // capture at t
    int vdlt(int g, int t) const { return dlta ? model.jdlta[g][t - 1] : 0; }
    double& at(std::vector<double>& m, int a, int b) const { return m[static_cast<std::size_t>(a) * nr + b]; }

    void build(const cellpath& cell);
    void sizes();
    void chigradients();
    void factorslopes();
    void accumulate(double w, double beta);
    void ownsecond();
    void chisecond();
    void expand();
    void working(std::vector<std::vector<double>>& h) const;
};

// The products of cell's probability, as est forms them (cellfactors.h).
void Hess::build(const cellpath& cell) {
    const int f = cell.fcap, l = cell.lcap;
    const unsigned char* code = hist.histcodes.data() + cell.codes;
    const double* values = lik.estfac.data();
    const bool mixed = cell.sex < 0;
    count = mixed ? 2 : 1;
    sign = {1.0, 1.0};
    if (!mixed && cell.animal && dlta) {
        // chi * a * path * (1 - q), q = (1 - delta at the first capture) times (1 - delta) at each
        // later capture: the product less the product times q's factors.
        const int s = cell.sex;
        Term& whole = terms[0];
        whole.clear();
        for (int t = f + 1; t <= l; ++t) {
            whole.push_back({pathkey(s, t, code[t - f - 1]), values[fac(s, t, code[t - f - 1])]});
        }
        if (!cell.lost) whole.push_back({chikey(s, l), lik.chi[s][l - 1]});
        if (model.piopt == PiOption::all) whole.push_back({pikey(s, f), s == 0 ? lik.estpi[f] : 1.0 - lik.estpi[f]});
        Term& unsexed = terms[1];
        unsexed.clear();
        for (const Factor& x : whole) unsexed.push_back(x);
        unsexed.push_back({sexkey(s, f, 1), 1.0 - lik.estdlt[s][f]});
        for (int t = f + 1; t <= l; ++t)
            if (code[t - f - 1] == 9) unsexed.push_back({sexkey(s, t, 1), 1.0 - lik.estdlt[s][t]});
        count = 2;
        sign = {1.0, -1.0};
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int s = mixed ? i : cell.sex;
        Term& term = terms[i];
        term.clear();
        for (int t = f + 1; t <= l; ++t) {
            term.push_back({pathkey(s, t, code[t - f - 1]), values[fac(s, t, code[t - f - 1])]});
        }
        if (!cell.lost) term.push_back({chikey(s, l), lik.chi[s][l - 1]});
        const double pi = lik.estpi[f];
        if (mixed || model.piopt == PiOption::all) term.push_back({pikey(s, f), s == 0 ? pi : 1.0 - pi});
        if (dlta) {
            const double d = lik.estdlt[s][f];
            const bool fails = mixed || cell.ufirst;
            term.push_back({sexkey(s, f, fails ? 1 : 0), fails ? 1.0 - d : d});
        }
    }
}

// The bound of the real parameters, and the rows of the pair table: the factors some cell has.
void Hess::sizes() {
    nr = std::max(static_cast<int>(model.desmat.size()), lik.nest + 1);
    auto bound = [&](const std::vector<int>& row) {
        for (int v : row) nr = std::max(nr, v + 1);
    };
    for (int g = 0; g < 2; ++g) {
        bound(model.jsrv[g]);
        bound(model.jp[g]);
        if (dlta) bound(model.jdlta[g]);
    }
    bound(model.jpi);
    place.assign(keys(), -1);
    keyof.clear();
    for (const cellpath& cell : hist.cells) {
        build(cell);
        for (int i = 0; i < count; ++i)
            for (const Factor& x : terms[i])
                if (place[x.key] < 0) {
                    place[x.key] = static_cast<int>(keyof.size());
                    keyof.push_back(x.key);
                }
    }
    n = static_cast<int>(keyof.size());
}

// The derivatives of chi(t) of each sex by real parameter, down its recursion
// chi(t) = (1 - p(t+1)) phi(t) chi(t+1) + 1 - phi(t), chi(NYRS) = 1.
void Hess::chigradients() {
    for (int g = 0; g < 2; ++g) {
        dchi[g].assign(years + 1, std::vector<double>(nr, 0.0));
        for (int t = years - 1; t >= 1; --t) {
            const double phi = lik.estphi[g][t], q = 1.0 - lik.estp[g][t + 1], next = lik.chi[g][t];
            std::vector<double>& d = dchi[g][t];
            const std::vector<double>& dn = dchi[g][t + 1];
            for (int v = 0; v < nr; ++v) d[v] = q * phi * dn[v];
            if (vphi(g, t) > 0) d[vphi(g, t)] += q * next - 1.0;
            if (vp(g, t + 1) > 0) d[vp(g, t + 1)] -= phi * next;
        }
    }
}

// The capture-and-sexing part c of a path factor (survival times c) and its derivatives by capture
// and by sexing, and the mixed one, by path code: c is 1 - p, p, p (1 - delta) or p delta.
struct Capture {
    double dp, dd, dpd;
};

Capture capture(int code, double p, double d, bool dlta, bool after) {
    auto failed = [&] { return Capture{1.0 - d, -p, -1.0}; };  // p (1 - delta)
    auto sexed = [&] { return Capture{d, p, 1.0}; };           // p delta
    switch (code) {
    case 0:
    case 5:
    case 8:
        return {-1.0, 0.0, 0.0};
    case 1:
    case 6:
    case 7:
        return dlta ? failed() : Capture{1.0, 0.0, 0.0};
    case 2:
        return dlta ? sexed() : Capture{1.0, 0.0, 0.0};
    case 3:
        return after ? failed() : Capture{1.0, 0.0, 0.0};
    case 4:
        return after ? sexed() : Capture{1.0, 0.0, 0.0};
    default:
        return {1.0, 0.0, 0.0};
    }
}

// Each factor's derivatives by real parameter (a constant, v <= 0, has none).
void Hess::factorslopes() {
    slopes.assign(n, {});
    const int chis = 2 * kstride(), pis = chis + 2 * (years + 1), sexes = pis + 2 * (years + 1);
    for (int r = 0; r < n; ++r) {
        const int key = keyof[r];
        std::vector<Slope>& row = slopes[r];
        auto add = [&](int v, double x) {
            if (v > 0 && x != 0.0) row.push_back({v, x});
        };
        if (key < chis) {
            const int g = key / kstride(), t = key % kstride() / forms, k = codeof(key % forms);
            const double phi = lik.estphi[g][t - 1], p = lik.estp[g][t], d = dlta ? lik.estdlt[g][t] : 0.0;
            const Capture c = capture(k, p, d, dlta, after);
            add(vphi(g, t - 1), lik.estcap[fac(g, t, k)] * lik.estsex[fac(g, t, k)]);
            add(vp(g, t), phi * c.dp);
            add(vdlt(g, t), phi * c.dd);
        } else if (key < pis) {
            const int g = (key - chis) / (years + 1), l = (key - chis) % (years + 1);
            for (int v = 1; v < nr; ++v) add(v, dchi[g][l][v]);
        } else if (key < sexes) {
            const int s = (key - pis) / (years + 1), f = (key - pis) % (years + 1);
            add(model.jpi[f - 1], s == 0 ? 1.0 : -1.0);
        } else {
            const int s = (key - sexes) / 2 / (years + 1), f = (key - sexes) / 2 % (years + 1), type = (key - sexes) % 2;
            add(vdlt(s, f), type == 0 ? 1.0 : -1.0);
        }
    }
}

// The cell at hand (built) into the pair table, with weight w on its second derivatives and beta
// on the product of its first; its derivatives into the cohort's.
void Hess::accumulate(double w, double beta) {
    derivative.clear();
    for (int i = 0; i < count; ++i) {
        const Term& term = terms[i];
        const int m = static_cast<int>(term.size());
        const double ws = w * sign[i];
        prefix.resize(m + 1);
        suffix.resize(m + 1);
        prefix[0] = 1.0;
        for (int a = 0; a < m; ++a) prefix[a + 1] = prefix[a] * term[a].value;
        suffix[m] = 1.0;
        for (int a = m - 1; a >= 0; --a) suffix[a] = suffix[a + 1] * term[a].value;
        for (int a = 0; a < m; ++a) {
            const int ra = place[term[a].key];
            const double da = sign[i] * (prefix[a] * suffix[a + 1]);  // the product of the others
            if (slot[ra] < 0) {
                slot[ra] = static_cast<int>(derivative.size());
                derivative.push_back({ra, da});
            } else {
                derivative[slot[ra]].value += da;
            }
            first[ra] += w * da;
            if (w == 0.0) continue;
            // The product of all but a and b, b after a.
            double between = ws * prefix[a];
            double* row = pairs.data() + static_cast<std::size_t>(ra) * n;
            for (int b = a + 1; b < m; ++b) {
                row[place[term[b].key]] += between * suffix[b + 1];
                between = between * term[b].value;
            }
        }
    }
    for (const Factor& x : derivative) {
        cohort[x.key] += x.value;
        slot[x.key] = -1;
    }
    if (beta == 0.0) return;
    const int m = static_cast<int>(derivative.size());
    for (int a = 0; a < m; ++a) {
        const double ba = beta * derivative[a].value;
        double* row = pairs.data() + static_cast<std::size_t>(derivative[a].key) * n;
        for (int b = a; b < m; ++b) row[derivative[b].key] += ba * derivative[b].value;
    }
}

// What the path factors add through their own second derivatives: survival times capture and
// sexing is bilinear in survival and the rest, and capture-and-sexing bilinear in p and delta.
void Hess::ownsecond() {
    auto both = [&](int a, int b, double x) {
        if (a <= 0 || b <= 0 || x == 0.0) return;
        at(hr, a, b) += x;
        at(hr, b, a) += x;
    };
    for (int r = 0; r < n; ++r) {
        const int key = keyof[r];
        if (key >= 2 * kstride() || first[r] == 0.0) continue;
        const int g = key / kstride(), t = key % kstride() / forms, k = codeof(key % forms);
        const double phi = lik.estphi[g][t - 1], p = lik.estp[g][t], d = dlta ? lik.estdlt[g][t] : 0.0;
        const Capture c = capture(k, p, d, dlta, after);
        const double w = first[r];
        both(vphi(g, t - 1), vp(g, t), w * c.dp);
        both(vphi(g, t - 1), vdlt(g, t), w * c.dd);
        both(vp(g, t), vdlt(g, t), w * (phi * c.dpd));
    }
}

// What chi adds through its own second derivatives: sum over l of weight(l) d2 chi(l), taken
// along the recursion with the weights carried down it (as the gradient carries chi's adjoint):
// step t adds B(t) [q (dchi' e_phi' + e_phi dchi'') - phi (dchi' e_p' + e_p dchi'') - chi' (e_phi
// e_p' + e_p e_phi')], with chi' = chi(t+1) and q = 1 - p(t+1).
void Hess::chisecond() {
    for (int g = 0; g < 2; ++g) {
        double carried = 0.0;
        for (int t = 1; t <= years - 1; ++t) {
            const int r = place[chikey(g, t)];
            const double own = r >= 0 ? first[r] : 0.0;
            carried = t > 1 ? own + carried * ((1.0 - lik.estp[g][t]) * lik.estphi[g][t - 1]) : own;
            if (carried == 0.0) continue;
            const double phi = lik.estphi[g][t], q = 1.0 - lik.estp[g][t + 1], next = lik.chi[g][t];
            const std::vector<double>& dn = dchi[g][t + 1];
            const int a = vphi(g, t), b = vp(g, t + 1);
            for (int v = 1; v < nr; ++v) {
                if (dn[v] == 0.0) continue;
                if (a > 0) {
                    at(hr, a, v) += carried * q * dn[v];
                    at(hr, v, a) += carried * q * dn[v];
                }
                if (b > 0) {
                    at(hr, b, v) -= carried * phi * dn[v];
                    at(hr, v, b) -= carried * phi * dn[v];
                }
            }
            if (a > 0 && b > 0) {
                at(hr, a, b) -= carried * next;
                at(hr, b, a) -= carried * next;
            }
        }
    }
}

// The pair table through each factor's derivatives by real parameter into hr, and the gradient by
// real parameter.
void Hess::expand() {
    // The table holds each unordered pair once, in either of its two places: both made the sum.
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            double& x = pairs[static_cast<std::size_t>(a) * n + b];
            double& y = pairs[static_cast<std::size_t>(b) * n + a];
            x = y = x + y;
        }
    // S M by columns, one real parameter's column after another (S symmetric: a row of S is its
    // column), then M' (S M) into hr; the long loops run over the factors, front to back.
    std::vector<double> columns(static_cast<std::size_t>(nr) * n, 0.0);
    for (int b = 0; b < n; ++b) {
        const double* __restrict__ row = pairs.data() + static_cast<std::size_t>(b) * n;
        for (const Slope& s : slopes[b]) {
            double* __restrict__ column = columns.data() + static_cast<std::size_t>(s.real) * n;
            const double x = s.value;
            for (int a = 0; a < n; ++a) column[a] += x * row[a];
        }
    }
    for (int v = 1; v < nr; ++v) {
        const double* column = columns.data() + static_cast<std::size_t>(v) * n;
        double* out = hr.data() + static_cast<std::size_t>(v) * nr;
        for (int a = 0; a < n; ++a) {
            const double x = column[a];
            if (x == 0.0) continue;
            for (const Slope& s : slopes[a]) out[s.real] += x * s.value;
        }
    }
    for (int a = 0; a < n; ++a)
        for (const Slope& s : slopes[a]) greal[s.real] += s.value * first[a];
}

// The Hessian by real parameter through the link (and the design matrix) into h, as the gradient
// carries its adjoints (reals() in gradient.cpp).
void Hess::working(std::vector<std::vector<double>>& h) const {
    const int nest = lik.nest;
    h.assign(nest + 1, std::vector<double>(nest + 1, 0.0));
    if (lik.itrans == Link::none || model.idmat == Design::identity) {
        std::vector<double> slope(nest + 1, 0.0);
        for (int v = 1; v <= nest && v < nr; ++v)
            slope[v] = lik.itrans == Link::none ? 1.0 : linkgradient(lik.itrans, lik.par[v]);
        for (int a = 1; a <= nest && a < nr; ++a) {
            for (int b = 1; b <= nest && b < nr; ++b) h[a][b] = hr[static_cast<std::size_t>(a) * nr + b] * slope[a] * slope[b];
            if (lik.itrans != Link::none) h[a][a] += greal[a] * linkcurvature(lik.itrans, lik.par[a]);
        }
        return;
    }
    // Rows that name a covariate take those of cell 1 of cohort 1, as ss evaluates them.
    const bool cells = study.icov.size() > 1 && study.icov[1].size() > 1;
    auto value = [&](double e) {
        if (!covariate(e)) return e;
        const int code = covcode(e);
        return cells && code >= 0 ? study.icov[1][1][code] : 0.0;
    };
    const int rows = std::min(nr, static_cast<int>(model.desmat.size()));
    std::vector<std::vector<Slope>> jac(rows);  // d real / d working, by real
    std::vector<double> curve(rows, 0.0);
    for (int v = 1; v < rows; ++v) {
        const std::vector<double>& row = model.desmat[v];
        double x = 0.0;
        for (int c = 1; c <= model.ncols; ++c)
            if (row[c] != 0.0) x = x + lik.par[c] * value(row[c]);
        const double slope = linkgradient(lik.itrans, x);
        curve[v] = linkcurvature(lik.itrans, x);
        for (int c = 1; c <= model.ncols; ++c)
            if (row[c] != 0.0) jac[v].push_back({c, value(row[c])});
        if (greal[v] != 0.0 && curve[v] != 0.0) {
            const double w = greal[v] * curve[v];
            for (const Slope& c : jac[v])
                for (const Slope& e : jac[v]) h[c.real][e.real] += w * c.value * e.value;
        }
        for (Slope& s : jac[v]) s.value = s.value * slope;
    }
    std::vector<double> through(nest + 1);
    for (int v = 1; v < rows; ++v) {
        if (jac[v].empty()) continue;
        std::fill(through.begin(), through.end(), 0.0);
        for (int u = 1; u < rows; ++u) {
            const double x = hr[static_cast<std::size_t>(v) * nr + u];
            if (x == 0.0) continue;
            for (const Slope& s : jac[u]) through[s.real] += x * s.value;
        }
        for (const Slope& s : jac[v])
            for (int c = 1; c <= nest; ++c) h[s.real][c] += s.value * through[c];
    }
}

bool Hess::run(std::vector<std::vector<double>>& h) {
    if (!covered()) return false;
    sizes();
    if (n > most_factors) return false;
    pairs.assign(static_cast<std::size_t>(n) * n, 0.0);
    first.assign(n, 0.0);
    cohort.assign(n, 0.0);
    slot.assign(n, -1);
    hr.assign(static_cast<std::size_t>(nr) * nr, 0.0);
    greal.assign(nr, 0.0);
    chigradients();
    factorslopes();

    const double eps = probfloor(lik);
    std::vector<double> raw, w, dsum(nr);
    for (int c = 1; c <= study.ncoht; ++c) {
        const int cells = study.nclass[c], from = hist.cellfirst[c];
        const double* oc = study.obs[c].data();
        raw.assign(cells + 1, 0.0);
        w.assign(cells + 1, 0.0);
        for (int j = 1; j < cells; ++j) {
            // Under a sexing model est leaves the cells unnormalised.
            if (dlta) {
                raw[j] = lik.p[c][j];
                continue;
            }
            build(hist.cells[from + j - 1]);
            double x = 0.0;
            for (int i = 0; i < count; ++i) {
                double product = 1.0;
                for (const Factor& f : terms[i]) product = product * f.value;
                x = x + sign[i] * product;
            }
            raw[j] = x;
        }
        cellweights(lik, c, dlta, raw, w);
        // beta(j) and gamma, as cellweights weighs the cells.
        double sum = 0.0;
        for (int j = 1; j < cells; ++j) sum = sum + raw[j];
        double gamma = 0.0;
        std::vector<double> beta(cells, 0.0);
        if (dlta) {
            const double rest = 1.0 - sum;
            if (rest >= eps) gamma = oc[cells] / (rest * rest);
            for (int j = 1; j < cells; ++j)
                if (raw[j] >= eps) beta[j] = oc[j] / (raw[j] * raw[j]);
        } else if (sum != 0.0 && !std::isnan(sum)) {
            double counted = 0.0;
            for (int j = 1; j < cells; ++j)
                if (raw[j] / sum >= eps) {
                    counted += oc[j];
                    beta[j] = oc[j] / (raw[j] * raw[j]);
                }
            gamma = -counted / (sum * sum);
        }
        if (gamma == 0.0 && std::all_of(w.begin(), w.end(), [](double x) { return x == 0.0; }) &&
            std::all_of(beta.begin(), beta.end(), [](double x) { return x == 0.0; }))
            continue;
        std::fill(cohort.begin(), cohort.end(), 0.0);
        for (int j = 1; j < cells; ++j) {
            build(hist.cells[from + j - 1]);
            accumulate(w[j], beta[j]);
        }
        if (gamma == 0.0) continue;
        // gamma times the derivative of the cohort's sum, twice.
        std::fill(dsum.begin(), dsum.end(), 0.0);
        for (int r = 0; r < n; ++r)
            if (cohort[r] != 0.0)
                for (const Slope& s : slopes[r]) dsum[s.real] += cohort[r] * s.value;
        for (int a = 1; a < nr; ++a) {
            if (dsum[a] == 0.0) continue;
            for (int b = 1; b < nr; ++b) at(hr, a, b) += gamma * dsum[a] * dsum[b];
        }
    }
    ownsecond();
    chisecond();
    expand();
    working(h);
    // Made symmetric to the bit: the sums above add the two halves in different orders.
    for (int a = 1; a <= lik.nest; ++a)
        for (int b = a + 1; b <= lik.nest; ++b) h[a][b] = h[b][a] = (h[a][b] + h[b][a]) / 2.0;
    return true;
}

}  // namespace

bool hessian(Likelihood& lik, const std::vector<double>& ppar, std::vector<std::vector<double>>& h, bool evaluated) {
    if (evaluated) {
        Hess pass(lik);
        return pass.run(h);
    }
    Likelihood copy = lik;
    copy.split = nullptr;
    copy.debug = 0;
    NullSink quiet;
    est(copy, quiet, ppar);
    Hess pass(copy);
    return pass.run(h);
}
