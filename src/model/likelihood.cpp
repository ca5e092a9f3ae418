// est: negative log-likelihood of the two-sex capture-recapture model with unknown sex, at the
// working vector ppar (positions 1..nest). Fills par, the cell probabilities p and chi (the chi
// of the last cell), counts the call in nfcalls and writes the console trace lines.
// A history of known sex s (its last M or F) is the path of that sex; a history never sexed is
// the mixture of both paths weighted by pi and 1 - pi; chi(t) is the chance of not being seen
// again after t, left out for animals not released after their last capture. With the sex
// recorded per animal (Study::sexrecord) and a sexing model, a history of known sex carries no
// sexing factor on its path and closes with 1 - q, q the product of 1 - delta over its captures:
// the sum of the per-capture probabilities of every letter history it may stand for. The complement cell takes what the listed histories leave, except under
// DELTAnone, where the listed histories are normalised to sum to 1 and the complement is 0 (all
// are 0 when no listed history is possible). A probability below eps, or not a number, enters the
// log-likelihood as eps.
// The histories come parsed (encode, once per study). Every real parameter is
// evaluated once per call through ss (not once per PIM position), and every factor a path can take, (phi * capture) * sexing
// for each sex, occasion and path code, once per call into a table; a cell is then a product of
// table entries. Only survival entries whose design row names a covariate are evaluated per cell,
// and only for the occasions and sexes the cell needs. Every product is formed with the operands
// and in the order of evaluating each factor through ss, cell by cell, so the results are those
// of that direct evaluation to the last bit.
// Fatal: whatever ss rejects. A PIM row, a cohort table or the parsed histories short of what the
// data need are internal errors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "../core/alloc.h"
#include "../core/textf.h"
#include "cellfactors.h"
#include "covariate.h"
#include "likelihood.h"

using namespace likdetail;

