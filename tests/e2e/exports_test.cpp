// The exports on a run log made by hand, for what the example scripts never produce: numbers that
// are not finite (null in the JSON with the object's "nonfinite" record, NaN/Inf in the CSV), names
// that CSV must quote and that are not UTF-8, a compared model read from the AIC file, and files
// that cannot be written. The example scripts' exports are checked against their reports by
// exports_check.py.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>

#include "export/export.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("brantolex-exports-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

// One identity-design fit of two real parameters: the first with a standard error that is not a
// number, the second's covariance with it -inf; K 2 among 3 animals makes AICc infinite. Its
// information matrix gave no eigenvalues; of its two random starts the first could not be
// evaluated, and every refit of its bootstrap failed. A PROC TEST compares it with a model from
// the AIC file and averages one position.
Runlog oddlog(const std::string& name) {
    auto fit = std::make_shared<FitResult>();
    fit->modnum = 1;
    fit->modnam = name;
    fit->nest = fit->nrows = fit->ncols = 2;
    fit->xll = -10.0;
    fit->aic = 24.0;
    fit->working = {0.0, 0.1, 0.2};
    fit->vc = {0.0, 0.04, -INFINITY, 0.01};
    fit->estimates = {{1, "PHI", 0.5, NAN, NAN, NAN, {{PimKind::phi, 0, 1}, {PimKind::phi, 1, 1}}, "", {}},
                      {2, "P", 0.8, 0.1, 0.604, 0.996, {{PimKind::p, 0, 2}}, "", {}}};
    fit->positions = {{{PimKind::phi, 0, 1}, 1, 0.5, NAN}, {{PimKind::p, 0, 2}, 2, 0.8, 0.1}};
    fit->starts = {2, 7, {NAN, 12.5}, 10.0, 10.0, 1e-4, 1, 1, 0, {1, 2}};
    fit->bootstrap = {2, 7, 2, 3.5, NAN, NAN, NAN, NAN, NAN, NAN, {NAN, NAN}, {1, 2}};
    Runlog log;
    log.occasions = 2;
    log.cohorts = 1;
    log.cells = 4;
    log.animals = 3.0;
    log.fits.push_back(fit);
    TestResult test;
    test.sortby = "AICc";
    test.mostgeneral = name;
    test.n = 3.0;
    Compared ours, filed;
    ours.number = 1, ours.name = name, ours.nest = 2, ours.aicc = INFINITY, ours.waicc = 0.25, ours.fit = fit;
    filed.number = 2, filed.name = "FILED", filed.nest = 1, filed.waicc = 0.75;
    test.models = test.table = {filed, ours};
    test.averaged.push_back({{PimKind::p, 0, 2}, "P M 2", 0.8, 0.1, 0.604, 0.996, 1});
    log.tests.push_back(test);
    return log;
}

bool has(const std::string& text, const std::string& pattern) { return std::regex_search(text, std::regex(pattern)); }

}  // namespace

