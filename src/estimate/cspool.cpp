// cspool: pooling of the sparse cells of one cohort for the Pearson chi-square. While more than two
// cells are left, the cohort keeps more than one degree of freedom and the smallest expected value
// is below 1.9999, that cell is merged into a neighbour (the only one at either end, otherwise the
// neighbour with the smaller expected value, the left one on a tie). Merged cells are always runs
// of adjacent cells. Returns the Pearson chi-square over the cells left, leaving out cells whose
// expected value is 0 or less; ndf is lowered by one per merge. Cells 1..ncell must exist in both
// vectors (an internal error otherwise); ncell below 1 gives 0.
//
// The smallest cell is the first of the equal smallest values, scanning from the left; a value
// that is not a number is never smaller than another, so it is chosen only as the first cell,
// and then the pooling stops (it is not below 1.9999). Cohorts that pool nothing are scanned once.
// Cohorts that pool keep the live cells in a list, their order that of the cells, and the
// candidates in a heap by value and then position, so that each merge costs a few heap steps
// instead of a scan of the cohort. A cell whose value changes is pushed again and its old entry
// is dropped when it surfaces. On return cells 1.. hold the pooled cells, and the cells after them
// what shifting the pooled cells down, one merge at a time, leaves there.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>

#include "minimiser.h"

namespace {

// The Pearson chi-square of cells 1..mu in order, those expecting 0 or less left out.
double pearson(const std::vector<double>& observ, const std::vector<double>& expect, int mu) {
    double chisq = 0.0;
    for (int i = 1; i <= mu; ++i)
        if (expect[i] > 0) chisq = chisq + (observ[i] - expect[i]) * (observ[i] - expect[i]) / expect[i];
    return chisq;
}

struct Candidate {
    double value;
    int cell;
    std::uint32_t version;  // the cell's version when it was pushed
};

// Orders the heap smallest value first, then leftmost cell (ordered values only).
struct Later {
    bool operator()(const Candidate& a, const Candidate& b) const {
        return a.value > b.value || (a.value == b.value && a.cell > b.cell);
    }
};

double pooled(std::vector<double>& observ, std::vector<double>& expect, int& ndf, int ncell) {
    std::vector<int> prev(ncell + 2), next(ncell + 2);
    std::vector<std::uint32_t> version(ncell + 1, 0);
    std::vector<char> live(ncell + 1, 1);
    std::vector<Candidate> start;
    start.reserve(ncell);
    for (int i = 1; i <= ncell; ++i) {
        prev[i] = i - 1;
        next[i] = i + 1;
        if (!std::isnan(expect[i])) start.push_back({expect[i], i, 0});
    }
    std::priority_queue<Candidate, std::vector<Candidate>, Later> heap(Later{}, std::move(start));
    int head = 1, tail = ncell, mu = ncell, ndfx = ndf;
    // What the merge at mu cells leaves in cell mu: the last live cell once the sums are made.
    std::vector<double> leftexpect, leftobserv;

    while (mu > 2 && ndfx > 1 && !std::isnan(expect[head])) {
        // The head is ordered and live, so the heap holds a current entry.
        while (!live[heap.top().cell] || version[heap.top().cell] != heap.top().version) heap.pop();
        const int ml = heap.top().cell;
        if (!(expect[ml] < 1.9999)) break;
        int mp;
        if (ml == head)
            mp = next[ml];
        else if (ml == tail)
            mp = prev[ml];
        else
            mp = expect[prev[ml]] > expect[next[ml]] ? next[ml] : prev[ml];
        expect[mp] = expect[mp] + expect[ml];
        observ[mp] = observ[mp] + observ[ml];
        leftexpect.push_back(expect[tail]);
        leftobserv.push_back(observ[tail]);
        live[ml] = 0;
        if (ml == head) head = next[ml];
        if (ml == tail) tail = prev[ml];
        next[prev[ml]] = next[ml];
        prev[next[ml]] = prev[ml];
        ++version[mp];
        if (!std::isnan(expect[mp])) heap.push({expect[mp], mp, version[mp]});
        mu = mu - 1;
        ndfx = ndfx - 1;
    }

    // The live cells to the front, in order, then what the merges left behind them.
    int to = 1;
    for (int i = head; to <= mu; i = next[i], ++to) {
        expect[to] = expect[i];
        observ[to] = observ[i];
    }
    for (int k = static_cast<int>(leftexpect.size()) - 1; k >= 0; --k, ++to) {
        expect[to] = leftexpect[k];
        observ[to] = leftobserv[k];
    }
    ndf = ndfx;
    return pearson(observ, expect, mu);
}

}  // namespace

double cspool(std::vector<double>& observ, std::vector<double>& expect, int& ndf, int ncell) {
    if (ncell >= static_cast<int>(observ.size()) || ncell >= static_cast<int>(expect.size()))
        internalerror("cspool", "ncell " + std::to_string(ncell) + " beyond the " +
                                         std::to_string(std::min(observ.size(), expect.size())) + " entries of the cells");
    if (ncell < 1) return 0.0;
    // One scan settles a cohort that pools nothing.
    int ml = 1;
    for (int i = 2; i <= ncell; ++i)
        if (expect[ml] > expect[i]) ml = i;
    if (ncell > 2 && expect[ml] < 1.9999 && ndf > 1) return pooled(observ, expect, ndf, ncell);
    return pearson(observ, expect, ncell);
}