namespace {

double loglikelihood(Likelihood& lik, Sink& sink, bool dlta, double eps);

// Whether survival PIM value v depends on the cell: its design row names a covariate (an entry
// below -100, so a block of zeros names none).
bool namescovariate(const Likelihood& lik, int v) {
    const Structure& model = *lik.model;
    if (v <= 0 || lik.itrans == Link::none || model.idmat == Design::identity || v >= len(model.desmat)) return false;
    const std::vector<double>& row = model.desmat[v];
    const int last = std::min(model.ncols, len(row) - 1);
    const double* e = row.data();
    int c = 1;
    for (; c + design_block - 1 <= last; c += design_block)
        if (blocknonzero(e + c))
            for (int k = c; k < c + design_block; ++k)
                if (covariate(e[k])) return true;
    for (; c <= last; ++c)
        if (covariate(e[c])) return true;
    return false;
}

// The cache of this call's real parameters: emptied, with room for every real parameter.
void forgetreals(Likelihood& lik) {
    const Structure& model = *lik.model;
    int bound = model.nreal;
    if (model.nrows > 0 && model.nrows < bound) bound = model.nrows;
    bound = std::max(bound, 0);
    room(lik.estreal, bound + 1);
    lik.estknown.assign(static_cast<std::size_t>(bound) + 1, 0);
}

// Real parameter v as est's tables hold it (ss for cell 1 of cohort 1), evaluated once per call;
// finite: the working parameters are all finite. Values that ss rejects or that name fixed
// constants go to ss every time.
double real(Likelihood& lik, int v, bool finite) {
    if (v <= 0 || v >= len(lik.estknown)) return ss(lik, v, 1, 1);
    if (!(lik.estknown[v] & 1)) {
        lik.estreal[v] = finite ? ssfinite(lik, v, 1, 1) : ss(lik, v, 1, 1);
        lik.estknown[v] |= 1;
    }
    return lik.estreal[v];
}

// Whether survival PIM value v depends on the cell, found once per call.
bool celldependent(Likelihood& lik, int v) {
    if (v <= 0 || v >= len(lik.estknown)) return namescovariate(lik, v);
    if (!(lik.estknown[v] & 2)) lik.estknown[v] |= namescovariate(lik, v) ? 6 : 2;
    return lik.estknown[v] & 4;
}

void needpim(const std::vector<int>& row, int needed, const char* name, int sex, int nyrs) {
    if (len(row) < needed) {
        std::string who = std::string(name) + " PIM" + (sex < 0 ? "" : " of sex " + std::to_string(sex));
        internalerror("est", who + " holds " + std::to_string(len(row)) + " values, NYRS=" +
                                      std::to_string(nyrs) + " needs " + std::to_string(needed));
    }
}

// The tables must hold what the data and the model need: PROC MODEL, the PIM block reader and
// bind see to it, so a shortfall is a fault of the program.
void checktables(const Likelihood& lik) {
    const Study& study = *lik.study;
    const Structure& model = *lik.model;
    const Histories& hist = *lik.hist;
    int years = study.nyrs;
    for (int g = 0; g < 2; ++g) {
        needpim(model.jsrv[g], years - 1, "PHI", g, years);
        needpim(model.jp[g], years - 1, "P", g, years);
        if (model.dltaopt != DeltaOption::none) needpim(model.jdlta[g], years, "DLTA", g, years);
    }
    needpim(model.jpi, years, "PI", -1, years);
    if (study.ncoht >= len(study.nclass) || study.ncoht >= len(study.obs) || study.ncoht >= len(lik.p) ||
        study.ncoht >= len(study.caphis))
        internalerror("est", "cohort tables hold fewer than NCOHT=" + std::to_string(study.ncoht) + " cohorts");
    int cohorts = study.ncoht > 0 ? study.ncoht : 0;
    if (len(hist.cellfirst) != cohorts + 2 || hist.cellfirst[cohorts + 1] != len(hist.cells))
        internalerror("est", "the parsed histories are not those of the study");
    for (int c = 1; c <= study.ncoht; ++c) {
        int cells = study.nclass[c];
        if (cells < 1 || cells >= len(study.obs[c]) || cells >= len(lik.p[c]) || cells >= len(study.caphis[c]) ||
            hist.cellfirst[c + 1] - hist.cellfirst[c] != cells - 1)
            internalerror("est", "cell tables of cohort " + std::to_string(c) + " do not hold its " +
                                          std::to_string(cells) + " cells");
    }
}

// The path factor tables of this call: for sex g, occasion t and path code k (see histories.h),
// the capture factor, the sexing factor and, where survival from t - 1 is the same for every
// cell, their product with it.
void factors(Likelihood& lik, bool dlta) {
    const int years = lik.study->nyrs, stride = (years + 1) * path_codes;
    room(lik.estcap, 2 * stride);
    room(lik.estsex, 2 * stride);
    room(lik.estfac, 2 * stride);
    room(lik.estfail, 2 * stride);
    // Under DELTA2 a capture after the sex is known is not a sexing trial.
    bool after = dlta && lik.model->dltaopt != DeltaOption::delta2;
    for (int g = 0; g < 2; ++g)
        for (int t = 2; t <= years; ++t) {
            int at = g * stride + t * path_codes;
            double* cap = lik.estcap.data() + at;
            double* sx = lik.estsex.data() + at;
            double p = lik.estp[g][t];
            double d = dlta ? lik.estdlt[g][t] : 0.0;
            cap[0] = 1.0 - p, sx[0] = 1.0;
            cap[1] = p, sx[1] = dlta ? 1.0 - d : 1.0;
            cap[2] = p, sx[2] = dlta ? d : 1.0;
            cap[3] = p, sx[3] = after ? 1.0 - d : 1.0;
            cap[4] = p, sx[4] = after ? d : 1.0;
            // Never sexed: the capture and the failed sexing form one factor.
            cap[5] = 1.0 - p, sx[5] = 1.0;
            cap[6] = cap[7] = dlta ? p * (1.0 - d) : p;
            sx[6] = sx[7] = 1.0;
            // Sex recorded per animal: the capture alone; its sexing enters the cell's closing.
            cap[8] = 1.0 - p, sx[8] = 1.0;
            cap[9] = p, sx[9] = 1.0;
            lik.estfail[at + 8] = 1.0;
            lik.estfail[at + 9] = 1.0 - d;
            if (lik.estdep[g][t - 1]) continue;
            double phi = lik.estphi[g][t - 1];
            double* fac = lik.estfac.data() + at;
            for (int k = 0; k < path_codes; ++k) fac[k] = phi * cap[k] * sx[k];
        }
}

// Probability of a cell whose codes start at code that is lost on capture (no chi term) or of known
// sex recorded per animal (under a sexing model, the product of its capture factors closed with
// 1 - q, q the product of its captures' chances of not being sexed). Kept out of line, so that the
// loop over the other cells keeps its registers and its instructions.
[[gnu::noinline]] double specialcell(const Likelihood& lik, const cellpath& cell, const unsigned char* code, int stride,
                                     bool dlta) {
    const int f = cell.fcap, l = cell.lcap;
    const double* fac = lik.estfac.data();
    double p1 = 1.0;
    if (cell.sex < 0) {
        double p2 = 1.0;
        const double* row = fac + (f + 1) * path_codes;
        for (int t = f + 1; t <= l; ++t, row += path_codes, ++code) {
            p1 = p1 * row[*code];
            p2 = p2 * row[stride + *code];
        }
        return mixture(lik, f, p1, p2, closing(cell, lik.chi[0][l - 1]), closing(cell, lik.chi[1][l - 1]), dlta);
    }
    const int s = cell.sex, at = s * stride + (f + 1) * path_codes;
    const double* row = fac + at;
    const double chi = closing(cell, lik.chi[s][l - 1]);
    if (!(cell.animal && dlta)) {
        for (int t = f + 1; t <= l; ++t, row += path_codes, ++code) p1 = p1 * row[*code];
        return known(lik, cell, s, p1, chi, dlta);
    }
    const double* nosex = lik.estfail.data() + at;
    double q = 1.0 - lik.estdlt[s][f];
    for (int t = f + 1; t <= l; ++t, row += path_codes, nosex += path_codes, ++code) {
        p1 = p1 * row[*code];
        q = q * nosex[*code];
    }
    return sexedanimal(lik, cell, s, p1, chi, q);
}

// Cell probabilities of cohort c when no survival depends on the cell: products of table entries.
void cohortcells(Likelihood& lik, int c, bool dlta) {
    const Histories& hist = *lik.hist;
    const int stride = (lik.study->nyrs + 1) * path_codes;
    const double* fac = lik.estfac.data();
    const unsigned char* codes = hist.histcodes.data();
    const double* chi0 = lik.chi[0].data();
    const double* chi1 = lik.chi[1].data();
    double* pc = lik.p[c].data();
    const cellpath* cell = hist.cells.data() + hist.cellfirst[c];
    const int cells = lik.study->nclass[c];
    for (int j = 1; j < cells; ++j, ++cell) {
        int f = cell->fcap, l = cell->lcap;
        const unsigned char* code = codes + cell->codes;
        if (cell->animal | cell->lost) {
            pc[j] = specialcell(lik, *cell, code, stride, dlta);
            continue;
        }
        double p1 = 1.0;
        if (cell->sex < 0) {
            double p2 = 1.0;
            const double* row = fac + (f + 1) * path_codes;
            for (int t = f + 1; t <= l; ++t, row += path_codes, ++code) {
                p1 = p1 * row[*code];
                p2 = p2 * row[stride + *code];
            }
            pc[j] = mixture(lik, f, p1, p2, chi0[l - 1], chi1[l - 1], dlta);
        } else {
            int s = cell->sex;
            const double* row = fac + s * stride + (f + 1) * path_codes;
            for (int t = f + 1; t <= l; ++t, row += path_codes, ++code) p1 = p1 * row[*code];
            pc[j] = known(lik, *cell, s, p1, lik.chi[s][l - 1], dlta);
        }
    }
}

// The diagnostic dump of the first evaluations after DEBUG.
void dump(Likelihood& lik, Sink& sink) {
    const Study& study = *lik.study;
    sink.trace(textf("nyrs,ncoht,piopt,dltaopt=%d,%d,%d,%d\n", study.nyrs, study.ncoht,
                    static_cast<int>(lik.model->piopt), static_cast<int>(lik.model->dltaopt)));
    sink.trace("pi=");
    for (int t = 1; t <= study.nyrs; ++t) sink.trace(textf(" %f", ss(lik, lik.model->jpi[t - 1], 1, 1)));
    sink.trace("\n");
    lik.dumped.push_back(lik.itrans);
}

}  // namespace

