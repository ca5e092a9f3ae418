// ImportOptions: a data file to read into a study (PROC MODEL's DATA= option, or readstudy): a CSV
// file as spreadsheets write it (columns ch, sex, freq and the covariates, by name), or an .inp
// file as capture-recapture programs read it.
#pragma once

#include <string>
#include <vector>

struct ImportOptions {
    std::string path;                     // the file as the script names it (messages quote it)
    std::string open;                     // the file to open (path resolved against the script's folder)
    int nyrs = 0;                         // occasions: every history has exactly this many
    std::string groups;                   // .inp files: "MF" or "FM" (two count columns), "" (one)
    std::vector<std::string> covariates;  // names of the covariates, in order (design codes -101, -102, ...)
};
