#!/usr/bin/env python3
"""Independent reference for the two-sex CJS model family: design data, covariates, age, cohort,
groups, trap-dependence and unequal intervals, with the sex unknown for some animals.

Written from the model's meaning, not from the program. A model is given per parameter kind
(PHI, P, PI, DLTA) as a Python function from the design data of one real-parameter position to a
row of the design matrix; the real parameter is logit^-1(row . beta). A kind may instead be a
constant probability (DLTA(=1)), and under DELTAnone DLTA is absent.

Design data of a position (class DesignData):

  kind      PHI, P, PI or DLTA
  sex       0 male, 1 female (PI: None; pi is the probability of a male)
  t         the occasion: PHI the interval t -> t+1 (t = 1..T-1), P and DLTA the occasion t,
            PI the occasion of first capture
  cohort    f, the occasion of the animal's first capture
  age       occasions since first capture: t - f (PHI at the start of the interval, P and DLTA at
            the occasion; PI 0). Age counts occasions, not units of time, when intervals differ.
  year      the `year` of row t of the occasions table (t when there is none)
  occ       row t of the occasions table: {name: value}
  cov       the animal's individual covariates: {name: float, or str for a text covariate}
  tv        the animal's time-varying covariates at t: {name: value of column name<t>}; for PHI the
            value at the start of the interval
  trap      P only: 1 if the animal was caught at t-1, else 0. The release occasion counts as a
            capture, so P at f+1 has trap 1. After the last capture l: trap 1 at l+1, 0 later.
  interval  PHI only: the length of interval t -> t+1 (INTERVALS=, 1 by default)

Coding of terms (treatment contrasts, as formula packages build them; the functions of the cases
spell each one out): an intercept first; `sex` adds "sex F" (1 for a female); `time` adds one
indicator per occasion after the kind's first ("time 2-3" .. for PHI, "time 3" .. for P); `age(k)`
adds "age(k) 1", ..., "age(k) k-1", "age(k) k+"; `cohort` adds "cohort 2", ... (the levels are
the cohorts the kind has: 1..T-1 for PHI, whose last cohort has no interval); a numeric
covariate adds its value (a slope, "wing"); a text covariate adds one indicator per level after the
first ("site B"), levels in the order of their first appearance in the data file (the cases are
generated so that this is also their alphabetical order); `trap` adds the trap indicator; `a*b` adds
the main effects and then their products ("sex F:age(1) 1+"). Betas are named KIND:column and
ordered PHI, P, PI, DLTA.

Unequal intervals: PHI is survival per unit of time; the interval t -> t+1 of length d enters the
likelihood (and chi) as phi^d. Reals and predictions are reported per unit of time.

Likelihood (both observation models of the sex; g the true sex, pi_0 = pi(f), pi_1 = 1 - pi(f)):

  path_g = prod over t = f+1..l of phi_g(t-1)^d(t-1) x (p_g(t) if caught at t, else 1 - p_g(t))
  chi_g(T) = 1, chi_g(t) = 1 - phi_g(t)^d(t) + phi_g(t)^d(t) (1 - p_g(t+1)) chi_g(t+1)
  (no chi factor for an animal lost on capture: not released after its last capture l)

  Per capture (letters 0/M/F/U): sum over g of pi_g path_g chi_g(l) x, at each capture t
  (including the first), delta_g(t) for a letter of sex g, 1 - delta_g(t) for U, 0 for a letter of
  the other sex. PI2: a history with a sexed capture carries no pi. DELTA2: the sexing factor is 1
  at captures after the first sexed one. DELTAnone: no sexing factor; the cells of each cohort
  (distinct history, covariate values and release) are scaled to sum to 1.

  Per animal (0/1 history and the sex if it was ever determined; C the captures):
    sexed as g:   pi_g path_g chi_g(l) (1 - prod over t in C of (1 - delta_g(t)))
    never sexed:  sum over g of pi_g path_g chi_g(l) prod over t in C of (1 - delta_g(t))
  (PI2: no pi for a sexed animal; DELTA2 gives the same; DELTAnone reads the record as the letter
  history it is written as, M or F at every capture or U at every capture.)

  ln L = sum over animals of freq x ln(max(P, 1e-9)), without multinomial coefficients (the
  program's design-matrix models leave them out); -2lnL is reported.

The self-test (--selftest) checks this likelihood against a literal one: the sum over the true sex
and the occasion of death (or removal) of the probability of the whole latent path, on tiny studies
with every feature at once; that every cohort's histories sum to 1; that the per-animal closed form
is the sum over the letter histories it stands for; and that the simulator draws histories with the
frequencies the likelihood gives them.

Fits: BFGS on -lnL with central-difference gradients from the origin and two seeded random starts,
then Newton steps with a central-difference Hessian, all in floats (sums with math.fsum; steps
scaled to each beta's design column, so a slope on wing lengths near 65 gets a step 65 times
smaller than an intercept); the gradient at the end is below 1e-7. Standard errors come from the
inverse observed information, its Hessian taken again in 30-digit mpmath arithmetic (steps 1e-8):
the float Hessian's errors grow through the inverse where betas are strongly correlated, as an
intercept and the slope of an uncentred covariate are (wing: 1.6e-4 of the standard error; 1e-5 or
less elsewhere). Reals' standard errors come from the delta method.

What family_cases.json holds, per case: the files, the sex record, the covariates, the intervals,
the true betas of a simulated study ("truth"), and per fit: K, -2lnL, the ends of the three starts,
the betas (name, estimate, standard error) and the reals. A real is one distinct design row among
the positions the likelihood uses (equal rows are one real parameter); it is listed with the design
data of the first position that uses it (by sex, occasion, cohort, data row) and that position's
data row ("animal", 1-based, the header not counted), so a test can evaluate its own model there.
"predict" holds the reals at the values of
the case's PREDICT statement (the other design data at sex M, occasion 1, cohort 1, age 0, trap 0),
with limits estimate -+ 1.96 SE as the report gives them. The dipper case adds the ordinary CJS
model's -2lnL (pi's part taken out) beside the published values.

"brute" holds two tiny studies (family/brute-capture.csv, family/brute-animal.csv: every record of
cohorts 1..3 of 4 occasions, for two animals' covariates, released or lost, INTERVALS=1,2,0.5) and,
for models that use every new term and the options PI2 and DELTA2, the -2lnL at given betas summed
from the latent paths and its gradient in the betas (central differences in 30 digits); each
record's probability is in family/brute-*_probabilities.csv (one column per model, the rows in the
order of the data file).

Use:
  python3 tests/reference/family.py                 every case: writes the data files, the scripts
                                                    and tests/reference/family_cases.json (a few
                                                    minutes)
  python3 tests/reference/family.py CASE ...        only these cases (the JSON keeps the others)
  python3 tests/reference/family.py --list          the cases
  python3 tests/reference/family.py --selftest      the brute-force checks (under a minute)
  python3 tests/reference/family.py --fast ...      standard errors from the float Hessian (for trials)
  python3 tests/reference/family.py --brute         only the two brute-force studies (the JSON keeps
                                                    every case)

The files of case X go to tests/reference/family/: X.csv (one row per animal: ch, sex, released,
covariates, time-varying covariates name1..nameT), X_occasions.csv (occasion, year, occasion
covariates) and X.inp (the script the program is to run). The dipper case reads
examples/dipper.csv and examples/dipper_occasions.csv. The reference reads the files it has
written, so its values belong to the numbers as they stand in the files.

Standard library and mpmath only.
"""

import csv
import json
import math
import os
import random
import sys
import textwrap

import mpmath

EPS = 1e-9  # the smallest cell probability, as the program's default of 9 significant digits
KINDS = ("PHI", "P", "PI", "DLTA")
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
OUTDIR = os.path.join(HERE, "family")
JSONFILE = os.path.join(HERE, "family_cases.json")
EXAMPLES = os.path.join(ROOT, "examples")


# --------------------------------------------------------------------------------------------
# The study: animals, occasions, intervals
# --------------------------------------------------------------------------------------------

class Animal:
    """One data row. caps: the occasions of capture (1-based, ascending). letters: the history in
    0/M/F/U (per capture), or None for a per-animal record, whose sex is then sex (0, 1 or None
    when never determined). freq: the number of animals of the row. released: False when lost on
    capture. cov: {name: float or str}; tv: {name: [value at occasion 1..T]}. row: the 1-based
    data row of the file."""

    def __init__(self, caps, letters=None, sex=None, freq=1.0, released=True, cov=None, tv=None, row=0):
        self.caps, self.letters, self.sex = caps, letters, sex
        self.freq, self.released = freq, released
        self.cov, self.tv = cov or {}, tv or {}
        self.row = row

    @property
    def first(self):
        return self.caps[0]

    @property
    def last(self):
        return self.caps[-1]