void bind(Likelihood& lik, const Study& study, const Histories& hist, const Structure& model) {
    lik.study = &study;
    lik.hist = &hist;
    lik.model = &model;
    allocate("P", [&] { lik.p.assign(study.obs.size(), {}); });
    for (std::size_t c = 0; c < study.obs.size(); ++c) allocate("P()", [&] { lik.p[c].assign(study.obs[c].size(), 0.0); });
    for (auto& row : lik.chi) allocate("phi[i]", [&] { row.assign(static_cast<std::size_t>(study.nyrs) + 1, 0.0); });
}

double est(Likelihood& lik, Sink& sink, const std::vector<double>& ppar) {
    const Study& study = *lik.study;
    const Structure& model = *lik.model;
    int years = study.nyrs;
    if (len(ppar) <= lik.nest)
        internalerror("est", "working vector holds " + std::to_string(len(ppar) - 1) + " parameters, NEST=" +
                                      std::to_string(lik.nest));
    room(lik.par, lik.nest + 1);
    for (int i = 1; i <= lik.nest; ++i) lik.par[i] = ppar[i];
    double eps = probfloor(lik);
    if (lik.nfcalls <= 1) sink.trace(textf("nsig=%d\n", lik.nsig));
    lik.nfcalls++;

    checktables(lik);
    if (lik.debug > 0 && lik.nfcalls <= lik.debug) dump(lik, sink);

    // Every probability that does not depend on the cell, once per call.
    forgetreals(lik);
    bool finite = true;
    for (int i = 1; i < len(lik.par); ++i) finite = finite && std::isfinite(lik.par[i]);
    bool dlta = model.dltaopt != DeltaOption::none;
    if (model.layout.on) {
        layoutcells(lik);
        return loglikelihood(lik, sink, dlta, eps);
    }
    int lastdep[2] = {0, 0};  // highest occasion whose survival is evaluated per cell; 0: none
    for (int g = 0; g < 2; ++g) {
        std::vector<double>& phi = lik.estphi[g];
        std::vector<double>& pg = lik.estp[g];
        std::vector<char>& dep = lik.estdep[g];
        room(phi, years + 1);
        room(pg, years + 1);
        room(dep, years + 1);
        room(lik.chi[g], years);
        for (int t = years - 1; t >= 1; --t) {
            pg[t + 1] = real(lik, model.jp[g][t - 1], finite);
            dep[t] = celldependent(lik, model.jsrv[g][t - 1]);
            if (dep[t]) {
                if (t > lastdep[g]) lastdep[g] = t;
            } else {
                phi[t] = real(lik, model.jsrv[g][t - 1], finite);
            }
        }
    }
    room(lik.estpi, years + 1);
    for (int t = 1; t <= years; ++t) lik.estpi[t] = real(lik, model.jpi[t - 1], finite);
    if (dlta)
        for (int g = 0; g < 2; ++g) {
            room(lik.estdlt[g], years + 1);
            for (int t = 1; t <= years; ++t) lik.estdlt[g][t] = real(lik, model.jdlta[g][t - 1], finite);
        }
    factors(lik, dlta);

    // chi above the last cell-dependent survival is the same for every cell.
    for (int g = 0; g < 2 && years >= 1; ++g) {
        std::vector<double>& chi = lik.chi[g];
        const std::vector<double>& phi = lik.estphi[g];
        const std::vector<double>& pg = lik.estp[g];
        chi[years - 1] = 1.0;
        for (int t = years - 1; t > lastdep[g]; --t) chi[t - 1] = (1.0 - pg[t + 1]) * phi[t] * chi[t] + 1.0 - phi[t];
    }

    if (lastdep[0] == 0 && lastdep[1] == 0) {
        for (int c = 1; c <= study.ncoht; ++c) cohortcells(lik, c, dlta);
    } else {
        covariatecells(lik, dlta, lastdep);
    }

    return loglikelihood(lik, sink, dlta, eps);
}

