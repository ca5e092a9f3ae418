// How the sex was recorded, end to end: the data choose the observation model (0/1 histories per
// animal, letters per capture, SEXRECORD= to override), the information line counts what the data
// hold, records claiming both sexes and files mixing the codings stop the run, the slip of sexing
// fixed at 1 with animals never sexed ends with its cure, cells at the floor are warned about, and
// animals lost on capture are fitted without the goodness-of-fit test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/support.h"

namespace fs = std::filesystem;

namespace {

// A data file in a fresh folder, removed at the end of the test.
struct DataFile {
    fs::path dir, path;
    DataFile(const std::string& name, const std::string& text) {
        std::string made = (fs::temp_directory_path() / "sexrecordXXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the writable buffer of made; each
        // object gets a new folder that no other test shares.
        dir = mkdtemp(made.data());
        path = dir / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a run opens it.
        std::ofstream(path) << text;
    }
    // The folder goes with the object, so a DataFile must be a named local that outlives each run
    // reading its path.
    ~DataFile() { fs::remove_all(dir); }
};

// A study of 4 occasions with animals sexed and never sexed, one row per animal.
const std::string animals =
    "ch,sex\n1100,Male\n1100,\n1010,Female\n0110,\n0101,Male\n0011,Female\n1000,\n0100,Male\n0010,\n"
    "1111,Female\n1001,\n0110,Male\n";

// Builds a script of one model: the study first, then model A, then the stop. statement may carry
// history lines after PROC MODEL. options is appended straight after NAME=A, so it must begin with
// a blank, as " BOOTSTRAP=5" does.
std::string fitscript(const std::string& statement, const std::string& model, const std::string& options = "") {
    return "PROC TITLE 'sex record';\n" + statement + "\nPROC ESTIMATE NAME=A" + options + ";\n" + model +
           "\nPROC STOP;\n";
}

}  // namespace

TEST(SexRecord, TheDataChooseTheObservationModelAndTheReportSaysWhatTheyHold) {
    DataFile binary("animals.csv", animals);
    DataFile letters("captures.csv", "ch\nMU00\nUU00\n0FF0\n0U0U\nM000\n");
    struct Case {
        std::string statement;
        SexRecord record;
        // An empty line means that the report must hold no such line at all.
        std::string line;
    };
    const std::string csv = binary.path.string(), lettered = letters.path.string();
    // The counts follow from the rows. Seven of the twelve in animals name a sex. In the letters
    // file 0FF0 and M000 are sexed at every capture, MU00 at one of two, UU00 and 0U0U never: 2, 1
    // and 2 per capture, but 3 sexed and 2 not when SEXRECORD=animal overrides. The last pair
    // shows that history lines in the script give the information line only when SEXRECORD= is
    // written.
    const Case cases[] = {
        {"PROC MODEL NYRS=4 DATA=" + csv + ";", SexRecord::animal,
         " *** INFO *** DATA=" + csv + ": sex recorded per animal: 7 animals sexed (at one capture or more), 5 never sexed.\n"},
        {"PROC MODEL NYRS=4 DATA=" + lettered + ";", SexRecord::capture,
         " *** INFO *** DATA=" + lettered +
             ": sex recorded per capture: 2 animals sexed at every capture, 1 at some captures only, 2 never sexed.\n"},
        {"PROC MODEL NYRS=4 DATA=" + csv + " SEXRECORD=CAPTURE;", SexRecord::capture,
         " *** INFO *** DATA=" + csv + ": sex recorded per capture: 7 animals sexed at every capture, 0 at some captures only, 5 never sexed.\n"},
        {"PROC MODEL NYRS=4 DATA=" + lettered + " SEXRECORD=animal;", SexRecord::animal,
         " *** INFO *** DATA=" + lettered + ": sex recorded per animal: 3 animals sexed (at one capture or more), 2 never sexed.\n"},
        {"PROC MODEL NYRS=3 SEXRECORD=ANIMAL;\nMM0 2;\n0U0 1;", SexRecord::animal,
         " *** INFO *** the histories: sex recorded per animal: 2 animals sexed (at one capture or more), 1 never sexed.\n"},
        {"PROC MODEL NYRS=3;\nMM0 2;\n0U0 1;", SexRecord::capture, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Bench b(c.statement + "\nPROC STOP;\n");
        runmodel(b.st);
        EXPECT_EQ(b.st.study.sexrecord, c.record);
        if (c.line.empty())
            EXPECT_EQ(b.report().find("sex recorded per"), std::string::npos);
        else
            EXPECT_NE(b.report().find(c.line), std::string::npos) << b.report();
    }
}

TEST(SexRecord, DataThatCannotBeOneAnimalsOrOneCodingStopTheRun) {
    DataFile mixed("mixed.csv", "ch,sex\n0110,Male\n0MU0,\n");
    DataFile both("both.inp", "MF0 2;\n0MM 1;\n");
    struct Case {
        std::string statement, message;
    };
    // The data file with MF0 is refused without any option, while the history line FM0 is refused
    // under SEXRECORD=ANIMAL; the run after the loop shows such a record accepted when the option
    // is absent.
    const Case cases[] = {
        {"PROC MODEL NYRS=4 DATA=" + mixed.path.string() + ";",
         "1 rows have histories in 0 and 1 (the sex recorded per animal) and 1 in letters (the sex of each capture): "
         "write every history one way, or say which holds with SEXRECORD=ANIMAL or SEXRECORD=CAPTURE"},
        {"PROC MODEL NYRS=3 DATA=" + both.path.string() + ";",
         "2 animals (1 cells) are sexed M at one capture and F at another: no animal can be both"},
        {"PROC MODEL NYRS=3 SEXRECORD=ANIMAL;\nFM0 1;\nM00 1;",
         "1 animals (1 cells) are sexed M at one capture and F at another: with sex recorded per animal "
         "(SEXRECORD=ANIMAL) a record names one sex"},
        {"PROC MODEL NYRS=3 SEXRECORD=SOMETIMES;\nM00 1;",
         "SEXRECORD=SOMETIMES: the sex is recorded per ANIMAL (ever sexed, and as what) or per CAPTURE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        RunResult r = runscript(fitscript(c.statement, "MODEL PHI(.) P(.) PI(.) DLTA(.);"));
        // The status alone would not tell one refusal from another, so the message is looked for
        // too.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Scripts of history lines alone keep the older rule: the later letter gives the sex.
    RunResult older = runscript(fitscript("PROC MODEL NYRS=3 NPAR=4;\nMF0 1;\nM00 3;\n0U0 2;",
                                          "MODEL PHI(.) P(.) PI(.) DLTA(.);"));
    EXPECT_EQ(older.status, 0) << older.err;
}

TEST(SexRecord, SexingFixedAtOneWithAnimalsNeverSexedEndsWithTheCure) {
    DataFile data("animals.csv", animals);
    RunResult r = runscript(
        fitscript("PROC MODEL NYRS=4 DATA=" + data.path.string() + ";", "MODEL PHI(.) P(.) PI(.) DLTA(=1);"));
    EXPECT_EQ(r.status, 1);
    // The five rows of animals without a sex, 1100, 0110, 1000, 0010 and 1001, all differ, hence 5
    // animals in 5 cells. The message names three of them, with a U at each capture.
    EXPECT_NE(r.err.find("model A: 5 animals in 5 cells (UU00, U00U, U000, ...) have probability 0"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("sexing is fixed at 1 (DLTA(=1), or a DLTA PIM value naming the constant 1) but 5 of these "
                         "cells hold animals never sexed; estimate sexing instead (DLTA(sex) or DLTA(.)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.report.find("Final function value"), std::string::npos);  // no fit
    // Estimated sexing fits the same data.
    RunResult fixed = runscript(
        fitscript("PROC MODEL NYRS=4 DATA=" + data.path.string() + ";", "MODEL PHI(.) P(.) PI(.) DLTA(.);"));
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_NE(fixed.report.find("Observation model of the sex: per animal"), std::string::npos);
}

TEST(SexRecord, CellsAtTheFloorAtTheEstimatesAreWarnedAbout) {
    DataFile data("floor.csv", "ch,sex\n1110,Male\n1000,Male\n1100,Female\n0100,\n0010,Female\n");
    // The floor of the classic defaults: the current ones have none on a possible cell.
    RunResult r = runscript("PROC DEFAULTS CLASSIC;\n" + fitscript("PROC MODEL NYRS=4 DATA=" + data.path.string() + ";",
                                                                   "MODEL PHI(.) P(=0.00001) PI(.) DLTA(.);"));
    EXPECT_EQ(r.status, 0) << r.err;
    // The row 1110,Male is the cell MMM0. After its first capture it is caught twice more, each
    // time with probability 0.00001, so its probability is at most 1e-10, under the floor of
    // 1e-09. The row 1100,Female has one recapture, a factor of 1e-05, and stays out of the
    // warning.
    const std::string warning = "model A: 1 animals in 1 cells (MMM0) have a probability below the floor 1e-09";
    EXPECT_NE(r.report.find(warning), std::string::npos) << r.report;
    EXPECT_NE(r.err.find(warning), std::string::npos);
}

TEST(SexRecord, LossesOnCaptureAreFittedWithoutTheGoodnessOfFitTest) {
    // Two counts follow each history, one for each group of GROUPS=MF, and a negative count is of
    // animals lost: 1 in 1100, 1 in 0110 and 2 in 0100 make the 4 of the report.
    DataFile data("loss.inp", "1100 3 2;\n1100 -1 0;\n1010 0 2;\n0110 2 -1;\n0011 1 1;\n1000 2 3;\n0100 -2 1;\n");
    RunResult r = runscript(fitscript("PROC MODEL NYRS=4 DATA=" + data.path.string() + " GROUPS=MF;",
                                      "MODEL PHI(sex) P(.) PI(.) DLTA(=1);"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.report.find("; 4 lost on capture (not released after their last capture)."), std::string::npos);
    EXPECT_NE(r.report.find("   Not computed: the study holds animals lost on capture"), std::string::npos);
    // The fit above only leaves the goodness-of-fit test out; asking for BOOTSTRAP with the same
    // study and model is an error that ends the run.
    RunResult boot = runscript(fitscript("PROC MODEL NYRS=4 DATA=" + data.path.string() + " GROUPS=MF;",
                                         "MODEL PHI(sex) P(.) PI(.) DLTA(=1);", " BOOTSTRAP=5"));
    EXPECT_EQ(boot.status, 1);
    EXPECT_NE(boot.err.find("BOOTSTRAP: the study holds animals lost on capture"), std::string::npos) << boot.err;
    // Here it is the model that is refused: the same study fits with DLTA(=1) and stops with
    // DELTAnone.
    RunResult none = runscript(fitscript("PROC MODEL NYRS=4 DATA=" + data.path.string() + " GROUPS=MF;",
                                         "MODEL PHI(sex) P(.) PI(.) DELTAnone;"));
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("model A uses DELTAnone, whose listed histories are normalised among themselves, but the "
                            "study holds animals lost on capture"),
              std::string::npos)
        << none.err;
}
