// cspool: pooling of the sparse cells of one cohort for the Pearson chi-square. While more than two
// cells are left, the cohort keeps more than one degree of freedom and the smallest expected value
// is below 1.9999, that cell is merged into a neighbour (the only one at either end, otherwise the
// neighbour with the smaller expected value, the left one on a tie). Merged cells are always runs
// of adjacent cells. Returns the Pearson chi-square over the cells left, leaving out cells whose
// expected value is 0 or less; ndf is lowered by one per merge. Cells 1..ncell must exist in both
// vectors (an internal error otherwise); ncell below 1 gives 0.
#include "estimate.h"

double cspool(Report& rep, std::vector<double>& observ, std::vector<double>& expect, int& ndf, int ncell) {
    if (ncell >= static_cast<int>(observ.size()) || ncell >= static_cast<int>(expect.size()))
        internalerror(rep, "cspool", "ncell " + std::to_string(ncell) + " beyond the " +
                                         std::to_string(std::min(observ.size(), expect.size())) + " entries of the cells");
    double chisq = 0.0;
    int mu = ncell;  // cells in use
    int ndfx = ndf;
    while (mu >= 1) {
        // The first of equal smallest values wins.
        int ml = 1;
        for (int i = 2; i <= mu; ++i)
            if (expect[ml] > expect[i]) ml = i;

        if (mu > 2 && expect[ml] < 1.9999 && ndfx > 1) {
            int mp;
            if (ml == 1)
                mp = 2;
            else if (ml == mu)
                mp = mu - 1;
            else
                mp = expect[ml - 1] > expect[ml + 1] ? ml + 1 : ml - 1;
            expect[mp] = expect[mp] + expect[ml];
            observ[mp] = observ[mp] + observ[ml];
            for (int i = ml; i < mu; ++i) {
                expect[i] = expect[i + 1];
                observ[i] = observ[i + 1];
            }
            mu = mu - 1;
            ndfx = ndfx - 1;
            continue;
        }

        for (int i = 1; i <= mu; ++i)
            if (expect[i] > 0) chisq = chisq + (observ[i] - expect[i]) * (observ[i] - expect[i]) / expect[i];
        break;
    }
    ndf = ndfx;
    return chisq;
}
