// --plots: the figures of a run, written beside an unchanged report.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;

std::string example(const std::string& name) { return slurp(fs::path(BRANTOLEX_SOURCE_DIR) / "examples" / name); }

// A fresh scratch folder, removed at the end of the test.
struct Scratch {
    fs::path dir;
    Scratch() {
        char name[] = "/tmp/brantolex-plots-XXXXXX";
        if (mkdtemp(name)) dir = name;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The width and height a PNG's header gives.
std::pair<unsigned, unsigned> pngsize(const std::string& png) {
    auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = at; i < at + 4; ++i) v = v << 8 | static_cast<unsigned char>(png[i]);
        return v;
    };
    if (png.size() < 24 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    return {be32(16), be32(20)};
}

}  // namespace

// Every fit of dipper_pims.inp and its PROC TEST give an SVG and a PNG, named by the fit's order
// and name; nothing else is written, and the report is the one a run without --plots writes.
TEST(Plots, DipperFiguresBesideAnUnchangedReport) {
    Scratch scratch;
    ASSERT_FALSE(scratch.dir.empty());
    const fs::path figs = scratch.dir / "new" / "figs";  // created, parents and all
    RunResult plain = runexample("dipper_pims.inp");
    RunResult drawn = runexample("dipper_pims.inp", {"--plots", figs.string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(normalize(drawn.report), normalize(plain.report));

    const std::set<std::string> stems = {"01-CONST", "02-SEX", "03-FLOOD", "04-TIME", "05-SEXTIME", "test1-weights"};
    std::set<std::string> expected, found;
    for (const std::string& s : stems) expected.insert(s + ".svg"), expected.insert(s + ".png");
    for (const auto& entry : fs::directory_iterator(figs)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);

    std::set<std::string> pngs;
    for (const std::string& s : stems) {
        const std::string png = slurp(figs / (s + ".png"));
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << s;
        const auto [w, h] = pngsize(png);
        EXPECT_GE(w, 800u) << s;  // large enough to read on a screen, not absurdly so
        EXPECT_GE(h, 200u) << s;
        EXPECT_LE(w, 4000u) << s;
        EXPECT_LE(h, 4000u) << s;
        EXPECT_GT(png.size(), 10000u) << s;  // a drawing, not a blank page
        pngs.insert(png);

        const std::string svg = slurp(figs / (s + ".svg"));
        const std::size_t open = svg.find("<svg"), close = svg.rfind("</svg>");
        ASSERT_NE(open, std::string::npos) << s;
        ASSERT_NE(close, std::string::npos) << s;
        EXPECT_LT(open, close) << s;
        EXPECT_EQ(svg.find_first_not_of(" \n", close + 6), std::string::npos) << s;  // nothing after the end
    }
    EXPECT_EQ(pngs.size(), stems.size());  // each figure draws its own model
}

// A model name that is no file name ("/" would name a folder) is made safe; numbering by order in
// the run keeps the names apart when the model numbers start afresh after a PROC TEST.
TEST(Plots, FileNamesSafeAndUnique) {
    std::string script = example("dipper_pims.inp");
    const std::size_t cut = script.find("/* Model 3");
    ASSERT_NE(cut, std::string::npos);
    script = script.substr(0, cut) + "PROC TEST;\n" +
             "PROC ESTIMATE NAME=SEX/2;\nMODEL PHI(sex) P(sex) PI(.) DLTA(=1);\nPROC STOP;\n";
    Scratch scratch;
    ASSERT_FALSE(scratch.dir.empty());
    RunResult r = runscript(script, {"--plots", scratch.dir.string(), "in.inp", "out.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(scratch.dir)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, (std::set<std::string>{"01-CONST.png", "01-CONST.svg", "02-SEX.png", "02-SEX.svg", "03-SEX_2.png",
                                            "03-SEX_2.svg", "test1-weights.png", "test1-weights.svg"}));
}

// A folder that cannot be made, or a figure that cannot be written, ends the run with status 1
// and a message naming the path and the system's reason; the report itself is complete.
TEST(Plots, UnwritableEndsTheRun) {
    Scratch scratch;
    ASSERT_FALSE(scratch.dir.empty());
    std::ofstream(scratch.dir / "plain") << "a file, not a folder\n";
    fs::create_directories(scratch.dir / "figs" / "02-SEX.png");  // a folder where a figure goes

    struct Case {
        fs::path dir;
        std::string message;
    } cases[] = {
        {scratch.dir / "plain", "--plots: cannot create the folder " + (scratch.dir / "plain").string() + ": Not a directory"},
        {scratch.dir / "figs", "--plots: cannot write " + (scratch.dir / "figs" / "02-SEX.png").string() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        RunResult r = runexample("dipper_pims.inp", {"--plots", c.dir.string()});
        EXPECT_EQ(r.status, 1) << c.dir;
        EXPECT_NE(r.err.find(" *** ERROR: " + c.message + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.report.find("PROC TEST"), std::string::npos) << c.dir;
    }
    // The figures are put into place together once all are written: none of this run's stand, and
    // no temporary is left.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(scratch.dir / "figs")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"02-SEX.png"});
}

// The figure library is a plugin looked for beside the program, then in ../lib/brantolex (as
// installed). Without it, or with a file of that name that is not it, --plots stops the run before
// any work, naming the places; a run without --plots does not need it.
TEST(Plots, TheFigureLibraryIsFoundBesideTheProgramOrInItsLibFolder) {
    Scratch scratch;
    ASSERT_FALSE(scratch.dir.empty());
    const fs::path plugin = fs::path(BRANTOLEX_BIN).parent_path() / "brantolex-plots.so";
    ASSERT_TRUE(fs::exists(plugin));
    struct Case {
        std::string layout;
        std::function<void(const fs::path&)> place;  // puts the plugin (or not) around root/bin/brantolex
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"installed", [&](const fs::path& root) {
             fs::create_directories(root / "lib" / "brantolex");
             fs::copy_file(plugin, root / "lib" / "brantolex" / "brantolex-plots.so");
         }, 0, ""},
        {"missing", [](const fs::path&) {}, 1,
         "brantolex-plots.so (the figure library) is not at {root}/bin/brantolex-plots.so nor at "
         "{root}/lib/brantolex/brantolex-plots.so"},
        {"other", [](const fs::path& root) { std::ofstream(root / "bin" / "brantolex-plots.so") << "not a library\n"; },
         1, "{root}/bin/brantolex-plots.so cannot be loaded: "},
    };
    for (const Case& c : cases) {
        const fs::path root = scratch.dir / c.layout;
        fs::create_directories(root / "bin");
        fs::copy_file(BRANTOLEX_BIN, root / "bin" / "brantolex");
        c.place(root);
        const std::string script = std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper_pims.inp";
        auto run = [&](const std::string& options) {
            const std::string command = (root / "bin" / "brantolex").string() + " " + script + " " +
                                        (root / "out.txt").string() + " -q" + options + " 2>" + (root / "err").string();
            const int status = std::system(command.c_str());
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        };
        EXPECT_EQ(run(""), 0) << c.layout;
        fs::remove(root / "out.txt");
        EXPECT_EQ(run(" --plots " + (root / "figs").string()), c.status) << c.layout;
        std::string message = c.message;
        for (std::size_t at; (at = message.find("{root}")) != std::string::npos;) message.replace(at, 6, root.string());
        if (c.status == 0) {
            EXPECT_TRUE(fs::exists(root / "figs" / "01-CONST.png")) << c.layout;
        } else {
            const std::string err = slurp(root / "err");
            EXPECT_EQ(err.find("\n *** ERROR: --plots " + (root / "figs").string() + ": the figures cannot be drawn: " +
                               message),
                      0u)
                << err;
            EXPECT_FALSE(fs::exists(root / "out.txt")) << c.layout;  // stopped before the run
            EXPECT_FALSE(fs::exists(root / "figs")) << c.layout;
        }
    }
}
