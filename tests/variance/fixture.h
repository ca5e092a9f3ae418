// Fitted models built by hand for the variance tests, and an information matrix computed
// independently of the variance step: central differences of the likelihood, a dense inverse.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "driver/runstate.h"
#include "estimate/estimate.h"
#include "support/support.h"

namespace vtest {

using dense = std::vector<std::vector<double>>;  // rows and columns from 1

// The study of these lines, read by loadstudy; its echo and console lines go nowhere, so that the
// captured report and streams hold only what the variance step writes.
void load(RunState& st, int nyrs, const std::vector<Line>& lines);

// Every history a cohort can produce over nyrs occasions: each capture pattern after the first,
// coded M/U for a male with at least one M, F/U for a female with at least one F, and U throughout.
std::vector<std::string> allhistories(int nyrs);

// The PIM rows of a model (positions as the likelihood reads them) and its labels; also the fixed
// constants 0 and 1, NSIG 9 and no diagnostic dump.
struct Pims {
    std::vector<int> phi[2], p[2], pi, dlta[2];
};
void pims(RunState& st, const Pims& rows, int nreal, const std::vector<std::string>& labels);

// An identity design of r working parameters through link itrans (NPAR r).
void identity(RunState& st, int r, Link itrans);
// A design matrix (rows from 1 as given; row 0 is added) through link itrans (NPAR its columns).
void design(RunState& st, const std::vector<std::vector<double>>& rows, Link itrans);

// The vectors PROC ESTIMATE hands to the variance step, made by makework for the model's rows and
// columns; ppar and par hold the estimates (working scale), given from position 1.
Work work(RunState& st, const std::vector<double>& estimates);

// varcov on the fit in st with the vectors of w: NPAR, the options and the likelihood of st; its
// part of the report written to st's report.
FitResult runvarcov(RunState& st, Work& w);

// Every history over nyrs occasions with the count that makes the working vector x the
// maximum-likelihood estimate of the model that structure sets up: size times the cell's
// probability at x (evaluated in a state of its own).
std::vector<Line> expectedlines(int nyrs, const std::function<void(RunState&)>& structure,
                                const std::vector<double>& x, double size);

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
