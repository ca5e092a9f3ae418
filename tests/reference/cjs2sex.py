#!/usr/bin/env python3
"""Independent reference for the two-sex Cormack-Jolly-Seber model with unknown sex.

Written from the model's meaning, not from the program: every history's probability is the sum,
over the animal's true sex, of the chance of that sex times the chance of the observed path.

  - An animal first caught at occasion f is male with probability pi(f).
  - At every capture at occasion t its sex is determined with probability delta_g(t) (g its true
    sex): a capture coded M or F has sexing probability delta_g(t) when the letter agrees with g
    and 0 when it does not; a capture coded U has 1 - delta_g(t).
  - Between t and t+1 it survives with phi_g(t); at t (after its first capture) it is caught with
    p_g(t).
  - After its last capture l it is never seen again with chi_g(l), where chi_g(T) = 1 and
    chi_g(t) = (1 - phi_g(t)) + phi_g(t) (1 - p_g(t+1)) chi_g(t+1).
  - The complement cell of a cohort holds what the listed histories leave (1 - their sum).

Options:
  PI2       histories with a sexed capture carry no pi factor (never-sexed ones keep the mixture);
  DELTA2    the sexing factor is 1 at captures after the first sexed capture;
  DELTAnone no sexing factor at all; the listed histories of each cohort are normalised to sum to
            1 and the complement cell is 0.

Working parameters are on the logit scale (or, for a model whose link is "sine", the sine scale:
probability sin(x)/2 + 1/2): with an identity design real parameter i is link(beta_i); with a
design matrix it is link(sum_k X[i][k] beta_k), where a design entry ('cov', m) stands for
covariate m of the animal's history line (survival rows only).

Use:
  python3 cjs2sex.py [--check BINARY] [case ...]
      writes each case's script to /tmp/cjs2sex/<case>.inp, prints the reference values as JSON
      (and keeps them in /tmp/cjs2sex/<case>.json); with --check also runs the program on each
      script and lists every disagreement with its report. A full run takes about half an hour
      (the 40-digit derivatives are slow).
  python3 cjs2sex.py --data CASE      the case's history lines, as tests/e2e/fit_test.cpp holds them
  python3 cjs2sex.py --cpp CASE ...   the expected values of the kept JSON as C++ initialisers
  python3 cjs2sex.py --histories      the dipper data (dipper.csv) as history lines over 0MF, in the
                                      order of examples/dipper_pims.inp

The example scripts of examples/ are cases too, read from the scripts themselves (their history
lines; the models are written out below): example-dipper (examples/dipper_pims.inp, also examples/dipper.inp), example-design
(examples/dipper_design.inp) and example-unknown (examples/unknownsex.inp); the name "examples"
stands for all three. The dipper data come from shared/data/dipper.csv beside the repository, and
examples/dipper_pims.inp must hold the same lines (without the file its lines are used as they are).
tests/e2e/examples_test.cpp holds their values:

  python3 tests/reference/cjs2sex.py examples            # a few minutes
  python3 tests/reference/cjs2sex.py --cpp examples      # then the values as examples_test.cpp holds them

They are not part of a run without case names.

Standard errors of identity designs come from the expected information of the multinomial made of
the listed histories and the complement cell. Lumping every unseen history into that one cell
loses information: with a few hundred animals the errors come out 1.5 to 2 times those of the
observed information (or of the expected information over every possible history).

Standard library and mpmath only.
"""

import json
import math
import os
import random
import re
import subprocess
import sys

import mpmath

EPS = 1e-9  # probability floor of the program at its default of 9 significant digits


# --------------------------------------------------------------------------------------------
# Data: histories with counts and covariates, and a seeded generator of realistic studies.
# --------------------------------------------------------------------------------------------

def first_capture(hist):
    for t, ch in enumerate(hist, start=1):
        if ch != "0":
            return t
    return 0


def simulate(seed, T, releases, phi, p, pi, delta, covariate=None, carry=False):
    """Simulates a study. phi(g, t, cov), p(g, t), pi(t), delta(g, t) are probabilities;
    releases[t-1] animals are first caught at occasion t. covariate is a list of values drawn
    for each animal (None: no covariate). carry: once sexed, an animal is recorded with its sex
    at every later capture (the data that DELTA2 describes). Returns a sorted list of
    (history, count, covs)."""
    rng = random.Random(seed)
    lines = {}
    for f in range(1, T + 1):
        for _ in range(releases[f - 1]):
            cov = rng.choice(covariate) if covariate else None
            g = 0 if rng.random() < pi(f) else 1
            codes = ["0"] * T
            known = False
            for t in range(f, T + 1):
                if t > f:
                    alive = rng.random() < phi(g, t - 1, cov)
                    if not alive:
                        break
                    caught = rng.random() < p(g, t)
                else:
                    caught = True
                if caught:
                    sexed = (carry and known) or rng.random() < delta(g, t)
                    known = known or sexed
                    codes[t - 1] = ("M" if g == 0 else "F") if sexed else "U"
            key = ("".join(codes), cov)
            lines[key] = lines.get(key, 0) + 1
    out = []
    for (hist, cov), count in lines.items():
        out.append((hist, count, [] if cov is None else [cov]))
    # cohort order, then the history text, then the covariate: the order of the script
    out.sort(key=lambda x: (first_capture(x[0]), x[0], x[2]))
    return out


HERE = os.path.dirname(os.path.abspath(__file__))
DIPPER = os.path.join(HERE, "..", "..", "examples", "dipper.csv")
EXAMPLES = os.path.join(HERE, "..", "..", "examples")


def dipper_birds(path=DIPPER):
    """The birds of dipper.csv (one row per bird: ch, sex) as (history of 0 and 1, M or F)."""
    with open(path) as fh:
        assert next(fh).strip() == "ch,sex"
        for row in fh:
            if row.strip():
                ch, sex = row.strip().split(",")
                yield ch, {"Male": "M", "Female": "F"}[sex]


def dipper_masked(seed, path=DIPPER, unsexed=0.3):
    """The dipper study (every bird sexed) with each capture's sex hidden with probability
    `unsexed`, seeded: a realistic mix of M, F and U."""
    rng = random.Random(seed)
    lines = {}
    for ch, letter in dipper_birds(path):
        codes = "".join("0" if c == "0" else (letter if rng.random() >= unsexed else "U") for c in ch)
        lines[codes] = lines.get(codes, 0) + 1
    out = [(h, n, []) for h, n in lines.items()]
    out.sort(key=lambda x: (first_capture(x[0]), x[0]))
    return out


