// Study: the capture data of PROC MODEL, filed by cohort (the occasion of first capture) and cell.
// Vectors of cohorts and cells keep a spare element 0 and are used from 1; the last cell of every
// cohort 1..ncoht is the complement cell, count 0, which stands for the histories not listed.
#pragma once

#include <array>
#include <string>
#include <vector>

constexpr int maxcov = 20;  // covariates a history line may carry

// What a history's letters say of the sex. capture: each capture's letter is that capture's sexing
// (M, F: sexed at it; U: not). animal: the letters say only whether the animal was ever sexed, and
// as what (M or F at its captures: sexed at one or more of them; U throughout: never sexed).
enum class SexRecord : int { capture = 0, animal = 1 };

struct Study {
    int nyrs = 0;                                           // capture occasions; 0 until PROC MODEL
    int ncoht = -1;                                         // largest cohort index in the data
    std::vector<int> nclass;                                // nclass[c]: cells of cohort c, complement included
    std::vector<double> n;                                  // n[c]: size of cohort c
    std::vector<std::vector<double>> obs;                   // obs[c][j]: count of cell j
    std::vector<std::vector<std::string>> caphis;           // caphis[c][j]: capture history of cell j
    std::vector<std::vector<std::array<double, maxcov>>> icov;  // icov[c][j][q]: covariate q + 1 of cell j
    std::vector<std::string> covnames;                      // names of covariates 1, 2, ... (COVARIATES=)
    SexRecord sexrecord = SexRecord::capture;               // the observation model of the sex
    std::vector<std::vector<char>> lost;                    // lost[c][j]: 1 when cell j's animals were not
                                                            // released after their last capture; empty: none
    // The design data beyond the histories (PROC MODEL's OCCASIONS=, COVARIATES= and INTERVALS=).
    std::vector<double> years;                   // years[t-1]: the year of occasion t; empty: the occasions' numbers
    std::vector<std::string> occnames;           // occasion covariates, by name
    std::vector<std::vector<double>> occcov;     // occcov[q][t-1]: occasion covariate q at occasion t
    std::vector<double> intervals;               // intervals[t-1]: length of the interval t -> t+1; empty: all 1
    std::vector<std::vector<std::string>> levels;  // levels[q]: the levels of text covariate q + 1 in order of
                                                   // first appearance (its values are their indices); empty: numeric
    struct Varying {
        std::string name;  // as terms name it
        int first = 0;     // covariate first + t (1-based) holds its value at occasion t
    };
    std::vector<Varying> varying;                // time-varying covariates: columns name1..nameNYRS
    int firstyear = 0;     // YEARS=: the calendar year of occasion 1, for the figures; 0: none given
    bool newkind = false;  // data from a file or SEXRECORD=: impossible cells are errors, cells at the floor warned
};

// lostcell: whether cell j of cohort c holds animals lost on capture.
inline bool lostcell(const Study& study, int c, int j) {
    return c < static_cast<int>(study.lost.size()) && j < static_cast<int>(study.lost[c].size()) && study.lost[c][j];
}
