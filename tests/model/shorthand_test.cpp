// The model shorthand: for each term, the fit of the MODEL statement equals, to the last bit, the
// fit of the same model written out by hand as a PIM block (and design matrix); the labels name
// kind, sex and occasion; and the statements it does not understand end the run naming the term.
#include <gtest/gtest.h>

#include <cmath>

#include "script/shorthand.h"
#include "study.h"
#include "support/support.h"

namespace {

// A simulated study of four occasions with unsexed animals and a covariate (called weight).
std::string data() {
    // Four occasions here have to agree with NYRS=4 in the statement written below and with the
    // PIM rows of the hand-written blocks: three entries for PHI and P, four for PI and DLTA.
    StudyPlan plan = defaultplan(4);
    plan.releases = 60;
    plan.seed = 4;
    plan.covariate = true;
    plan.slope = 0.6;
    std::string script = studyscript(plan);
    // Keeps the study's own statements and histories and cuts the generated estimation step, so
    // that a test can append its own. If "PROC MODEL" were not found, substr would throw.
    std::size_t from = script.find("PROC MODEL"), to = script.find("PROC ESTIMATE");
    std::string model = script.substr(from, to - from);
    // The generated PROC MODEL statement is replaced up to its first semicolon, which stays as the
    // end of the new one. This gives the covariate the name that terms such as PHI(sex+weight)
    // use.
    return "PROC MODEL NYRS=4 COVARIATES=weight" + model.substr(model.find(';'));
}

// Each call starts from a fresh RunState, so nothing carries over between cases, while the models
// within one script are fitted to the same study.
std::vector<FitResult> fits(const std::string& script) {
    RunState st;
    return fitall(st, script);
}

// Equal to the last bit (two not-a-numbers count as equal).
::testing::AssertionResult bits(double a, double b) {
    // A NaN never equals itself, hence the separate test for a pair of them. Zeros of opposite
    // sign compare equal here.
    if (a == b || (std::isnan(a) && std::isnan(b))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " != " << b;
}

void same(const FitResult& a, const FitResult& b, const std::string& what) {
    EXPECT_EQ(a.fval, b.fval) << what;
    EXPECT_EQ(a.xll, b.xll) << what;
    EXPECT_EQ(a.nest, b.nest) << what;
    // Equal evaluation counts show that the two fits also took equally many steps to the same
    // answer.
    EXPECT_EQ(a.evaluations, b.evaluations) << what;
    // A size mismatch returns from this function before the loop can index past the shorter
    // vector; the caller goes on to its next case.
    ASSERT_EQ(a.estimates.size(), b.estimates.size()) << what;
    for (std::size_t i = 0; i < a.estimates.size(); ++i) {
        EXPECT_TRUE(bits(a.estimates[i].estimate, b.estimates[i].estimate)) << what << " " << i;
        // Compared through bits because EXPECT_EQ would fail on a standard error that is NaN in
        // both fits.
        EXPECT_TRUE(bits(a.estimates[i].se, b.estimates[i].se)) << what << " " << i;
    }
    ASSERT_EQ(a.reals.size(), b.reals.size()) << what;
    for (std::size_t i = 0; i < a.reals.size(); ++i) {
        EXPECT_TRUE(bits(a.reals[i].estimate, b.reals[i].estimate)) << what;
        EXPECT_TRUE(bits(a.reals[i].se, b.reals[i].se)) << what;
    }
    EXPECT_EQ(a.gof.chisq, b.gof.chisq) << what;
}

}  // namespace

// Estimates are compared index by index, so the blocks must number parameters as the shorthand
// does: PHI, P, PI, DLTA, males before females, a repeated value keeping its number. PHI(sex)
// P(time) PI(time) DLTA(sex) thus gives 1 and 2, then 3 to 5 for both sexes, 6 to 9, and 10 and
// 11: eleven rows.
TEST(Shorthand, EachTermFitsAsTheBlockWrittenByHand) {
    // Four occasions: survival intervals 1-2, 2-3, 3-4; capture at 2, 3, 4.
    struct Case {
        const char* model;
        // PIM values below 1 name constants: -1 is 1 and -2 the first value under FIXED, so
        // PI(=0.5) DLTA(=1) leaves two parameters to estimate. In an additive design, rows
        // outnumber columns: PHI(sex+time) has six survival rows on four columns, and female
        // survival over 3-4 is 1 1 0 1, the intercept plus the female and interval effects.
        std::string block;
    } cases[] = {
        {"PHI(.) P(.) PI(.) DLTA(.)",
         "PHI;\n1 1 1;\nPHI;\n1 1 1;\nP;\n2 2 2;\nP;\n2 2 2;\nPI;\n3 3 3 3;\nDLTA;\n4 4 4 4;\nDLTA;\n4 4 4 4;\n"
         "DESIGN IDENT ROWS=4 COLS=4;\n"},
        {"PHI(sex) P(time) PI(time) DLTA(sex)",
         "PHI;\n1 1 1;\nPHI;\n2 2 2;\nP;\n3 4 5;\nP;\n3 4 5;\nPI;\n6 7 8 9;\nDLTA;\n10 10 10 10;\nDLTA;\n11 11 11 11;\n"
         "DESIGN IDENT ROWS=11 COLS=11;\n"},
        {"PHI(sex*time) P(sex) PI(.) DLTA(time)",
         "PHI;\n1 2 3;\nPHI;\n4 5 6;\nP;\n7 7 7;\nP;\n8 8 8;\nPI;\n9 9 9 9;\nDLTA;\n10 11 12 13;\nDLTA;\n10 11 12 13;\n"
         "DESIGN IDENT ROWS=13 COLS=13;\n"},
        {"PHI(time) P(.) PI(.) DLTA(sex*time)",
         "PHI;\n1 2 3;\nPHI;\n1 2 3;\nP;\n4 4 4;\nP;\n4 4 4;\nPI;\n5 5 5 5;\nDLTA;\n6 7 8 9;\nDLTA;\n10 11 12 13;\n"
         "DESIGN IDENT ROWS=13 COLS=13;\n"},
        {"PHI(.) P(.) PI(=0.5) DLTA(=1)",
         "PHI;\n1 1 1;\nPHI;\n1 1 1;\nP;\n2 2 2;\nP;\n2 2 2;\nPI;\n-2 -2 -2 -2;\nDLTA;\n-1 -1 -1 -1;\nDLTA;\n-1 -1 -1 -1;\n"
         "DESIGN IDENT ROWS=2 COLS=2;\nFIXED;\n0.5;\n"},
        {"PHI(sex) P(.) PI(.) DLTA(.) PI2 DELTA2",
         "PHI;\n1 1 1;\nPHI;\n2 2 2;\nP;\n3 3 3;\nP;\n3 3 3;\nPI2;\n4 4 4 4;\nDELTA2;\n5 5 5 5;\nDLTA;\n5 5 5 5;\n"
         "DESIGN IDENT ROWS=5 COLS=5;\n"},
        {"PHI(.) P(sex) PI(.) DELTAnone",
         "PHI;\n1 1 1;\nPHI;\n1 1 1;\nP;\n2 2 2;\nP;\n3 3 3;\nPI;\n4 4 4 4;\nDELTAnone;\nDELTAnone;\n"
         "DESIGN IDENT ROWS=4 COLS=4;\n"},
        // Additive survival: intercept, female, intervals 2-3 and 3-4; the others by cell.
        {"PHI(sex+time) P(.) PI(.) DLTA(sex)",
         "PHI;\n1 2 3;\nPHI;\n4 5 6;\nP;\n7 7 7;\nP;\n7 7 7;\nPI;\n8 8 8 8;\nDLTA;\n9 9 9 9;\nDLTA;\n10 10 10 10;\n"
         "DESIGN ROWS=10 COLS=8;\n1 0 0 0 0 0 0 0;\n1 0 1 0 0 0 0 0;\n1 0 0 1 0 0 0 0;\n1 1 0 0 0 0 0 0;\n1 1 1 0 0 0 0 0;\n"
         "1 1 0 1 0 0 0 0;\n0 0 0 0 1 0 0 0;\n0 0 0 0 0 1 0 0;\n0 0 0 0 0 0 1 0;\n0 0 0 0 0 0 0 1;\nEND DESIGN;\n"},
        // A covariate on survival: by sex, plus weight (covariate 1, code -101).
        {"PHI(sex+weight) P(time) PI(.) DLTA(.)",
         "PHI;\n1 1 1;\nPHI;\n2 2 2;\nP;\n3 4 5;\nP;\n3 4 5;\nPI;\n6 6 6 6;\nDLTA;\n7 7 7 7;\nDLTA;\n7 7 7 7;\n"
         "DESIGN ROWS=7 COLS=8;\n1 0 -101 0 0 0 0 0;\n0 1 -101 0 0 0 0 0;\n0 0 0 1 0 0 0 0;\n0 0 0 0 1 0 0 0;\n"
         "0 0 0 0 0 1 0 0;\n0 0 0 0 0 0 1 0;\n0 0 0 0 0 0 0 1;\nEND DESIGN;\n"},
        // Additive capture: intercept, female, occasions 3 and 4.
        {"PHI(.) P(sex+time) PI(.) DLTA(.)",
         "PHI;\n1 1 1;\nPHI;\n1 1 1;\nP;\n2 3 4;\nP;\n5 6 7;\nPI;\n8 8 8 8;\nDLTA;\n9 9 9 9;\nDLTA;\n9 9 9 9;\n"
         "DESIGN ROWS=9 COLS=7;\n1 0 0 0 0 0 0;\n0 1 0 0 0 0 0;\n0 1 0 1 0 0 0;\n0 1 0 0 1 0 0;\n0 1 1 0 0 0 0;\n"
         "0 1 1 1 0 0 0;\n0 1 1 0 1 0 0;\n0 0 0 0 0 1 0;\n0 0 0 0 0 0 1;\nEND DESIGN;\n"},
    };
    const std::string study = data();
    for (const Case& c : cases) {
        // SHORT comes before HAND, which is what makes r[0] the shorthand fit and r[1] the
        // hand-written one.
        const std::string script = study + "PROC ESTIMATE NAME=SHORT;\nMODEL " + c.model + ";\n" +
                                   "PROC ESTIMATE NAME=HAND;\nPIM;\n" + c.block + "PROC STOP;\n";
        std::vector<FitResult> r = fits(script);
        // Fatal, since r[1] is read next.
        ASSERT_EQ(r.size(), 2u) << c.model;
        same(r[0], r[1], c.model);
    }
}

TEST(Shorthand, LabelsNameKindSexAndOccasion) {
    Bench b;
    Shorthand sh = shorthand("MODEL PHI(sex*time) P(time) PI(time) DLTA(sex) ;", 3, {"weight"});
    // Entry 0 is blank so that labels are indexed by the PIM's numbers from 1. Three occasions
    // give 4 PHI, 2 P, 3 PI and 2 DLTA labels. A dot marks a sex or occasion the parameter does
    // not vary over, and capture starts at occasion 2.
    EXPECT_EQ(sh.reals, (std::vector<std::string>{"", "PHI M 1-2", "PHI M 2-3", "PHI F 1-2", "PHI F 2-3", "P . 2",
                                                  "P . 3", "PI 1", "PI 2", "PI 3", "DLTA M .", "DLTA F ."}));
    // Without an additive term or covariate the design is the identity, and no separate
    // coefficient labels are made.
    EXPECT_TRUE(sh.betas.empty());
    Shorthand additive = shorthand("MODEL PHI(sex+time+weight) P(.) PI(.) DLTA(=0.8);", 3, {"weight"});
    // Males and interval 1-2 are the baseline and get no column. P and PI keep their real
    // parameter's label, and the constant DLTA has no coefficient.
    EXPECT_EQ(additive.betas, (std::vector<std::string>{"", "PHI:(Intercept)", "PHI:sex F", "PHI:time 2-3",
                                                        "PHI:weight", "P . .", "PI ."}));
    EXPECT_EQ(additive.fixed, std::vector<double>{0.8});
}

TEST(Shorthand, StatementsItDoesNotUnderstandEndTheRun) {
    struct Case {
        const char* statement;
        // The whole text is compared, so rewording a message in the parser means changing it here
        // too.
        const char* message;
    } cases[] = {
        {"MODEL PHI(.) P(.) PI(.);", "MODEL: no term for DLTA; write DLTA(.) for one parameter"},
        {"MODEL PHI(.) P(.) PI(.) DLTA(.) DLTA(sex);", "MODEL: DLTA is given twice"},
        {"MODEL PHI(age) P(.) PI(.) DLTA(.);",
         "MODEL PHI(age): \"age\" is not a term (., sex, time, sex*time, sex+time or =v, weight)"},
        {"MODEL PHI(.) P(weight) PI(.) DLTA(.);", "MODEL P(weight): covariates may enter survival only (PHI)"},
        {"MODEL PHI(.) P(.) PI(sex) DLTA(.);", "MODEL PI(sex): the sex proportion takes . or time"},
        {"MODEL PHI(.) P(.) PI(.) DLTA(sex+time);", "MODEL DLTA(sex+time): DLTA takes ., sex, time or sex*time"},
        {"MODEL PHI(sex*time+sex) P(.) PI(.) DLTA(.);", "MODEL PHI(sex*time+sex): sex*time already holds sex and time"},
        {"MODEL PHI(.) P(.) PI(=1.5) DLTA(.);", "MODEL PI(=1.5): a constant is written =v with v a probability, 0 to 1"},
        {"MODEL PHI(.) P(.) PI(.) DLTA(.) DELTANONE;",
         "MODEL: DELTAnone has no sexing probabilities, so DLTA takes no term"},
        {"MODEL PHI(.) CP(.) PI(.) DLTA(.);", "MODEL: CP is not a parameter (PHI, P, PI or DLTA)"},
        {"MODEL PHI(.) P(.) PI(.) DLTA(.) SEX;",
         "MODEL: \"SEX\" is neither a parameter with its term, such as PHI(sex), nor an option (PI2, DELTA2, DELTAnone)"},
        {"MODEL PHI(sex P(.) PI(.) DLTA(.);", "MODEL PHI(sex P(.): a \")\" is missing"},
    };
    for (const Case& c : cases) {
        Bench b;
        try {
            // Only the throw matters. In the unclosed PHI(sex case the term runs on to the next
            // closing parenthesis, which is why the message quotes PHI(sex P(.).
            shorthand(c.statement, 4, {"weight"});
            // Reached only if the statement was accepted; the failure is not fatal, so the
            // remaining statements are still tried.
            ADD_FAILURE() << c.statement;
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.statement;
        }
    }
}
