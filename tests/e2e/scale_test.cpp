// What grows with the script grows no faster than it: a PROC TEST of many models prints the
// likelihood-ratio tests among its first 50 models and counts the others (the JSON document holds
// them all), its weights figure is a page however many models it compares, and the figures take a
// model name of any length, and one that is not UTF-8.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <functional>
#include <regex>
#include <sstream>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// The height of a PNG image, from its header.
int pngheight(const fs::path& path) {
    const std::string bytes = slurp(path);
    if (bytes.size() < 24) return -1;
    int h = 0;
    for (int i = 20; i < 24; ++i) h = h * 256 + static_cast<unsigned char>(bytes[i]);
    return h;
}

// A script of n models named by name(i): even ones with one survival parameter, odd ones with a
// survival parameter for each interval, so that every odd-even pair is a likelihood-ratio test.
std::string models(int n, const std::function<std::string(int)>& name) {
    std::string s = "PROC MODEL NPAR=8 NYRS=3;\nMM0 30;\nM00 50;\nFF0 25;\nUU0 10;\n0MM 20;\n0U0 25;\n";
    for (int i = 0; i < n; ++i) {
        const bool wide = i % 2 == 1;
        s += "PROC ESTIMATE NAME=" + name(i) + ";\nPIM;\nPHI;\n" + (wide ? "1 5" : "1 1") + ";\nPHI;\n" +
             (wide ? "1 5" : "1 1") + ";\nP;\n2 2;\nP;\n2 2;\nPI;\n3 3 3;\nDLTA;\n4 4 4;\nDLTA;\n4 4 4;\n" +
             (wide ? "DESIGN IDENT ROWS=5 COLS=5;\n" : "DESIGN IDENT ROWS=4 COLS=4;\n");
    }
    return s + "PROC TEST;\nPROC STOP;\n";
}

}  // namespace

TEST(Scale, ManyModelsGiveALinearReportAPageOfWeightsAndEveryTestInTheJson) {
    const int n = 60;  // 30 of each kind: 900 tests, of which those among the first 50 are printed
    char folder[] = "/tmp/brantolex-scale-XXXXXX";
    const fs::path dir = ::mkdtemp(folder);
    std::ofstream(dir / "in.inp") << models(n, [](int i) { return "M" + std::to_string(i); });
    ASSERT_EQ(std::system(("cd " + dir.string() + " && " + BRANTOLEX_BIN +
                           " -q --json r.json --plots f in.inp out.txt >/dev/null 2>&1").c_str()),
              0);

    const std::string report = slurp(dir / "out.txt");
    const std::size_t from = report.find("Likelihood Ratio Tests Between Models");
    ASSERT_NE(from, std::string::npos);
    const std::string section = report.substr(from);
    const std::regex row(R"(\n +M[0-9]+ +M[0-9]+ +[0-9.]+ +1 +[0-9.]+)");
    const long printed = std::distance(std::sregex_iterator(section.begin(), section.end(), row), std::sregex_iterator());
    std::smatch more;
    ASSERT_TRUE(std::regex_search(section, more,
                                  std::regex(R"( \.\.\. and ([0-9]+) more tests, each with a model below the first 50 of )"
                                             R"(the 60 in the table: not printed here; the JSON document \(--json\) )"
                                             R"(holds every one\.)")))
        << section.substr(0, 400);
    EXPECT_EQ(printed + std::stol(more[1]), 30 * 30);
    EXPECT_LE(printed, 25 * 25);  // at most the pairs of the first 50
    EXPECT_GT(printed, 0);
    const nlohmann::json doc = nlohmann::json::parse(slurp(dir / "r.json"));
    EXPECT_EQ(doc["tests"][0]["ratio_tests"].size(), 900u);

    // The weights figure: 40 models and a row counting the rest, 92 + 32 x 41 + 64 units high.
    EXPECT_EQ(pngheight(dir / "f" / "test1-weights.png"), static_cast<int>(1.5 * (92 + 32 * 41 + 64)));
    fs::remove_all(dir);

    // A shorter test draws every model: 92 + 32 x 6 + 64 units.
    char few[] = "/tmp/brantolex-scale-XXXXXX";
    const fs::path small = ::mkdtemp(few);
    std::ofstream(small / "in.inp") << models(6, [](int i) { return "M" + std::to_string(i); });
    ASSERT_EQ(std::system(("cd " + small.string() + " && " + BRANTOLEX_BIN +
                           " -q --plots f in.inp out.txt >/dev/null 2>&1").c_str()),
              0);
    EXPECT_EQ(pngheight(small / "f" / "test1-weights.png"), static_cast<int>(1.5 * (92 + 32 * 6 + 64)));
    fs::remove_all(small);
}

// Names the figures must draw: one of 100,000 characters (shortened by whole characters, once
// measured a character at a time, for minutes), one in Latin-1 (not UTF-8: cairo refused it and
// the run failed after the JSON was written), and one of two-byte characters cut where it no
// longer fits (a cut inside a character was not UTF-8 either).
TEST(Scale, FiguresTakeLongNamesAndNamesThatAreNotUtf8) {
    const std::string names[] = {std::string(100000, 'x'), "Caf\xE9_cr\xE8me", [] {
                                     std::string s;
                                     for (int i = 0; i < 300; ++i) s += "\xC3\xA9";
                                     return s;
                                 }()};
    RunResult r = runscript(models(3, [&](int i) { return names[i]; }), {"--plots", "f", "in.inp", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 500);
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err.substr(0, 500);
}
