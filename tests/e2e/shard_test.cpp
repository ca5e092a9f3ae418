// A run split into parts (--shard K/N) and joined again (brantolex merge) gives the whole run's
// JSON document and tables, number for number, whatever N; the merge refuses parts that do not
// make one run. The runs are the program's own entry, in process, on the dipper data.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/export.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A folder of its own for the test process, removed afterwards.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("brantolex-shard-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
    std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

// The program on these arguments, in process: its exit status and error stream.
struct Ran {
    int status = -1;
    std::string err;
};
Ran program(std::vector<std::string> args) {
    args.insert(args.begin(), "brantolex");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    Ran r;
    r.status = brantolex(static_cast<int>(args.size()), argv.data(), out, err);
    std::rewind(err);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, err)) > 0) r.err.append(buffer, got);
    std::fclose(out);
    std::fclose(err);
    return r;
}

// On the classic defaults, whose refits of FAILS spend MAXFN as counted below.
const std::string data = "PROC DEFAULTS CLASSIC;\nPROC MODEL NYRS=7 DATA=" + std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper.csv;\n";

// Four models: the bootstrap of the most general one, with starts that every part then runs in
// full; random starts alone; starts of which the last beats the given start, which stops short of
// the maximum (MAXFN spent); and a bootstrap where 8 of 12 refits spend MAXFN and fail. PROC TEST
// takes c-hat from the first model's bootstrap and averages the models.
const std::string script = data +
                           "PROC ESTIMATE NAME=SEX BOOTSTRAP=30 STARTS=3 SEED=7;\n"
                           "MODEL PHI(sex) P(sex) PI(.) DLTA(=1);\n"
                           "PROC ESTIMATE NAME=CONST STARTS=7 SEED=3;\n"
                           "MODEL PHI(.) P(sex) PI(.) DLTA(=1);\n"
                           "PROC ESTIMATE NAME=SHORT MAXFN=12 STARTS=6 SEED=5;\n"
                           "MODEL PHI(.) P(.) PI(.) DLTA(=1);\n"
                           "INIT;\nALL=0.02;\n"
                           "PROC ESTIMATE NAME=FAILS MAXFN=30 BOOTSTRAP=12 SEED=9;\n"
                           "MODEL PHI(.) P(.) PI(.) DLTA(=1);\n"
                           "PROC TEST C=BOOT AVERAGE;\n"
                           "PROC STOP;\n";

json load(const std::string& path) { return json::parse(slurp(path)); }

// The document less what names the run's files and parts.
json content(json doc) {
    for (const char* key : {"report", "shard", "merged"}) doc.erase(key);
    return doc;
}

// The first place where two documents differ, for the failure message.
std::string firstdifference(const json& a, const json& b) {
    const json patch = json::diff(a, b);
    return patch.empty() ? "" : patch[0].dump();
}

class Sharded : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new Scratch();
        std::ofstream(*dir / "study.inp") << script;
        const Ran whole = program({"--threads", "2", "--json", *dir / "whole.json", "--csv", *dir / "whole",
                                   *dir / "study.inp", *dir / "whole.out"});
        ASSERT_EQ(whole.status, 0) << whole.err;
    }
    static void TearDownTestSuite() { delete dir; }

    // The N parts of the run, each part's JSON at part-N-K.json; their names.
    static std::vector<std::string> parts(int n) {
        std::vector<std::string> names;
        for (int k = 1; k <= n; ++k) {
            const std::string name = *dir / ("part-" + std::to_string(n) + "-" + std::to_string(k));
            if (!fs::exists(name + ".json")) {
                const Ran r = program({"--threads", "2", "--shard", std::to_string(k) + "/" + std::to_string(n),
                                       "--json", name + ".json", *dir / "study.inp", name + ".out"});
                EXPECT_EQ(r.status, 0) << r.err;
            }
            names.push_back(name + ".json");
        }
        return names;
    }

    static Ran merge(const std::vector<std::string>& names, const std::string& out, const std::string& csv = "") {
        std::vector<std::string> args = {"merge", "--json", out};
        if (!csv.empty()) args.insert(args.end(), {"--csv", csv});
        args.insert(args.end(), names.begin(), names.end());
        return program(args);
    }

    static Scratch* dir;
};
Scratch* Sharded::dir = nullptr;

