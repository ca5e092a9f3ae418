// The scripts kept under fuzz/regressions/: each once made the program crash, hang, run out of
// memory or trip a sanitizer. Each must now end normally (status 0) or with a clear fatal message
// (status 1), quickly; the sanitizer build runs them under AddressSanitizer and
// UndefinedBehaviorSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/support.h"

namespace fs = std::filesystem;

namespace {

// Runs in a folder of its own, where a case that names an AIC file may write it.
struct Scratch {
    Scratch() : before(fs::current_path()) {
        char folder[] = "/tmp/brantolex-regressions-XXXXXX";
        here = mkdtemp(folder) ? folder : "";
        if (!here.empty()) fs::current_path(here);
    }
    ~Scratch() {
        fs::current_path(before);
        if (!here.empty()) fs::remove_all(here);
    }
    fs::path before, here;
};

}  // namespace

TEST(Regressions, EveryKeptCaseEndsWithAStatusAndAMessage) {
    std::vector<fs::path> cases;
    for (const auto& entry : fs::directory_iterator(fs::path(BRANTOLEX_SOURCE_DIR) / "fuzz" / "regressions"))
        if (entry.is_regular_file()) cases.push_back(entry.path());
    std::sort(cases.begin(), cases.end());
    ASSERT_FALSE(cases.empty());

    Scratch scratch;
    ASSERT_FALSE(scratch.here.empty());
    for (const fs::path& path : cases) {
        const auto start = std::chrono::steady_clock::now();
        textrun r = runtext(slurp(path));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string name = path.filename().string();
        EXPECT_TRUE(r.status == 0 || r.status == 1) << name << ": status " << r.status;
        if (r.status == 1) {
            const bool said = r.err.find("\n *** ERROR: ") != std::string::npos ||
                              r.out.find("error- PROC statement missing.\n") != std::string::npos;
            EXPECT_TRUE(said) << name << ": status 1 without a message\n" << r.err;
        }
        EXPECT_LT(seconds, 10.0) << name;
    }
}
