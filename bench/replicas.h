// Replicated work, the part of an analysis that goes to a cluster (docs/scaling.md):
//  (1) one study of a power analysis: the calibration tool's default plan (6 occasions, 200
//      animals first caught on each, two fits of the true model, the second with BOOTSTRAP=100 and
//      STARTS=5), on one thread: the cost of one replicate of a study-design analysis;
//  (2) the dipper bootstrap of 1,000 replicates as 4 parts (--shard K/4) run one after another,
//      beside the whole bootstrap: what splitting costs in processor time;
//  (3) the merge of those 4 parts' JSON documents (read, joined, written), per replicate.
#pragma once

#include <map>
#include <string>

// registerreplicas: registers the three, each the median of repetitions runs.
void registerreplicas(int repetitions);

// replicassummary: the cost of a study, of the parts beside the whole (the ratio), and of the merge.
void replicassummary(const std::map<std::string, double>& seconds, const std::map<std::string, double>& wall);