namespace {

// The negative log-likelihood from the cell probabilities: each cohort's complement cell, or its
// cells normalised under DELTAnone.
double loglikelihood(Likelihood& lik, Sink& sink, bool dlta, double eps) {
    const Study& study = *lik.study;
    double xll = 0.0;
    for (int c = 1; c <= study.ncoht; ++c) {
        int cells = study.nclass[c];
        double* pc = lik.p[c].data();
        const double* oc = study.obs[c].data();
        double sum = 0.0;
        for (int j = 1; j < cells; ++j) sum = sum + pc[j];
        if (dlta) {
            pc[cells] = 1.0 - sum;
        } else if (sum == 0.0 || std::isnan(sum)) {
            // No listed history is possible: there is nothing to normalise, not 0/0.
            for (int j = 1; j <= cells; ++j) pc[j] = 0.0;
        } else {
            for (int j = 1; j < cells; ++j) pc[j] = pc[j] / sum;
            pc[cells] = 0.0;
        }
        // A probability that is not a number (a link or constants out of range) counts as eps too.
        for (int j = 1; j <= cells; ++j) xll = xll + oc[j] * std::log(pc[j] >= eps ? pc[j] : eps);
    }
    if ((lik.nfcalls & 0xff) == 1) sink.trace(textf("%d %f\n", lik.nfcalls, xll));
    return -xll;
}

}  // namespace
