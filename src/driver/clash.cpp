// The check, before anything is written, that no output of a run is one of its inputs or another
// of its outputs. Two names are one file when they have the same device and inode, or, for a file
// about to be created, the same place once made absolute with their links resolved. A CSV folder
// is replaced as a whole, so nothing else may lie inside it; a figures folder is written file by
// file, so only a name that a figure may take (NN-NAME.svg or .png, testN-weights.svg or .png) may
// not lie in it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "../data/data.h"
#include "../script/script.h"
#include "driver.h"

namespace fs = std::filesystem;

namespace {

enum class Kind { file, csvfolder, plotsfolder };

struct Entry {
    std::string role;  // "the report", "the JSON file", ...
    std::string path;
    Kind kind = Kind::file;
    bool output = false;
};

// The place a name stands for: absolute, with the links of its existing part resolved.
bool place(const std::string& name, fs::path& where) {
    std::error_code ec;
    where = fs::weakly_canonical(fs::absolute(name, ec), ec);
    if (ec) return false;
    if (where.has_relative_path() && !where.has_filename()) where = where.parent_path();  // "dir/"
    return true;
}

// Whether file lies inside folder, at any depth.
bool within(const std::string& file, const std::string& folder) {
    fs::path f, d;
    if (!place(file, f) || !place(folder, d)) return false;
    std::error_code ec;
    for (fs::path p = f.parent_path();; p = p.parent_path()) {
        if (p == d || fs::equivalent(p, d, ec)) return true;
        if (p == p.parent_path()) return false;
    }
}

// Whether file lies right inside the figures folder under a name a figure may take.
bool figurename(const std::string& file, const std::string& folder) {
    static const std::regex figure(R"(([0-9]{2,}-.+|test[0-9]+-weights)\.(svg|png))");
    fs::path f, d;
    if (!place(file, f) || !place(folder, d)) return false;
    std::error_code ec;
    const fs::path parent = f.parent_path();
    return (parent == d || fs::equivalent(parent, d, ec)) && std::regex_match(f.filename().string(), figure);
}

std::string named(const Entry& e) { return e.role + " (" + e.path + ")"; }

}  // namespace

bool samefile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return false;
    fs::path pa, pb;
    return place(a, pa) && place(b, pb) && pa == pb;
}

void scriptfiles(const std::string& text, RunFiles& files) {
    auto mentions = [&](const char* key) {
        auto same = [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; };
        return std::search(text.begin(), text.end(), key, key + std::strlen(key), same) != text.end();
    };
    if (!mentions("AICSAVE") && !mentions("DATA") && !mentions("OCCASIONS")) return;
    Reader rd;
    Report rep;
    rep.out = rep.err = rep.info = nullptr;
    rd.F = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!rd.F) return;
    // A script the reader stops on gives the names before that point; the run reports the fault.
    try {
        while (getcmd(rd, rep)) {
            if (!sameword(word(rd, 1), "PROC")) continue;
            const int proc = procnum(upper(word(rd, 2)));
            if (proc == proc_test && sameword(word(rd, 3), "AICSAVE") && word(rd, 4) == "=" && !word(rd, 5).empty())
                files.aic.push_back(word(rd, 5));
            if (proc == proc_model)
                for (int i = 3; i <= rd.lstwrd; ++i)
                    if (word(rd, i + 1) == "=" && !word(rd, i + 2).empty()) {
                        if (sameword(word(rd, i), "DATA")) files.data.push_back(beside(files.script, word(rd, i + 2)));
                        if (sameword(word(rd, i), "OCCASIONS"))
                            files.occasions.push_back(beside(files.script, word(rd, i + 2)));
                    }
        }
    } catch (const FatalError&) {
    }
    std::fclose(rd.F);
}

std::string clash(const RunFiles& files) {
    std::vector<Entry> entries;
    auto add = [&](const std::string& role, const std::string& path, Kind kind, bool output) {
        if (!path.empty()) entries.push_back({role, path, kind, output});
    };
    add("the report", files.report, Kind::file, true);
    add("the JSON file", files.json, Kind::file, true);
    add("the CSV folder", files.csv, Kind::csvfolder, true);
    add("the figures folder", files.plots, Kind::plotsfolder, true);
    for (const std::string& name : files.aic) add("the AIC file of PROC TEST AICSAVE=" + name, name, Kind::file, true);
    add("the script", files.script, Kind::file, false);
    for (const std::string& name : files.data) add("the data file of DATA=" + name, name, Kind::file, false);
    for (const std::string& name : files.occasions)
        add("the occasions table of OCCASIONS=" + name, name, Kind::file, false);
    for (const std::string& name : files.parts) add("the part", name, Kind::file, false);

    const std::string rule = ": no output may be an input or another output";
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            const Entry& a = entries[i];
            const Entry& b = entries[j];
            if (!a.output && !b.output) continue;
            if (a.path == b.path && a.role == b.role) continue;  // an AIC file named twice
            if (a.kind == Kind::file && b.kind == Kind::file) {
                if (!samefile(a.path, b.path)) continue;
                // The two messages the program has always given.
                if (a.role == "the report" && b.role == "the script") return "output file is the input file";
                if (a.role == "the report" && b.role.rfind("the AIC file of", 0) == 0)
                    return "output file is the AIC file of PROC TEST AICSAVE=" + b.path;
                return named(a) + " is " + named(b) + rule;
            }
            for (const auto& [folder, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
                if (folder->kind == Kind::csvfolder && (samefile(other->path, folder->path) ||
                                                        within(other->path, folder->path)))
                    return named(*other) + " is inside " + named(*folder) +
                           ", whose contents the tables replace as a set" + rule;
                if (folder->kind == Kind::plotsfolder && other->kind == Kind::file) {
                    if (samefile(other->path, folder->path)) return named(*other) + " is " + named(*folder) + rule;
                    if (figurename(other->path, folder->path))
                        return named(*other) + " has the name of a figure in " + named(*folder) + rule;
                }
            }
        }
    return "";
}
