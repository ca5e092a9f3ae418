// varcov: the variance-covariance matrix of a fit's estimates, the tables of the report.
// The information matrix is the minimiser's Hessian (VARCOV=HESS), the expected information of the
// multinomial cohorts for an identity design (expected), or the observed information for a design
// matrix (observed). matinv inverts it in place in h; a matrix that is not positive definite gets
// three warnings and the tables are made all the same. Then the table of estimates, and for a design
// matrix the delta method for the real parameters (vcdlta), and what the information says of the
// parameters that can be estimated (identify).
// On return h holds the variances; for an identity design ppar and par hold the real values and
// the likelihood's link is none, so that later evaluations read them as they stand. Fatal
// through runerror: a work matrix that cannot be allocated. Vectors shorter than the parameters
// they must hold are an internal error.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "../core/alloc.h"
#include "../core/limits.h"
#include "../core/packed.h"
#include "../model/link.h"
#include "../model/pim.h"
#include "../model/idle.h"
#include "../estimate/estimate.h"
#include "variance.h"

namespace {

using matrix = std::vector<std::vector<double>>;

const char* label(const Structure& model, int i) {
    return i >= 0 && i < static_cast<int>(model.slabel.size()) ? model.slabel[i].c_str() : "";
}

// The table of estimates with standard errors and symmetric 95% limits: real values of an
// identity design, betas of a design matrix.
void estimatetable(const Likelihood& lik, const std::vector<double>& h, const std::vector<double>& ppar,
                   FitResult& result) {
    const Structure& model = *lik.model;
    for (int i = 1; i <= model.ncols; ++i) {
        double se = std::sqrt(h[packed(i, i)]);
        Estimate row;
        row.index = i;
        // The columns of a MODEL statement's design matrix have names of their own.
        row.label = model.idmat == Design::matrix && i < static_cast<int>(model.blabel.size()) ? model.blabel[i]
                                                                                              : label(model, i);
        row.se = se;
        if (model.idmat == Design::identity) {
            row.cells = pimcells(model, lik.study->nyrs, i);
            row.estimate = ss(lik, i, 1, 1);
        } else {
            row.estimate = ppar[i];
        }
        row.lower = row.estimate - 1.96 * se;
        row.upper = row.estimate + 1.96 * se;
        result.estimates.push_back(row);
    }
}

// The inverse of the information matrix. The rows of idle parameters hold nothing off the
// diagonal (and nothing but a stand-in on it): the others are inverted as a block of their own and
// the idle ones left at 0, so that thousands of idle parameters cost no O(n^3) and do not make the
// matrix singular. A model without idle parameters is inverted whole.
int invert(std::vector<double>& h, int nest, const std::vector<bool>& idle) {
    std::vector<int> live;
    for (int i = 1; i <= nest; ++i) {
        if (!idle[i]) {
            live.push_back(i);
            continue;
        }
        for (int j = 1; j <= nest; ++j)
            if (j != i && h[j < i ? packed(i, j) : packed(j, i)] != 0.0) return matinv(h, 1, nest);
    }
    if (static_cast<int>(live.size()) == nest) return matinv(h, 1, nest);
    const int m = static_cast<int>(live.size());
    std::vector<double> block(packedsize(m));
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= i; ++j) block[packed(i, j)] = h[packed(live[i - 1], live[j - 1])];
    if (m > 0) {
        const int ier = matinv(block, 1, m);
        if (ier != 0) return ier;
    }
    // An idle parameter has no variance to speak of: its row and column are left at 0.
    for (int i = 1; i <= nest; ++i)
        for (int j = 1; j <= i; ++j) h[packed(i, j)] = 0.0;
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= i; ++j) h[packed(live[i - 1], live[j - 1])] = block[packed(i, j)];
    return 0;
}

