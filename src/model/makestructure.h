// makestructure: the parameter structure a ModelSpec stands for, built directly: PIMs, design
// matrix, labels of the real parameters and of the design columns, and the fixed constants.
#pragma once

#include <string>

#include "brantolex/modelspec.h"
#include "brantolex/structure.h"
#include "brantolex/study.h"

// makestructure: the structure of spec for study (its occasions and covariates). Real parameters
// are numbered in the order of the PIM block (survival of males then females, capture of males then
// females, the sex proportion, sexing of males then females), one for every distinct group of cells
// the term makes; they are labelled by kind, sex and occasion ("PHI M 1-2", "P . 3", "PI 2",
// "DLTA F ."). An identity design serves unless a term is additive or has covariates: then every
// kind gets its columns of one design matrix, labelled "PHI:(Intercept)", "PHI:sex F", "PHI:time
// 2-3", "PHI:weight", or the real parameter's label for a kind without effects to sum. A constant
// of 0 is PIM value 0, of 1 value -1, any other the next fixed constant from 2 on (one for each
// distinct value). A term it cannot build (see Term) ends the run naming the kind and the term.
Structure makestructure(const ModelSpec& spec, const Study& study);

// termtext: a term as the MODEL statement writes it (".", "sex*time", "sex+weight", "=0.5"), the
// covariates named as study names them.
std::string termtext(const Term& term, const Study& study);

// emptystructure: a structure with spec's sex proportion and sexing options and every PIM of
// NYRS nyrs values 0, for makestructure and designstructure to fill.
Structure emptystructure(const ModelSpec& spec, int nyrs);

// designstructure: the structure of a model built from its design data (see CellLayout): every
// kind's columns by treatment contrasts, labelled "PHI:(Intercept)", "PHI:flood", "PHI:age(1) 1+",
// "P:trap", "PHI:sex F:age(1) 1+", "PI:site B"; the real parameters the distinct design rows of
// each kind, labelled with the design data their term tells apart. makestructure calls it for any
// model that needs more than sex and occasion.
Structure designstructure(const ModelSpec& spec, const Study& study);

// reallabel: the label of a real parameter from its design data ("PHI F age 1+", "P . 1983 trap",
// "PI site B"); layout names the levels of its group.
std::string reallabel(const RealData& d, const Study& study, const CellLayout* layout);

// realdesign: the design data of real parameter r of model as the exports give it (names, levels,
// years and covariate values read from study); not on for a model not built from design data.
RealDesign realdesign(const Structure& model, const Study& study, int r);

// predictrows: PREDICT kind name=values: the design row of every real of kind at each value of
// covariate name (numeric: an individual, occasion or time-varying covariate its term uses), the
// reals that become one row merged, value by value. Refused through runerror (what: the
// statement, as the message opens) when the study has no such covariate, it is a text covariate
// or the term does not use it.
std::vector<PredictRow> predictrows(const ModelSpec& spec, const Study& study, const Structure& model, PimKind kind,
                                    const std::string& name, const std::vector<double>& values, const std::string& what);