class Study:
    """T occasions; record 'animal' or 'capture'; occasions: T dicts (row t-1 is occasion t, the
    keys its covariates); years: T labels; intervals: T-1 lengths."""

    def __init__(self, T, animals, record, occasions=None, years=None, intervals=None):
        self.T, self.animals, self.record = T, animals, record
        self.occasions = occasions or [{} for _ in range(T)]
        self.years = years or list(range(1, T + 1))
        self.intervals = [float(d) for d in intervals] if intervals else [1.0] * (T - 1)
        assert len(self.occasions) == T and len(self.intervals) == T - 1


class DesignData:
    __slots__ = ("kind", "sex", "t", "cohort", "age", "year", "occ", "cov", "tv", "trap", "interval")

    def __init__(self, **kw):
        for k in self.__slots__:
            setattr(self, k, kw.get(k))

    def describe(self):
        out = {"kind": self.kind, "sex": {0: "M", 1: "F", None: "."}[self.sex], "occasion": self.t,
               "year": self.year, "cohort": self.cohort, "age": self.age}
        if self.trap is not None:
            out["trap"] = self.trap
        if self.interval is not None:
            out["interval"] = self.interval
        for src in (self.occ, self.cov, self.tv):
            out.update(src)
        return out


def design_data(study, animal, kind, sex, t):
    """The design data of the animal's real parameter of this kind, sex and occasion."""
    f = animal.first
    caught_before = None
    if kind == "P":
        caught_before = 1 if (t - 1) in animal.caps else 0
    return DesignData(kind=kind, sex=None if kind == "PI" else sex, t=t, cohort=f,
                      age=0 if kind == "PI" else t - f, year=study.years[t - 1],
                      occ=study.occasions[t - 1], cov=animal.cov,
                      tv={k: v[t - 1] for k, v in animal.tv.items()}, trap=caught_before,
                      interval=study.intervals[t - 1] if kind == "PHI" else None)


def positions(study, animal, sex, sexing=True):
    """The (kind, occasion) positions of one animal and true sex that its probability uses: PHI
    of the intervals f..T-1, P at f+1..T (for an animal lost on capture only up to its last
    capture l), PI at f (sex 0 only), DLTA at its captures (none without sexing)."""
    f = animal.first
    end = study.T if animal.released else animal.last
    out = [("PHI", t) for t in range(f, end)] + [("P", t) for t in range(f + 1, end + 1)]
    if sex == 0:
        out.append(("PI", f))
    if sexing:
        out += [("DLTA", t) for t in animal.caps]
    return out


# --------------------------------------------------------------------------------------------
# Models
# --------------------------------------------------------------------------------------------

class Model:
    """name: the model's NAME=; statement: its MODEL statement. phi, p, pi, dlta: each a float
    (a constant probability) or (column names, function DesignData -> row of that many numbers);
    dlta None under DELTAnone. option: '', 'PI2', 'DELTA2' or 'DELTAnone' (in the statement)."""

    def __init__(self, name, statement, phi, p, pi, dlta, option=""):
        self.name, self.statement, self.option = name, statement, option
        self.kinds = {"PHI": phi, "P": p, "PI": pi, "DLTA": dlta}
        assert (dlta is None) == (option == "DELTAnone")
        self.names, self.offset = [], {}
        for k in KINDS:
            spec = self.kinds[k]
            self.offset[k] = len(self.names)
            if isinstance(spec, tuple):
                self.names += ["%s:%s" % (k, c) for c in spec[0]]
        self.K = len(self.names)

    def row(self, dd):
        """The design row of a position as a tuple over all K betas, or ('const', v)."""
        spec = self.kinds[dd.kind]
        if not isinstance(spec, tuple):
            return ("const", float(spec))
        cols, fn = spec
        vals = [float(v) for v in fn(dd)]
        assert len(vals) == len(cols), "%s: %d values for %d columns" % (dd.kind, len(vals), len(cols))
        full = [0.0] * self.K
        full[self.offset[dd.kind]:self.offset[dd.kind] + len(vals)] = vals
        return tuple(full)


def logistic(x, exp=math.exp):
    x = max(-40, min(40, x))
    e = exp(x)
    return e / (e + 1)


def real_of(row, beta, exp=math.exp):
    if row[0] == "const":
        return row[1]
    return logistic(sum(a * b for a, b in zip(row, beta) if a), exp)


# --------------------------------------------------------------------------------------------
# Likelihood
# --------------------------------------------------------------------------------------------

def per_capture_prob(T, caps, letters, released, phi, p, pi, delta, option):
    """Probability of a letter history. phi[g][t] (already per interval, raised to its length),
    p[g][t], delta[g][t] indexed by occasion; pi the probability of a male at first capture."""
    f, l = caps[0], caps[-1]
    sexed = [t for t in caps if letters[t - 1] in "MF"]
    k = sexed[0] if sexed else 0
    total = 0
    for g in (0, 1):
        w = 1 if (sexed and option == "PI2") else (pi if g == 0 else 1 - pi)
        for t in range(f, l + 1):
            code = letters[t - 1]
            if t > f:
                w = w * phi[g][t - 1] * (p[g][t] if code != "0" else 1 - p[g][t])
            if code == "0":
                continue
            if (code == "M" and g == 1) or (code == "F" and g == 0):
                w = 0
                break
            if option == "DELTAnone" or (option == "DELTA2" and k and t > k):
                continue
            w = w * (delta[g][t] if code in "MF" else 1 - delta[g][t])
        if w == 0:
            continue
        if released:
            w = w * chi(T, l, phi[g], p[g])
        total += w
    return total


def chi(T, l, phi, p):
    """The chance of never being seen after occasion l."""
    c = 1
    for t in range(T - 1, l - 1, -1):
        c = (1 - phi[t]) + phi[t] * (1 - p[t + 1]) * c
    return c


def per_animal_prob(T, caps, sex, released, phi, p, pi, delta, option):
    """Probability of a per-animal record (0/1 captures, sex 0/1/None), in closed form."""
    f, l = caps[0], caps[-1]
    total = 0
    for g in (0, 1):
        if sex is not None and sex != g:
            continue
        w = 1 if (sex is not None and option == "PI2") else (pi if g == 0 else 1 - pi)
        for t in range(f + 1, l + 1):
            w = w * phi[g][t - 1] * (p[g][t] if t in caps else 1 - p[g][t])
        if released:
            w = w * chi(T, l, phi[g], p[g])
        q = 1
        for t in caps:
            q = q * (1 - delta[g][t])
        total += w * ((1 - q) if sex is not None else q)
    return total


def letters_of(animal, T):
    """The letter history of an animal (a per-animal record written out: its sex, or U, at every
    capture)."""
    if animal.letters is not None:
        return animal.letters
    ch = "MF"[animal.sex] if animal.sex is not None else "U"
    return "".join(ch if t in animal.caps else "0" for t in range(1, T + 1))


class Prepared:
    """A model applied to a study: the distinct design rows of every kind, and the animals grouped
    by everything their probability depends on (history, release, the rows of every position)."""

    def __init__(self, model, study):
        self.model, self.study = model, study
        T = study.T
        self.rows, self.index, self.first_use = [], {}, []
        groups = {}
        self.sig_of = {}
        self.cells = {}  # the cells the program forms: (history, covariates, release) -> group
        self.cohort_cells = {}
        for animal in study.animals:
            refs = []
            for g in (0, 1):
                for kind, t in positions(study, animal, g, model.kinds["DLTA"] is not None):
                    dd = design_data(study, animal, kind, g, t)
                    key = (kind, model.row(dd))
                    order = (g, t, animal.first, animal.row)
                    if key not in self.index:
                        self.index[key] = len(self.rows)
                        self.rows.append(key)
                        self.first_use.append((order, dd, animal.row))
                    elif order < self.first_use[self.index[key]][0]:
                        self.first_use[self.index[key]] = (order, dd, animal.row)
                    refs.append((kind, g, t, self.index[key]))
            if study.record == "capture" or model.option == "DELTAnone":
                obs = ("capture", letters_of(animal, T))
            else:
                obs = ("animal", tuple(animal.caps), animal.sex)
            sig = (obs, animal.released, tuple(refs))
            if sig not in groups:
                groups[sig] = [0.0, animal, refs, obs]
            groups[sig][0] += animal.freq
            self.sig_of[id(animal)] = sig
            cellkey = (letters_of(animal, T), tuple(sorted(animal.cov.items())),
                       tuple(sorted((k, tuple(v)) for k, v in animal.tv.items())), animal.released)
            if cellkey not in self.cells:
                self.cells[cellkey] = sig
                self.cohort_cells.setdefault(animal.first, []).append(sig)
        self.groups = groups

    def group_prob(self, sig, reals):
        freq, animal, refs, obs = self.groups[sig]
        T, option = self.study.T, self.model.option
        phi, p, delta = ([[None] * (T + 1) for _ in range(2)] for _ in range(3))
        pi = None
        for kind, g, t, i in refs:
            v = reals[i]
            if kind == "PHI":
                d = self.study.intervals[t - 1]
                phi[g][t] = v if d == 1 else v ** d
            elif kind == "P":
                p[g][t] = v
            elif kind == "PI":
                pi = v
            else:
                delta[g][t] = v
        if obs[0] == "capture":
            return per_capture_prob(T, animal.caps, obs[1], animal.released, phi, p, pi, delta, option)
        return per_animal_prob(T, animal.caps, obs[2], animal.released, phi, p, pi, delta, option)

    def probs(self, beta, mp=False):
        """{signature: probability}, scaled by cohort under DELTAnone."""
        exp = mpmath.exp if mp else math.exp
        reals = [real_of(row, beta, exp) for kind, row in self.rows]
        out = {sig: self.group_prob(sig, reals) for sig in self.groups}
        if self.model.option == "DELTAnone":
            for cohort, sigs in self.cohort_cells.items():
                s = sum(out[x] for x in sigs)
                for x in set(sigs):
                    out[x] = out[x] / s
        return out

    def loglik(self, beta, mp=False):
        P = self.probs(beta, mp)
        log = mpmath.log if mp else math.log
        terms = [self.groups[s][0] * log(pr if pr > EPS else EPS) for s, pr in P.items()
                 if self.groups[s][0] != 0]
        return mpmath.fsum(terms) if mp else math.fsum(terms)