// The working parameters the current defaults leave out of the information before it is inverted:
// those no cell that holds animals reaches (idle, or a row of the information at the level of
// rounding, as a pi of a cohort without animals has) and those at a boundary (a real value within 1e-6 of 0 or 1, a beta beyond 15 on the
// logit or sine scale), where the information vanishes whatever the data. flag[i] says which.
std::vector<std::string> asideparameters(const Likelihood& lik, const std::vector<double>& h, const std::vector<double>& ppar,
                                         const std::vector<bool>& idle) {
    const Structure& model = *lik.model;
    const int nest = lik.nest;
    std::vector<std::string> flag(nest + 1);
    double largest = 0.0;
    for (int i = 1; i <= nest; ++i) largest = std::max(largest, std::fabs(h[packed(i, i)]));
    for (int i = 1; i <= nest; ++i) {
        bool zero = true;
        // A row no larger than the differences' noise: below identifiable_ratio of the largest
        // diagonal element (the information's own threshold of an estimable combination).
        for (int j = 1; j <= nest && zero; ++j)
            zero = std::fabs(h[j < i ? packed(i, j) : packed(j, i)]) <= identifiable_ratio * largest;
        const bool edge = model.idmat == Design::identity
                              ? ppar[i] < 1e-6 || ppar[i] > 1.0 - 1e-6
                              : (lik.itrans == Link::logit || lik.itrans == Link::sine) && std::fabs(ppar[i]) > 15.0;
        if (idle[i])
            flag[i] = "unreached";
        else if (edge)
            flag[i] = "boundary";
        else if (zero)
            flag[i] = "unreached";
    }
    return flag;
}

// The inverse of the information without the parameters set aside: the rest inverted as a block,
// the rows and columns of those set aside left at 0.
int invertapart(std::vector<double>& h, int nest, const std::vector<std::string>& flag) {
    std::vector<int> live;
    for (int i = 1; i <= nest; ++i)
        if (flag[i].empty()) live.push_back(i);
    const int m = static_cast<int>(live.size());
    std::vector<double> block(packedsize(std::max(m, 1)));
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= i; ++j) block[packed(i, j)] = h[packed(live[i - 1], live[j - 1])];
    int ier = 0;
    if (m > 0) ier = matinv(block, 1, m);
    for (int i = 1; i <= nest; ++i)
        for (int j = 1; j <= i; ++j) h[packed(i, j)] = 0.0;
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= i; ++j) h[packed(live[i - 1], live[j - 1])] = block[packed(i, j)];
    return ier;
}

}  // namespace

