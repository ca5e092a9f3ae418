#!/usr/bin/env python3
"""Independent reference values for the example scripts.

The two-sex Cormack-Jolly-Seber model with unknown sex, written from its statistical definition in
plain Python (standard library and mpmath only), fitted by Newton's method and polished at 30 digits.
It shares no code with brantolex. The end-to-end test tests/e2e/examples_test.cpp holds the values this
prints; run it again after changing an example:

    python3 examples/reference.py dipper           # the European dipper models of examples/dipper.inp
    python3 examples/reference.py design           # the design-matrix models of examples/dipper_design.inp
    python3 examples/reference.py unknown          # the generated study of examples/unknownsex.inp
    python3 examples/reference.py histories        # the dipper data as history lines over "0MF"

Model. An animal first caught at occasion f is male with probability pi(f). At each capture at t its
sex is determined with probability delta_s(t) (s its true sex). Between t and t+1 it survives with
probability phi_s(t); at t it is caught with probability p_s(t). chi_s(t), the chance of never being
caught after t given alive at t, is 1 - phi_s(t) + phi_s(t) (1 - p_s(t+1)) chi_s(t+1), chi_s(T) = 1.
A history whose captures carry M or F is a history of that sex; one coded U throughout is a mixture
over both sexes. The cells of a cohort are its listed histories plus one cell for every history not
listed, whose probability is one minus the sum of the others.
"""
import math
import sys
from pathlib import Path

import mpmath

HERE = Path(__file__).resolve().parent


# ----------------------------------------------------------------------------------------------
# Data

def dipper_histories():
    """dipper.csv (one row per bird: ch, sex) as (history over 0MF, count, 0), one per distinct
    (history, sex), by cohort, sex and history. Without the csv file, the history lines of dipper.inp."""
    csv = HERE.parent.parent / "shared" / "data" / "dipper.csv"
    if not csv.exists():
        print("(dipper.csv not found: using the histories of dipper.inp)")
        return script_histories(HERE / "dipper.inp")
    counts = {}
    lines = csv.read_text().split("\n")
    assert lines[0] == "ch,sex"
    for line in lines[1:]:
        if not line:
            continue
        ch, sex = line.split(",")
        letter = {"Male": "M", "Female": "F"}[sex]
        h = ch.replace("1", letter)
        counts[h] = counts.get(h, 0) + 1
    # cohort (first capture) first, then males before females, then the history text descending
    def key(h):
        first = next(i for i, c in enumerate(h) if c != "0")
        sex = 0 if "M" in h else 1
        return (first, sex, [-ord(c) for c in h.replace("M", "1").replace("F", "1")])
    return [(h, counts[h], 0) for h in sorted(counts, key=key)]


def script_histories(path):
    """The history lines of a script: (history, count, first covariate or 0), between PROC MODEL and the
    next PROC."""
    out = []
    inside = False
    text = Path(path).read_text()
    # statements end with ";"; comments are removed first (one per statement is all the scripts use)
    while "/*" in text:
        a = text.index("/*")
        b = text.index("*/", a)
        text = text[:a] + text[b + 2:]
    for stmt in text.replace("\n", " ").split(";"):
        w = stmt.split()
        if not w:
            continue
        if w[0].upper() == "PROC":
            inside = w[1].upper().startswith("MODE")
            continue
        if inside and set(w[0]) <= set("0MFUmfu"):
            out.append((w[0], int(w[1]), float(w[2]) if len(w) > 2 else 0))
    return out


def cohorts(data):
    """{cohort: [(history, count, covariate), ...]} by occasion of first capture, in the order given."""
    by = {}
    for cell in data:
        f = next(i for i, c in enumerate(cell[0]) if c != "0") + 1
        by.setdefault(f, []).append(cell)
    return by


# ----------------------------------------------------------------------------------------------
# Model

