// layoutgradient: the exact gradient of a model built from design data, the adjoint of layoutcells
// (layoutpass.h): every cell's weight from its cohort's probabilities, each cell worked out again
// and carried back, then the reals that do not depend on the cell through the link and the design.
// The cells are cut into the parts of split.h whether or not threads share them, and the parts'
// sums added in their order, so the digits depend on the study alone.
#include <functional>
#include <memory>

#include "layoutpass.h"
#include "split.h"

using namespace likdetail;

void likdetail::layoutgradient(const Likelihood& lik, std::vector<double>& grad) {
    const Study& study = *lik.study;
    const Structure& model = *lik.model;
    const Histories& hist = *lik.hist;
    const bool dlta = model.dltaopt != DeltaOption::none;
    const LayoutShared shared(lik);
    const int count = static_cast<int>(hist.cells.size());
    const int parts = std::max(1, (count + split_part - 1) / split_part);
    std::vector<std::unique_ptr<LayoutPass>> on(static_cast<std::size_t>(parts));
    auto run = [&](const std::function<void(int part, LayoutPass& work)>& job) {
        auto each = [&](int part, int) {
            auto& work = on[static_cast<std::size_t>(part)];
            if (!work) work = std::make_unique<LayoutPass>(shared, grad.size());
            job(part, *work);
        };
        if (lik.split && parts > 1)
            lik.split->run(parts, each);
        else
            for (int part = 0; part < parts; ++part) each(part, 0);
    };

    // The cells' probabilities before normalisation: est's own under a sexing model; worked out
    // again under DELTAnone, whose cells est left normalised.
    std::vector<double> rawcell;
    if (!dlta) {
        rawcell.assign(count, 0.0);
        run([&](int part, LayoutPass& work) {
            for (int k = part * split_part, to = std::min(count, (part + 1) * split_part); k < to; ++k)
                rawcell[k] = work.raw(k);
        });
    }
    std::vector<double> wcell(count, 0.0), raw, w;
    for (int c = 1; c <= study.ncoht; ++c) {
        const int cells = study.nclass[c], first = hist.cellfirst[c];
        raw.assign(cells + 1, 0.0);
        w.assign(cells + 1, 0.0);
        for (int j = 1; j < cells; ++j) raw[j] = dlta ? lik.p[c][j] : rawcell[first + j - 1];
        cellweights(lik, c, dlta, raw, w);
        for (int j = 1; j < cells; ++j) wcell[first + j - 1] = w[j];
    }
    run([&](int part, LayoutPass& work) {
        for (int k = part * split_part, to = std::min(count, (part + 1) * split_part); k < to; ++k)
            if (wcell[k] != 0.0) work.backcell(k, wcell[k]);
    });

    // The parts in their order, then the reals that do not depend on the cell through the design.
    std::vector<double> barreal(static_cast<std::size_t>(shared.nrows) + 1, 0.0);
    for (const auto& work : on) {
        for (std::size_t v = 0; v < barreal.size(); ++v) barreal[v] += work->barreal[v];
        for (std::size_t c = 0; c < grad.size(); ++c) grad[c] += work->grad[c];
    }
    const bool identity = lik.itrans == Link::none || model.idmat == Design::identity;
    for (int v = 1; v <= shared.nrows; ++v) {
        const double b = barreal[v];
        if (b == 0.0) continue;
        if (identity) {
            if (v <= lik.nest) grad[v] += lik.itrans == Link::none ? b : b * linkgradient(lik.itrans, lik.par[v]);
            continue;
        }
        const std::vector<double>& row = model.desmat[v];
        double x = 0.0;
        for (int c = 1; c <= model.ncols; ++c)
            if (row[c] != 0.0) x = x + lik.par[c] * row[c];
        const double bx = b * linkgradient(lik.itrans, x);
        for (int c = 1; c <= model.ncols && c < static_cast<int>(grad.size()); ++c)
            if (row[c] != 0.0) grad[c] += bx * row[c];
    }
}