def dipper_sexed(path=DIPPER):
    """The dipper study as it is, every capture sexed: one line per distinct history over 0MF, in
    the order of examples/dipper_pims.inp (cohort, males before females, history text descending)."""
    counts = {}
    for ch, letter in dipper_birds(path):
        h = ch.replace("1", letter)
        counts[h] = counts.get(h, 0) + 1

    def order(h):
        return (first_capture(h), 0 if "M" in h else 1, [-ord(c) for c in h.replace("M", "1").replace("F", "1")])

    return [(h, counts[h], []) for h in sorted(counts, key=order)]


def script_histories(path):
    """The history lines of a script, between PROC MODEL and the next PROC, as (history, count,
    covs). Only as much of the script language as the examples use: statements end with ";",
    comments are /* ... */."""
    with open(path) as fh:
        text = fh.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    out = []
    inside = False
    for stmt in text.split(";"):
        w = stmt.split()
        if not w:
            continue
        if w[0].upper() == "PROC":
            inside = w[1].upper().startswith("MODE")
            continue
        if inside and set(w[0]) <= set("0MFUmfu"):
            out.append((w[0].upper(), int(w[1]), [float(x) for x in w[2:]]))
    return out


def cohorts_of(data):
    """{cohort: [(history, count, covs), ...]} in script order; cohort 0 (never caught) dropped."""
    coh = {}
    for h, n, cv in data:
        f = first_capture(h)
        if f > 0:
            coh.setdefault(f, []).append((h, float(n), cv))
    return coh


# --------------------------------------------------------------------------------------------
# Model
# --------------------------------------------------------------------------------------------

class Model:
    """A model: PIMs, options, design and link.

    phi[g][t-1] (t = 1..T-1), p[g][t-2] (t = 2..T), pi[t-1] (t = 1..T), delta[g][t-1]
    (t = 1..T; None under DELTAnone). PIM value v > 0 is real parameter v, v <= 0 the fixed
    constant -v (0 is 0.0, 1 is 1.0, k >= 2 is fixed[k - 2]).
    design: None for the identity, else a list of rows of length K (entries numbers or
    ('cov', m)). K: number of working parameters. link: "logit" or "sine".
    """

    def __init__(self, name, T, phi, p, pi, delta, K, piopt=0, dltaopt=0, design=None, fixed=(),
                 link="logit"):
        self.name, self.T = name, T
        self.phi, self.p, self.pi, self.delta = phi, p, pi, delta
        self.K, self.piopt, self.dltaopt = K, piopt, dltaopt
        self.design, self.fixed = design, list(fixed)
        assert link in ("logit", "sine")
        self.link = link
        self.nrows = max(v for row in (phi + p + [pi] + (delta or [])) for v in row)
        if design is not None:
            assert len(design) == self.nrows and all(len(r) == K for r in design)
            surv = {v for row in phi for v in row if v > 0}
            for r, row in enumerate(design, start=1):
                if r not in surv:
                    assert all(not isinstance(e, tuple) for e in row), "covariate outside survival"
        else:
            assert self.nrows == K


class Num:
    """The arithmetic used: plain floats or mpmath numbers."""

    def __init__(self, mp):
        self.mp = mp
        self.exp = mpmath.exp if mp else math.exp
        self.log = mpmath.log if mp else math.log
        self.sin = mpmath.sin if mp else math.sin
        self.cos = mpmath.cos if mp else math.cos

    def logistic(self, x):
        x = max(-40, min(40, x))  # the program's link clamps its argument to [-40, 40]
        e = self.exp(x)
        return e / (e + 1)

    def link(self, model, x):
        """The probability of working value x under the model's link."""
        if model.link == "sine":
            return self.sin(x) / 2 + 0.5
        return self.logistic(x)

    def slope(self, model, x):
        """d link(x) / dx."""
        if model.link == "sine":
            return self.cos(x) / 2
        S = self.logistic(x)
        return S * (1 - S)


def real_values(model, beta, covs, num, scale):
    """Real parameters 1..nrows (index 0 unused) for an animal with covariates covs.
    scale 'logit': beta are working values; 'real': beta are the real values themselves."""
    if scale == "real":
        return [None] + list(beta)
    if model.design is None:
        return [None] + [num.link(model, b) for b in beta]
    vals = [None]
    for row in model.design:
        x = 0
        for e, b in zip(row, beta):
            if isinstance(e, tuple):
                e = covs[e[1]] if e[1] < len(covs) else 0.0
            x += e * b
        vals.append(num.link(model, x))
    return vals


def pimval(model, reals, v):
    if v > 0:
        return reals[v]
    if v == 0:
        return 0.0
    if v == -1:
        return 1.0
    return model.fixed[-v - 2]


def history_prob(model, hist, surv_reals, other_reals):
    """Probability of one history, summing over the animal's true sex."""
    T = model.T
    phi = lambda g, t: pimval(model, surv_reals, model.phi[g][t - 1])
    p = lambda g, t: pimval(model, other_reals, model.p[g][t - 2])
    pi = lambda t: pimval(model, other_reals, model.pi[t - 1])
    dl = lambda g, t: pimval(model, other_reals, model.delta[g][t - 1])

    caps = [t for t in range(1, T + 1) if hist[t - 1] != "0"]
    f, l = caps[0], caps[-1]
    sexed = [t for t in caps if hist[t - 1] in "MF"]
    k = sexed[0] if sexed else 0

    total = 0
    for g in (0, 1):
        w = 1
        if not (sexed and model.piopt == 2):
            w = pi(f) if g == 0 else 1 - pi(f)
        for t in range(f, l + 1):
            code = hist[t - 1]
            if t > f:
                w = w * phi(g, t - 1) * (p(g, t) if code != "0" else 1 - p(g, t))
            if code == "0":
                continue
            if (code == "M" and g == 1) or (code == "F" and g == 0):
                w = 0  # a sexed capture cannot contradict the true sex
                break
            if model.dltaopt == 2 or (model.dltaopt == 1 and k and t > k):
                continue  # no sexing factor
            w = w * (dl(g, t) if code in "MF" else 1 - dl(g, t))
        if w == 0:
            continue
        # never seen again after l
        chi = 1
        for t in range(T - 1, l - 1, -1):
            chi = (1 - phi(g, t)) + phi(g, t) * (1 - p(g, t + 1)) * chi
        total += w * chi
    return total


def cell_probs(model, coh, beta, num, scale="logit"):
    """{cohort: [p of each listed history..., p of the complement cell]}"""
    other = real_values(model, beta, [], num, scale)
    bycov = {(): other}  # survival reals for each distinct covariate list
    out = {}
    for c, cells in coh.items():
        ps = []
        for h, n, cv in cells:
            key = tuple(cv) if model.design is not None else ()
            if key not in bycov:
                bycov[key] = real_values(model, beta, cv, num, scale)
            ps.append(history_prob(model, h, bycov[key], other))
        S = sum(ps)
        if model.dltaopt == 2:
            ps = [x / S for x in ps] + [0]
        else:
            ps = ps + [1 - S]
        out[c] = ps
    return out