TEST(Exports, JsonWritesNonFiniteNumbersAsNullAndNamesThem) {
    Scratch s;
    Bench b;
    const fs::path path = s.dir / "out.json";
    writejson(oddlog("A,\"B\"\xE9"), RunInfo{"v1", "in.inp", "out.txt", {}, {}}, path.string());
    const std::string text = slurp(path);
    // The real with a NaN standard error: its limits are NaN too and it has no logit-scale limits.
    EXPECT_TRUE(has(text, R"("se": null,\s*"lower": null,\s*"upper": null,\s*"flag": null,\s*"logit_lower": null,\s*"logit_upper": null)"));
    EXPECT_TRUE(has(text, R"("nonfinite": \{\s*"se": "nan",\s*"lower": "nan",\s*"upper": "nan"\s*\})"));
    // The model: AICc infinite, and both places of the -inf covariance in the full matrix.
    EXPECT_TRUE(has(text, R"("aicc": null)"));
    EXPECT_TRUE(has(text, R"("real_vc": \[\s*\[\s*0.04,\s*null\s*\],\s*\[\s*null,\s*0.01\s*\]\s*\])"));
    EXPECT_TRUE(has(text, R"("nonfinite": \{\s*"aicc": "inf",\s*"real_vc\[0\]\[1\]": "-inf",\s*"real_vc\[1\]\[0\]": "-inf"\s*\})"));
    // The position with a NaN standard error; the second real's logit limits are defined.
    EXPECT_TRUE(has(text, R"("real": 1,\s*"estimate": 0.5,\s*"se": null,\s*"nonfinite": \{\s*"se": "nan"\s*\})"));
    EXPECT_TRUE(has(text, R"("logit_lower": 0\.\d+)"));
    // The name's quote escaped, its stray byte replaced; the model from the AIC file has no fit.
    EXPECT_NE(text.find("\"name\": \"A,\\\"B\\\"\xEF\xBF\xBD\""), std::string::npos) << text.substr(0, 600);
    EXPECT_TRUE(has(text, R"("name": "FILED",\s*"fit": null)"));
    EXPECT_TRUE(has(text, R"("label": "PHI",\s*"kind": "PHI",\s*"sex": null,\s*"occasion": 1,)")) << "PHI's sexes differ";
    // No eigenvalues though K is 2: the estimable count is unknown, not 0.
    EXPECT_TRUE(has(text, R"("identifiability": \{\s*"eigenvalues": \[\],\s*"estimable": null,)"
                          R"(\s*"boundary": \[\],\s*"confounded": \[\]\s*\})"));
    // The start that could not be evaluated, and the bootstrap whose every refit failed.
    EXPECT_TRUE(has(text, R"("function_values": \[\s*null,\s*12.5\s*\],[^}]*"best_from": 0,)"
                          R"(\s*"nonfinite": \{\s*"function_values\[0\]": "nan"\s*\})"));
    EXPECT_TRUE(has(text, R"("failed": 2,\s*"observed": 3.5,\s*"mean": null,\s*"median": null,\s*"lower": null,)"
                          R"(\s*"upper": null,\s*"c_hat": null,\s*"p": null,\s*"deviances": \[\s*null,\s*null\s*\],)"
                          R"(\s*"nonfinite": \{\s*"mean": "nan",\s*"median": "nan",\s*"lower": "nan",\s*"upper": "nan",)"
                          R"(\s*"c_hat": "nan",\s*"p": "nan",\s*"deviances\[0\]": "nan",\s*"deviances\[1\]": "nan"\s*\})"));
    EXPECT_FALSE(has(text, R"(\bNaN\b|\bInfinity\b)"));
}

TEST(Exports, CsvQuotesNamesAndWritesNonFiniteNumbersAsR) {
    Scratch s;
    Bench b;
    const fs::path dir = s.dir / "new" / "csv";  // created with its parent
    writecsv(oddlog("A,\"B\""), dir.string());
    const std::string models = slurp(dir / "models.csv"), estimates = slurp(dir / "estimates.csv");
    std::istringstream lines(models);
    std::string header, row;
    std::getline(lines, header);
    std::getline(lines, row);
    // fit 1, record 1, the name quoted; no goodness-of-fit test: six empty cells; AICc Inf; the
    // model table of test 1, without the QAICc cells; no eigenvalues, so no estimable count; the
    // bootstrap's c-hat and P not numbers, every refit having failed; the sex recorded per capture.
    EXPECT_EQ(row,
              "1,1,\"A,\"\"B\"\"\",logit,identity,expected,2,0,0,0,0,-10,24,Inf,,,,,,,1,0,0.25,0,,,,,NaN,NaN,capture");
    EXPECT_TRUE(header.ends_with(",qaicc_evidence_ratio,estimable,bootstrap_chat,bootstrap_p,sex_record")) << header;
    // The design-data columns at the end stay empty for a model not built from design data.
    EXPECT_NE(estimates.find("1,\"A,\"\"B\"\"\",real,1,PHI,PHI,,1,0.5,NaN,NaN,NaN,,,,,,,,,,,\n"), std::string::npos)
        << estimates;
    EXPECT_NE(slurp(dir / "averages.csv").find("1,P M 2,P,M,2,0.80000000000000004,0.10000000000000001,"),
              std::string::npos);

    // Without averaging there is no averages.csv.
    Runlog log = oddlog("X");
    log.tests[0].averaged.clear();
    writecsv(log, (s.dir / "plain").string());
    EXPECT_TRUE(fs::exists(s.dir / "plain" / "models.csv"));
    EXPECT_FALSE(fs::exists(s.dir / "plain" / "averages.csv"));
}

TEST(Exports, FilesThatCannotBeWrittenEndTheRunNamingThem) {
    Scratch s;
    std::ofstream(s.dir / "file") << "x";
    struct Case {
        const char* what;
        std::function<void()> write;
        std::string message;
    };
    const Runlog log = oddlog("M");
    const std::string missing = (s.dir / "none" / "out.json").string(), file = (s.dir / "file").string();
    const Case cases[] = {
        {"no such folder", [&] { writejson(log, {}, missing); },
         "writing JSON file (" + missing + "): No such file or directory"},
        {"a full device: the write or the close fails", [&] { writejson(log, {}, "/dev/full"); },
         "writing JSON file (/dev/full): No space left on device"},
        {"the CSV folder is a file", [&] { writecsv(log, file); }, "creating CSV folder (" + file + "): "},
    };
    for (const Case& c : cases) {
        try {
            c.write();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FatalError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}
