// pimcells: the PIM positions that name one real parameter, in the order of the PIM block.
#include "pim.h"

std::vector<PimCell> pimcells(const Structure& model, int nyrs, int r) {
    std::vector<PimCell> cells;
    auto scan = [&](const std::vector<int>& row, int count, PimKind kind, int sex, int first) {
        for (int k = 0; k < count && k < static_cast<int>(row.size()); ++k)
            if (row[k] == r) cells.push_back({kind, sex, k + first});
    };
    for (int s = 0; s < 2; ++s) scan(model.jsrv[s], nyrs - 1, PimKind::phi, s, 1);
    for (int s = 0; s < 2; ++s) scan(model.jp[s], nyrs - 1, PimKind::p, s, 2);
    scan(model.jpi, nyrs, PimKind::pi, -1, 1);
    if (model.dltaopt != DeltaOption::none)
        for (int s = 0; s < 2; ++s) scan(model.jdlta[s], nyrs, PimKind::dlta, s, 1);
    return cells;
}