TEST_F(Sharded, PartsMergedGiveTheWholeRunsDocumentAndTablesForAnyNumberOfParts) {
    const json whole = load(*dir / "whole.json");
    // Two parts; seven, so that some parts hold none of a model's three or six starts.
    for (int n : {2, 7}) {
        SCOPED_TRACE("parts: " + std::to_string(n));
        const std::vector<std::string> names = parts(n);
        const std::string out = *dir / ("merged-" + std::to_string(n));
        const Ran r = merge(names, out + ".json", out);
        ASSERT_EQ(r.status, 0) << r.err;
        const json merged = load(out + ".json");
        EXPECT_EQ(content(merged), content(whole)) << firstdifference(content(whole), content(merged));
        EXPECT_EQ(merged["merged"]["parts"], n);
        EXPECT_TRUE(merged["report"].is_null());
        for (const char* table : {"models.csv", "estimates.csv", "averages.csv"})
            EXPECT_EQ(slurp(fs::path(out) / table), slurp(fs::path(*dir / "whole") / table)) << table;

        // A part holds only its share; its report says which part it is.
        const json first = load(names[0]);
        EXPECT_EQ(first["shard"], (json{{"part", 1}, {"parts", n}}));
        EXPECT_EQ(first["models"][0]["bootstrap"]["deviances"].size(), static_cast<std::size_t>((30 + n - 1) / n));
        EXPECT_NE(slurp(names[0].substr(0, names[0].size() - 5) + ".out").find("part 1 of " + std::to_string(n)),
                  std::string::npos);
    }
}

// What the comparison above covers, in the whole run: C=BOOT's c-hat, a random start that replaced
// the given one, refits that failed.
TEST_F(Sharded, TheWholeRunHoldsWhatTheMergeMustGetRight) {
    const json whole = load(*dir / "whole.json");
    const json& models = whole["models"];
    const json& boot = models[0]["bootstrap"];
    EXPECT_EQ(boot["deviances"].size(), 30u);
    EXPECT_EQ(whole["tests"][0]["most_general"], "SEX");
    EXPECT_EQ(whole["tests"][0]["c"], std::max(1.0, boot["c_hat"].get<double>()));
    const json& starts = models[2]["starts"];
    EXPECT_EQ(starts["best_from"], 6);
    EXPECT_LT(starts["best"].get<double>(), starts["given"].get<double>());
    EXPECT_EQ(models[2]["function_value"], starts["best"]);
    const json& fails = models[3]["bootstrap"];
    EXPECT_EQ(fails["failed"], 8);
    EXPECT_NE(std::find(models[3]["warnings"].begin(), models[3]["warnings"].end(),
                        "BOOTSTRAP: 8 of 12 refits failed (a likelihood that could not be evaluated, or MAXFN spent) "
                        "and are left out, which may bias the figures; a larger MAXFN may let them finish"),
              models[3]["warnings"].end());
}