def loglik(model, coh, beta, num, scale="logit"):
    """ln L without multinomial coefficients; cells below the floor count as the floor."""
    P = cell_probs(model, coh, beta, num, scale)
    ll = 0
    for c, cells in coh.items():
        for (h, n, cv), pr in zip(cells, P[c]):
            if n != 0:
                ll += n * num.log(pr if pr > EPS else EPS)
    return ll


# --------------------------------------------------------------------------------------------
# Maximiser: damped Newton with numerical derivatives (floats), polished in mpmath.
# --------------------------------------------------------------------------------------------

def num_grad(f, x, h):
    g = []
    for i in range(len(x)):
        xp, xm = list(x), list(x)
        xp[i] += h
        xm[i] -= h
        g.append((f(xp) - f(xm)) / (2 * h))
    return g


def num_hess(f, x, h):
    n = len(x)
    H = [[0] * n for _ in range(n)]
    f0 = f(x)
    for i in range(n):
        xp, xm = list(x), list(x)
        xp[i] += h
        xm[i] -= h
        H[i][i] = (f(xp) - 2 * f0 + f(xm)) / (h * h)
        for j in range(i + 1, n):
            pts = []
            for si, sj in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
                y = list(x)
                y[i] += si * h
                y[j] += sj * h
                pts.append(f(y))
            H[i][j] = H[j][i] = (pts[0] - pts[1] - pts[2] + pts[3]) / (4 * h * h)
    return H