def literal_prob(model, study, animal, beta, letters=None):
    """The probability of an animal's record from the latent path, for the self-test: the sum over
    the true sex and the occasion d after which it died (d = T: alive at the end; an animal lost
    on capture is removed at its last capture) of the probability of everything that happened.
    A per-animal record sums this over the letter histories it stands for."""
    T, f, l = study.T, animal.first, animal.last
    option = model.option
    if letters is None and animal.letters is None and option != "DELTAnone":
        return sum(literal_prob(model, study, animal, beta, x) for x in letter_patterns(animal, T, option))
    letters = letters or letters_of(animal, T)
    sexed = [t for t in animal.caps if letters[t - 1] in "MF"]
    total = 0
    for g in (0, 1):
        r = lambda kind, t: real_of(model.row(design_data(study, animal, kind, g, t)), beta)
        if any(letters[t - 1] == "MF"[1 - g] for t in animal.caps):
            continue
        w0 = 1 if (sexed and option == "PI2") else (r("PI", f) if g == 0 else 1 - r("PI", f))
        for t in animal.caps:
            if option == "DELTAnone" or (option == "DELTA2" and sexed and t > sexed[0]):
                continue
            w0 *= r("DLTA", t) if letters[t - 1] in "MF" else 1 - r("DLTA", t)
        fates = range(l, T + 1) if animal.released else [l]
        for d in fates:
            w = w0
            for t in range(f, d):
                w *= r("PHI", t) ** study.intervals[t - 1]
            if animal.released and d < T:
                w *= 1 - r("PHI", d) ** study.intervals[d - 1]
            for t in range(f + 1, d + 1):
                w *= r("P", t) if t in animal.caps else 1 - r("P", t)
            total += w
    return total


def letter_patterns(animal, T, option):
    """The letter histories a per-animal record stands for: never sexed, U at every capture; sexed
    as g, g at one capture or more (under DELTA2, at every capture from the first sexed one)."""
    n = len(animal.caps)
    if animal.sex is None:
        return ["".join("U" if t in animal.caps else "0" for t in range(1, T + 1))]
    ch = "MF"[animal.sex]
    out = []
    for mask in range(1, 2 ** n):
        marks = [(mask >> i) & 1 for i in range(n)]
        if option == "DELTA2" and any(marks[i] and not marks[i + 1] for i in range(n - 1)):
            continue
        letters = ["0"] * T
        for t, m in zip(animal.caps, marks):
            letters[t - 1] = ch if m else "U"
        out.append("".join(letters))
    return out


# --------------------------------------------------------------------------------------------
# Maximiser: BFGS with difference gradients from several starts, then Newton with a difference
# Hessian; the observed information of the betas gives their standard errors.
# --------------------------------------------------------------------------------------------

def num_grad(f, x, h):
    """Central differences; h[i] the step of coordinate i."""
    g = []
    for i in range(len(x)):
        xp, xm = list(x), list(x)
        xp[i] += h[i]
        xm[i] -= h[i]
        g.append((f(xp) - f(xm)) / (2 * h[i]))
    return g


def num_hess(f, x, h):
    n = len(x)
    H = [[0] * n for _ in range(n)]
    f0 = f(x)
    for i in range(n):
        xp, xm = list(x), list(x)
        xp[i] += h[i]
        xm[i] -= h[i]
        H[i][i] = (f(xp) - 2 * f0 + f(xm)) / (h[i] * h[i])
        for j in range(i + 1, n):
            pts = []
            for si, sj in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
                y = list(x)
                y[i] += si * h[i]
                y[j] += sj * h[j]
                pts.append(f(y))
            H[i][j] = H[j][i] = (pts[0] - pts[1] - pts[2] + pts[3]) / (4 * h[i] * h[j])
    return H


def solve(A, b):
    """Gaussian elimination with partial pivoting (floats or mpf)."""
    n = len(b)
    M = [list(A[i]) + [b[i]] for i in range(n)]
    for c in range(n):
        piv = max(range(c, n), key=lambda r: abs(M[r][c]))
        M[c], M[piv] = M[piv], M[c]
        if M[c][c] == 0:
            raise ZeroDivisionError("singular matrix")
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


def bfgs(f, x, scale, maxit=400):
    """Quasi-Newton descent of f from x; a step changes no linear predictor by more than about 5
    (scale[k]: the largest value in beta k's design column), which keeps it out of the flat
    regions where the link saturates. Difference steps are 1e-5 on the linear predictor."""
    n = len(x)
    h = [1e-5 / c for c in scale]
    fx, g = f(x), num_grad(f, x, h)
    H = [[float(i == j) for j in range(n)] for i in range(n)]
    for _ in range(maxit):
        d = [-sum(H[i][j] * g[j] for j in range(n)) for i in range(n)]
        slope = sum(a * b for a, b in zip(g, d))
        if slope >= 0:
            H = [[float(i == j) for j in range(n)] for i in range(n)]
            d = [-v for v in g]
            slope = -sum(v * v for v in g)
        step = 1.0
        big = max(abs(v) * c for v, c in zip(d, scale))
        if big > 5:
            step = 5 / big
        while True:
            y = [a + step * b for a, b in zip(x, d)]
            fy = f(y)
            if fy <= fx + 1e-4 * step * slope:
                break
            step /= 2
            if step < 1e-12:
                return x, fx
        gy = num_grad(f, y, h)
        s = [a - b for a, b in zip(y, x)]
        dg = [a - b for a, b in zip(gy, g)]
        sy = sum(a * b for a, b in zip(s, dg))
        done = fx - fy < 1e-11 * max(1.0, abs(fx)) and max(abs(v) for v in gy) < 1e-5
        x, fx, g = y, fy, gy
        if done:
            break
        if sy > 1e-12:
            Hy = [sum(H[i][j] * dg[j] for j in range(n)) for i in range(n)]
            yHy = sum(a * b for a, b in zip(dg, Hy))
            for i in range(n):
                for j in range(n):
                    H[i][j] += ((sy + yHy) * s[i] * s[j] / (sy * sy)) - (Hy[i] * s[j] + s[i] * Hy[j]) / sy
    return x, fx


def newton(f, x, scale, rounds=6):
    """Newton steps with difference Hessians (steps 1e-4 on the linear predictor) until the step
    is below 1e-10; a step is taken unless it raises f beyond its rounding (1e-12 of f). Returns
    the point, its value and its Hessian."""
    hg = [1e-5 / c for c in scale]
    hh = [1e-4 / c for c in scale]
    fx = f(x)
    H = num_hess(f, x, hh)
    for _ in range(rounds):
        g = num_grad(f, x, hg)
        step = solve(H, [-v for v in g])
        damp = 1.0
        while True:
            y = [a + damp * b for a, b in zip(x, step)]
            fy = f(y)
            if fy <= fx + 1e-12 * abs(fx) or damp < 1e-6:
                break
            damp /= 2
        if fy > fx + 1e-12 * abs(fx):
            break
        x, fx = y, fy
        H = num_hess(f, x, hh)
        if max(abs(v) * c for v, c in zip(step, scale)) * damp < 1e-10:
            break
    return x, fx, H


