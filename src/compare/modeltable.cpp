// modeltable and average: the model table of PROC TEST and model-averaged real parameters.
// Akaike weights: w_i = exp(-delta_i / 2) / sum of exp(-delta_j / 2), delta_i the difference of
// model i's criterion from the smallest; the evidence ratio of model i against the best is
// exp(delta_i / 2). An averaged parameter at a PIM position is sum w_i theta_i over the models that
// have the position (their weights normalised to sum to 1), with the unconditional standard error
// sum w_i sqrt(var_i + (theta_i - mean)^2) (Burnham and Anderson 2002, eq. 4.9); a fixed constant
// counts with its value and variance 0.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "../core/textf.h"
#include "compare.h"

namespace {

// Differences, weights and evidence ratios of criterion crit over models.
void weigh(std::vector<Compared>& models, double Compared::*crit, double Compared::*delta, double Compared::*weight,
           double Compared::*ratio) {
    double best = INFINITY;
    for (const Compared& m : models) best = std::min(best, m.*crit);
    double sum = 0.0;
    for (Compared& m : models) {
        m.*delta = m.*crit - best;
        m.*weight = std::exp(-(m.*delta) / 2);
        sum += m.*weight;
    }
    for (Compared& m : models) {
        m.*weight = m.*weight / sum;
        m.*ratio = std::exp((m.*delta) / 2);
    }
}

const char* const kindname[] = {"PHI", "P", "PI", "DLTA"};

std::string positionlabel(const PimCell& cell) {
    std::string label = kindname[static_cast<int>(cell.kind)];
    if (cell.kind != PimKind::pi) label += cell.sex == 0 ? " M" : " F";
    label += cell.kind == PimKind::phi ? textf(" %d-%d", cell.occasion, cell.occasion + 1) : textf(" %d", cell.occasion);
    return label;
}

}  // namespace

void modeltable(TestResult& result) {
    std::vector<Compared>& table = result.table;
    table = result.models;
    weigh(table, &Compared::aicc, &Compared::daicc, &Compared::waicc, &Compared::eraicc);
    if (result.cgiven) weigh(table, &Compared::qaicc, &Compared::dqaicc, &Compared::wqaicc, &Compared::erqaicc);
    double Compared::*key = result.cgiven ? &Compared::qaicc : &Compared::aicc;
    std::stable_sort(table.begin(), table.end(), [&](const Compared& a, const Compared& b) { return a.*key < b.*key; });

}

void average(TestResult& result) {
    // The models whose fits this run holds, with their weights among themselves.
    std::vector<Compared> models;
    for (const Compared& m : result.models)
        if (m.fit) models.push_back(m);
    if (models.empty()) {
        result.averagewarning = "AVERAGE: no model of this comparison was fitted in this run; nothing to average.";
        return;
    }
    if (result.cgiven)
        weigh(models, &Compared::qaicc, &Compared::dqaicc, &Compared::wqaicc, &Compared::erqaicc);
    else
        weigh(models, &Compared::aicc, &Compared::daicc, &Compared::waicc, &Compared::eraicc);
    const double inflate = result.cgiven ? result.c : 1.0;

    // Every position, in the order of the first model that has it.
    struct Sum {
        PimCell cell;
        std::vector<std::pair<double, const Position*>> terms;  // weight, position
    };
    std::vector<Sum> sums;
    std::map<std::tuple<int, int, int>, std::size_t> at;
    for (const Compared& m : models) {
        double w = result.cgiven ? m.wqaicc : m.waicc;
        for (const Position& p : m.fit->positions) {
            auto key = std::make_tuple(static_cast<int>(p.cell.kind), p.cell.sex, p.cell.occasion);
            auto found = at.find(key);
            if (found == at.end()) {
                found = at.emplace(key, sums.size()).first;
                sums.push_back({p.cell, {}});
            }
            sums[found->second].terms.emplace_back(w, &p);
        }
    }

    for (const Sum& s : sums) {
        double total = 0.0;
        for (const auto& [w, p] : s.terms) total += w;
        Averaged a;
        a.cell = s.cell;
        a.label = positionlabel(s.cell);
        a.models = static_cast<int>(s.terms.size());
        for (const auto& [w, p] : s.terms) a.estimate += w / total * p->estimate;
        for (const auto& [w, p] : s.terms) {
            const double d = p->estimate - a.estimate;
            a.se += w / total * std::sqrt(p->se * p->se * inflate + d * d);
        }
        a.lower = a.estimate - 1.96 * a.se;
        a.upper = a.estimate + 1.96 * a.se;
        result.averaged.push_back(a);
    }
}
