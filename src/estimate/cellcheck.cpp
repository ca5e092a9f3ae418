// impossiblecells and floorcells: the cells holding animals that a model cannot or can hardly
// produce, for scripts of the current language (data from a file, SEXRECORD=, MODEL statements);
// scripts of the original language keep the floor's silent ln(eps) for such cells.
// impossiblecells evaluates the likelihood once where every probability that is not a fixed
// constant is 1/2 (working parameters 0 under the logit and sine links, real values 1/2 without a
// link): a cell probability is a sum of products of probabilities, their complements and fixed
// constants, so a cell that is 0 there is 0 for every value of the parameters. Such a cell holding
// animals ends the run before the fit, naming the animals and the cure. floorcells evaluates the
// likelihood at the estimates and warns about the cells holding animals that lie below the floor
// 10^-NSIG there. Both work on copies of the likelihood and write nothing else.
#include <cmath>

#include "../core/textf.h"
#include "estimate.h"

namespace {

bool currentlanguage(const Likelihood& lik) { return lik.study->newkind || !lik.model->blabel.empty(); }

// lik evaluated at working on a report that writes nothing; false when the evaluation ended the run
// (the fit's own evaluation then says why).
bool evaluate(Likelihood& lik, const std::vector<double>& working) {
    NullSink none;
    lik.nfcalls = 0;
    try {
        est(lik, none, working);
    } catch (const InternalError&) {
        throw;
    } catch (const FatalError&) {
        return false;
    }
    return true;
}

// The cells holding animals whose probability is not above bound (nor a number), after an
// evaluation of lik: their animals, their number and the first few, named.
struct Found {
    double animals = 0.0;
    int cells = 0;
    int neversexed = 0, sexed = 0;  // of the cells, those never sexed and those sexed
    std::string named;
};

Found cellsbelow(const Likelihood& lik, double bound) {
    const Study& study = *lik.study;
    Found found;
    for (int c = 1; c <= study.ncoht; ++c)
        for (int j = 1; j < study.nclass[c]; ++j) {
            if (!(study.obs[c][j] > 0) || lik.p[c][j] > bound) continue;
            found.animals += study.obs[c][j];
            ++found.cells;
            const std::string& h = study.caphis[c][j];
            ++(h.find_first_of("MF") == std::string::npos ? found.neversexed : found.sexed);
            if (found.cells <= 3)
                found.named += (found.cells > 1 ? ", " : "") + h + (lostcell(study, c, j) ? " (lost)" : "");
            else if (found.cells == 4)
                found.named += ", ...";
        }
    return found;
}

// Whether the model's sexing names the fixed constant value at some occasion.
bool sexingfixedat(const Structure& model, double value) {
    if (model.dltaopt == DeltaOption::none) return false;
    for (const std::vector<int>& row : model.jdlta)
        for (int v : row)
            if (v <= 0 && 1 - v < static_cast<int>(model.fix.size()) && model.fix[1 - v] == value) return true;
    return false;
}

}  // namespace

void impossiblecells(const Likelihood& lik, const std::string& modnam) {
    // DELTAnone divides the listed histories by their sum: a loss, a decision the model does not
    // describe, would then weigh on every other history of its cohort.
    if (!lik.study->lost.empty() && lik.model->dltaopt == DeltaOption::none)
        runerror("model " + modnam + " uses DELTAnone, whose listed histories are normalised among themselves, "
                      "but the study holds animals lost on capture, whose removal the model does not describe; fit "
                      "the sexing probabilities (DLTA(sex), DLTA(.) or DLTA(=1) when every capture was sexed)");
    if (!currentlanguage(lik) || lik.nest < 0) return;
    const Structure& model = *lik.model;
    const bool identity = model.idmat == Design::identity || lik.itrans == Link::none;
    double neutral = 0.0;
    if (lik.itrans == Link::none || lik.itrans == Link::absfrac) {
        if (!identity) return;  // frac(|x|) of a design's predictor has no one point of 1/2
        neutral = 0.5;
    }
    Likelihood at = lik;
    if (!evaluate(at, std::vector<double>(static_cast<std::size_t>(lik.nest) + 1, neutral))) return;
    const Found found = cellsbelow(at, 0.0);
    if (found.cells == 0) return;

    std::string why;
    if (found.neversexed > 0 && sexingfixedat(model, 1.0))
        why = "sexing is fixed at 1 (DLTA(=1), or a DLTA PIM value naming the constant 1) but " +
              textf("%d of these cells hold", found.neversexed) +
              " animals never sexed; estimate sexing instead (DLTA(sex) or DLTA(.), or a PIM of parameters), or "
              "correct the data if every animal was in fact sexed";
    else if (found.sexed > 0 && sexingfixedat(model, 0.0))
        why = "sexing is fixed at 0 at some occasion but animals were sexed there; estimate sexing (DLTA(sex) or "
              "DLTA(.)) or correct the constant";
    else
        why = "fixed constants make these histories impossible (PIM values 0 and -1 and the FIXED values: a "
              "survival or capture fixed at 0 or 1, a sex proportion fixed at 0 or 1); correct the constants or the "
              "data";
    runerror(textf("model %s: %.10g animals in %d cells (%s) have probability 0 whatever the parameters: ",
                        modnam.c_str(), found.animals, found.cells, found.named.c_str()) +
                      why);
}

void floorcells(const Likelihood& lik, const std::vector<double>& working, FitResult& result) {
    const std::string& modnam = result.modnam;
    if (!currentlanguage(lik) || lik.nest < 0) return;
    Likelihood at = lik;
    if (!evaluate(at, working)) return;
    const double eps = probfloor(lik);
    const Found found = cellsbelow(at, eps);
    if (found.cells == 0) return;
    if (lik.zerofloor) {
        result.scriptwarn(textf("model %s: %.10g animals in %d cells (%s) have probability 0 at the estimates: the "
                                "log-likelihood counts them at the smallest probability a double holds; check the "
                                "model's fixed values and the parameters at a boundary against these animals",
                                modnam.c_str(), found.animals, found.cells, found.named.c_str()));
        return;
    }
    // Below the floor the log-likelihood counts ln(eps) for them, whatever the parameters do.
    result.scriptwarn(textf("model %s: %.10g animals in %d cells (%s) have a probability below the floor %g (10^-NSIG) "
                          "at the estimates: the model gives their histories next to no chance, and the fit does not "
                          "see them; check the model's fixed values against these animals",
                          modnam.c_str(), found.animals, found.cells, found.named.c_str(), eps));
}