def maximise(prep, starts=3, seed=1):
    """The maximum-likelihood betas: BFGS from the origin and from seeded random starts (uniform
    in [-1.5, 1.5] on the logit scale: divided by the largest value of the beta's design column),
    the best end polished by Newton. Returns (beta, -lnL, Hessian, the ends of every
    start's -lnL, the largest gradient component at the end)."""
    nll = lambda b: -prep.loglik(b)
    rng = random.Random(seed)
    K = prep.model.K
    ends = []
    best = None
    scale = [max([1.0] + [abs(row[k]) for kind, row in prep.rows if row[0] != "const"]) for k in range(K)]
    for s in range(starts):
        x0 = [0.0] * K if s == 0 else [rng.uniform(-1.5, 1.5) / scale[k] for k in range(K)]
        x, fx = bfgs(nll, x0, scale)
        ends.append(fx)
        if best is None or fx < best[1]:
            best = (x, fx)
    x, fx, H = newton(nll, best[0], scale)
    g = num_grad(nll, x, [1e-5 / c for c in scale])
    return x, fx, H, ends, max(abs(v) for v in g)


# --------------------------------------------------------------------------------------------
# Simulation: the process run forward, animal by animal
# --------------------------------------------------------------------------------------------

def simulate(model, beta, study, releases, draw, seed, loss=0.0, carry=False):
    """Fills study.animals with animals simulated from the model at beta. releases[f-1] animals
    are first caught at occasion f; draw(rng, f) gives an animal's (cov, tv). At each capture the
    animal is sexed with DLTA (carry: once sexed, sexed at every later capture, the data DELTA2
    describes) and then lost with probability loss. A per-animal study records the 0/1 history
    and the sex if any capture was sexed; a per-capture study the letters."""
    rng = random.Random(seed)
    T = study.T
    animals = []
    for f in range(1, T + 1):
        for _ in range(releases[f - 1]):
            cov, tv = draw(rng, f)
            a = Animal([f], cov=cov, tv=tv)
            r = lambda kind, g, t: real_of(model.row(design_data(study, a, kind, g, t)), beta)
            g = 0 if rng.random() < r("PI", 0, f) else 1
            letters = ["0"] * T
            known = False
            t = f
            while True:
                if model.kinds["DLTA"] is None:
                    sexed = rng.random() < 0.5  # DELTAnone: the letters carry no model; half sexed
                else:
                    sexed = (carry and known) or rng.random() < r("DLTA", g, t)
                known = known or sexed
                letters[t - 1] = "MF"[g] if sexed else "U"
                if rng.random() < loss:
                    a.released = False
                    break
                caught = False
                while t < T and not caught:
                    if rng.random() >= r("PHI", g, t) ** study.intervals[t - 1]:
                        t = T + 1
                        break
                    t += 1
                    caught = rng.random() < r("P", g, t)
                if not caught:
                    break
                a.caps.append(t)
            if study.record == "capture":
                a.letters = "".join(letters)
            else:
                a.sex = g if known else None
            animals.append(a)
    study.animals = animals
    return study


# --------------------------------------------------------------------------------------------
# Data files: written as the program reads them, and read back
# --------------------------------------------------------------------------------------------

def number(v):
    """A covariate value as text: a short decimal that reads back as the same double."""
    return repr(float(v)) if not isinstance(v, str) else v


