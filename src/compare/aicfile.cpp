// The AIC file of saved models: one record a line, eight fields separated by one blank: the
// model's name, AIC, log-likelihood, ndfsav, nestsv, modgof, gofg and gofdf. Reals are written
// with 17 significant digits, so a value read back is the value written. The file is never
// truncated in place: a new file is written beside it and renamed over it, so that a failure at
// any point leaves the old one whole. A record that does not read as eight such fields stops the
// merge with a warning naming the file and the record, and the file is then not rewritten.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "compare.h"

namespace {

// Reads one line without its line feed (and a carriage return before it); false at the end.
bool readline(FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

bool realfield(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

bool intfield(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// One record; the name may be empty (NAME= with no value), since blanks alone separate fields.
bool parse(const std::string& line, modsave& rec) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        std::size_t blank = line.find(' ', from);
        fields.push_back(line.substr(from, blank - from));
        if (blank == std::string::npos) break;
        from = blank + 1;
    }
    if (fields.size() != 8) return false;
    rec.modnam = fields[0];
    double aic = 0.0;  // recomputed by PROC TEST from the current data; read only to check it
    return realfield(fields[1], aic) && realfield(fields[2], rec.xllval) && intfield(fields[3], rec.ndfsav) &&
           intfield(fields[4], rec.nestsv) && realfield(fields[5], rec.modgof) && realfield(fields[6], rec.gofg) &&
           intfield(fields[7], rec.gofdf);
}

// Files rec as the next model, adding a record to the table when it is full.
void append(Report& rep, Saved& saved, int npar, const modsave& rec) {
    ++saved.modnum;
    while (saved.modnum >= static_cast<int>(saved.modsav.size())) {
        saved.modsav.push_back(modsave{});
        rep.tmem += modsave_bytes + 128 + 8 * (static_cast<long>(npar) + 1);
    }
    modsave& to = saved.modsav[saved.modnum];
    to.modnam = rec.modnam;
    to.xllval = rec.xllval;
    to.modgof = rec.modgof;
    to.gofg = rec.gofg;
    to.nestsv = rec.nestsv;
    to.ndfsav = rec.ndfsav;
    to.gofdf = rec.gofdf;
    to.fit.reset();
}

}  // namespace

bool aicread(Report& rep, Saved& saved, int npar, const std::string& name) {
    errno = 0;
    FILE* f = std::fopen(name.c_str(), "r");
    if (!f) {
        if (errno == ENOENT) {
            runwarn(rep, "old AIC file not found.");
            return true;
        }
        runwarn(rep, "can't read AIC file " + name + "; it is left as it was.");
        return false;
    }
    const int own = saved.modnum;
    bool whole = true;
    int record = 0;
    std::string line;
    while (readline(f, line)) {
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        ++record;
        modsave rec;
        if (!parse(line, rec)) {
            runwarn(rep, "AIC file " + name + ": record " + std::to_string(record) +
                            " is malformed; the records before it are merged and the file is left as it was.");
            whole = false;
            break;
        }
        bool known = false;
        for (int j = 1; j <= own && !known; ++j) known = saved.modsav[j].modnam == rec.modnam;
        if (!known) append(rep, saved, npar, rec);
    }
    if (whole && std::ferror(f)) {
        runwarn(rep, "can't read AIC file " + name + "; it is left as it was.");
        whole = false;
    }
    std::fclose(f);
    return whole;
}

void aicwrite(Report& rep, const Saved& saved, const std::string& name, const std::vector<std::array<double, 5>>& aic) {
    // Every model needs its criteria; anything less would drop records from the file.
    if (saved.modnum >= static_cast<int>(aic.size()) || saved.modnum >= static_cast<int>(saved.modsav.size())) {
        runwarn(rep, "writing AIC file " + name + " failed; it is left as it was.");
        return;
    }
    // A name of our own beside the file, never one that exists already.
    std::string temp;
    FILE* f = nullptr;
    for (int attempt = 0; attempt < 100 && !f; ++attempt) {
        temp = name + ".tmp" + (attempt ? std::to_string(attempt) : "");
        f = std::fopen(temp.c_str(), "wx");
    }
    if (!f) {
        runwarn(rep, "can't open old AIC file for output.");
        return;
    }
    for (int i = 1; i <= saved.modnum; ++i) {
        const modsave& rec = saved.modsav[i];
        std::fprintf(f, "%s %.17g %.17g %d %d %.17g %.17g %d\n", rec.modnam.c_str(), aic[i][1], rec.xllval,
                     rec.ndfsav, rec.nestsv, rec.modgof, rec.gofg, rec.gofdf);
    }
    const bool written = !std::ferror(f);
    if (std::fclose(f) != 0 || !written) {
        std::remove(temp.c_str());
        runwarn(rep, "writing AIC file " + name + " failed; it is left as it was.");
        return;
    }
    if (std::rename(temp.c_str(), name.c_str()) != 0) {
        std::remove(temp.c_str());
        runwarn(rep, "can't replace AIC file " + name + "; it is left as it was.");
    }
}
