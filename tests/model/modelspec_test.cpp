// The MODEL statement: its structure is, field by field, the one the program built when it wrote the
// statement's PIM block out as text and read it back, with the same report and console; the fit of
// each term equals, to the last bit, the fit of the same model written out by hand as a PIM block
// (and design matrix); the labels name kind, sex and occasion; and the statements and specs it does
// not understand end the run naming the term.
#include <gtest/gtest.h>

#include <cmath>

#include "model/makestructure.h"
#include "script/script.h"
#include "study.h"
#include "support/roundtrip.h"
#include "support/support.h"

namespace {

// A simulated study of four occasions with unsexed animals and a covariate (called weight).
std::string data() {
    StudyPlan plan = defaultplan(4);
    plan.releases = 60;
    plan.seed = 4;
    plan.covariate = true;
    plan.slope = 0.6;
    std::string script = studyscript(plan);
    // The script is cut before PROC ESTIMATE so that each test can append its own models. The old
    // PROC MODEL options, up to the first semicolon, give way to a header that names the
    // covariate; the data after it stay as simulated.
    std::size_t from = script.find("PROC MODEL"), to = script.find("PROC ESTIMATE");
    std::string model = script.substr(from, to - from);
    return "PROC MODEL NYRS=4 COVARIATES=weight" + model.substr(model.find(';'));
}

// Each script gets a new run state, so nothing carries over from one case to the next. The models
// within one script do share it, and their results come back in script order.
std::vector<FitResult> fits(const std::string& script) {
    RunState st;
    return fitall(st, script);
}

// Equal to the last bit (two not-a-numbers count as equal).
::testing::AssertionResult bits(double a, double b) {
    if (a == b || (std::isnan(a) && std::isnan(b))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " != " << b;
}

// Equal evaluation counts matter as well as equal answers: they show that the two fits did the
// same amount of work. The size checks are ASSERTs because the loops index both vectors by the
// length of a; a failure there leaves this function only, and the caller goes on to its next case.
void same(const FitResult& a, const FitResult& b, const std::string& what) {
    EXPECT_EQ(a.fval, b.fval) << what;
    EXPECT_EQ(a.xll, b.xll) << what;
    EXPECT_EQ(a.nest, b.nest) << what;
    EXPECT_EQ(a.evaluations, b.evaluations) << what;
    ASSERT_EQ(a.estimates.size(), b.estimates.size()) << what;
    for (std::size_t i = 0; i < a.estimates.size(); ++i) {
        EXPECT_TRUE(bits(a.estimates[i].estimate, b.estimates[i].estimate)) << what << " " << i;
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

// A study of four occasions with a covariate named weight, in a bench whose reader holds statement,
// and the run state as an earlier model left it: a FIXED list of three constants, the largest ROWS
// and NPAR of the script.
void ready(Bench& b, int nfixed) {
    loadstudy(b.st, 4, {{"M000", 3, {0.5}}, {"0FU0", 2, {-1}}, {"UU0U", 4, {0.25}}});
    b.st.study.covnames = {"weight"};
    // These counts stand for an earlier, larger model. The round trip test compares them after the
    // statement is read, so both routes must treat existing values alike.
    b.st.sizes.nreal = 12;
    b.st.sizes.npar = 5;
    // Entries 1 and 2 hold the constants 0 and 1, and a model's own constants start at entry 3.
    // With nfixed at 2, entries 3 to 5 are leftovers that do not count; with 5 they are a live
    // list.
    b.st.model.fix[1] = 0.0;
    b.st.model.fix[2] = 1.0;
    b.st.model.fix[3] = 0.3, b.st.model.fix[4] = 0.4, b.st.model.fix[5] = 0.6;
    b.st.model.nfixed = nfixed;
    b.st.rep.tmem = 1000;
    getcmd(b.st.rd, b.st.rep);
}

// Vectors are compared whole, so labels beyond nrows and constants beyond nfixed must agree too,
// leftovers included. All checks are EXPECTs: one call reports every field that differs.
void samestructure(const Structure& a, const Structure& b, const std::string& what) {
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(a.jsrv[s], b.jsrv[s]) << what;
        EXPECT_EQ(a.jp[s], b.jp[s]) << what;
        EXPECT_EQ(a.jdlta[s], b.jdlta[s]) << what;
    }
    EXPECT_EQ(a.jpi, b.jpi) << what;
    EXPECT_EQ(a.piopt, b.piopt) << what;
    EXPECT_EQ(a.dltaopt, b.dltaopt) << what;
    EXPECT_EQ(a.slabel, b.slabel) << what;
    EXPECT_EQ(a.blabel, b.blabel) << what;
    EXPECT_EQ(a.desmat, b.desmat) << what;
    EXPECT_EQ(a.nrows, b.nrows) << what;
    EXPECT_EQ(a.ncols, b.ncols) << what;
    EXPECT_EQ(a.idmat, b.idmat) << what;
    EXPECT_EQ(a.nreal, b.nreal) << what;
    EXPECT_EQ(a.fix, b.fix) << what;
    EXPECT_EQ(a.nfixed, b.nfixed) << what;
}

TEST(ModelStatement, TheStructureReportAndConsoleAreThoseOfTheBlockReadBack) {
    // Together the statements cover single factors, products, sums, covariates, constants at both
    // ends of the range and the options. The last one mixes letter case.
    const char* statements[] = {
        "MODEL PHI(.) P(.) PI(.) DLTA(.);",
        "MODEL PHI(sex) P(time) PI(time) DLTA(sex);",
        "MODEL PHI(sex*time) P(sex) PI(.) DLTA(time);",
        "MODEL PHI(time) P(.) PI(.) DLTA(time*sex);",
        "MODEL PHI(.) P(.) PI(=0.5) DLTA(=1);",
        "MODEL PHI(=0.8) P(=0.5) PI(=0.5) DLTA(=0);",
        "MODEL PHI(sex) P(.) PI(.) DLTA(.) PI2 DELTA2;",
        "MODEL PHI(.) P(sex) PI(.) DELTAnone;",
        "MODEL PHI(sex+time) P(.) PI(.) DLTA(sex);",
        "MODEL PHI(sex+weight) P(time) PI(.) DLTA(=0.9);",
        "MODEL PHI(time+weight) P(sex+time) PI(=0.3) DLTA(sex*time);",
        "model phi(WEIGHT) p(1) pi(.) dlta(.);",
    };
    // Each statement runs after both states of the constants, 24 pairs in all, since a leftover
    // list could be handled differently by the two routes.
    for (const char* statement : statements)
        for (int nfixed : {2, 5}) {
            const std::string what = std::string(statement) + " after " + std::to_string(nfixed) + " constants";
            // Two benches are needed because reading a statement changes the reader, the report
            // and the model; each route starts from its own copy of the same state.
            Bench direct(std::string(statement) + "\n"), back(std::string(statement) + "\n");
            ready(direct, nfixed);
            ready(back, nfixed);
            // Marks where the statement's own output begins. The lengths are taken from direct but
            // also cut the output of back, which works because both benches have done the same
            // steps up to here.
            const std::size_t report = direct.report().size(), out = direct.out().size(), err = direct.err().size();
            readmodelstatement(direct.st.rd, direct.st.rep, direct.st.sizes, direct.st.study, direct.st.model);
            roundtrip::readmodel(back.st.rd, back.st.rep, back.st.sizes, back.st.study, back.st.model);
            samestructure(direct.st.model, back.st.model, what);
            EXPECT_EQ(direct.st.sizes.nreal, back.st.sizes.nreal) << what;
            EXPECT_EQ(direct.st.sizes.npar, back.st.sizes.npar) << what;
            EXPECT_EQ(direct.st.rep.tmem, back.st.rep.tmem) << what;
            EXPECT_EQ(direct.report().substr(report), back.report().substr(report)) << what;
            EXPECT_EQ(direct.out().substr(out), back.out().substr(out)) << what;
            EXPECT_EQ(direct.err().substr(err), back.err().substr(err)) << what;
            // Without this check two empty reports would pass as equal.
            EXPECT_NE(direct.report().find(" INPUT -- PHI; "), std::string::npos) << what;
        }
}

// Both ways of writing a model run in one script on the same animals, the statement first and the
// block second, and every number of the two fits is compared.
TEST(Shorthand, EachTermFitsAsTheBlockWrittenByHand) {
    // Four occasions: survival intervals 1-2, 2-3, 3-4; capture at 2, 3, 4.
    struct Case {
        const char* model;
        // Rows come in the order PHI male, PHI female, P male, P female, PI, DLTA male, DLTA
        // female, and parameters are numbered as they first appear. A zero or negative entry is a
        // constant: -1 is the built-in 1, -2 the first FIXED value. In the design for
        // PHI(sex+time), row 5 is female, interval 2-3, so it has a 1 for intercept, female and
        // that interval. PHI(sex+weight) has one factor besides the covariate, so each sex keeps
        // its own column and there is no intercept.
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
    // Simulated once and shared, so that the cases differ in their model only.
    const std::string study = data();
    for (const Case& c : cases) {
        const std::string script = study + "PROC ESTIMATE NAME=SHORT;\nMODEL " + c.model + ";\n" +
                                   "PROC ESTIMATE NAME=HAND;\nPIM;\n" + c.block + "PROC STOP;\n";
        std::vector<FitResult> r = fits(script);
        // Stops the test before r[0] and r[1] are read if either model gave no result.
        ASSERT_EQ(r.size(), 2u) << c.model;
        same(r[0], r[1], c.model);
    }
}

TEST(ModelSpec, LabelsNameKindSexAndOccasion) {
    Study study;
    study.nyrs = 3;
    study.covnames = {"weight"};
    // Three occasions give two survival intervals. The rows are 4 for PHI (2 sexes by 2
    // intervals), 2 for P, 3 for PI and 2 for DLTA, 11 in all.
    Structure m = makestructure(parsemodel("MODEL PHI(sex*time) P(time) PI(time) DLTA(sex) ;", {"weight"}), study);
    // Labels count from 1, hence the skipped entry 0. A dot stands where the term does not vary:
    // "P . 2" is capture at occasion 2 for both sexes.
    EXPECT_EQ(std::vector<std::string>(m.slabel.begin() + 1, m.slabel.begin() + m.nrows + 1),
              (std::vector<std::string>{"PHI M 1-2", "PHI M 2-3", "PHI F 1-2", "PHI F 2-3", "P . 2", "P . 3", "PI 1",
                                        "PI 2", "PI 3", "DLTA M .", "DLTA F ."}));
    // With an identity design each column is a row, so the columns need no labels of their own.
    EXPECT_TRUE(m.blabel.empty());
    EXPECT_EQ(m.idmat, Design::identity);
    Structure additive = makestructure(parsemodel("PHI(sex+time+weight) P(.) PI(.) DLTA(=0.8)", {"weight"}), study);
    // Additive survival takes four columns, then P and PI one each. DLTA is a constant and has
    // none. The empty string fills the unused entry 0.
    EXPECT_EQ(additive.blabel, (std::vector<std::string>{"", "PHI:(Intercept)", "PHI:sex F", "PHI:time 2-3",
                                                         "PHI:weight", "P . .", "PI ."}));
    // The count includes the built-in 0 and 1, so the first constant of the model is the third
    // entry.
    EXPECT_EQ(additive.nfixed, 3);
    EXPECT_EQ(additive.fix[3], 0.8);
    // An entry of -k points at fix[k + 1], so -2 finds the 0.8 at fix[3], once for each of the
    // three occasions.
    EXPECT_EQ(additive.jdlta[0], (std::vector<int>{-2, -2, -2}));
}

// A spec built by hand, as a library caller builds one, equals the statement's.
TEST(ModelSpec, ASpecBuiltByHandIsTheStatementsSpec) {
    Study study;
    study.nyrs = 5;
    study.covnames = {"weight", "wing"};
    ModelSpec spec;
    // The outer list holds effects that are added, the inner list factors that are multiplied: two
    // effects of one factor make sex+wing, while one effect of two factors makes sex*time.
    // Covariates are numbered from 1, so 2 is wing.
    spec.term(PimKind::phi).effects = {{{Factor::sex}}, {{Factor::covariate, 2}}};
    spec.term(PimKind::p).effects = {{{Factor::sex}, {Factor::time}}};
    spec.term(PimKind::dlta).constant = true;
    spec.term(PimKind::dlta).value = 1.0;
    // This option is separate from the term for PI. That term is left as constructed, which must
    // mean the same as PI(.) in the statement.
    spec.pi = PiOption::pi2;
    const Structure hand = makestructure(spec, study);
    const Structure read = makestructure(parsemodel("PHI(sex+wing) P(sex*time) PI(.) DLTA(=1) PI2", study.covnames), study);
    samestructure(hand, read, "by hand");
    // The term text is built back from the spec, in the statement's notation. Error messages quote
    // terms in the same form.
    EXPECT_EQ(termtext(spec.term(PimKind::phi), study), "sex+wing");
    EXPECT_EQ(termtext(spec.term(PimKind::p), study), "sex*time");
    EXPECT_EQ(termtext(spec.term(PimKind::dlta), study), "=1");
}

// These specs go straight to makestructure and bypass the statement parser, so the checks must
// hold there as well for callers who fill in a ModelSpec themselves.
TEST(ModelSpec, SpecsItCannotBuildEndTheRunNamingTheTerm) {
    Study study;
    study.nyrs = 4;
    study.covnames = {"weight"};
    struct Case {
        PimKind kind;
        // The values are, in order, the constant flag, the constant and the effects. A covariate
        // number beyond the study's list has no name to show, so the message writes covariate2.
        Term term;
        const char* message;
    } cases[] = {
        {PimKind::pi, {false, 0.0, {{{Factor::sex}}}}, "MODEL PI(sex): the sex proportion takes . or time"},
        {PimKind::p, {false, 0.0, {{{Factor::covariate, 1}}}}, "MODEL P(weight): covariates may enter survival only (PHI)"},
        {PimKind::phi, {false, 0.0, {{{Factor::covariate, 2}}}},
         "MODEL PHI(covariate2): covariate 2 is not one of the study's 1"},
        {PimKind::phi, {false, 0.0, {{{Factor::sex}, {Factor::covariate, 1}}}},
         "MODEL PHI(sex*weight): a covariate enters alone, as a term added to the others"},
        {PimKind::dlta, {false, 0.0, {{{Factor::sex}}, {{Factor::time}}}},
         "MODEL DLTA(sex+time): DLTA takes ., sex, time or sex*time"},
        {PimKind::phi, {true, 1.5, {}}, "MODEL PHI(=1.5): a constant is written =v with v a probability, 0 to 1"},
    };
    for (const Case& c : cases) {
        ModelSpec spec;
        spec.term(c.kind) = c.term;
        // The call has to throw: reaching the next line is the failure. An exception of another
        // type is not caught here and fails the test too.
        try {
            makestructure(spec, study);
            ADD_FAILURE() << c.message;
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The parser alone is tested here, without a study. P(weight), PI(sex) and DLTA(sex+time) also
// appear in the test above with the same messages, so the wording must stay the same by either
// route. An unclosed PHI(sex runs on to the next closing bracket, which is why its message quotes
// "PHI(sex P(.)".
TEST(ModelStatement, StatementsItDoesNotUnderstandEndTheRun) {    struct Case {
        const char* statement;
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
        try {
            parsemodel(c.statement, {"weight"});
            ADD_FAILURE() << c.statement;
        } catch (const FatalError& e) {
            // The whole text is compared, so a change of wording in a message must be made here
            // too.
            EXPECT_EQ(std::string(e.what()), c.message) << c.statement;
        }
    }
}
