// Study: the capture data of PROC MODEL, filed by cohort (the occasion of first capture) and cell.
// Vectors of cohorts and cells keep a spare element 0 and are used from 1; the last cell of every
// cohort 1..ncoht is the complement cell, count 0, which stands for the histories not listed.
#pragma once

#include <array>
#include <string>
#include <vector>

constexpr int maxcov = 20;  // covariates a history line may carry

struct Study {
    int nyrs = 0;                                           // capture occasions; 0 until PROC MODEL
    int ncoht = -1;                                         // largest cohort index in the data
    std::vector<int> nclass;                                // nclass[c]: cells of cohort c, complement included
    std::vector<double> n;                                  // n[c]: size of cohort c
    std::vector<std::vector<double>> obs;                   // obs[c][j]: count of cell j
    std::vector<std::vector<std::string>> caphis;           // caphis[c][j]: capture history of cell j
    std::vector<std::vector<std::array<double, maxcov>>> icov;  // icov[c][j][q]: covariate q + 1 of cell j
    std::vector<std::string> covnames;                      // names of covariates 1, 2, ... (COVARIATES=)
};
