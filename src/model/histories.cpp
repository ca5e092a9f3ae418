// encode: the capture histories parsed once into the descriptors the likelihood reads (see
// histories.h). Any code other than "0" and "U" counts as a capture whose sex is determined.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "histories.h"

// The bits of the covariates of a parsed cell (none when its tables hold no covariates): rows are
// compared bit by bit, so that cells counted alike have covariates that no computation can tell
// apart, and no not-a-number upsets the order.
static std::array<std::uint64_t, maxcov> covbits(const Study& study, const Histories& hist, const cellpath& cell, int index) {
    std::array<std::uint64_t, maxcov> bits{};
    int c = cell.cohort, j = index - hist.cellfirst[c] + 1;
    if (c < static_cast<int>(study.icov.size()) && j < static_cast<int>(study.icov[c].size()))
        for (int q = 0; q < maxcov; ++q) bits[q] = std::bit_cast<std::uint64_t>(study.icov[c][j][q]);
    return bits;
}

static void covariateorder(const Study& study, Histories& hist) {
    const int count = static_cast<int>(hist.cells.size());
    std::vector<std::array<std::uint64_t, maxcov>> rows(count);
    for (int k = 0; k < count; ++k) rows[k] = covbits(study, hist, hist.cells[k], k);
    hist.covorder.resize(count);
    for (int k = 0; k < count; ++k) hist.covorder[k] = k;
    std::stable_sort(hist.covorder.begin(), hist.covorder.end(), [&](int a, int b) { return rows[a] < rows[b]; });
    hist.covgroup.resize(count);
    for (int i = 0, group = 0; i < count; ++i) {
        if (i == 0 || rows[hist.covorder[i]] != rows[hist.covorder[i - 1]]) ++group;
        hist.covgroup[i] = group;
    }

    // The walk's copies: cells and codes in covorder, one covariate row per group.
    int width = 0;
    for (const auto& row : rows)
        for (int q = maxcov; q > width; --q)
            if (row[q - 1] != 0) {
                width = q;
                break;
            }
    hist.covwidth = width;
    hist.walk.resize(count);
    hist.walkcodes.clear();
    hist.walkcodes.reserve(hist.histcodes.size());
    const int groups = count > 0 ? hist.covgroup[count - 1] : 0;
    hist.walkcov.assign(static_cast<std::size_t>(groups) * width, 0.0);
    for (int i = 0; i < count; ++i) {
        const int k = hist.covorder[i];
        cellpath cell = hist.cells[k];
        const auto from = hist.histcodes.begin() + cell.codes;
        cell.codes = static_cast<int>(hist.walkcodes.size());
        hist.walkcodes.insert(hist.walkcodes.end(), from, from + std::max(cell.lcap - cell.fcap, 0));
        hist.walk[i] = cell;
        if (i == 0 || hist.covgroup[i] != hist.covgroup[i - 1])
            for (int q = 0; q < width; ++q)
                hist.walkcov[static_cast<std::size_t>(hist.covgroup[i] - 1) * width + q] = std::bit_cast<double>(rows[k][q]);
    }
}

Histories encode(const Study& study) {
    Histories hist;
    const int years = study.nyrs;
    const int cohorts = std::max(study.ncoht, 0);
    // The occasions of a cell are kept in shorts; the bound on NYRS is far below.
    if (years > 30000) internalerror("encode", "NYRS=" + std::to_string(years) + " is more than 30000 occasions");
    hist.cellfirst.assign(static_cast<std::size_t>(cohorts) + 2, 0);
    for (int c = 1; c <= cohorts; ++c) {
        hist.cellfirst[c] = static_cast<int>(hist.cells.size());
        bool fits = c < static_cast<int>(study.nclass.size()) && c < static_cast<int>(study.caphis.size()) &&
                    study.nclass[c] - 1 < static_cast<int>(study.caphis[c].size());
        if (!fits) internalerror("encode", "cell tables of cohort " + std::to_string(c) + " do not hold its cells");
        for (int j = 1; j < study.nclass[c]; ++j) {
            const std::string& history = study.caphis[c][j];
            if (static_cast<int>(history.size()) < years)
                internalerror("encode", "capture history " + history + " of cohort " + std::to_string(c) +
                                                  " is shorter than NYRS=" + std::to_string(years));
            int first = 0, last = 0, sex = -1, known = 0;
            for (int t = 1; t <= years; ++t) {
                char code = history[t - 1];
                if (code > '0') {
                    if (first == 0) first = t;
                    last = t;
                }
                if (code == 'M' || code == 'F') {
                    sex = code == 'M' ? 0 : 1;
                    if (known == 0) known = t;
                }
            }
            if (first == 0)
                internalerror("encode",
                              "capture history " + history + " of cohort " + std::to_string(c) + " has no capture");

            cellpath cell;
            cell.codes = static_cast<int>(hist.histcodes.size());
            cell.cohort = static_cast<short>(c);
            cell.fcap = static_cast<short>(first);
            cell.lcap = static_cast<short>(last);
            cell.fcapknown = static_cast<short>(known);
            cell.sex = static_cast<signed char>(sex);
            cell.ufirst = history[first - 1] == 'U';
            cell.animal = sex >= 0 && study.sexrecord == SexRecord::animal;
            cell.lost = lostcell(study, c, j);
            // Any code other than "0" and "U" on the path counts as a capture whose sex is determined.
            for (int t = first + 1; t <= last; ++t) {
                char code = history[t - 1];
                int k = code == '0' ? 0 : code == 'U' ? 1 : 2;
                if (cell.animal)
                    k = code == '0' ? 8 : 9;
                else if (sex < 0)
                    k += 5;
                else if (k > 0 && t > known)
                    k += 2;
                hist.histcodes.push_back(static_cast<unsigned char>(k));
            }
            hist.cells.push_back(cell);
        }
    }
    hist.cellfirst[cohorts + 1] = static_cast<int>(hist.cells.size());
    covariateorder(study, hist);
    return hist;
}
