/*
 * Puts ready-made model records into a Bench, so comparisons run without fitting anything, and
 * reads the order of the models back from the report. Tests call setup before dotest, as it also
 * reads the first statement of the script. Scratch gives each test a folder that is deleted with
 * it.
 */
#include "compare_support.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

void setup(Bench& b, const std::vector<Fit>& fits, int room) {
    RunState& st = b.st;
    getcmd(st.rd, st.rep);
    st.study.ncoht = 2;
    // Cohorts count from 1, so n[0] is unused; 30 + 20 gives the n=50 of the reports.
    st.study.n = {0, 30, 20};
    st.sizes.maxmod = std::max(room, static_cast<int>(fits.size()));
    // Slot 0 stays empty: models are numbered from 1.
    st.saved.modsav.assign(static_cast<std::size_t>(st.sizes.maxmod) + 1, modsave{});
    for (std::size_t i = 0; i < fits.size(); ++i) {
        modsave& rec = st.saved.modsav[i + 1];
        rec.modnam = fits[i].name;
        rec.xllval = fits[i].xll;
        rec.nestsv = fits[i].k;
        rec.ndfsav = fits[i].ndf;
        rec.modgof = fits[i].gof;
        rec.gofg = fits[i].g;
        rec.gofdf = fits[i].gdf;
    }
    st.saved.modnum = static_cast<int>(fits.size());
}

std::vector<int> summaryorder(const std::string& report) {
    std::vector<int> order;
    std::istringstream lines(report);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line.rfind(" ---------  ----------", 0) == 0) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.empty()) break;
        // stoi takes the model number that starts the row and ignores the rest.
        order.push_back(std::stoi(line));
    }
    return order;
}

Scratch::Scratch() {
    char name[] = "/tmp/brantolex-aic-XXXXXX";
    dir = mkdtemp(name);
}

Scratch::~Scratch() { std::filesystem::remove_all(dir); }

long Scratch::entries() const {
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
}

void spill(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