// PROC TEST AICSAVE= in parts: each part reads the AIC file and leaves it as it was; the merge
// compares the file's models as the whole run does (run afterwards, it rewrites the file).
TEST_F(Sharded, PartsReadTheAicFileAndLeaveItAsItWas) {
    const std::string aicfile = *dir / "saved.aic";
    const std::string saved = "OLDMODEL 600.5 -295.25 40 4 0.25 81.5 50\n";
    std::ofstream(aicfile) << saved;
    std::ofstream(*dir / "aic.inp") << data + "PROC ESTIMATE NAME=SEX BOOTSTRAP=20 SEED=4;\n"
                                             "MODEL PHI(sex) P(sex) PI(.) DLTA(=1);\n"
                                             "PROC ESTIMATE NAME=CONST;\nMODEL PHI(.) P(.) PI(.) DLTA(=1);\n"
                                             "PROC TEST AICSAVE=" + aicfile + " C=BOOT;\nPROC STOP;\n";
    std::vector<std::string> names;
    for (int k = 1; k <= 2; ++k) {
        names.push_back(*dir / ("aic-" + std::to_string(k) + ".json"));
        const Ran r = program({"--threads", "2", "--shard", std::to_string(k) + "/2", "--json", names.back(),
                               *dir / "aic.inp", *dir / ("aic-" + std::to_string(k) + ".out")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(slurp(*dir / ("aic-" + std::to_string(k) + ".out")).find("reads the AIC file but leaves it as it was"),
                  std::string::npos);
    }
    EXPECT_EQ(slurp(aicfile), saved);
    ASSERT_EQ(merge(names, *dir / "aic-merged.json").status, 0);
    ASSERT_EQ(program({"--threads", "2", "--json", *dir / "aic-whole.json", *dir / "aic.inp", *dir / "aic-whole.out"}).status, 0);
    EXPECT_NE(slurp(aicfile), saved);
    const json whole = load(*dir / "aic-whole.json");
    EXPECT_EQ(content(load(*dir / "aic-merged.json")), content(whole));
    EXPECT_EQ(whole["tests"][0]["inputs"]["aic_file"][0]["name"], "OLDMODEL");
    EXPECT_EQ(whole["tests"][0]["models"].size(), 3u);
}

TEST_F(Sharded, TheMergeRefusesPartsThatAreNotOneRun) {
    const std::vector<std::string> three = parts(3);
    // A part of another run: the same script, under the same name, with another SEED.
    std::string other = script;
    other.replace(other.find("SEED=7"), 6, "SEED=8");
    std::ofstream(*dir / "study.inp") << other;
    const Ran r = program({"--threads", "2", "--shard", "2/3", "--json", *dir / "other-2.json", *dir / "study.inp",
                           *dir / "other-2.out"});
    std::ofstream(*dir / "study.inp") << script;
    ASSERT_EQ(r.status, 0) << r.err;

    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a part of another run", {three[0], *dir / "other-2.json", three[2]},
         "merge: " + three[0] + " and " + *dir / "other-2.json" + " are parts of different runs: their scripts' texts differ"},
        {"a part missing", {three[0], three[2]},
         "merge: part 2 of 3 missing (given: " + three[0] + " (part 1), " + three[2] + " (part 3))"},
        {"a part given twice", {three[0], three[1], three[1], three[2]},
         "merge: " + three[1] + " and " + three[1] + " are both part 2 of 3: give each part once"},
        {"parts of two splits", {three[0], three[1], three[2], parts(2)[1]},
         "are parts of different runs: they are of 3 and of 2 parts"},
        {"a whole run's document", {*dir / "whole.json"}, "is not a part of a sharded run"},
        {"not JSON", {*dir / "study.inp"}, "merge: " + *dir / "study.inp" + ": it is not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = *dir / "refused.json";
        const Ran m = merge(c.files, out);
        EXPECT_EQ(m.status, 1);
        EXPECT_NE(m.err.find(c.message), std::string::npos) << m.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(Sharded, AShardedRunNeedsAPartOfTheFormKOfNAndAJsonDocument) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string in = *dir / "study.inp", out = *dir / "x.out", doc = *dir / "x.json";
    const std::vector<Case> cases = {
        {{"--shard", "2/4", in, out}, "--shard 2/4 writes the part's replicates only to the JSON document: give --json FILE"},
        {{"--shard", "0/4", "--json", doc, in, out}, "--shard 0/4: give the part as K/N"},
        {{"--shard", "5/4", "--json", doc, in, out}, "--shard 5/4: give the part as K/N"},
        {{"--shard", "2", "--json", doc, in, out}, "--shard 2: give the part as K/N"},
        {{"--shard", "-1/4", "--json", doc, in, out}, "--shard -1/4: give the part as K/N"},
        {{"merge", "--json", doc}, "merge: parts is required"},
        {{"merge", *dir / "whole.json"}, "merge: nothing to write"},
    };
    for (const Case& c : cases) {
        const Ran r = program(c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(doc));
    }
}

// readjson gives back what writejson wrote: written again, the document is the same to the byte,
// for every example script and for the parts and the merge of a sharded run.
TEST_F(Sharded, ADocumentReadBackIsWrittenAgainToTheByte) {
    std::vector<std::string> documents = {*dir / "whole.json", *dir / "merged-2.json"};
    for (const std::string& p : parts(2)) documents.push_back(p);
    for (const char* example : {"dipper.inp", "dipper_design.inp", "dipper_pims.inp", "unknownsex.inp", "sample.inp"}) {
        const std::string doc = *dir / (std::string(example) + ".json");
        const Ran r = program({"--json", doc, std::string(BRANTOLEX_SOURCE_DIR) + "/examples/" + example,
                               *dir / (std::string(example) + ".out")});
        ASSERT_EQ(r.status, 0) << r.err;
        documents.push_back(doc);
    }
    if (!fs::exists(*dir / "merged-2.json")) {
        ASSERT_EQ(merge(parts(2), *dir / "merged-2.json").status, 0);
    }
    for (const std::string& path : documents) {
        SCOPED_TRACE(path);
        Document doc;
        std::string why;
        ASSERT_TRUE(readjson(path, doc, why)) << why;
        const std::string again = *dir / "again.json";
        writejson(doc.log, doc.info, again);
        EXPECT_EQ(slurp(again), slurp(path));
    }
}

}  // namespace