def solve(A, b):
    """Gaussian elimination with partial pivoting (works for floats and mpf)."""
    n = len(b)
    M = [list(A[i]) + [b[i]] for i in range(n)]
    for c in range(n):
        piv = max(range(c, n), key=lambda r: abs(M[r][c]))
        M[c], M[piv] = M[piv], M[c]
        for r in range(c + 1, n):
            fct = M[r][c] / M[c][c]
            for k in range(c, n + 1):
                M[r][k] -= fct * M[c][k]
    x = [0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (M[r][n] - sum(M[r][k] * x[k] for k in range(r + 1, n))) / M[r][r]
    return x


def inverse(A):
    n = len(A)
    cols = [solve(A, [1 if i == j else 0 for i in range(n)]) for j in range(n)]
    return [[cols[j][i] for j in range(n)] for i in range(n)]


def newton(nll, x):
    """Damped (Levenberg-Marquardt) Newton descent of nll from x, in floats."""
    n = len(x)
    fx = nll(x)
    lam = 1e-3
    for _ in range(300):
        g = num_grad(nll, x, 1e-6)
        H = num_hess(nll, x, 1e-4)
        while True:
            A = [[H[i][j] + (lam * max(1.0, abs(H[i][i])) if i == j else 0) for j in range(n)]
                 for i in range(n)]
            try:
                step = solve(A, [-v for v in g])
            except ZeroDivisionError:
                step = None
            if step is not None:
                y = [a + b for a, b in zip(x, step)]
                fy = nll(y)
                if fy <= fx + 1e-12:
                    break
            lam *= 10
            if lam > 1e12:
                return x, fx
        done = abs(fx - fy) < 1e-13 * max(1.0, abs(fx)) and max(abs(s) for s in step) < 1e-9
        x, fx = y, fy
        lam = max(lam / 10, 1e-12)
        if done:
            break
    return x, fx


def maximise(model, coh, starts=3):
    """The maximum-likelihood betas: damped Newton on -lnL in floats from the origin and from
    seeded random starts (the best end wins), then a polish of the gradient in mpmath (40
    digits) with the float Hessian."""
    fl = Num(False)
    nll = lambda b: -loglik(model, coh, b, fl)
    rng = random.Random(1)
    best = None
    for s in range(starts):
        x0 = [0.0] * model.K if s == 0 else [rng.uniform(-1.5, 1.5) for _ in range(model.K)]
        x, fx = newton(nll, x0)
        if best is None or fx < best[1] - 1e-9:
            best = (x, fx)
    x = best[0]
    # polish in 40-digit arithmetic: Newton steps with the mp gradient and the float Hessian
    mpmath.mp.dps = 40
    mpn = Num(True)
    nllm = lambda b: -loglik(model, coh, b, mpn)
    xm = [mpmath.mpf(v) for v in x]
    Hm = [[mpmath.mpf(v) for v in row] for row in num_hess(nll, x, 1e-4)]
    for _ in range(3):
        gm = num_grad(nllm, xm, mpmath.mpf("1e-15"))
        step = solve(Hm, [-v for v in gm])
        xm = [a + b for a, b in zip(xm, step)]
    gm = num_grad(nllm, xm, mpmath.mpf("1e-15"))
    return xm, nllm(xm), max(abs(v) for v in gm)


# --------------------------------------------------------------------------------------------
# Variances
# --------------------------------------------------------------------------------------------

def expected_info(model, coh, theta):
    """Expected information of the real parameters theta (identity design):
    sum over cohorts n_c * sum over cells with p > 0 of dp/dtheta_i dp/dtheta_j / p."""
    mpn = Num(True)
    K = model.K
    P0 = cell_probs(model, coh, theta, mpn, "real")
    h = mpmath.mpf("1e-12")
    D = []
    for i in range(K):
        tp, tm = list(theta), list(theta)
        tp[i] += h
        tm[i] -= h
        Pp = cell_probs(model, coh, tp, mpn, "real")
        Pm = cell_probs(model, coh, tm, mpn, "real")
        D.append({c: [(a - b) / (2 * h) for a, b in zip(Pp[c], Pm[c])] for c in coh})
    I = [[0] * K for _ in range(K)]
    for i in range(K):
        for j in range(i + 1):
            s = 0
            for c, cells in coh.items():
                n = sum(x[1] for x in cells)
                s += n * sum(D[i][c][k] * D[j][c][k] / P0[c][k] for k in range(len(P0[c])) if P0[c][k] > 0)
            I[i][j] = I[j][i] = s
    return I


def observed_info(model, coh, beta):
    """Hessian of -lnL in the betas, central differences in 40-digit arithmetic."""
    mpn = Num(True)
    nllm = lambda b: -loglik(model, coh, b, mpn)
    return num_hess(nllm, beta, mpmath.mpf("1e-9"))


# --------------------------------------------------------------------------------------------
# A whole fit, as the report presents it
# --------------------------------------------------------------------------------------------

def chi2_upper(x, df):
    """P(X > x) for a chi-square variable with df degrees of freedom (exact)."""
    return mpmath.gammainc(mpmath.mpf(df) / 2, mpmath.mpf(x) / 2, mpmath.inf, regularized=True)


def fit(model, data, nob=False):
    coh = cohorts_of(data)
    beta, nll, gnorm = maximise(model, coh)
    res = {"name": model.name, "K": model.K, "final": float(nll), "gradmax": float(gnorm)}
    if model.design is None:
        theta = [Num(True).link(model, b) for b in beta]
        V = inverse(expected_info(model, coh, theta))
        res["est"] = [float(t) for t in theta]
        res["se"] = [float(mpmath.sqrt(V[i][i])) for i in range(model.K)]
        # goodness of fit: G over cells with o > 0, df = listed histories - K
        P = cell_probs(model, coh, theta, Num(True), "real")
        G = 0
        cells = 0
        lmc = 0  # logarithms of the multinomial coefficients
        for c, lines in coh.items():
            n = sum(x[1] for x in lines)
            lmc += mpmath.loggamma(n + 1)
            for (h, o, cv), pr in zip(lines, P[c]):
                lmc -= mpmath.loggamma(o + 1)
                e = n * pr
                if o > 0 and e > EPS:
                    G += 2 * o * mpmath.log(o / e)
            cells += len(lines)
        res["G"] = float(G)
        res["df"] = cells - model.K
        res["loglik"] = float(-nll + (0 if nob else lmc))
    else:
        H = observed_info(model, coh, beta)
        V = inverse(H)
        res["est"] = [float(b) for b in beta]
        res["se"] = [float(mpmath.sqrt(V[i][i])) for i in range(model.K)]
        # real parameters at covariate value 0, by the delta method
        mpn = Num(True)
        reals, rse = [], []
        for row in model.design:
            xrow = [0 if isinstance(e, tuple) else e for e in row]
            x = sum(e * b for e, b in zip(xrow, beta))
            S = mpn.link(model, x)
            grad = [mpn.slope(model, x) * e for e in xrow]
            var = sum(grad[i] * V[i][j] * grad[j] for i in range(model.K) for j in range(model.K))
            reals.append(float(S))
            rse.append(float(mpmath.sqrt(var)))
        res["reals"], res["realse"] = reals, rse
        res["loglik"] = float(-nll)
        res["G"], res["df"] = 0.0, 0
    res["aic"] = -2 * res["loglik"] + 2 * model.K
    res["n"] = sum(sum(x[1] for x in lines) for lines in coh.values())
    return res


def proc_test(fits, c_opt=0.0, sortby="QAICc"):
    """AIC, AICc, QAIC, QAICc of each fit, the models ranked by the criterion sortby (smallest
    first), and the likelihood-ratio tests between fits whose residual degrees of freedom differ."""
    n = fits[0]["n"]
    mg = 0
    for i, r in enumerate(fits):
        if r["K"] > fits[mg]["K"]:
            mg = i
    c = c_opt
    if c < 1 and fits[mg]["df"] != 0:
        c = fits[mg]["G"] / fits[mg]["df"]
    c = max(c, 1.0)
    rows = []
    for r in fits:
        K, ll = r["K"], r["loglik"]
        aic = -2 * ll + 2 * K
        corr = 2 * K * (K + 1) / (n - K - 1)
        qaic = -2 * ll / c + 2 * K
        rows.append({"name": r["name"], "K": K, "AIC": aic, "AICc": aic + corr, "QAIC": qaic,
                     "QAICc": qaic + corr, "ndf": r["df"], "loglik": ll})
    lrt = []
    for i in range(len(fits)):
        for j in range(i + 1, len(fits)):
            a, b = fits[i], fits[j]
            if a["df"] == b["df"]:
                continue
            red, gen = (a, b) if a["df"] > b["df"] else (b, a)
            x = -2 * (red["loglik"] - gen["loglik"])
            df = red["df"] - gen["df"]
            pv = float(chi2_upper(x, df)) if x > 0 else 1.0
            lrt.append({"general": gen["name"], "reduced": red["name"], "chisq": max(x, 0.0),
                        "df": df, "p": pv})
    ranking = [r["name"] for r in sorted(rows, key=lambda r: r[sortby])]
    return {"n": n, "c": c, "mostgeneral": fits[mg]["name"], "rows": rows, "lrt": lrt, "ranking": ranking}


# --------------------------------------------------------------------------------------------
# Scripts
# --------------------------------------------------------------------------------------------

def pim_block(model):
    T = model.T
    line = lambda row: " ".join(str(v) for v in row) + ";"
    out = ["PIM;"]
    for g in (0, 1):
        out += ["PHI;", line(model.phi[g])]
    for g in (0, 1):
        out += ["P;", line(model.p[g])]
    out += ["PI2;" if model.piopt == 2 else "PI;", line(model.pi)]
    for g in (0, 1):
        if model.dltaopt == 2:
            out += ["DELTAnone;"]
        else:
            out += ["DELTA2;" if model.dltaopt == 1 else "DLTA;", line(model.delta[g])]
    if model.design is None:
        out.append("DESIGN IDENT ROWS=%d COLS=%d;" % (model.nrows, model.K))
    else:
        out.append("DESIGN ROWS=%d COLS=%d;" % (model.nrows, model.K))
        for row in model.design:
            out.append(" ".join(str(-101 - e[1]) if isinstance(e, tuple) else str(e) for e in row) + ";")
        out.append("END;")
    return out


def data_lines(data):
    out = []
    for h, n, cv in data:
        out.append(" ".join([h, str(n)] + [repr(v) for v in cv]) + ";")
    return out


def script(title, T, data, models, options=None, test=None):
    npar = max(m.K for m in models)
    lines = ["PROC TITLE '%s';" % title, "PROC MODEL NPAR=%d NYRS=%d;" % (npar, T)]
    lines += data_lines(data)
    for m in models:
        opt = (options or {}).get(m.name, "")
        lines.append(("PROC ESTIMATE NAME=%s MAXFN=5000 %s" % (m.name, opt)).rstrip() + ";")
        lines += pim_block(m)
        if m.fixed:
            lines += ["FIXED;", " ".join(repr(v) for v in m.fixed) + ";"]
        lines += ["INIT;", "ALL = 0.5;"]
    if test is not None:
        lines.append(test)
    lines.append("PROC STOP;")
    return "\n".join(lines) + "\n"


# --------------------------------------------------------------------------------------------
# The cases
# --------------------------------------------------------------------------------------------

def study_a(carry=False):
    """Six occasions, releases on 1..5, sex- and time-dependent survival, sex-dependent capture
    and sexing probabilities, males slightly more common. carry: sex recorded at every capture
    after the first sexed one."""
    T = 6
    phiM = [0.78, 0.70, 0.82, 0.74, 0.76]
    phiF = [0.66, 0.58, 0.72, 0.62, 0.68]
    return T, simulate(20240611, T, [70, 60, 60, 55, 55, 0],
                       phi=lambda g, t, cv: (phiM if g == 0 else phiF)[t - 1],
                       p=lambda g, t: 0.62 if g == 0 else 0.50,
                       pi=lambda t: 0.55,
                       delta=lambda g, t: 0.72 if g == 0 else 0.60, carry=carry)


def study_b():
    """Five occasions with a survival covariate of five levels (logit-linear effect)."""
    T = 5
    lg = lambda x: 1 / (1 + math.exp(-x))
    return T, simulate(777, T, [80, 75, 70, 70, 0],
                       phi=lambda g, t, cv: lg((1.1 if g == 0 else 0.5) + 0.8 * cv),
                       p=lambda g, t: 0.60 if g == 0 else 0.55,
                       pi=lambda t: 0.5,
                       delta=lambda g, t: 0.75 if g == 0 else 0.65,
                       covariate=[-1.0, -0.5, 0.0, 0.5, 1.0])


def study_c():
    """Six occasions; males survive less and are caught more often than females, and both sexes
    are sexed with the same low probability: the unsexed histories then tell the sexes apart,
    which the PI2 model needs to place pi inside (0, 1)."""
    T = 6
    return T, simulate(13, T, [70, 60, 60, 55, 55, 0],
                       phi=lambda g, t, cv: 0.55 if g == 0 else 0.85,
                       p=lambda g, t: 0.80 if g == 0 else 0.30,
                       pi=lambda t: 0.5,
                       delta=lambda g, t: 0.30)


def pi2_model(T, name="PITWO"):
    """PI2: phi and p by sex, pi constant, one delta for both sexes."""
    return Model(name, T, [[1] * (T - 1), [2] * (T - 1)], [[3] * (T - 1), [4] * (T - 1)], [5] * T,
                 [[6] * T, [6] * T], 6, piopt=2)


def const_model(T, name="CONST", piopt=0, dltaopt=0):
    """phi shared by the sexes; p, delta by sex; pi constant."""
    phi = [[1] * (T - 1), [1] * (T - 1)]
    p = [[2] * (T - 1), [3] * (T - 1)]
    pi = [4] * T
    if dltaopt == 2:
        return Model(name, T, phi, p, pi, None, 4, piopt, dltaopt)
    return Model(name, T, phi, p, pi, [[5] * T, [6] * T], 6, piopt, dltaopt)


def sex_model(T, name="PHISEX"):
    phi = [[1] * (T - 1), [2] * (T - 1)]
    return Model(name, T, phi, [[3] * (T - 1), [4] * (T - 1)], [5] * T, [[6] * T, [7] * T], 7)


def sextime_model(T, name="PHIGT"):
    m = list(range(1, T))
    f = list(range(T, 2 * T - 1))
    b = 2 * T - 2
    return Model(name, T, [m, f], [[b + 1] * (T - 1), [b + 2] * (T - 1)], [b + 3] * T,
                 [[b + 4] * T, [b + 5] * T], b + 5)


def cov_model(T, name="PHICOV"):
    """logit phi = b1 + b2 [female] + b3 cov; p by sex; pi; delta by sex (7 reals, 8 betas)."""
    rows = [[1, 0, ("cov", 0), 0, 0, 0, 0, 0],
            [1, 1, ("cov", 0), 0, 0, 0, 0, 0],
            [0, 0, 0, 1, 0, 0, 0, 0],
            [0, 0, 0, 0, 1, 0, 0, 0],
            [0, 0, 0, 0, 0, 1, 0, 0],
            [0, 0, 0, 0, 0, 0, 1, 0],
            [0, 0, 0, 0, 0, 0, 0, 1]]
    return Model(name, T, [[1] * (T - 1), [2] * (T - 1)], [[3] * (T - 1), [4] * (T - 1)], [5] * T,
                 [[6] * T, [7] * T], 8, design=rows)


def add_model(T, name="PHIADD"):
    """logit phi_g(t) = a_t + b [female] through a design matrix; p, delta by sex; pi constant."""
    n = T - 1
    rows = []
    for g in (0, 1):
        for t in range(n):
            rows.append([1 if k == t else 0 for k in range(n)] + [g] + [0] * 5)
    for k in range(5):
        rows.append([0] * (n + 1) + [1 if j == k else 0 for j in range(5)])
    phi = [list(range(1, T)), list(range(T, 2 * T - 1))]
    b = 2 * n
    return Model(name, T, phi, [[b + 1] * n, [b + 2] * n], [b + 3] * T, [[b + 4] * T, [b + 5] * T],
                 n + 6, design=rows)


def cases():
    Ta, A = study_a()
    Tb, B = study_b()
    Td, D = 7, dipper_masked(1992)
    c = {}
    c["const"] = (script("Constant model", Ta, A, [const_model(Ta)]), Ta, A, [const_model(Ta)], None)
    m = sextime_model(Ta)
    c["sextime"] = (script("Sex and time survival", Ta, A, [m]), Ta, A, [m], None)
    Tc, C = study_c()
    m = pi2_model(Tc)
    c["pi2"] = (script("PI2", Tc, C, [m]), Tc, C, [m], None)
    m = const_model(Ta, "DELTWO", dltaopt=1)
    A2 = study_a(carry=True)[1]
    c["delta2"] = (script("DELTA2", Ta, A2, [m]), Ta, A2, [m], None)
    m = const_model(Ta, "DELNONE", dltaopt=2)
    c["deltanone"] = (script("DELTAnone", Ta, A, [m]), Ta, A, [m], None)
    m = cov_model(Tb)
    c["cov"] = (script("Covariate on survival", Tb, B, [m]), Tb, B, [m], None)
    ms = [const_model(Ta), sex_model(Ta), sextime_model(Ta)]
    test = "PROC TEST SORTBY AIC;"
    c["test"] = (script("Model comparison", Ta, A, ms, test=test), Ta, A, ms, test)
    # identity and design-matrix models together, sorted by AICc, with c given
    ms = [const_model(Ta), add_model(Ta), sextime_model(Ta)]
    test = "PROC TEST SORTBY AICC C = 1.5;"
    c["test2"] = (script("Models with and without a design", Ta, A, ms, test=test), Ta, A, ms, test)
    # the constant model again through the sine link without multinomial coefficients: the
    # same maximum, the same real-scale variances, log-likelihood = -final value
    m = const_model(Ta, "SINE")
    c["sine"] = (script("Sine link", Ta, A, [m], options={"SINE": "TRANS=SIN NOB"}), Ta, A, [m], None)
    # female sexing probability fixed through a FIXED constant (PIM -2)
    m = Model("FIXDF", Ta, [[1] * (Ta - 1)] * 2, [[2] * (Ta - 1), [3] * (Ta - 1)], [4] * Ta,
              [[5] * Ta, [-2] * Ta], 5, fixed=[0.6])
    c["fixed"] = (script("Fixed constant", Ta, A, [m]), Ta, A, [m], None)
    ms = [const_model(Td, "DCONST"), sex_model(Td, "DSEX")]
    c["dipper"] = (script("Dipper, sex partly hidden", Td, D, ms, test="PROC TEST;"), Td, D, ms, "PROC TEST;")
    return c


# --------------------------------------------------------------------------------------------
# The example scripts of examples/: their own history lines, their models written out here
# --------------------------------------------------------------------------------------------

def sexed_delta(T):
    """Both sexing PIMs fixed at the constant 1.0: every capture sexed."""
    return [[-1] * T, [-1] * T]


def example_dipper_models(T=7):
    """The five identity-design models of examples/dipper.inp."""
    n = T - 1
    d = sexed_delta(T)
    return [
        Model("CONST", T, [[1] * n] * 2, [[2] * n] * 2, [3] * T, d, 3),
        Model("SEX", T, [[1] * n, [2] * n], [[3] * n, [4] * n], [5] * T, d, 5),
        Model("FLOOD", T, [[1, 2, 2, 1, 1, 1]] * 2, [[3] * n] * 2, [4] * T, d, 4),
        Model("TIME", T, [list(range(1, T))] * 2, [[T] * n] * 2, [T + 1] * T, d, T + 1),
        Model("SEXTIME", T, [list(range(1, T)), list(range(T, 2 * T - 1))], [[2 * T - 1] * n, [2 * T] * n],
              [2 * T + 1] * T, d, 2 * T + 1),
    ]


def example_design_models(T=7):
    """The models of examples/dipper_design.inp: design matrices (the covariate is FEMALE) and the
    sine link."""
    n = T - 1
    d = sexed_delta(T)
    # the constant model with its identity design written out
    obs = Model("OBSCONST", T, [[1] * n] * 2, [[2] * n] * 2, [3] * T, d, 3,
                design=[[1, 0, 0], [0, 1, 0], [0, 0, 1]])
    # logit phi = b1 + b2 FEMALE; p by sex b3, b4; pi b5
    cov = Model("SEXCOV", T, [[1] * n] * 2, [[2] * n, [3] * n], [4] * T, d, 5,
                design=[[1, ("cov", 0), 0, 0, 0], [0, 0, 1, 0, 0], [0, 0, 0, 1, 0], [0, 0, 0, 0, 1]])
    # phi(sex + t): males 1..6, females 7..12; logit phi = b1..b6 (year) + b7 (female); p(.) b8; pi b9
    rows = [[1 if k == t else 0 for k in range(n)] + [g, 0, 0] for g in (0, 1) for t in range(n)]
    rows += [[0] * (n + 1) + [1, 0], [0] * (n + 2) + [1]]
    add = Model("SEXPLUST", T, [list(range(1, T)), list(range(T, 2 * T - 1))], [[2 * n + 1] * n] * 2,
                [2 * n + 2] * T, d, n + 3, design=rows)
    # the constant model again through the sine link, identity design
    sine = Model("SINE", T, [[1] * n] * 2, [[2] * n] * 2, [3] * T, d, 3, link="sine")
    return [obs, cov, add, sine]


def example_unknown_models(T):
    """The models of examples/unknownsex.inp."""
    n = T - 1
    return [
        # survival, capture and sexing by sex, one sex proportion: the structure of the simulation
        Model("TRUE", T, [[1] * n, [2] * n], [[3] * n, [4] * n], [5] * T, [[6] * T, [7] * T], 7),
        Model("PHICONST", T, [[1] * n] * 2, [[2] * n, [3] * n], [4] * T, [[5] * T, [6] * T], 6),
        Model("DLTACONST", T, [[1] * n, [2] * n], [[3] * n, [4] * n], [5] * T, [[6] * T] * 2, 6),
    ]


def example_test(text):
    """The PROC TEST statement of a script and the number of models fitted before it."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    stmts = [" ".join(x.split()) for x in text.split(";")]
    at = next(i for i, x in enumerate(stmts) if x.upper().startswith("PROC TEST"))
    before = sum(1 for x in stmts[:at] if x.upper().startswith("PROC ESTIMATE"))
    return stmts[at] + ";", before


def example_cases():
    """{case: (script text, T, data, models, PROC TEST statement)} of the example scripts."""
    out = {}
    dipper_inp = os.path.join(EXAMPLES, "dipper_pims.inp")
    inp = script_histories(dipper_inp)
    if os.path.exists(DIPPER):
        data = dipper_sexed()
        assert sorted(data) == sorted(inp), "examples/dipper_pims.inp does not hold the data of dipper.csv"
    else:
        print("(dipper.csv not found: using the history lines of examples/dipper_pims.inp)", file=sys.stderr)
        data = inp
    for case, file, models in (("example-dipper", "dipper.inp", example_dipper_models),
                               ("example-design", "dipper_design.inp", example_design_models),
                               ("example-unknown", "unknownsex.inp", example_unknown_models)):
        path = os.path.join(EXAMPLES, file)
        with open(path) as fh:
            text = fh.read()
        lines = data if case == "example-dipper" else script_histories(path)
        if case == "example-design":
            # the dipper data again, with FEMALE (1 for a female, 0 for a male) on every line
            assert sorted(x[:2] for x in lines) == sorted(x[:2] for x in data)
            assert all(cv == [1.0 if "F" in h else 0.0] for h, n, cv in lines)
        T = len(lines[0][0])
        out[case] = (text, T, lines, models(T), example_test(text)[0])
    return out


def all_cases(names=None):
    """The generated cases and, when asked for (or when names is None), the examples."""
    c = cases()
    if names is None or any(x.startswith("example") for x in names):
        c.update(example_cases())
    return c


def expand(names):
    """Case names, with "examples" standing for the three example cases."""
    out = []
    for x in names:
        out += ["example-dipper", "example-design", "example-unknown"] if x == "examples" else [x]
    return out


def reference(case):
    text, T, data, models, test = all_cases([case])[case]
    fits = [fit(m, data, nob=(case == "sine")) for m in models]
    out = {"case": case, "fits": fits}
    if test:
        copt = re.search(r"\bC\s*=\s*([^\s;]+)", test)
        sort = re.search(r"\bSORTBY\s+(\w+)", test, re.I)
        sortby = {"AIC": "AIC", "AICC": "AICc", "QAIC": "QAIC"}.get(sort.group(1).upper(), "QAICc") if sort else "QAICc"
        # the comparison covers the models fitted before PROC TEST
        before = example_test(text)[1]
        out["test"] = proc_test(fits[:before], float(copt.group(1)) if copt else 0.0, sortby)
    return text, out


# --------------------------------------------------------------------------------------------
# Reading the program's report and comparing
# --------------------------------------------------------------------------------------------

def parse_report(rep):
    """Per fit: final value, estimate rows, real rows (design), @@ line, log-likelihood line;
    and the PROC TEST tables."""
    fits = []
    # fits may follow PROC TEST too (examples/dipper_design.inp): each fit's block ends where
    # the next fit or the comparison begins
    blocks = rep.split("Final function value")[1:]
    for block in [b.split("Most General Model:")[0] for b in blocks]:
        r = {}
        m = re.search(r"^\s+(\S+) \(Error Return = (\d+)\)", block)
        r["final"], r["ier"] = float(m.group(1)), int(m.group(2))
        tables = block.split("95% Confidence Interval")[1:]
        rows = []
        for line in tables[0].splitlines()[3:]:
            w = line.split()
            if len(w) != 6 or not w[0].isdigit():
                break
            rows.append([float(x) for x in w[2:]])
        r["est"] = [x[0] for x in rows]
        r["se"] = [x[1] for x in rows]
        if len(tables) > 1:
            rows = []
            for line in tables[1].splitlines()[3:]:
                w = line.split()
                if len(w) != 6 or not w[0].isdigit():
                    break
                rows.append([float(x) for x in w[2:]])
            r["reals"] = [x[0] for x in rows]
            r["realse"] = [x[1] for x in rows]
        m = re.search(r"^@@(.*)$", block, re.M)
        if m:
            w = m.group(1).split()
            r["df"], r["G"] = int(w[3]), float(w[4])
        m = re.search(r"Log-likelihood =\s+(\S+)\s+Akaike Information Criterion =\s+(\S+)", block)
        r["loglik"], r["aic"] = float(m.group(1)), float(m.group(2))
        fits.append(r)
    out = {"fits": fits}
    if "Most General Model" in rep:
        t = rep.split("Most General Model:")[1]
        out["mostgeneral"] = t.split("\n")[0].strip()
        m = re.search(r"n=(\d+) c=(\S+)", t)
        out["n"], out["c"] = int(m.group(1)), float(m.group(2))
        crit = []
        part = t.split("QAICc\n")[1]
        for line in part.splitlines():
            w = line.split()
            if len(w) != 6:
                break
            crit.append([int(w[0]), int(w[1])] + [float(x) for x in w[2:]])
        out["crit"] = crit
        summ = []
        part = t.split("-------   -------   -------\n")[1]
        for line in part.splitlines():
            w = line.split()
            if len(w) != 9:
                break
            summ.append({"isv": int(w[0]), "name": w[1], "loglik": float(w[2]), "ndf": int(w[3]),
                         "AIC": float(w[4]), "gof": float(w[5]), "AICc": float(w[6]),
                         "QAIC": float(w[7]), "QAICc": float(w[8])})
        out["summary"] = summ
        lrt = []
        part = t.split("Likelihood Ratio Tests Between Models")[1].split("-----------\n")[1]
        for line in part.splitlines():
            w = line.split()
            if len(w) != 5:
                break
            lrt.append({"general": w[0], "reduced": w[1], "chisq": float(w[2]), "df": int(w[3]),
                        "p": float(w[4])})
        out["lrt"] = lrt
    return out


def compare(case, ref, got, models, data):
    """Lines describing every disagreement (empty when all agree). Besides the reference's own
    maximum, the reference likelihood is evaluated at the program's printed estimates: that
    tells a likelihood fault from a maximiser that stopped elsewhere."""
    bad = []
    coh = cohorts_of(data)

    def rel(name, a, b, tol, absfloor=0.0):
        if abs(a - b) > tol * max(abs(b), absfloor):
            bad.append("%s %s: program %.10g reference %.10g (rel %.2e)" % (case, name, a, b, abs(a - b) / max(abs(b), 1e-300)))

    def absd(name, a, b, tol):
        if abs(a - b) > tol:
            bad.append("%s %s: program %.10g reference %.10g (diff %.2e)" % (case, name, a, b, abs(a - b)))

    if len(got["fits"]) != len(ref["fits"]):
        bad.append("%s: program reports %d fits, reference %d" % (case, len(got["fits"]), len(ref["fits"])))
    for rf, gf, model in zip(ref["fits"], got["fits"], models):
        nm = rf["name"]
        rel(nm + " final", gf["final"], rf["final"], 1e-6)
        scale = "real" if model.design is None else "logit"
        at = -loglik(model, coh, gf["est"], Num(False), scale)
        rel(nm + " reference -lnL at the program's estimates vs program final", at, gf["final"], 1e-6)
        for i, (a, b) in enumerate(zip(gf["est"], rf["est"]), 1):
            absd("%s est %d" % (nm, i), a, b, 1e-4)
        setol = 1e-3 if "reals" not in rf else 2e-2
        for i, (a, b) in enumerate(zip(gf["se"], rf["se"]), 1):
            rel("%s se %d" % (nm, i), a, b, setol)
        if "reals" in rf:
            for i, (a, b) in enumerate(zip(gf.get("reals", []), rf["reals"]), 1):
                absd("%s real %d" % (nm, i), a, b, 1e-4)
            for i, (a, b) in enumerate(zip(gf.get("realse", []), rf["realse"]), 1):
                rel("%s real se %d" % (nm, i), a, b, 2e-2, 1e-4)
        else:
            if gf.get("df") != rf["df"]:
                bad.append("%s %s G df: program %s reference %s" % (case, nm, gf.get("df"), rf["df"]))
            rel(nm + " G", gf.get("G", float("nan")), rf["G"], 1e-5)
        rel(nm + " loglik", gf["loglik"], rf["loglik"], 1e-6)
        rel(nm + " AIC", gf["aic"], rf["aic"], 1e-6)
    if "test" in ref:
        rt, gt = ref["test"], got
        if gt.get("mostgeneral") != rt["mostgeneral"]:
            bad.append("%s most general: program %s reference %s" % (case, gt.get("mostgeneral"), rt["mostgeneral"]))
        if gt.get("n") != int(rt["n"]):
            bad.append("%s n: program %s reference %s" % (case, gt.get("n"), rt["n"]))
        rel("c-hat", gt.get("c", float("nan")), rt["c"], 1e-6)
        for row, crow in zip(rt["rows"], gt.get("crit", [])):
            for k, key in enumerate(("AIC", "AICc", "QAIC", "QAICc")):
                rel("%s %s" % (row["name"], key), crow[2 + k], row[key], 1e-7)
        byname = {r["name"]: r for r in rt["rows"]}
        for s in gt.get("summary", []):
            r = byname[s["name"]]
            for key in ("loglik", "AIC", "AICc", "QAIC", "QAICc"):
                absd("summary %s %s" % (s["name"], key), s[key], r[key], 2e-4)
            if s["ndf"] != r["ndf"]:
                bad.append("summary %s ndf: program %d reference %d" % (s["name"], s["ndf"], r["ndf"]))
        want = {(x["general"], x["reduced"]): x for x in rt["lrt"]}
        have = {(x["general"], x["reduced"]): x for x in gt.get("lrt", [])}
        if set(want) != set(have):
            bad.append("%s LRT pairs: program %s reference %s" % (case, sorted(have), sorted(want)))
        for k in set(want) & set(have):
            absd("LRT %s/%s chisq" % k, have[k]["chisq"], want[k]["chisq"], 2e-3)
            if have[k]["df"] != want[k]["df"]:
                bad.append("LRT %s/%s df: program %d reference %d" % (k + (have[k]["df"], want[k]["df"])))
            absd("LRT %s/%s p" % k, have[k]["p"], want[k]["p"], 2e-4)
    return bad


def packed(data, per=8):
    """History lines, several statements to a line, as a C++ raw string body."""
    lines = data_lines(data)
    return "\n".join(" ".join(lines[i:i + per]) for i in range(0, len(lines), per))


def cpp_expect(ref):
    """C++ initialisers of the expected values of one case (see tests/e2e/fit_test.cpp)."""
    vec = lambda v: "{" + ", ".join("%.9g" % x for x in v) + "}"
    out = []
    for f in ref["fits"]:
        if "reals" in f:
            out.append("    {.final = %.9f,  // %s\n     .est = %s,\n     .se = %s,\n"
                       "     .reals = %s,\n     .realse = %s,\n     .loglik = %.9f, .aic = %.9f},"
                       % (f["final"], f["name"], vec(f["est"]), vec(f["se"]), vec(f["reals"]),
                          vec(f["realse"]), f["loglik"], f["aic"]))
        else:
            out.append("    {.final = %.9f,  // %s\n     .est = %s,\n     .se = %s,\n"
                       "     .G = %.9g, .df = %d, .loglik = %.9f, .aic = %.9f},"
                       % (f["final"], f["name"], vec(f["est"]), vec(f["se"]), f["G"], f["df"],
                          f["loglik"], f["aic"]))
    if "test" in ref:
        t = ref["test"]
        out.append("    // comparison: n=%d c=%.9g most general %s" % (t["n"], t["c"], t["mostgeneral"]))
        for r in t["rows"]:
            out.append('    {"%s", %d, %.9f, %.9f, %.9f, %.9f, %.9f, %d},' %
                       (r["name"], r["K"], r["loglik"], r["AIC"], r["AICc"], r["QAIC"], r["QAICc"], r["ndf"]))
        for x in t["lrt"]:
            out.append('    {"%s", "%s", %.6f, %d, %.6f},' % (x["general"], x["reduced"], x["chisq"], x["df"], x["p"]))
    return "\n".join(out)


def cpp_example(ref):
    """C++ initialisers of one example case, as tests/e2e/examples_test.cpp holds them: per model
    {name, function value, log-likelihood, reals, their standard errors, G, df}, then the betas and
    their standard errors of design-matrix models, and the comparison."""
    vec = lambda v, d: "{" + ", ".join("%.*g" % (d, x) for x in v) + "}"
    out = []
    for f in ref["fits"]:
        design = "reals" in f
        reals, se = (f["reals"], f["realse"]) if design else (f["est"], f["se"])
        out.append('    {"%s", %.15g, %.15g, %s,\n     %s, %.12g, %d},'
                   % (f["name"], f["final"], f["loglik"], vec(reals, 12), vec(se, 6 if design else 8),
                      f["G"], f["df"]))
    for f in ref["fits"]:
        if "reals" in f:
            out.append("    {%s, %s},  // %s betas" % (vec(f["est"], 12), vec(f["se"], 6), f["name"]))
    if "test" in ref:
        t = ref["test"]
        out.append("    // comparison: n=%d c=%.6f most general %s; ranking %s"
                   % (t["n"], t["c"], t["mostgeneral"], " ".join(t["ranking"])))
        for x in t["lrt"]:
            out.append("    //   %s %s chi-square %.3f df %d p %.4f" % (x["general"], x["reduced"], x["chisq"], x["df"], x["p"]))
    return "\n".join(out)


def main(argv):
    if argv and argv[0] == "--cpp":
        for case in expand(argv[1:]):
            with open("/tmp/cjs2sex/%s.json" % case) as fh:
                ref = json.load(fh)
            print("// ---- %s" % case)
            print(cpp_example(ref) if case.startswith("example") else cpp_expect(ref))
        return 0
    if argv and argv[0] == "--data":
        _, T, data, _, _ = all_cases(argv[1:2])[argv[1]]
        print(packed(data))
        return 0
    if argv and argv[0] == "--histories":
        print("\n".join(data_lines(dipper_sexed())))
        return 0
    binary = None
    if "--check" in argv:
        i = argv.index("--check")
        binary = argv[i + 1]
        argv = argv[:i] + argv[i + 2:]
    names = expand(argv) if argv else list(cases())
    os.makedirs("/tmp/cjs2sex", exist_ok=True)
    allbad = []
    for case in names:
        text, ref = reference(case)
        path = "/tmp/cjs2sex/%s.inp" % case
        with open(path, "w") as fh:
            fh.write(text)
        print(json.dumps(ref, indent=1))
        with open("/tmp/cjs2sex/%s.json" % case, "w") as fh:
            json.dump(ref, fh)
        if binary:
            outp = "/tmp/cjs2sex/%s.out" % case
            subprocess.run([binary, path, outp], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           cwd="/tmp/cjs2sex")
            with open(outp) as fh:
                got = parse_report(fh.read())
            _, _, data, models, _ = all_cases([case])[case]
            bad = compare(case, ref, got, models, data)
            print("# %s: %s" % (case, "agrees" if not bad else "%d disagreements" % len(bad)))
            for b in bad:
                print("#   " + b)
            allbad += bad
    return 1 if allbad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
