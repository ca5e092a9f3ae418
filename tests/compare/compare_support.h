// Helpers of the PROC TEST cases: a table of fitted models filled by hand.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/support.h"

// One fitted model as PROC TEST reads it.
struct Fit {
    std::string name;
    double xll;  // log-likelihood
    int k;       // nestsv
    int ndf;     // ndfsav
    double gof;  // modgof
    double g;    // gofg
    int gdf;     // gofdf
};

// Reads the PROC TEST statement at the head of the bench's script and files fits as models 1..;
// the data have two cohorts of 30 and 20 animals. The table holds room for max(room, fits) models.
void setup(Bench& b, const std::vector<Fit>& fits, int room = 0);

// The model numbers of the summary table, in the order it lists them.
std::vector<int> summaryorder(const std::string& report);

// A fresh folder under /tmp, removed with what it holds at the end of the test.
struct Scratch {
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string path(const std::string& name) const { return (dir / name).string(); }
    long entries() const;  // what the folder holds
    std::filesystem::path dir;
};

// A file written with the given bytes (slurp, in support.h, reads one).
void spill(const std::string& path, const std::string& text);
