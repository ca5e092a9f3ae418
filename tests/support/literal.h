// The likelihood evaluated literally: every factor through ss at the moment it is used, chi
// rebuilt for every cell, in the order of the likelihood's steps. The tests hold est to it bit
// for bit. It writes par, chi, p and nfcalls like est, but no console lines. With the sex recorded
// per animal, a cell of known sex closes with 1 - q, q the product of 1 - delta over its captures;
// a cell lost on capture has no chi term.
#pragma once

#include <vector>

#include "model/likelihood.h"

double literal_est(Likelihood& lik, Sink& sink, const std::vector<double>& ppar);
