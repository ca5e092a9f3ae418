// The import of a data file of 1,000,000 per-animal rows (10 occasions, the sex, a covariate of
// 50 values: some 100,000 distinct cells):
//  (1) importdata on the CSV file, as PROC MODEL DATA= reads it: the file read in pieces, every
//      row checked and merged into its cell as it comes, the cells put in order;
//  (2) the merge alone, of the same rows held in memory: through the hash table as they come
//      (mergecells) beside a stable sort of all the rows and a pass adding up the runs of equal
//      cells, the form it replaced.
#pragma once

#include <map>
#include <string>

// registerimporting: registers the three, repetitions runs of each.
void registerimporting(int repetitions);

// importingsummary: their median processor times and the speed-up of the merge.
void importingsummary(const std::map<std::string, double>& seconds);