void varcov(Sink& sink, const FitOptions& opt, int npar, Likelihood& lik, std::vector<double>& h,
            std::vector<double>& ppar, FitResult& result) {
    const Structure& model = *lik.model;
    const Link itran1 = opt.itrans;
    int nest = lik.nest;
    int order = std::max(nest, model.ncols);
    if (nest < 0 || h.size() <= packed(order, order) || static_cast<int>(ppar.size()) <= order)
        internalerror("varcov", "the estimates or the Hessian hold fewer than the " + std::to_string(order) +
                                    " parameters of the model");

    // Common start. The work matrix is sized for the larger of NPAR and NEST, so that a model with
    // more working parameters than NPAR is reported, not overrun.
    sink.trace("allocating memory for vcmat...\n");
    int size = std::max(npar, nest);
    matrix vcmat;
    allocate("vcmat", [&] { vcmat.assign(size + 1, std::vector<double>(size + 1, 0.0)); });
    long vcbytes = 4L * (2L * (size + 1) * (size + 1) + size + 1);
    sink.tmem += vcbytes;
    lik.itrans = itran1;
    result.estimates.clear();
    result.reals.clear();
    result.vcreal.clear();

    // VARCOV=OBS for this model comes before a VARCOV=HESS kept from an earlier one.
    const bool obs = opt.obsinfo;
    const bool hessian = !obs && opt.vcopt == VcMethod::hessian;
    const bool identity = model.idmat == Design::identity;
    std::vector<double> working(ppar.begin(), ppar.begin() + nest + 1);  // the estimates on the link scale
    std::vector<double> slope(nest + 1, 1.0);  // d real / d working at the estimates (identity design)
    if (identity) {
        for (int i = 1; i <= nest; ++i) ppar[i] = ss(lik, i, 1, 1);
        lik.itrans = Link::none;
        for (int i = 1; i <= nest; ++i) slope[i] = linkslope(itran1, working[i], ppar[i]);
    }
    if (static_cast<int>(lik.par.size()) <= nest) lik.par.resize(nest + 1);
    for (int i = 1; i <= nest; ++i) lik.par[i] = ppar[i];

    result.method = hessian ? VcSource::hessian : obs || !identity ? VcSource::observed : VcSource::expected;
    advance(result, lik, Step::variance);
    if (hessian) {
        // The goodness-of-fit step that follows compares the data with the fitted model, not with
        // the minimiser's last trial point.
        est(lik, sink, ppar);
    } else if (obs && identity) {
        // The observed information of the working parameters, by the scheme of design matrices,
        // then the evaluation at the estimates that the goodness-of-fit step reads.
        lik.itrans = itran1;
        observed(sink, lik, h, working, vcmat, opt.exactgrad || opt.obsexact, opt.threads, opt.obsexact);
        advance(result, lik, Step::noted);
        lik.itrans = Link::none;
        est(lik, sink, ppar);
    } else if (identity) {
        expected(sink, lik, h, ppar, opt.threads);
    } else {
        observed(sink, lik, h, ppar, vcmat, opt.exactgrad || opt.obsexact, opt.threads, opt.obsexact);
    }

    // The information matrix of the working parameters, for the identifiability section.
    std::vector<double> information(h.begin(), h.begin() + packedsize(nest));
    if (identity && !hessian && !obs)
        for (int i = 1; i <= nest; ++i)
            for (int j = 1; j <= i; ++j) information[packed(i, j)] = information[packed(i, j)] * slope[i] * slope[j];

    sink.trace("inverting info matrix...\n");
    advance(result, lik, Step::inverted);
    // The minimiser's Hessian keeps its starting identity where parameters never moved: it is
    // inverted whole.
    const std::vector<bool> idle =
        hessian ? std::vector<bool>(nest + 1, false) : idleparameters(model, lik.study->nyrs, nest);
    std::vector<std::string> aside;
    std::optional<Spectrum> known;  // the information's spectrum, once found
    if (opt.setaside && nest >= 1) {
        aside = asideparameters(lik, h, identity ? ppar : working, idle);
        // Parameters only a combination of which the data determine (the last survival and
        // capture of a model by time): where the information is singular in them its inverse
        // fails, or would carry that into every standard error.
        std::vector<double> trial(h);
        if (invertapart(trial, nest, aside) != 0) {
            known = spectrum(lik, information);
            for (int i : confounded(*known, aside)) aside[i] = "confounded";
        }
        for (int i = 1; i <= nest; ++i)
            if (!aside[i].empty()) result.setaside.push_back(i);
    }
    int ierinv = nest < 1 ? 0 : aside.empty() ? invert(h, nest, idle) : invertapart(h, nest, aside);
    result.vcerror = ierinv;
    if (ierinv != 0) result.warn(matinvwarning(ierinv));
    if (ierinv == 130) {
        result.warn("Variance-covariance matrix not positive-definite for Model");
        result.warn("Ignore standard errors and V-C matrix.\n");
        result.warn("Check to be sure the parameters are identifiable, but the problem may just be ill-conditioned.\n");
    }
    // The Hessian and the observed information of an identity design are in the working
    // parameters; the table shows real values.
    if ((hessian || obs) && identity)
        for (int i = 1; i <= nest; ++i)
            for (int j = 1; j <= i; ++j) h[packed(i, j)] = h[packed(i, j)] * slope[i] * slope[j];
    result.vc.assign(h.begin(), h.begin() + packedsize(nest));

    estimatetable(lik, h, ppar, result);
    for (int i : result.setaside) {
        Estimate& row = result.estimates[i - 1];
        row.flag = aside[i];
        row.se = row.lower = row.upper = 0.0;
    }
    if (model.idmat != Design::identity) vcdlta(opt, lik, h, ppar, result);
    // A real of a design matrix that rests on a beta set aside has no standard error of its own.
    if (model.idmat != Design::identity && !result.setaside.empty())
        for (Estimate& real : result.reals) {
            const int i = real.index;
            if (real.estimate < 1e-6 || real.estimate > 1.0 - 1e-6) real.flag = "boundary";
            for (int j : result.setaside)
                if (i < static_cast<int>(model.desmat.size()) && j < static_cast<int>(model.desmat[i].size()) &&
                    model.desmat[i][j] != 0.0 && real.flag.empty())
                    real.flag = "aside";
            if (!real.flag.empty()) real.se = real.lower = real.upper = 0.0;
        }
    if (!known) known = spectrum(lik, information);
    identify(lik, *known, identity ? working : std::vector<double>(ppar.begin(), ppar.begin() + nest + 1),
             result);
    sink.tmem -= vcbytes;
}
