// The exports are put into place whole, as the last step of a run: a run killed at any moment
// leaves the JSON document and the CSV folder of the run before it, or its own, each whole (the
// tables never of two runs), and two runs writing one CSV folder at once leave one run's tables.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// The files of a folder by name, with their text (empty when the folder does not exist).
std::map<std::string, std::string> tables(const fs::path& dir) {
    std::map<std::string, std::string> set;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) set[e.path().filename().string()] = slurp(e.path());
    return set;
}

// The program started in dir on args, its output thrown away; the child's id.
pid_t start(const fs::path& dir, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(BRANTOLEX_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(BRANTOLEX_BIN, argv.data());
        ::_exit(127);
    }
    return pid;
}

int finish(pid_t pid) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A folder with two scripts of the dipper study: old.inp averages over its models (so its CSV
// folder holds averages.csv), new.inp fits one model fewer and averages nothing.
struct Runs {
    fs::path dir;
    Runs() {
        char name[] = "/tmp/brantolex-atomic-XXXXXX";
        dir = ::mkdtemp(name);
        const std::string examples = std::string(BRANTOLEX_SOURCE_DIR) + "/examples/";
        const std::string script = slurp(examples + "dipper.inp");
        std::ofstream(dir / "old.inp", std::ios::binary) << script;
        std::string fewer = script;
        fewer.erase(fewer.find("PROC ESTIMATE NAME=SEXTIME;"),
                    fewer.find("PROC TEST") - fewer.find("PROC ESTIMATE NAME=SEXTIME;"));
        fewer.replace(fewer.find("PROC TEST SORTBY AIC AVERAGE;"), 29, "PROC TEST SORTBY AIC;");
        std::ofstream(dir / "new.inp", std::ios::binary) << fewer;
        fs::copy_file(examples + "dipper.csv", dir / "dipper.csv");
    }
    ~Runs() { fs::remove_all(dir); }
    int run(const std::vector<std::string>& args) const { return finish(start(dir, args)); }
};

}  // namespace

TEST(AtomicExports, ARunKilledAtAnyMomentLeavesTheOldResultsOrTheNewWhole) {
    Runs r;
    const std::vector<std::string> old = {"-q", "--json", "r.json", "--csv", "t", "old.inp", "old.out"};
    // The new run also draws figures, so that most of its time goes to exporting.
    const std::vector<std::string> fresh = {"-q", "--json", "r.json", "--csv", "t", "--plots", "f", "new.inp", "new.out"};
    ASSERT_EQ(r.run(fresh), 0);
    const std::string newjson = slurp(r.dir / "r.json");
    const auto newtables = tables(r.dir / "t");
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(r.run(fresh), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    ASSERT_EQ(r.run(old), 0);
    const std::string oldjson = slurp(r.dir / "r.json");
    const auto oldtables = tables(r.dir / "t");
    ASSERT_NE(oldjson, newjson);
    ASSERT_EQ(oldtables.count("averages.csv"), 1u);
    ASSERT_EQ(newtables.count("averages.csv"), 0u);  // the earlier run's averages went with its tables
    ASSERT_EQ(newtables.size(), 2u);

    std::mt19937 random(20260);
    std::uniform_real_distribution<double> moment(0.0, 1.25 * seconds);
    int olds = 0, news = 0;
    for (int trial = 0; trial < 50; ++trial) {
        const pid_t pid = start(r.dir, fresh);
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
        ::kill(pid, SIGKILL);
        finish(pid);
        const std::string json = slurp(r.dir / "r.json");
        const auto set = tables(r.dir / "t");
        EXPECT_TRUE(json == oldjson || json == newjson) << "trial " << trial << ": a JSON document of neither run";
        EXPECT_NO_THROW(EXPECT_TRUE(nlohmann::json::parse(json).is_object())) << "trial " << trial;
        EXPECT_TRUE(set == oldtables || set == newtables) << "trial " << trial << ": a CSV folder of neither run";
        if (json == newjson || set == newtables) {
            ++news;
            ASSERT_EQ(r.run(old), 0);  // the old results back for the next trial
        } else {
            ++olds;
        }
    }
    // The kills fell before the new results were in place and after.
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

TEST(AtomicExports, TwoRunsWritingOneCsvFolderAtOnceLeaveOneRunsTables) {
    Runs r;
    ASSERT_EQ(r.run({"-q", "--csv", "a", "old.inp", "old.out"}), 0);
    ASSERT_EQ(r.run({"-q", "--csv", "b", "new.inp", "new.out"}), 0);
    const auto oldtables = tables(r.dir / "a"), newtables = tables(r.dir / "b");
    for (int trial = 0; trial < 20; ++trial) {
        const pid_t one = start(r.dir, {"-q", "--csv", "t", "old.inp", "old.out"});
        const pid_t two = start(r.dir, {"-q", "--csv", "t", "new.inp", "new.out"});
        EXPECT_EQ(finish(one), 0) << "trial " << trial;
        EXPECT_EQ(finish(two), 0) << "trial " << trial;
        const auto set = tables(r.dir / "t");
        EXPECT_TRUE(set == oldtables || set == newtables) << "trial " << trial;
    }
    // Nothing is left beside the folders but the runs' own files.
    for (const auto& e : fs::directory_iterator(r.dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}