class Model:
    """PIMs (values > 0 name real parameters, 0 is 0.0, -1 is 1.0, -2.. the fixed constants), a design
    matrix (None: identity) and a link ("logit" or "sine")."""

    def __init__(self, name, T, phi, p, pi, dlta, design=None, link="logit", fixed=(), delta2=False):
        self.name, self.T = name, T
        self.phi, self.p, self.pi, self.dlta = phi, p, pi, dlta
        self.link, self.fixed, self.delta2 = link, list(fixed), delta2
        nreal = max(v for row in phi + p + [pi] + dlta for v in row)
        self.nreal = nreal
        self.design = design if design is not None else [[1 if i == k else 0 for k in range(nreal)]
                                                        for i in range(nreal)]
        self.K = len(self.design[0])
        self.ident = design is None  # DESIGN IDENT: goodness-of-fit step, multinomial coefficients

    def reals(self, beta, M, cov=0):
        """Real parameters; a design entry "cov" stands for the cell's first covariate."""
        out = []
        for row in self.design:
            x = M.mpf(0) if M is mpmath else 0.0
            for k in range(self.K):
                x += (cov if row[k] == "cov" else row[k]) * beta[k]
            if self.link == "logit":
                out.append(1 / (1 + M.exp(-x)))
            else:
                out.append(M.sin(x) / 2 + M.mpf(1) / 2 if M is mpmath else math.sin(x) / 2 + 0.5)
        return out

    def hascov(self):
        return any(e == "cov" for row in self.design for e in row)

    def value(self, v, reals):
        if v > 0:
            return reals[v - 1]
        if v == 0:
            return 0.0
        if v == -1:
            return 1.0
        return self.fixed[-v - 2]


def cellprobs(model, data_by_cohort, beta, M):
    """{cohort: [probability of each listed history..., complement]}"""
    out = {}
    for c, cells in data_by_cohort.items():
        probs = []
        for cell in cells:
            cov = cell[2] if model.hascov() else 0
            probs.append(historyprob(model, cell[0], model.reals(beta, M, cov)))
        probs.append(1 - sum(probs))
        out[c] = probs
    return out


def historyprob(model, h, r):
    """Probability of history h under the real parameters r."""
    T = model.T
    val = lambda v: model.value(v, r)
    phi = [[None] + [val(model.phi[s][t - 1]) for t in range(1, T)] for s in (0, 1)]        # phi[s][t], t=1..T-1
    p = [[None, None] + [val(model.p[s][t - 2]) for t in range(2, T + 1)] for s in (0, 1)]  # p[s][t], t=2..T
    pi = [None] + [val(model.pi[t - 1]) for t in range(1, T + 1)]
    dl = [[None] + [val(model.dlta[s][t - 1]) for t in range(1, T + 1)] for s in (0, 1)]
    chi = []
    for s in (0, 1):
        c = [None] * (T + 1)
        c[T] = 1
        for t in range(T - 1, 0, -1):
            c[t] = 1 - phi[s][t] + phi[s][t] * (1 - p[s][t + 1]) * c[t + 1]
        chi.append(c)

    def path(h, s, f, l, known):
        """Probability of history h along the path of sex s; known: the first sexed occasion or 0."""
        prob = pi[f] if s == 0 else 1 - pi[f]
        for t in range(f, l + 1):
            code = h[t - 1]
            if t > f:
                prob *= phi[s][t - 1]
                if code == "0":
                    prob *= 1 - p[s][t]
                    continue
                prob *= p[s][t]
            if model.delta2 and known and t > known:
                continue  # sex already known: determined with certainty
            prob *= (1 - dl[s][t]) if code == "U" else dl[s][t]
        return prob * chi[s][l]

    caught = [t for t in range(1, T + 1) if h[t - 1] != "0"]
    f, l = caught[0], caught[-1]
    sexes = [ch for ch in h if ch in "MF"]
    known = next((t for t in caught if h[t - 1] in "MF"), 0)
    if sexes:
        return path(h, 0 if sexes[-1] == "M" else 1, f, l, known)
    return path(h, 0, f, l, 0) + path(h, 1, f, l, 0)


