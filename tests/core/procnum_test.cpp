// Procedure selection by where the first four letters of the name occur in the procedure table.
#include <gtest/gtest.h>

#include "support/support.h"

// The name is cut to four letters and searched for inside the table's text, so a fragment selects
// the first procedure containing it: "E" and "OD" both hit MODEL. An empty name gives 0 and one
// that is not found gives -1.
TEST(Procnum, SelectsByTheFirstFourLetters) {
    struct Case {
        const char* name;
        int number;
    } cases[] = {
        {"MODEL", proc_model},     {"MOD", proc_model},          {"MODELLING", proc_model},
        {"E", proc_model},         {"OD", proc_model},           {"ESTIMATE", proc_estimate},
        {"ESTIMATION", proc_estimate}, {"ESTI", proc_estimate},  {"TEST", proc_test},
        {"TITLE", proc_title},     {"STOP", proc_stop},          {"SIMULATE", proc_simulate},
        {"KASTELO", proc_kastelo}, {"SAMPLESIZE", proc_samplesize}, {"BMDPAR", proc_bmdpar},
        {"IDENTF", proc_identf},   {"", 0},                      {"XYZ", -1},
        {"XXXX", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(procnum(c.name), c.number) << c.name;
}
