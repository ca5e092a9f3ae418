// The library through its boundary alone: this file includes brantolex/brantolex.h and nothing of
// the source folders (its include path holds include/ only). The dipper study is read from its CSV
// file, two models are fitted in two threads at once, and the fits and their comparison are the
// program's, digit for digit: the JSON the library writes of them is the JSON the program writes
// for the same models on the same data. The constant model's estimates are the published ones.
#include <brantolex/brantolex.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string dipper = std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper.csv";

struct Model {
    const char* name;
    const char* terms;
};
const Model models[] = {{"SEXTIME", "PHI(sex) P(time) PI(.) DLTA(=1)"}, {"CONST", "PHI(.) P(.) PI(.) DLTA(=1)"}};

// The program's JSON document for the two models and a PROC TEST of them.
json program() {
    char folder[] = "/tmp/brantolex-api-XXXXXX";
    if (!mkdtemp(folder)) return {};
    const fs::path dir(folder);
    std::string script = "PROC MODEL NYRS=7 DATA=" + dipper + ";\n";
    for (const Model& m : models) script += std::string("PROC ESTIMATE NAME=") + m.name + ";\nMODEL " + m.terms + ";\n";
    script += "PROC TEST;\nPROC STOP;\n";
    std::ofstream(dir / "in.inp") << script;
    const std::string command = "cd " + dir.string() + " && " + BRANTOLEX_BIN +
                                " --json out.json in.inp out.txt >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    json doc;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) doc = json::parse(std::ifstream(dir / "out.json"));
    fs::remove_all(dir);
    return doc;
}

}  // namespace

TEST(Api, DipperFitsInTwoThreadsAtOnceAreTheProgramsDigitForDigit) {
    ImportOptions data;
    data.path = dipper;
    data.nyrs = 7;
    const Study study = readstudy(data);

    std::vector<FitResult> fits(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            const Structure model = makestructure(parsemodel(models[i].terms, study.covnames), study);
            // The program runs a script with a data file on the current defaults.
            FitOptions options;
            applydefaults(options, Defaults::current);
            options.name = models[i].name;
            options.number = i + 1;
            NullSink quiet;
            fits[i] = fitmodel(study, model, options, quiet);
        });
    for (std::thread& t : threads) t.join();

    const json expected = program();
    ASSERT_TRUE(expected.is_object()) << "the program did not run";
    Runlog log = runlog(study);
    for (const FitResult& f : fits) log.fits.push_back(std::make_shared<const FitResult>(f));
    log.defaults = Defaults::current;
    TestOptions test;
    applydefaults(test, Defaults::current);
    log.tests.push_back(compare(log.fits, test, study));
    const json library = json::parse(jsontext(log, RunInfo{}));

    EXPECT_EQ(library["study"], expected["study"]);
    ASSERT_EQ(expected["models"].size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const json& m = expected["models"][i];
        SCOPED_TRACE(models[i].name);
        EXPECT_EQ(fits[i].fval, m["function_value"].get<double>());
        EXPECT_EQ(fits[i].xll, m["log_likelihood"].get<double>());
        EXPECT_EQ(fits[i].aic, m["aic"].get<double>());
        ASSERT_EQ(fits[i].estimates.size(), m["reals"].size());
        for (std::size_t j = 0; j < fits[i].estimates.size(); ++j) {
            EXPECT_EQ(fits[i].estimates[j].estimate, m["reals"][j]["estimate"].get<double>()) << j;
            EXPECT_EQ(fits[i].estimates[j].se, m["reals"][j]["se"].get<double>()) << j;
        }
        // Everything else the document says of the fit, to the last digit.
        EXPECT_EQ(library["models"][i], m);
    }
    EXPECT_EQ(library["tests"], expected["tests"]);

    // The constant model: survival 0.560243 and capture 0.902583 (Lebreton et al. 1992, the model
    // phi(.) p(.) of the dipper study), given to six decimals; the minimiser's NSIG of 9 reaches the
    // optimum to about 1e-6.
    ASSERT_GE(fits[1].estimates.size(), 2u);
    EXPECT_EQ(fits[1].estimates[0].label, "PHI . .");
    EXPECT_NEAR(fits[1].estimates[0].estimate, 0.560243, 1e-6);
    EXPECT_EQ(fits[1].estimates[1].label, "P . .");
    EXPECT_NEAR(fits[1].estimates[1].estimate, 0.902583, 1e-6);
}

// Faults come back as exceptions, a fit's with what it had done.
TEST(Api, FaultsAreThrownWithTheirMessage) {
    ImportOptions data;
    data.path = dipper;
    data.nyrs = 6;
    EXPECT_THROW(readstudy(data), FatalError);
    data.nyrs = 7;
    const Study study = readstudy(data);
    EXPECT_THROW(parsemodel("PHI(sex) P(.) PI(sex) DLTA(=1)", study.covnames), FatalError);
    FitOptions options;
    options.start = {0.0, 1.0};  // survival 1 has no logit
    NullSink quiet;
    try {
        fitmodel(study, makestructure(parsemodel("PHI(.) P(.) PI(.) DLTA(=1)", {}), study), options, quiet);
        ADD_FAILURE() << "the fit started";
    } catch (const FitError& e) {
        EXPECT_STREQ(e.what(), "initial value 1 of parameter 1 (PHI . .) is 1 or more: it has no logit");
        EXPECT_EQ(e.partial->reached, Step::initial);
        EXPECT_TRUE(e.partial->initial.empty());
    }
}