def negloglik(model, by, beta, M=math):
    total = 0
    for c, probs in cellprobs(model, by, beta, M).items():
        for cell, q in zip(by[c], probs):
            total += cell[1] * M.log(q)
    return -total


# ----------------------------------------------------------------------------------------------
# Fit: Newton's method in doubles, then three Newton steps at 30 digits with the same Hessian.

def gradient(f, x, h):
    g = []
    for i in range(len(x)):
        a, b = list(x), list(x)
        a[i] += h
        b[i] -= h
        g.append((f(a) - f(b)) / (2 * h))
    return g


def hessian(f, x, h=1e-4):
    n = len(x)
    H = [[0.0] * n for _ in range(n)]
    for i in range(n):
        a, b = list(x), list(x)
        a[i] += h
        b[i] -= h
        ga, gb = gradient(f, a, 1e-5), gradient(f, b, 1e-5)
        for j in range(n):
            H[i][j] = (ga[j] - gb[j]) / (2 * h)
    for i in range(n):
        for j in range(i):
            H[i][j] = H[j][i] = (H[i][j] + H[j][i]) / 2
    return H


def solve(A, b):
    """Gaussian elimination with partial pivoting; A and b are copied."""
    n = len(b)
    A = [list(row) + [b[i]] for i, row in enumerate(A)]
    for k in range(n):
        piv = max(range(k, n), key=lambda i: abs(A[i][k]))
        A[k], A[piv] = A[piv], A[k]
        for i in range(k + 1, n):
            m = A[i][k] / A[k][k]
            for j in range(k, n + 1):
                A[i][j] -= m * A[k][j]
    x = [0] * n
    for i in range(n - 1, -1, -1):
        x[i] = (A[i][n] - sum(A[i][j] * x[j] for j in range(i + 1, n))) / A[i][i]
    return x


def invert(A):
    n = len(A)
    cols = [solve(A, [1 if i == j else 0 for i in range(n)]) for j in range(n)]
    return [[cols[j][i] for j in range(n)] for i in range(n)]


def fit(model, data, start=None):
    by = cohorts(data)
    f = lambda b: negloglik(model, by, b, math)
    x = list(start) if start else [0.0] * model.K
    for _ in range(200):
        g = gradient(f, x, 1e-6)
        H = hessian(f, x)
        step = solve(H, g)
        if any(H[i][i] <= 0 for i in range(len(x))) or sum(gi * si for gi, si in zip(g, step)) <= 0:
            step = g  # not convex here: steepest descent
        lam, fx = 1.0, f(x)
        while True:
            trial = [xi - lam * si for xi, si in zip(x, step)]
            if f(trial) <= fx or lam < 1e-12:
                break
            lam /= 2
        x = trial
        if max(abs(lam * s) for s in step) < 1e-11:
            break
    # polish at 30 digits
    mpmath.mp.dps = 30
    fm = lambda b: negloglik(model, by, b, mpmath)
    xm = [mpmath.mpf(v) for v in x]
    H = hessian(f, x)
    for _ in range(3):
        gm = gradient(fm, xm, mpmath.mpf("1e-12"))
        step = solve([[mpmath.mpf(v) for v in row] for row in H], gm)
        xm = [a - b for a, b in zip(xm, step)]
    return xm, fm(xm), by


