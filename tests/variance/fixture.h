// Fitted models built by hand for the variance tests, and an information matrix computed
// independently of the variance step: central differences of the likelihood, a dense inverse.
#pragma once

#include <string>
#include <vector>

#include "script/runstate.h"

namespace vtest {

using dense = std::vector<std::vector<double>>;  // rows and columns from 1

// One history line and its count.
struct Line {
    std::string history;
    double count;
};

// The cohort tables as PROC MODEL leaves them: a cohort's cells in the order given, then its
// complement cell of count 0; cohort sizes summed from the counts.
void load(RunState& st, int nyrs, const std::vector<Line>& lines);

// Every history a cohort can produce over nyrs occasions: each capture pattern after the first,
// coded M/U for a male with at least one M, F/U for a female with at least one F, and U throughout.
std::vector<std::string> allhistories(int nyrs);

// The PIM rows of a model (positions as the likelihood reads them) and its labels.
struct Pims {
    std::vector<int> phi[2], p[2], pi, dlta[2];
};
void pims(RunState& st, const Pims& rows, int nreal, const std::vector<std::string>& labels);

// An identity design of r working parameters through link itrans.
void identity(RunState& st, int r, int itrans);
// A design matrix (rows from 1 as given; row 0 is added) through link itrans.
void design(RunState& st, const std::vector<std::vector<double>>& rows, int itrans);

// The vectors PROC ESTIMATE hands to the variance step, sized from the larger of the design's
// rows and columns; ppar and par hold the estimates (working scale), given from position 1.
struct Work {
    std::vector<double> ppar, g, h;
};
Work work(RunState& st, const std::vector<double>& estimates);

// Counts that make the given working vector the maximum-likelihood estimate: every listed cell
// gets size times its probability (the histories must cover the cohort).
void expectedcounts(RunState& st, const std::vector<double>& estimates, double size);

// The expected information of the real parameters at values (identity design, no link), from
// central differences of every cell probability, inverted.
dense expectedvariance(RunState& st, const std::vector<double>& values);
// The observed information of the working vector x under the current design and link, from
// central differences of the negative log-likelihood, inverted.
dense observedvariance(RunState& st, const std::vector<double>& x);

// Inverse of a symmetric positive-definite matrix of order n by Gauss-Jordan elimination.
dense inverse(const dense& a, int n);

// Element (i, j) of a packed symmetric matrix.
double packed(const std::vector<double>& h, int i, int j);

// The rows of the estimate table that follows header in report: item number, value, standard
// error, lower and upper limit of each.
struct Row {
    int i;
    double value, se, lower, upper;
};
std::vector<Row> tablerows(const std::string& report, const std::string& header);

// Number of times text occurs in where.
int count(const std::string& where, const std::string& text);

}  // namespace vtest
