// The exact second derivatives of the negative log-likelihood in the working parameters, written
// out by hand from the products an evaluation forms.
#pragma once

#include <vector>

#include "likelihood.h"

// hessian: the matrix of second derivatives of the negative log-likelihood with respect to the
// working parameters 1..nest at ppar into h (resized to rows and columns 0..nest; row and column 0
// are 0), for the models whose cells are sums of products of table entries: no survival that
// depends on the cell's covariates, no model built from design data. For any other model it
// returns false and leaves h as it was. It evaluates on a copy of lik: lik, its call count and the
// console are left as they are; with evaluated, the caller vouches that the last call of est on lik
// was at ppar, bit for bit, and lik's tables are read instead. A probability that enters the
// log-likelihood as the floor contributes nothing, as in the gradient.
bool hessian(Likelihood& lik, const std::vector<double>& ppar, std::vector<std::vector<double>>& h,
             bool evaluated = false);