def expected_information(model, by, beta):
    """Expected information of the multinomial cohorts in the real parameters (identity design)."""
    mpmath.mp.dps = 30
    reals = model.reals(beta, mpmath)
    if model.link == "logit":
        logit = lambda r: mpmath.log(r / (1 - r))
    else:
        logit = lambda r: mpmath.asin(2 * r - 1)  # the working value of the sine link
    base = cellprobs(model, by, beta, mpmath)
    h = mpmath.mpf("1e-12")
    deriv = []
    for i in range(model.K):
        up, dn = list(reals), list(reals)
        up[i] += h
        dn[i] -= h
        pu = cellprobs(model, by, [logit(v) for v in up], mpmath)
        pd = cellprobs(model, by, [logit(v) for v in dn], mpmath)
        deriv.append({c: [(a - b) / (2 * h) for a, b in zip(pu[c], pd[c])] for c in base})
    info = [[0] * model.K for _ in range(model.K)]
    for i in range(model.K):
        for j in range(model.K):
            tot = 0
            for c, probs in base.items():
                n = sum(cell[1] for cell in by[c])
                tot += n * sum(deriv[i][c][k] * deriv[j][c][k] / probs[k] for k in range(len(probs)) if probs[k] > 0)
            info[i][j] = tot
    return info


def summary(model, data, start=None, se=False):
    beta, fval, by = fit(model, data, start)
    reals = model.reals(beta, mpmath)
    coef = 0
    G = 0
    ndf = 0
    for c, cells in by.items():
        n = sum(cell[1] for cell in cells)
        coef += mpmath.loggamma(n + 1) - sum(mpmath.loggamma(cell[1] + 1) for cell in cells)
        probs = cellprobs(model, by, beta, mpmath)[c]
        for (h, cnt, _), q in zip(cells, probs):
            if cnt > 0:
                G += 2 * cnt * mpmath.log(cnt / (n * q))
        ndf += len(cells)  # listed cells + complement, less one
    identity = model.ident
    logl = -fval + (coef if identity else 0)
    K = model.K
    print(f"model {model.name}: K={K}")
    print(f"  function value  {mpmath.nstr(fval, 15)}")
    print(f"  log-likelihood  {mpmath.nstr(logl, 15)}   (multinomial coefficients {'in' if identity else 'out'})")
    print(f"  AIC             {mpmath.nstr(-2 * logl + 2 * K, 15)}")
    if identity:
        print(f"  G               {mpmath.nstr(G, 12)}  df {ndf - K}")
    if not identity:
        print("  betas  " + " ".join(mpmath.nstr(b, 12) for b in beta))
    print("  reals  " + " ".join(mpmath.nstr(r, 12) for r in reals))
    if se and identity:
        V = invert(expected_information(model, by, beta))
        print("  se     " + " ".join(mpmath.nstr(mpmath.sqrt(V[i][i]), 8) for i in range(K)))
    if se and not identity:
        # observed information in the betas, carried to the reals (covariate 0) by the delta method
        b = [float(x) for x in beta]
        Vb = invert(hessian(lambda x: negloglik(model, by, x, math), b))
        J = []
        for i in range(len(model.design)):
            row = []
            for k in range(K):
                up, dn = list(b), list(b)
                up[k] += 1e-6
                dn[k] -= 1e-6
                row.append((model.reals(up, math)[i] - model.reals(dn, math)[i]) / 2e-6)
            J.append(row)
        se_b = [math.sqrt(Vb[k][k]) for k in range(K)]
        se_r = [math.sqrt(sum(J[i][a] * Vb[a][c] * J[i][c] for a in range(K) for c in range(K)))
                for i in range(len(J))]
        print("  se(b)  " + " ".join(f"{v:.6g}" for v in se_b))
        print("  se     " + " ".join(f"{v:.6g}" for v in se_r))
    return dict(beta=beta, f=fval, logl=logl, K=K, reals=reals, G=G if identity else 0, ndf=ndf - K if identity else 0)


# ----------------------------------------------------------------------------------------------
# The examples

def const(v, T):
    return [v] * T


