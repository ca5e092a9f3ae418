// readpredict: PREDICT kind covariate=v1,v2,...; after the MODEL statement of PROC ESTIMATE: the
// reals of kind at those values of the covariate, with their standard errors and limits once the
// model is fitted (fit/predictions).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "../model/makestructure.h"
#include "script.h"

namespace {

// Leaves kind untouched when no name matches, so the caller must test the result before using it.
bool kindnamed(const std::string& word, PimKind& kind) {
    static const std::pair<const char*, PimKind> names[] = {
        {"PHI", PimKind::phi}, {"P", PimKind::p}, {"PI", PimKind::pi}, {"DLTA", PimKind::dlta}};
    for (const auto& [name, k] : names)
        if (sameword(word, name)) {
            kind = k;
            return true;
        }
    return false;
}

}  // namespace

void readpredict(const Reader& rd, const ModelSpec& spec, const Study& study, const Structure& model, FitOptions& opt) {
    std::string text = rd.stmt;
    while (!text.empty() && (text.back() == ';' || std::isspace(static_cast<unsigned char>(text.back())))) text.pop_back();
    const std::string what = "PREDICT statement (" + text + "): ";
    std::istringstream in(text);
    std::string first, kindword, rest, more;
    in >> first >> kindword;
    std::getline(in, rest);
    // With the blanks gone, "mass = 1, 2" becomes "mass=1,2" and can be cut by position alone.
    rest.erase(std::remove_if(rest.begin(), rest.end(), [](unsigned char c) { return std::isspace(c); }), rest.end());
    PimKind kind = PimKind::phi;
    if (!kindnamed(kindword, kind))
        runerror(what + (kindword.empty() ? std::string("no kind") : "unknown kind " + kindword) +
                 "; write PREDICT PHI, P, PI or DLTA, then covariate=values");
    const std::size_t eq = rest.find('=');
    // Refuses a missing "=", a missing name ("=1") and an empty list ("mass="), so name and list
    // are both non-empty below.
    if (eq == std::string::npos || eq == 0 || eq + 1 == rest.size())
        runerror(what + "write the covariate and its values as covariate=v1,v2,...");
    const std::string name = rest.substr(0, eq);
    std::vector<double> values;
    std::string list = rest.substr(eq + 1);
    if (list.find('=') != std::string::npos) runerror(what + "one covariate per PREDICT statement; write another for the next");
    std::size_t at = 0;
    // The test is <= so that a trailing comma is noticed: for "1,2," at reaches 4, the size, and
    // the empty item ends the run. For "1,2" the last item sets at to 4, past the size of 3, and
    // the loop stops.
    while (at <= list.size()) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        double v = 0.0;
        const auto r = std::from_chars(item.data(), item.data() + item.size(), v);
        // from_chars stops at the first character it cannot use, so the end pointer must be
        // compared to refuse "1.5x"; it also reads "inf" and "nan", which isfinite refuses.
        if (item.empty() || r.ec != std::errc() || r.ptr != item.data() + item.size() || !std::isfinite(v))
            runerror(what + "\"" + item + "\" is not a number");
        values.push_back(v);
        at = comma + 1;
    }
    // Tests the link as opt holds it when this statement is read.
    if (opt.itrans != Link::logit) runerror(what + "predictions are computed on the logit link only");
    std::vector<PredictRow> rows = predictrows(spec, study, model, kind, name, values, what);
    // Appended, not assigned, so the rows of several PREDICT statements gather in the order they
    // are read.
    opt.predict.insert(opt.predict.end(), rows.begin(), rows.end());
}
