// samejson A.json B.json [--ignore MEMBER]...: whether two JSON documents hold the same values,
// every number compared exactly (as the doubles they read as), members of the top-level object
// named by --ignore left out. Prints each difference (as a JSON patch operation from A to B, at
// most 20) and exits 1 when they differ, 2 when a file cannot be read or is not JSON, 0 when the
// same. The cluster test compares a merged document with the one-process run's with it.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

bool load(const std::string& path, json& doc) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "samejson: cannot read %s\n", path.c_str());
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        doc = json::parse(text.str());
    } catch (const json::exception& e) {
        std::fprintf(stderr, "samejson: %s is not JSON: %s\n", path.c_str(), e.what());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files, ignored;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--ignore" && i + 1 < argc)
            ignored.push_back(argv[++i]);
        else
            files.push_back(arg);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: samejson A.json B.json [--ignore MEMBER]...\n");
        return 2;
    }
    json a, b;
    if (!load(files[0], a) || !load(files[1], b)) return 2;
    for (const std::string& key : ignored) {
        if (a.is_object()) a.erase(key);
        if (b.is_object()) b.erase(key);
    }
    if (a == b) return 0;
    const json patch = json::diff(a, b);
    std::printf("%s and %s differ in %zu places:\n", files[0].c_str(), files[1].c_str(), patch.size());
    for (std::size_t i = 0; i < patch.size() && i < 20; ++i) std::printf("  %s\n", patch[i].dump().c_str());
    return 1;
}