def dipper_models(T=7):
    sexed = [const(-1, T), const(-1, T)]  # every capture sexed: delta fixed at 1
    m = []
    m.append(Model("CONST", T, [const(1, T - 1)] * 2, [const(2, T - 1)] * 2, const(3, T), sexed))
    m.append(Model("SEX", T, [const(1, T - 1), const(2, T - 1)], [const(3, T - 1), const(4, T - 1)],
                   const(5, T), sexed))
    m.append(Model("FLOOD", T, [[1, 2, 2, 1, 1, 1]] * 2, [const(3, T - 1)] * 2, const(4, T), sexed))
    m.append(Model("TIME", T, [list(range(1, T))] * 2, [const(T, T - 1)] * 2, const(T + 1, T), sexed))
    m.append(Model("SEXTIME", T, [list(range(1, T)), list(range(T, 2 * T - 1))],
                   [const(2 * T - 1, T - 1), const(2 * T, T - 1)], const(2 * T + 1, T), sexed))
    return m


def dipper_design_models(T=7):
    sexed = [const(-1, T), const(-1, T)]
    m = []
    # the constant model with its identity design written out
    m.append(Model("OBSCONST", T, [const(1, T - 1)] * 2, [const(2, T - 1)] * 2, const(3, T), sexed,
                   design=[[1, 0, 0], [0, 1, 0], [0, 0, 1]]))
    # logit phi = b1 + b2 FEMALE; p by sex b3, b4; pi b5
    m.append(Model("SEXCOV", T, [const(1, T - 1)] * 2, [const(2, T - 1), const(3, T - 1)], const(4, T), sexed,
                   design=[[1, "cov", 0, 0, 0], [0, 0, 1, 0, 0], [0, 0, 0, 1, 0], [0, 0, 0, 0, 1]]))
    # phi(sex + t): males 1..6, females 7..12; logit phi = b1..b6 (year) + b7 (female); p(.) b8; pi b9
    rows = []
    for s in (0, 1):
        for t in range(6):
            rows.append([1 if k == t else 0 for k in range(6)] + [s, 0, 0])
    rows.append([0] * 7 + [1, 0])
    rows.append([0] * 8 + [1])
    m.append(Model("SEXPLUST", T, [list(range(1, 7)), list(range(7, 13))], [const(13, T - 1)] * 2,
                   const(14, T), sexed, design=rows))
    # the constant model again through the sine link, identity design
    m.append(Model("SINE", T, [const(1, T - 1)] * 2, [const(2, T - 1)] * 2, const(3, T), sexed, link="sine"))
    return m


def unknown_models(T):
    m = []
    # survival, capture and sexing by sex, one sex proportion: the structure of the simulation
    m.append(Model("TRUE", T, [const(1, T - 1), const(2, T - 1)], [const(3, T - 1), const(4, T - 1)],
                   const(5, T), [const(6, T), const(7, T)]))
    m.append(Model("PHICONST", T, [const(1, T - 1)] * 2, [const(2, T - 1), const(3, T - 1)], const(4, T),
                   [const(5, T), const(6, T)]))
    m.append(Model("DLTACONST", T, [const(1, T - 1), const(2, T - 1)], [const(3, T - 1), const(4, T - 1)],
                   const(5, T), [const(6, T)] * 2))
    return m


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "dipper"
    if what == "histories":
        for h, n, _ in dipper_histories():
            print(f"{h} {n};")
        return
    if what == "dipper":
        data = dipper_histories()
        assert data == script_histories(HERE / "dipper.inp"), "dipper.inp does not hold the data of dipper.csv"
        for m in dipper_models():
            summary(m, data, se=(m.name == "CONST"))
    elif what == "design":
        data = script_histories(HERE / "dipper_design.inp")
        assert sorted(d[:2] for d in data) == sorted(d[:2] for d in dipper_histories())
        assert all(d[2] == (1 if "F" in d[0] else 0) for d in data)
        for m in dipper_design_models():
            summary(m, data, se=True)
    elif what == "unknown":
        data = script_histories(HERE / "unknownsex.inp")
        T = len(data[0][0])
        for m in unknown_models(T):
            summary(m, data, se=(m.name == "TRUE"))


if __name__ == "__main__":
    main()
