// layoutcells: the cell probabilities of a model built from design data (Structure::layout), each
// cell on its own as layoutpass.h works it out; spread over the threads of lik.split in the parts
// of split.h, each cell's probability the same bits wherever it is worked out.
#include <memory>

#include "layoutpass.h"
#include "split.h"

using namespace likdetail;

void likdetail::layoutcells(Likelihood& lik) {
    const LayoutShared shared(lik);
    const Histories& hist = *lik.hist;
    const int count = static_cast<int>(hist.cells.size());
    const int parts = splitparts(count);
    auto part = [&](int from, int to) {
        LayoutPass pass(shared, 0);
        for (int k = from; k < to; ++k) {
            const cellpath& cell = hist.cells[k];
            lik.p[cell.cohort][k - hist.cellfirst[cell.cohort] + 1] = pass.raw(k);
        }
    };
    if (lik.split && parts > 1)
        lik.split->run(parts, [&](int k, int) { part(k * split_part, std::min(count, (k + 1) * split_part)); });
    else
        part(0, count);
}