def write_animals(path, study, covnames, tvnames):
    lost = any(not a.released for a in study.animals)
    head = ["ch"] + (["sex"] if study.record == "animal" else []) + (["released"] if lost else [])
    head += list(covnames) + ["%s%d" % (n, t) for n in tvnames for t in range(1, study.T + 1)]
    with open(path, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(head)
        for a in study.animals:
            if study.record == "animal":
                row = ["".join("1" if t in a.caps else "0" for t in range(1, study.T + 1)),
                       {0: "Male", 1: "Female", None: ""}[a.sex]]
            else:
                row = [a.letters]
            if lost:
                row.append("1" if a.released else "0")
            row += [number(a.cov[n]) for n in covnames]
            row += [number(a.tv[n][t]) for n in tvnames for t in range(study.T)]
            w.writerow(row)


def write_occasions(path, study, occnames):
    with open(path, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["occasion", "year"] + list(occnames))
        for t in range(1, study.T + 1):
            w.writerow([t, study.years[t - 1]] + [number(study.occasions[t - 1][n]) for n in occnames])


def read_occasions(path, T):
    """(years, rows of covariates) of an occasions table."""
    with open(path, newline="") as fh:
        rows = list(csv.DictReader(fh))
    assert [int(r["occasion"]) for r in rows] == list(range(1, T + 1)), path
    years = [int(r["year"]) if r.get("year") else int(r["occasion"]) for r in rows]
    occ = [{k: float(v) for k, v in r.items() if k not in ("occasion", "year")} for r in rows]
    return years, occ


def read_animals(path, T, covnames=(), occasions=None, intervals=None):
    """A study from a CSV file of the program's kind (ch 0/1 with sex, or letters; released;
    covariates; a time-varying covariate as columns name1..nameT). occasions: an occasions file."""
    with open(path, newline="") as fh:
        rows = list(csv.DictReader(fh))
    tvnames = [n for n in covnames if n not in rows[0]]
    fixed = [n for n in covnames if n in rows[0]]
    text = {n for n in fixed if any(not is_number(r[n]) for r in rows)}
    animals = []
    record = "capture" if any(c in "MFU" for c in rows[0]["ch"]) else "animal"
    for i, r in enumerate(rows, start=1):
        ch = r["ch"].strip()
        assert len(ch) == T, (path, i)
        caps = [t for t in range(1, T + 1) if ch[t - 1] != "0"]
        if not caps:
            continue
        a = Animal(caps, row=i)
        if record == "capture":
            a.letters = ch
        else:
            a.sex = {"Male": 0, "M": 0, "Female": 1, "F": 1, "": None}[r.get("sex", "").strip()]
        if "freq" in r:
            a.freq = float(r["freq"])
        if "released" in r:
            a.released = r["released"].strip() != "0"
        a.cov = {n: (r[n].strip() if n in text else float(r[n])) for n in fixed}
        a.tv = {n: [float(r["%s%d" % (n, t)]) for t in range(1, T + 1)] for n in tvnames}
        animals.append(a)
    years, occ = read_occasions(occasions, T) if occasions else (None, None)
    return Study(T, animals, record, occ, years, intervals)


def is_number(s):
    try:
        float(s)
        return True
    except ValueError:
        return False


def levels(study, name):
    """The levels of a text covariate in the order of their first appearance in the data."""
    out = []
    for a in study.animals:
        if a.cov[name] not in out:
            out.append(a.cov[name])
    return out


# --------------------------------------------------------------------------------------------
# A fit, as the reference reports it
# --------------------------------------------------------------------------------------------

def real_se(row, beta, V):
    """A real parameter and its delta-method standard error."""
    if row[0] == "const":
        return row[1], 0.0
    r = real_of(row, beta)
    var = sum(row[i] * V[i][j] * row[j] for i in range(len(row)) for j in range(len(row)) if row[i] and row[j])
    return r, r * (1 - r) * math.sqrt(var) if var > 0 else None


def point(kind, **values):
    """Design data for a prediction: the named covariate values (occasion covariates, individual
    covariates and time-varying ones alike), the rest at sex 0, occasion 1, cohort 1, age 0,
    trap 0, interval 1."""
    base = dict(kind=kind, sex=values.pop("sex", 0), t=values.pop("t", 1), cohort=values.pop("cohort", 1),
                age=values.pop("age", 0), trap=values.pop("trap", 0), interval=1.0)
    dd = DesignData(year=None, occ=dict(values), cov=dict(values), tv=dict(values), **base)
    return dd


def mp_hessian(prep, beta):
    """The Hessian of -lnL in 30-digit arithmetic (steps 1e-8 on the linear predictor)."""
    mpmath.mp.dps = 30
    K = prep.model.K
    scale = [max([1.0] + [abs(row[k]) for kind, row in prep.rows if row[0] != "const"]) for k in range(K)]
    H = num_hess(lambda b: -prep.loglik(b, mp=True), [mpmath.mpf(b) for b in beta],
                 [mpmath.mpf("1e-8") / c for c in scale])
    return [[float(v) for v in row] for row in H]


def fit(model, study, predict=(), mp=True):
    """predict: [(PREDICT statement, [(label values, DesignData), ...])]. mp: the information
    matrix in 30 digits."""
    prep = Prepared(model, study)
    beta, nll, H, ends, gmax = maximise(prep)
    if mp:
        H = mp_hessian(prep, beta)
    V = inverse(H)
    out = {"name": model.name, "model": model.statement, "K": model.K, "minus2lnL": 2 * nll,
           "lnL": -nll, "gradmax": gmax, "starts_minus2lnL": [2 * e for e in ends],
           "animals": sum(a.freq for a in study.animals)}
    if any(V[i][i] <= 0 for i in range(model.K)):
        print("%s: the information matrix is not positive definite" % model.name, file=sys.stderr)
    out["betas"] = [{"name": n, "est": b, "se": math.sqrt(V[i][i]) if V[i][i] > 0 else None}
                    for i, (n, b) in enumerate(zip(model.names, beta))]
    reals = []
    for (kind, row), (order, dd, animal_row) in zip(prep.rows, prep.first_use):
        r, se = real_se(row, beta, V)
        entry = dd.describe()
        entry.update({"animal": animal_row, "est": r, "se": se})
        reals.append(entry)
    order = {k: i for i, k in enumerate(KINDS)}
    reals.sort(key=lambda e: (order[e["kind"]], e["sex"] == "F", e["occasion"], e["cohort"], e["animal"]))
    out["reals"] = reals
    out["predict"] = []
    for stmt, pts in predict:
        vals = []
        for label, dd in pts:
            r, se = real_se(model.row(dd), beta, V)
            vals.append(dict(label, est=r, se=se, lcl=r - 1.96 * se, ucl=r + 1.96 * se))
        out["predict"].append({"statement": stmt, "values": vals})
    return out


# --------------------------------------------------------------------------------------------
# Self-test: the likelihood against the literal latent-path sum, on tiny studies with every
# feature at once
# --------------------------------------------------------------------------------------------

def tiny_model(option=""):
    """Every kind of design data in every kind: sex, age, cohort, an occasion covariate, a
    numeric and a text individual covariate, a time-varying covariate, trap."""
    phi = (["(Intercept)", "sex F", "age(1) 1+", "wing", "site B", "effort", "temp", "cohort 2"],
           lambda d: [1, d.sex, d.age >= 1, d.cov["wing"], d.cov["site"] == "B", d.occ["effort"],
                      d.tv["temp"], d.cohort == 2])
    p = (["(Intercept)", "sex F", "trap", "temp", "effort", "age(2) 2+", "site B"],
         lambda d: [1, d.sex, d.trap, d.tv["temp"], d.occ["effort"], d.age >= 2, d.cov["site"] == "B"])
    pi = (["(Intercept)", "wing", "cohort 2", "temp"], lambda d: [1, d.cov["wing"], d.cohort == 2, d.tv["temp"]])
    dlta = (["(Intercept)", "sex F", "effort", "temp", "wing"],
            lambda d: [1, d.sex, d.occ["effort"], d.tv["temp"], d.cov["wing"]])
    return Model("TINY", "(self-test)", phi, p, pi, None if option == "DELTAnone" else dlta, option)


def tiny_study(T, record):
    occ = [{"effort": e} for e in (0.5, -1.0, 1.2, 0.1, -0.4)[:T]]
    return Study(T, [], record, occ, list(range(2001, 2001 + T)), [1.0, 2.0, 0.5, 1.5][:T - 1])


PROFILES = [({"wing": 0.7, "site": "A"}, {"temp": [0.3, -0.8, 1.1, 0.0, 0.6]}),
            ({"wing": -1.2, "site": "B"}, {"temp": [-0.5, 0.9, -0.2, 1.4, -1.0]})]


def all_records(T, f, record, option, released=True):
    """Every record of cohort f: (caps, letters or None, sex)."""
    out = []
    for mask in range(2 ** (T - f)):
        caps = [f] + [f + 1 + i for i in range(T - f) if (mask >> i) & 1]
        if record == "animal":
            out += [(caps, None, s) for s in (0, 1, None)]
            continue
        for codes in product_letters(len(caps)):
            if option == "DELTA2":
                sexed = [i for i, c in enumerate(codes) if c != "U"]
                if sexed and any(c == "U" for c in codes[sexed[0]:]):
                    continue  # DELTA2 data: sexed at every capture after the first sexed one
            if len({c for c in codes if c != "U"}) > 1:
                continue  # M and F in one history: probability 0
            letters = ["0"] * T
            for t, c in zip(caps, codes):
                letters[t - 1] = c
            out.append((caps, "".join(letters), None))
    return out


def product_letters(n):
    if n == 0:
        return [""]
    return [c + rest for c in "MFU" for rest in product_letters(n - 1)]


def selftest():
    rng = random.Random(7)
    bad = []
    T = 5
    for record in ("capture", "animal"):
        for option in ("", "PI2", "DELTA2", "DELTAnone"):
            model = tiny_model(option)
            beta = [rng.uniform(-0.8, 0.8) for _ in range(model.K)]
            study = tiny_study(T, record)
            keys = []
            for prof, (cov, tv) in enumerate(PROFILES):
                for f in range(1, T + 1):
                    for released in (True, False):
                        for caps, letters, sex in all_records(T, f, record, option):
                            if not released and option == "DELTAnone":
                                continue
                            a = Animal(caps, letters, sex, 1.0, released, cov, tv, len(study.animals) + 1)
                            study.animals.append(a)
                            keys.append((prof, f, released))
            prep = Prepared(model, study)
            P = prep.probs(beta)
            before = len(bad)
            literal = [literal_prob(model, study, a, beta) for a in study.animals]
            cohort_sum = {}
            for x, key in zip(literal, keys):
                cohort_sum[key[1]] = cohort_sum.get(key[1], 0) + x
            for a, key, want in zip(study.animals, keys, literal):
                got = P[signature(prep, a)]
                if option == "DELTAnone":
                    # the cells of a cohort are scaled together, whatever their covariates
                    want = want / cohort_sum[key[1]]
                if abs(got - want) > 1e-12 * max(1.0, abs(want)):
                    bad.append("%s %s %s %s: likelihood %.15g literal %.15g"
                               % (record, option or "default", a.caps, a.letters or a.sex, got, want))
            sums = {}
            for a, key in zip(study.animals, keys):
                sums[key] = sums.get(key, 0) + P[signature(prep, a)]
            for (prof, f, released), s in sums.items():
                if released and option not in ("PI2", "DELTAnone") and abs(s - 1) > 1e-12:
                    bad.append("%s %s profile %d cohort %d: the histories sum to %.15g"
                               % (record, option or "default", prof, f, s))
            verdict = "agree" if len(bad) == before else "%d faults" % (len(bad) - before)
            print("selftest %-7s %-9s %5d records: %s" % (record, option or "default", len(study.animals), verdict))
    bad += frequency_check()
    for b in bad[:40]:
        print("  " + b)
    print("selftest: %s" % ("all agree" if not bad else "%d faults" % len(bad)))
    return 1 if bad else 0


def signature(prep, animal):
    return prep.sig_of[id(animal)]


def frequency_check():
    """The simulator against the likelihood: 20,000 animals of two cohorts of a 4-occasion study,
    10% lost at each capture; Pearson's chi-square of the records' counts against their
    probabilities (times the chances of loss and release), for each observation model."""
    T, N, loss = 4, 20000, 0.1
    bad = []
    for record, option, carry in (("capture", "", False), ("animal", "", False), ("capture", "DELTA2", True)):
        model = tiny_model(option)
        beta = [0.4, -0.3, 0.5, 0.6, -0.4, 0.3, 0.2, -0.5, 0.8, -0.4, 0.9, 0.3, -0.2, 0.1, 0.3,
                0.0, 0.5, -0.3, 0.2, 0.4, -0.6, 0.3, 0.2, -0.1]
        beta = beta[:model.K]
        study = tiny_study(T, record)
        cov, tv = PROFILES[0]
        simulate(model, beta, study, [N // 2, N // 2, 0, 0], lambda rng, f: (cov, tv), seed=11, loss=loss, carry=carry)
        counts = {}
        for a in study.animals:
            key = (tuple(a.caps), a.letters, a.sex, a.released)
            counts[key] = counts.get(key, 0) + 1
        x2, df = 0.0, 0
        for f in (1, 2):
            probe = Study(T, [], record, study.occasions, study.years, study.intervals)
            for released in (True, False):
                for caps, letters, sex in all_records(T, f, record, option):
                    probe.animals.append(Animal(caps, letters, sex, 1.0, released, cov, tv))
            prep = Prepared(model, probe)
            P = prep.probs(beta)
            for a in probe.animals:
                n = len(a.caps)
                e = P[signature(prep, a)] * ((1 - loss) ** n if a.released else loss * (1 - loss) ** (n - 1))
                e *= N // 2
                o = counts.get((tuple(a.caps), a.letters, a.sex, a.released), 0)
                if e > 0:
                    x2 += (o - e) ** 2 / e
                    df += 1
            df -= 1
        pv = float(mpmath.gammainc(mpmath.mpf(df) / 2, mpmath.mpf(x2) / 2, mpmath.inf, regularized=True))
        print("selftest simulator %-7s %-7s chi-square %.1f on %d df, p = %.3f"
              % (record, option or "default", x2, df, pv))
        if pv < 1e-3:
            bad.append("simulator %s %s: chi-square %.1f on %d df (p = %.2g)" % (record, option, x2, df, pv))
    return bad


# --------------------------------------------------------------------------------------------
# Building design rows: each part is (column names, function DesignData -> values); design()
# puts an intercept first, as formula packages do
# --------------------------------------------------------------------------------------------

def design(*parts):
    names = ["(Intercept)"] + [n for part in parts for n in part[0]]
    fns = [part[1] for part in parts]
    return names, lambda d: [1] + [v for fn in fns for v in fn(d)]


SEX = (["sex F"], lambda d: [d.sex])
TRAP = (["trap"], lambda d: [d.trap])


def TIME(kind, T):
    """One indicator per occasion after the kind's first."""
    if kind == "PHI":
        return (["time %d-%d" % (t, t + 1) for t in range(2, T)], lambda d: [d.t == t for t in range(2, T)])
    first = 3 if kind == "P" else 2
    return (["time %d" % t for t in range(first, T + 1)], lambda d: [d.t == t for t in range(first, T + 1)])


def AGE(k):
    names = ["age(%d) %d" % (k, a) for a in range(1, k)] + ["age(%d) %d+" % (k, k)]
    return names, lambda d: [d.age == a for a in range(1, k)] + [d.age >= k]


def COHORT(first, last):
    later = range(first + 1, last + 1)
    return ["cohort %d" % c for c in later], lambda d: [d.cohort == c for c in later]


def OCC(name):
    return ([name], lambda d: [d.occ[name]])


def COV(name):
    return ([name], lambda d: [d.cov[name]])


def TV(name):
    return ([name], lambda d: [d.tv[name]])


def FACTOR(name, lv):
    return (["%s %s" % (name, x) for x in lv[1:]], lambda d: [d.cov[name] == x for x in lv[1:]])


def INTERACT(a, b):
    names = ["%s:%s" % (x, y) for x in a[0] for y in b[0]]
    return names, lambda d: [u * v for u in a[1](d) for v in b[1](d)]


def CONST():
    return design()


# --------------------------------------------------------------------------------------------
# The cases
# --------------------------------------------------------------------------------------------

def fmt(v):
    return "%g" % v


class Case:
    """A study, its files and the models fitted to it. fits: [(Model, predictions)], where
    predictions is [(PREDICT statement, [(label, DesignData), ...])]."""

    def __init__(self, name, description, study, data, occasions, covnames, fits, truth=None, extra=None):
        self.name, self.description, self.study = name, description, study
        self.data, self.occasions, self.covnames = data, occasions, covnames
        self.fits, self.truth = fits, truth
        self.extra = extra  # a function of the fits' results giving more entries of the case

    def script(self):
        T = self.study.T
        rel = lambda path: os.path.relpath(path, OUTDIR)
        head = "PROC MODEL NYRS=%d DATA=%s" % (T, rel(self.data))
        if self.occasions:
            head += " OCCASIONS=%s" % rel(self.occasions)
        if self.covnames:
            head += " COVARIATES=%s" % ",".join(self.covnames)
        if any(d != 1 for d in self.study.intervals):
            head += " INTERVALS=%s" % ",".join(fmt(d) for d in self.study.intervals)
        comment = textwrap.wrap(self.description, 96)
        comment[0] = "/* " + comment[0]
        comment[-1] += " */"
        lines = comment + ["PROC TITLE '%s';" % self.name, head + ";"]
        for model, predict in self.fits:
            lines += ["PROC ESTIMATE NAME=%s;" % model.name, "MODEL %s;" % model.statement]
            lines += [stmt for stmt, _ in predict]
        lines.append("PROC STOP;")
        return "\n".join(lines) + "\n"


def simulated(name, T, record, truth, beta, releases, draw, seed, covnames=(), tvnames=(),
              occ=None, years=None, intervals=None, loss=0.0, carry=False):
    """Simulates the study, writes its files and reads them back."""
    study = Study(T, [], record, occ, years, intervals)
    simulate(truth, beta, study, releases, draw, seed, loss, carry)
    os.makedirs(OUTDIR, exist_ok=True)
    data = os.path.join(OUTDIR, name + ".csv")
    write_animals(data, study, [n for n in covnames if n not in tvnames], tvnames)
    occfile = None
    if occ is not None and occ[0]:
        occfile = os.path.join(OUTDIR, name + "_occasions.csv")
        write_occasions(occfile, study, list(occ[0]))
    back = read_animals(data, T, covnames, occfile, study.intervals)
    if occfile is None and years:
        back.years = years
    return back, data, occfile


def truth_of(model, beta):
    return {n: b for n, b in zip(model.names, beta)}


def case_dipper():
    T = 7
    data = os.path.join(EXAMPLES, "dipper.csv")
    occ = os.path.join(EXAMPLES, "dipper_occasions.csv")
    study = read_animals(data, T, (), occ)
    const = Model("CONST", "PHI(.) P(.) PI(.) DLTA(=1)", CONST(), CONST(), CONST(), 1.0)
    flood = Model("FLOOD", "PHI(flood) P(.) PI(.) DLTA(=1)", design(OCC("flood")), CONST(), CONST(), 1.0)
    pred = [("PREDICT PHI flood=0,1;", [({"flood": v}, point("PHI", flood=v)) for v in (0.0, 1.0)])]

    def published(fits):
        # With every bird sexed and DLTA = 1, pi enters only as the factor pi(f) or 1 - pi(f) of
        # each bird, the same in both models: -2lnL less that part is the ordinary CJS model's.
        out = {"published": "the ordinary CJS model: -2lnL 666.8377 for phi(.) p(.) and 660.1028 for "
                            "phi(flood) p(.); survival 0.6071 (other years) and 0.4688 (flood years)"}
        for r in fits:
            pi = r["reals"][[e["kind"] for e in r["reals"]].index("PI")]["est"]
            part = -2 * math.fsum(math.log(pi if a.sex == 0 else 1 - pi) for a in study.animals)
            out["%s_cjs_minus2lnL" % r["name"]] = r["minus2lnL"] - part
        out["difference"] = fits[0]["minus2lnL"] - fits[1]["minus2lnL"]
        return out

    return Case("dipper-flood", "The European dipper, every bird sexed: survival in the flood years "
                "1982-83 and 1983-84 against the other years (an occasion covariate)",
                study, data, occ, (), [(const, []), (flood, pred)], extra=published)


def case_transient():
    T = 7
    m1 = Model("TRANS", "PHI(age(1)) P(time) PI(.) DLTA(sex)", design(AGE(1)), design(TIME("P", T)),
               CONST(), design(SEX))
    m2 = Model("SEXAGE", "PHI(sex*age(1)) P(time) PI(.) DLTA(sex)",
               design(SEX, AGE(1), INTERACT(SEX, AGE(1))), design(TIME("P", T)), CONST(), design(SEX))
    beta = [-0.2, 1.3, 0.4, 0.3, -0.2, 0.5, -0.4, 0.2, 0.1, 0.85, -0.4]
    study, data, occ = simulated("transient", T, "capture", m1, beta, [90] * 6 + [0],
                                 lambda rng, f: ({}, {}), seed=2401)
    return Case("transient", "Transients: survival lower in the first interval after marking (age "
                "classes 0 and 1+), capture by occasion, sexing by sex; sex recorded per capture",
                study, data, occ, (), [(m1, []), (m2, [])], truth_of(m1, beta))


def case_trap():
    T = 6
    m1 = Model("TRAP", "PHI(sex) P(trap) PI(.) DLTA(.)", design(SEX), design(TRAP), CONST(), CONST())
    beta = [0.9, -0.4, -0.3, 1.2, 0.0, 0.4]
    study, data, occ = simulated("trap", T, "animal", m1, beta, [80] * 5 + [0],
                                 lambda rng, f: ({}, {}), seed=2402)
    return Case("trap", "Trap-dependence: capture higher just after a capture (trap-happy animals); "
                "sex recorded per animal, some never sexed",
                study, data, occ, (), [(m1, [])], truth_of(m1, beta))


def case_pi2():
    T = 6
    truth = Model("TRUTH", "", design(SEX), design(SEX), CONST(), CONST())
    m1 = Model("PITWO", "PHI(sex) P(sex) PI(.) DLTA(.) PI2", design(SEX), design(SEX), CONST(), CONST(), "PI2")
    beta = [0.2, 1.53, 1.386, -2.233, 0.0, -0.847]
    study, data, occ = simulated("pi2", T, "animal", truth, beta, [70, 60, 60, 55, 55, 0],
                                 lambda rng, f: ({}, {}), seed=1)
    return Case("pi2", "PI2 (animals of known sex carry no pi): males survive less and are caught "
                "more often than females and sexing is rare, so the unsexed animals place pi (the "
                "option identifies pi poorly: other seeds put it at 0); sex recorded per animal",
                study, data, occ, (), [(m1, [])], truth_of(truth, beta))


def case_effort():
    T = 7
    occ = [{"effort": e, "observer": o} for e, o in
           zip((2.0, 3.5, 1.0, 4.0, 2.5, 3.0, 1.5), (0, 1, 1, 0, 1, 0, 1))]
    years = list(range(2011, 2018))
    m1 = Model("EFFORT", "PHI(.) P(effort) PI(.) DLTA(sex+observer)", CONST(), design(OCC("effort")),
               CONST(), design(SEX, OCC("observer")))
    beta = [0.85, -1.0, 0.5, 0.1, 0.4, -0.3, 0.8]
    study, data, occfile = simulated("effort", T, "capture", m1, beta, [70] * 6 + [0],
                                     lambda rng, f: ({}, {}), seed=2403, occ=occ, years=years)
    return Case("effort", "Capture effort and the observer from the occasions table: P(effort) and "
                "sexing by sex and observer; sex recorded per capture",
                study, data, occfile, (), [(m1, [])], truth_of(m1, beta))


def case_wing():
    T = 6
    m1 = Model("WING", "PHI(wing) P(sex+wing) PI(.) DLTA(sex)", design(COV("wing")),
               design(SEX, COV("wing")), CONST(), design(SEX))
    beta = [-4.6, 0.085, -2.0, -0.5, 0.04, 0.1, 0.5, -0.3]
    draw = lambda rng, f: ({"wing": float(round(rng.gauss(65, 3)))}, {})
    study, data, occ = simulated("wing", T, "animal", m1, beta, [90] * 5 + [0], draw, seed=2404,
                                 covnames=("wing",), loss=0.03)
    pred = [("PREDICT PHI wing=60,65,70;", [({"wing": v}, point("PHI", wing=v)) for v in (60.0, 65.0, 70.0)])]
    return Case("wing", "An individual covariate (wing length, mm) on survival and capture; 3% of "
                "the captures end in a loss (released 0); sex recorded per animal",
                study, data, occ, ("wing",), [(m1, pred)], truth_of(m1, beta))


def case_site():
    T = 6
    lv = ["A", "B", "C"]
    m1 = Model("SITE", "PHI(site) P(.) PI(site) DLTA(.)", design(FACTOR("site", lv)), CONST(),
               design(FACTOR("site", lv)), CONST())
    m2 = Model("SEXSITE", "PHI(sex+site) P(.) PI(site) DLTA(.)", design(SEX, FACTOR("site", lv)),
               CONST(), design(FACTOR("site", lv)), CONST())
    beta = [1.0, -0.6, 0.4, 0.6, 0.3, -0.5, 0.5, 0.3]
    drawn = []

    def draw(rng, f):
        # the first animals of the file are at A, B, C: the levels in the order of their first
        # appearance are also in alphabetical order
        drawn.append(rng.choices(lv, (0.4, 0.35, 0.25))[0] if len(drawn) >= 3 else lv[len(drawn)])
        return {"site": drawn[-1]}, {}

    truth = Model("TRUTH", "", design(FACTOR("site", lv)), CONST(), design(FACTOR("site", lv)), CONST())
    study, data, occ = simulated("site", T, "capture", truth, beta, [80] * 5 + [0], draw, seed=2405,
                                 covnames=("site",))
    assert levels(study, "site") == lv
    pred = [("PREDICT PHI site=A,B,C;", [({"site": v}, point("PHI", site=v)) for v in lv])]
    return Case("site", "Groups other than sex: a text covariate site (A, B, C) on survival and on "
                "the sex proportion; sex recorded per capture",
                study, data, occ, ("site",), [(m1, pred), (m2, [])], truth_of(m1, beta))


def case_temp():
    T = 6
    m1 = Model("TEMP", "PHI(sex+temp) P(temp) PI(.) DLTA(.)", design(SEX, TV("temp")), design(TV("temp")),
               CONST(), CONST())
    beta = [0.9, -0.4, 0.3, 0.2, -0.5, 0.1, 0.6]
    draw = lambda rng, f: ({}, {"temp": [round(rng.gauss(0, 1) * 2) / 2 for _ in range(T)]})
    study, data, occ = simulated("temp", T, "animal", m1, beta, [90] * 5 + [0], draw, seed=2406,
                                 covnames=("temp",), tvnames=("temp",))
    return Case("temp", "A time-varying individual covariate temp (columns temp1..temp6) on survival "
                "(the value at the start of the interval) and on capture; sex recorded per animal",
                study, data, occ, ("temp",), [(m1, [])], truth_of(m1, beta))


def case_intervals():
    T = 7
    m1 = Model("INTERV", "PHI(sex) P(time) PI(.) DLTA(sex)", design(SEX), design(TIME("P", T)), CONST(),
               design(SEX))
    beta = [1.4, -0.5, 0.5, -0.3, 0.2, 0.4, -0.2, 0.3, -0.1, 0.9, -0.5]
    study, data, occ = simulated("intervals", T, "capture", m1, beta, [80] * 6 + [0],
                                 lambda rng, f: ({}, {}), seed=2407, intervals=[1, 1, 2, 1, 1, 1])
    return Case("intervals", "Unequal intervals: the third interval is two units long, survival is "
                "per unit of time; sex recorded per capture",
                study, data, occ, (), [(m1, [])], truth_of(m1, beta))


def case_cohort():
    T = 6
    m1 = Model("COHORT", "PHI(cohort) P(sex) PI(.) DLTA(.)", design(COHORT(1, T - 1)), design(SEX),
               CONST(), CONST())
    m2 = Model("AGE2", "PHI(age(2)) P(sex) PI(.) DLTA(.)", design(AGE(2)), design(SEX), CONST(), CONST())
    beta = [0.9, -0.5, 0.3, -0.3, 0.4, 0.6, -0.4, -0.1, 0.5]
    study, data, occ = simulated("cohort", T, "animal", m1, beta, [90] * 5 + [0],
                                 lambda rng, f: ({}, {}), seed=2408)
    return Case("cohort", "Survival by cohort (occasion of first capture), and by age classes 0, 1, "
                "2+; sex recorded per animal",
                study, data, occ, (), [(m1, []), (m2, [])], truth_of(m1, beta))


def case_pidlta():
    T = 6
    m1 = Model("PIDLTA", "PHI(.) P(.) PI(mass) DLTA(sex+mass)", CONST(), CONST(), design(COV("mass")),
               design(SEX, COV("mass")))
    beta = [0.8, 0.5, -6.0, 0.2, -2.4, -0.4, 0.1]
    draw = lambda rng, f: ({"mass": float(round(rng.gauss(30, 3)))}, {})
    study, data, occ = simulated("pidlta", T, "capture", m1, beta, [90] * 5 + [0], draw, seed=2409,
                                 covnames=("mass",))
    pred = [("PREDICT PI mass=25,30,35;", [({"mass": v}, point("PI", mass=v)) for v in (25.0, 30.0, 35.0)])]
    return Case("pidlta", "An individual covariate (mass) on the sex proportion and on sexing; sex "
                "recorded per capture",
                study, data, occ, ("mass",), [(m1, pred)], truth_of(m1, beta))


def case_delta2():
    T = 6
    occ = [{"effort": e} for e in (1.0, 2.0, 1.5, 3.0, 2.5, 1.0)]
    m1 = Model("DTWO", "PHI(sex) P(trap) PI(.) DLTA(effort) DELTA2", design(SEX), design(TRAP), CONST(),
               design(OCC("effort")), "DELTA2")
    beta = [0.8, -0.3, -0.2, 0.9, 0.2, -1.0, 0.6]
    study, data, occfile = simulated("delta2", T, "capture", m1, beta, [80] * 5 + [0],
                                     lambda rng, f: ({}, {}), seed=2410, occ=occ, carry=True)
    return Case("delta2", "DELTA2 data (once sexed, sexed at every later capture) with trap-dependence "
                "and sexing by effort; sex recorded per capture",
                study, data, occfile, (), [(m1, [])], truth_of(m1, beta))


def case_deltanone():
    T = 6
    occ = [{"effort": e} for e in (1.0, 2.0, 1.5, 3.0, 2.5, 1.0)]
    m1 = Model("DNONE", "PHI(sex) P(effort) PI(.) DELTAnone", design(SEX), design(OCC("effort")), CONST(),
               None, "DELTAnone")
    beta = [0.8, -0.3, -0.8, 0.6, 0.2]
    study, data, occfile = simulated("deltanone", T, "capture", m1, beta, [80] * 5 + [0],
                                     lambda rng, f: ({}, {}), seed=2411, occ=occ)
    # no truth: the data come from a study with half the captures sexed at random, which the
    # cohort-scaled DELTAnone likelihood does not describe (its estimates are biased)
    return Case("deltanone", "DELTAnone (no sexing model, cohorts scaled to 1) with capture by effort; "
                "sex recorded per capture",
                study, data, occfile, (), [(m1, [])])


# --------------------------------------------------------------------------------------------
# Brute-force likelihoods of tiny studies: every possible record of cohorts 1..3 of a 4-occasion
# study, for two animals' covariates, released or lost; each record's probability from the latent
# paths, at given betas, for models that hold every new term (DELTAnone is left out: it refuses
# losses)
# --------------------------------------------------------------------------------------------

def tiny_models(T):
    lv = ["A", "B"]
    out = [("PHI(age(1)) P(trap) PI(.) DLTA(sex)", design(AGE(1)), design(TRAP), CONST(), design(SEX), ""),
           ("PHI(cohort) P(effort) PI(.) DLTA(.)", design(COHORT(1, T - 1)), design(OCC("effort")), CONST(),
            CONST(), ""),
           ("PHI(sex+site) P(temp) PI(wing) DLTA(sex+effort)", design(SEX, FACTOR("site", lv)),
            design(TV("temp")), design(COV("wing")), design(SEX, OCC("effort")), ""),
           ("PHI(wing) P(sex+trap) PI(site) DLTA(temp)", design(COV("wing")), design(SEX, TRAP),
            design(FACTOR("site", lv)), design(TV("temp")), ""),
           ("PHI(sex*age(1)) P(time) PI(cohort) DLTA(sex)", design(SEX, AGE(1), INTERACT(SEX, AGE(1))),
            design(TIME("P", T)), design(COHORT(1, T - 1)), design(SEX), ""),
           ("PHI(temp) P(sex+trap) PI(.) DLTA(effort) PI2", design(TV("temp")), design(SEX, TRAP), CONST(),
            design(OCC("effort")), "PI2"),
           ("PHI(temp) P(sex+trap) PI(.) DLTA(effort) DELTA2", design(TV("temp")), design(SEX, TRAP), CONST(),
            design(OCC("effort")), "DELTA2")]
    return [Model("B%d" % (i + 1), stmt, phi, p, pi, dl, opt) for i, (stmt, phi, p, pi, dl, opt) in enumerate(out)]


def brute(record):
    """A tiny study of every record, written to family/brute-<record>.csv, and each model's
    -2lnL at seeded betas, from the latent paths; the probability of each record (row) under each
    model goes to family/brute-<record>_probabilities.csv, one column per model."""
    T = 4
    name = "brute-" + record
    occ = [{"effort": e} for e in (0.5, -1.0, 1.2, 0.1)]
    study = Study(T, [], record, occ, list(range(2001, 2005)), [1.0, 2.0, 0.5])
    profiles = [({"wing": 0.7, "site": "A"}, {"temp": [0.3, -0.8, 1.1, 0.0]}),
                ({"wing": -1.2, "site": "B"}, {"temp": [-0.5, 0.9, -0.2, 1.4]})]
    for cov, tv in profiles:
        for f in range(1, T):
            for released in (True, False):
                for caps, letters, sex in all_records(T, f, record, ""):
                    study.animals.append(Animal(caps, letters, sex, 1.0, released, cov, tv))
    data = os.path.join(OUTDIR, name + ".csv")
    occfile = os.path.join(OUTDIR, name + "_occasions.csv")
    write_animals(data, study, ["wing", "site"], ["temp"])
    write_occasions(occfile, study, ["effort"])
    study = read_animals(data, T, ("wing", "site", "temp"), occfile, study.intervals)
    rng = random.Random(24)
    columns = []
    probfile = os.path.join(OUTDIR, name + "_probabilities.csv")
    out = {"study": name, "probabilities": os.path.relpath(probfile, HERE), "data": os.path.relpath(data, HERE),
           "occasions": os.path.relpath(occfile, HERE),
           "nyrs": T, "covariates": ["wing", "site", "temp"], "intervals": study.intervals,
           "sex_record": record, "rows": len(study.animals), "models": []}
    lines = ["/* Every record of cohorts 1..3 of a 4-occasion study, for two animals' covariates, "
             "released or lost */", "PROC TITLE '%s';" % name,
             "PROC MODEL NYRS=%d DATA=%s OCCASIONS=%s COVARIATES=wing,site,temp INTERVALS=%s;"
             % (T, os.path.basename(data), os.path.basename(occfile), ",".join(fmt(d) for d in study.intervals))]
    for model in tiny_models(T):
        beta = [round(rng.uniform(-0.8, 0.8), 2) for _ in range(model.K)]
        probs = [literal_prob(model, study, a, beta) for a in study.animals]
        if model.option == "DELTAnone":
            total = {}
            for a, x in zip(study.animals, probs):
                total[a.first] = total.get(a.first, 0) + x
            probs = [x / total[a.first] for a, x in zip(study.animals, probs)]
        m2 = -2 * math.fsum(math.log(max(x, EPS)) for x in probs)
        check = -2 * Prepared(model, study).loglik(beta)
        assert abs(check - m2) < 1e-9 * abs(m2), (model.statement, check, m2)
        # The gradient of -2lnL at the given betas: central differences in 30 digits (steps 1e-10,
        # so that the differences' error is far below the 17 digits kept).
        mpmath.mp.dps = 30
        prep = Prepared(model, study)
        grad = num_grad(lambda b: -2 * prep.loglik(b, mp=True), [mpmath.mpf(b) for b in beta],
                        [mpmath.mpf("1e-10")] * model.K)
        out["models"].append({"name": model.name, "model": model.statement,
                              "betas": [{"name": n, "value": b} for n, b in zip(model.names, beta)],
                              "minus2lnL": m2, "gradient": [float(x) for x in grad]})
        columns.append(probs)
        lines += ["PROC ESTIMATE NAME=%s;" % model.name, "MODEL %s;" % model.statement]
        print("%-13s %-4s -2lnL %.9f at the given betas" % (name, model.name, m2))
    lines.append("PROC STOP;")
    with open(os.path.join(OUTDIR, name + ".inp"), "w") as fh:
        fh.write("\n".join(lines) + "\n")
    with open(probfile, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["row"] + [m["name"] for m in out["models"]])
        for i, row in enumerate(zip(*columns), start=1):
            w.writerow([i] + [repr(x) for x in row])
    return out


CASES = {"dipper-flood": case_dipper, "transient": case_transient, "trap": case_trap,
         "effort": case_effort, "wing": case_wing, "site": case_site, "temp": case_temp,
         "intervals": case_intervals, "cohort": case_cohort, "pidlta": case_pidlta,
         "pi2": case_pi2, "delta2": case_delta2, "deltanone": case_deltanone}


def run_case(name, mp=True):
    os.makedirs(OUTDIR, exist_ok=True)
    case = CASES[name]()
    with open(os.path.join(OUTDIR, name + ".inp"), "w") as fh:
        fh.write(case.script())
    out = {"case": name, "description": case.description, "nyrs": case.study.T,
           "script": "family/%s.inp" % name, "data": os.path.relpath(case.data, HERE),
           "occasions": os.path.relpath(case.occasions, HERE) if case.occasions else None,
           "sex_record": case.study.record, "covariates": list(case.covnames),
           "intervals": case.study.intervals, "animals": sum(a.freq for a in case.study.animals)}
    if case.truth:
        out["truth"] = case.truth
    out["fits"] = []
    for model, predict in case.fits:
        r = fit(model, case.study, predict, mp)
        print("%-13s %-8s K=%2d -2lnL %.6f  (starts %s, gradient %.1e)" % (
            name, model.name, model.K, r["minus2lnL"], " ".join("%.4f" % x for x in r["starts_minus2lnL"]), r["gradmax"]))
        out["fits"].append(r)
    if case.extra:
        out.update(case.extra(out["fits"]))
    return out


def main(argv):
    if argv and argv[0] == "--selftest":
        return selftest()
    if argv and argv[0] == "--list":
        for name in CASES:
            print(name)
        return 0
    mp = "--fast" not in argv
    only_brute = "--brute" in argv
    argv = [a for a in argv if a not in ("--fast", "--brute")]
    names = [] if only_brute else argv or list(CASES)
    for n in names:
        if n not in CASES:
            print("no case %s (--list)" % n, file=sys.stderr)
            return 2
    doc = {"cases": []}
    if (argv or only_brute) and os.path.exists(JSONFILE):
        with open(JSONFILE) as fh:
            doc = json.load(fh)
    kept = {c["case"]: c for c in doc["cases"]}
    for n in names:
        kept[n] = run_case(n, mp)
    doc = {"about": "Expected values of the model-family cases, from tests/reference/family.py "
                    "(python3 tests/reference/family.py regenerates them; its docstring states the "
                    "conventions). -2lnL leaves out multinomial coefficients.",
           "cases": [kept[n] for n in CASES if n in kept],
           "brute": [brute("capture"), brute("animal")]}
    with open(JSONFILE, "w") as fh:
        json.dump(doc, fh, indent=1)
        fh.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
