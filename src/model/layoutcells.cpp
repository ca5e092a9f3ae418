// layoutcells: the cell probabilities of a model built from design data (Structure::layout), each
// cell on its own. A cell's parameters are read from the layout's PIM at the cell's group (its text
// covariates), cohort and, for capture, trap (caught at the occasion before: the release at the
// first capture counts, and after the last capture trap is 1 at the next occasion and 0 later), the
// design row evaluated for the cell's covariates; survival over an interval of length d enters as
// phi^d. The factors of a path are those of est's tables (see factors in likelihood.cpp), formed
// in the same order, so a model that needs none of this gives est's figures.
#include <cmath>

#include "cellfactors.h"

using namespace likdetail;

namespace {

bool caught(unsigned char code) { return code != 0 && code != 5 && code != 8; }

}  // namespace

void likdetail::layoutcells(Likelihood& lik, bool dlta) {
    const Study& study = *lik.study;
    const Structure& model = *lik.model;
    const CellLayout& layout = model.layout;
    const Histories& hist = *lik.hist;
    const int years = study.nyrs;
    const bool after = dlta && model.dltaopt != DeltaOption::delta2;
    const bool intervals = !study.intervals.empty();

    // Which real parameters read the cell's covariates, and the others' values, once per call.
    const int nrows = model.nrows;
    std::vector<char> bycell(static_cast<std::size_t>(nrows) + 1, 0);
    std::vector<double> value(static_cast<std::size_t>(nrows) + 1, 0.0);
    std::vector<char> done(static_cast<std::size_t>(nrows) + 1, 0);
    for (int v = 1; v <= nrows; ++v)
        for (int c = 1; c <= model.ncols; ++c)
            if (model.desmat[v][c] < -100.0) bycell[v] = 1;

    room(lik.estpi, years + 1);
    for (int g = 0; g < 2; ++g) room(lik.estdlt[g], years + 1);
    std::vector<double> phi(years + 1), p(years + 2), trapped(years + 2);

    for (int c = 1; c <= study.ncoht; ++c) {
        const int cells = study.nclass[c];
        double* pc = lik.p[c].data();
        const cellpath* cell = hist.cells.data() + hist.cellfirst[c];
        for (int j = 1; j < cells; ++j, ++cell) {
            auto real = [&](int v) {
                if (v <= 0 || v > nrows) return ss(lik, v, c, j);
                if (bycell[v]) return ss(lik, v, c, j);
                if (!done[v]) value[v] = ss(lik, v, c, j), done[v] = 1;
                return value[v];
            };
            int group = 0;
            for (std::size_t i = 0; i < layout.groupcovs.size(); ++i)
                group = group * layout.grouplevels[i] + static_cast<int>(study.icov[c][j][layout.groupcovs[i]]);
            const int f = cell->fcap, l = cell->lcap;
            const unsigned char* codes = hist.histcodes.data() + cell->codes;
            // trap at occasion t: caught at t - 1; after the last capture 1 at l + 1, 0 later.
            for (int t = f + 1; t <= years; ++t)
                trapped[t] = t == f + 1 || (t <= l + 1 && (t - 1 == l || caught(codes[t - 2 - f]))) ? 1 : 0;
            lik.estpi[f] = real(layout.pim[layout.at(PimKind::pi, group, f, 0, -1, f)]);

            double path[2] = {1.0, 1.0}, chi[2] = {1.0, 1.0}, q[2] = {1.0, 1.0};
            for (int g = 0; g < 2; ++g) {
                if (cell->sex >= 0 && cell->sex != g) continue;
                for (int t = f; t < years; ++t) {
                    phi[t] = real(layout.pim[layout.at(PimKind::phi, group, f, 0, g, t)]);
                    if (intervals) phi[t] = std::pow(phi[t], study.intervals[t - 1]);
                    p[t + 1] = real(layout.pim[layout.at(PimKind::p, group, f, static_cast<int>(trapped[t + 1]), g, t + 1)]);
                }
                auto delta = [&](int t) { return dlta ? real(layout.pim[layout.at(PimKind::dlta, group, f, 0, g, t)]) : 0.0; };
                if (dlta) lik.estdlt[g][f] = delta(f);
                double p1 = 1.0, nosex = dlta ? 1.0 - lik.estdlt[g][f] : 1.0;
                for (int t = f + 1; t <= l; ++t) {
                    const unsigned char k = codes[t - f - 1];
                    const double pt = p[t], d = dlta ? delta(t) : 0.0;
                    double cap = 0.0, sx = 1.0;
                    switch (k) {
                    case 0: case 5: case 8: cap = 1.0 - pt; break;
                    case 1: cap = pt, sx = dlta ? 1.0 - d : 1.0; break;
                    case 2: cap = pt, sx = dlta ? d : 1.0; break;
                    case 3: cap = pt, sx = after ? 1.0 - d : 1.0; break;
                    case 4: cap = pt, sx = after ? d : 1.0; break;
                    case 6: case 7: cap = dlta ? pt * (1.0 - d) : pt; break;
                    default: cap = pt; break;
                    }
                    p1 = p1 * (phi[t - 1] * cap * sx);
                    if (k == 9) nosex = nosex * (1.0 - d);
                }
                // Not seen again after l: no trap after l + 1.
                double x = 1.0;
                for (int t = years - 1; t >= l; --t) {
                    const double pn = t == l ? p[t + 1]
                                             : real(layout.pim[layout.at(PimKind::p, group, f, 0, g, t + 1)]);
                    x = (1.0 - pn) * phi[t] * x + 1.0 - phi[t];
                }
                path[g] = p1;
                chi[g] = x;
                q[g] = nosex;
            }
            if (cell->sex < 0) {
                pc[j] = mixture(lik, f, path[0], path[1], closing(*cell, chi[0]), closing(*cell, chi[1]), dlta);
            } else {
                const int s = cell->sex;
                pc[j] = cell->animal && dlta ? sexedanimal(lik, *cell, s, path[s], closing(*cell, chi[s]), q[s])
                                             : known(lik, *cell, s, path[s], closing(*cell, chi[s]), dlta);
            }
        }
    }
}
