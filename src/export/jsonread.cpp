// readjson: a results document read back into the run's log, the inverse of writejson: every
// number that writejson wrote to the last bit comes back as the same double (a null with a
// "nonfinite" entry as that value; an absent value as 0), every fit as the FitResult it was
// written from, every PROC TEST with what it compared. writejson of what readjson gives writes the
// document again, byte for byte. The merge of a sharded run's parts reads its parts with it.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "../core/packed.h"
#include "export.h"

namespace {

using json = nlohmann::ordered_json;

// A fault in the document: the member it concerns.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Checks before at() so that a missing member is reported by name as Malformed. A member that is
// present but null passes, and each caller decides what null means. The reference points into the
// parsed document, so it lasts only as long as that does.
const json& member(const json& o, const char* key) {
    if (!o.is_object() || !o.contains(key)) throw Malformed(std::string("no member \"") + key + "\"");
    return o.at(key);
}

// The value of key of object o, or (null) the value its "nonfinite" entry names, else 0.
double number(const json& o, const std::string& key, const json& v) {
    // Integers pass too and are widened to double.
    if (v.is_number()) return v.get<double>();
    if (!v.is_null()) throw Malformed("\"" + key + "\" is not a number");
    // contains() is tested before operator[] because indexing a const json by an absent key is
    // undefined. For an array element, key is the spelled-out place, such as "working[2]", looked
    // up as one plain name in the object that holds the array.
    if (o.contains("nonfinite") && o["nonfinite"].contains(key)) {
        const std::string what = o["nonfinite"][key].get<std::string>();
        if (what == "nan") return NAN;
        if (what == "inf") return INFINITY;
        if (what == "-inf") return -INFINITY;
    }
    // Reached by a null with no entry, and also by an entry naming something other than the three
    // values above.
    return 0.0;
}
// The member must exist, even if null: a missing key throws, while a null one becomes its named
// value or 0.
double num(const json& o, const char* key) { return number(o, key, member(o, key)); }

// Elements are named from 0 in the "nonfinite" lookup: a null third element of "working" is sought
// as "working[2]" in o, not in the array. A null member has size 0 and so gives an empty vector.
std::vector<double> numbers(const json& o, const char* key) {
    std::vector<double> v;
    const json& a = member(o, key);
    for (std::size_t i = 0; i < a.size(); ++i) v.push_back(number(o, std::string(key) + "[" + std::to_string(i) + "]", a[i]));
    return v;
}

// Rows keep their own lengths, so the result need not be square; packedfrom and toone allow for
// that. A null in the second row, first column of "beta_vc" is looked up as "beta_vc[1][0]".
std::vector<std::vector<double>> matrix(const json& o, const char* key) {
    std::vector<std::vector<double>> m;
    const json& a = member(o, key);
    for (std::size_t i = 0; i < a.size(); ++i) {
        m.emplace_back();
        for (std::size_t j = 0; j < a[i].size(); ++j)
            m.back().push_back(number(o, std::string(key) + "[" + std::to_string(i) + "][" + std::to_string(j) + "]", a[i][j]));
    }
    return m;
}

// Null reads as 0, so a caller that must tell null from 0 tests for null itself, as orMinus in
// estimate does. A string or other wrong type makes get throw a json exception, which readjson
// catches.
int integer(const json& o, const char* key) {
    const json& v = member(o, key);
    return v.is_null() ? 0 : v.get<int>();
}

// An unlisted kind is an error here, unlike in linkof and variancefrom, which fall back to a
// default.
PimKind kindof(const json& v) {
    const std::string k = v.get<std::string>();
    if (k == "PHI") return PimKind::phi;
    if (k == "P") return PimKind::p;
    if (k == "PI") return PimKind::pi;
    if (k == "DLTA") return PimKind::dlta;
    throw Malformed("unknown kind " + k);
}

// Three states: null is -1, "M" is 0 and any other string is 1.
int sexof(const json& v) {
    if (v.is_null()) return -1;
    return v.get<std::string>() == "M" ? 0 : 1;
}

// The braces fill PimCell by position, so the order kind, sex, occasion must match its
// declaration. A null occasion becomes 0.
PimCell cellof(const json& c) { return {kindof(member(c, "kind")), sexof(member(c, "sex")), integer(c, "occasion")}; }

// Any name not listed is taken as logit, without an error.
Link linkof(const std::string& name) {
    if (name == "none") return Link::none;
    if (name == "sine") return Link::sine;
    if (name == "absfrac") return Link::absfrac;
    return Link::logit;
}

SexRecord recordof(const std::string& name) {
    if (name == "animal") return SexRecord::animal;
    if (name == "capture") return SexRecord::capture;
    throw Malformed("unknown sex record " + name);
}

// Any name other than the two tested is taken as expected.
VcSource variancefrom(const std::string& name) {
    if (name == "observed") return VcSource::observed;
    if (name == "hessian") return VcSource::hessian;
    return VcSource::expected;
}

// Serves both real parameters and betas. With withcells false, "cells" and "design" are not looked
// at, so a beta needs neither. "flag", "limits" and "design" may be absent; the other members read
// here must exist.
Estimate estimate(const json& e, bool withcells) {
    Estimate x;
    x.index = integer(e, "index");
    x.label = member(e, "label").get<std::string>();
    x.estimate = num(e, "estimate");
    x.se = num(e, "se");
    x.lower = num(e, "lower");
    x.upper = num(e, "upper");
    if (e.contains("flag") && e["flag"].is_string()) x.flag = e["flag"].get<std::string>();
    x.profile = e.contains("limits") && e["limits"] == "profile";
    if (withcells)
        for (const json& c : member(e, "cells")) x.cells.push_back(cellof(c));
    if (withcells && e.contains("design") && !e["design"].is_null()) {
        const json& d = e["design"];
        RealDesign& r = x.design;
        // A null level becomes -1 rather than the 0 that integer() gives, so that 0 remains a
        // value of its own.
        auto orMinus = [&](const char* key) { return member(d, key).is_null() ? -1 : member(d, key).get<int>(); };
        r.on = true;
        r.kind = kindof(member(d, "kind"));
        r.sex = sexof(member(d, "sex"));
        // ordered_json keeps members in document order, so groups, and covariates below, are
        // stored in the order they were written.
        for (const auto& [name, level] : member(d, "groups").items()) r.groups.push_back({name, level.get<std::string>()});
        r.cohort = orMinus("cohort");
        r.age = orMinus("age");
        r.ageplus = member(d, "age_or_more").is_boolean() && d["age_or_more"].get<bool>();
        r.occasion = orMinus("occasion");
        // The year has its own flag instead of a marker value; when the member is null, r.year
        // keeps what RealDesign was constructed with.
        r.hasyear = !member(d, "year").is_null();
        if (r.hasyear) r.year = d["year"].get<double>();
        // Three states: null is -1, false is 0, true is 1.
        r.trap = member(d, "trap").is_null() ? -1 : d["trap"].get<bool>() ? 1 : 0;
        for (const auto& [name, value] : member(d, "covariates").items()) r.covariates.push_back({name, value.get<double>()});
    }
    return x;
}

// A packed matrix of order n from its full form.
std::vector<double> packedfrom(const std::vector<std::vector<double>>& m, int n) {
    // Only the lower triangle is read, with i and j counted from 1 and m from 0. For n = 2 and
    // rows {4, 1}, {1, 9} it takes 4, 1 and 9 and skips the 1 above the diagonal. Entries the
    // matrix lacks stay 0, and a negative n is sized as 0.
    std::vector<double> vc(packedsize(std::max(n, 0)), 0.0);
    for (int i = 1; i <= n && i <= static_cast<int>(m.size()); ++i)
        for (int j = 1; j <= i && j <= static_cast<int>(m[i - 1].size()); ++j) vc[packed(i, j)] = m[i - 1][j - 1];
    return vc;
}

// Rows and columns of a matrix kept from 1 (element 0 of each unused).
std::vector<std::vector<double>> toone(const std::vector<std::vector<double>>& m) {
    // An empty matrix stays empty instead of becoming a single unused element.
    if (m.empty()) return {};
    // The result is square, one larger than the row count: a 2 by 2 matrix becomes 3 by 3, with
    // m[0][0] at v[1][1]. Short rows are padded with 0, and columns beyond the row count are
    // dropped.
    std::vector<std::vector<double>> v(m.size() + 1, std::vector<double>(m.size() + 1, 0.0));
    for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t j = 0; j < m[i].size() && j < m.size(); ++j) v[i + 1][j + 1] = m[i][j];
    return v;
}

// A null object means the test was not run: the default Goodness is returned and ran is not set.
// starts and bootstrap treat null in the same way.
Goodness goodness(const json& g) {
    Goodness x;
    if (g.is_null()) return x;
    x.ran = true;
    x.chisq = num(g, "g");
    x.ndf = integer(g, "g_df");
    x.prob = num(g, "g_p");
    x.chisqp = num(g, "pooled_chisq");
    x.ndfp = integer(g, "pooled_df");
    x.probp = num(g, "pooled_p");
    for (const json& c : member(g, "cohorts"))
        x.cohorts.push_back({integer(c, "cohort"), num(c, "animals"), integer(c, "df"), num(c, "chisq"), num(c, "p")});
    return x;
}

// 1..count, or the replicates the object lists.
std::vector<int> indices(const json& o, int count, std::size_t held) {
    std::vector<int> v;
    // A count of 3 with no list gives 1, 2, 3. A list is taken as it stands, in its own order.
    if (o.contains("indices")) {
        v = o["indices"].get<std::vector<int>>();
    } else {
        for (int k = 1; k <= count; ++k) v.push_back(k);
    }
    // Entry i of the indices belongs to entry i of the values, so the lengths must agree. Two
    // listed replicates with five values are refused, as is a count of 3 with four values and no
    // list.
    if (v.size() != held) throw Malformed("the replicates listed and their values differ in number");
    return v;
}

// The function values and the count are read before the indices, since indices() needs both to
// build and check its result.
Starts starts(const json& s) {
    Starts x;
    if (s.is_null()) return x;
    x.count = integer(s, "count");
    // Read at full width rather than through integer(), because a seed may exceed the range of
    // int.
    x.seed = member(s, "seed").get<unsigned long long>();
    x.fvals = numbers(s, "function_values");
    x.indices = indices(s, x.count, x.fvals.size());
    x.given = num(s, "given");
    x.best = num(s, "best");
    x.tolerance = num(s, "tolerance");
    x.reached = integer(s, "reached");
    x.failed = integer(s, "failed");
    x.bestfrom = integer(s, "best_from");
    return x;
}

Bootstrap bootstrap(const json& b) {
    Bootstrap x;
    if (b.is_null()) return x;
    x.count = integer(b, "count");
    x.seed = member(b, "seed").get<unsigned long long>();
    x.failed = integer(b, "failed");
    x.observed = num(b, "observed");
    x.mean = num(b, "mean");
    x.median = num(b, "median");
    x.lower = num(b, "lower");
    x.upper = num(b, "upper");
    x.chat = num(b, "c_hat");
    x.p = num(b, "p");
    x.deviances = numbers(b, "deviances");
    // The deviances must already be in place, as their number is what the replicates are checked
    // against.
    x.indices = indices(b, x.count, x.deviances.size());
    return x;
}

// Rebuilds one fit. Where the estimates and covariance go depends on the design: with identity the
// reals are themselves the estimates, otherwise the betas are. Members guarded by contains() are
// optional and leave the field as constructed when absent; those fetched through member() must be
// present.
FitResult fit(const json& m) {
    FitResult f;
    f.modnum = integer(m, "number");
    f.modnam = member(m, "name").get<std::string>();
    f.itrans = linkof(member(m, "link").get<std::string>());
    f.design = member(m, "design").get<std::string>() == "identity" ? Design::identity : Design::matrix;
    f.method = variancefrom(member(m, "variance").get<std::string>());
    f.sexrecord = recordof(member(m, "sex_record").get<std::string>());
    f.nest = integer(m, "k");
    f.nrows = integer(m, "rows");
    f.ncols = integer(m, "columns");
    f.fval = num(m, "function_value");
    f.ieropt = integer(m, "error_return");
    f.digits = integer(m, "significant_digits");
    f.evaluations = integer(m, "evaluations");
    f.vcerror = integer(m, "vc_error");
    if (m.contains("defaults") && m["defaults"] == "current") f.defaults = Defaults::current;
    if (m.contains("relative_gradient") && m["relative_gradient"].is_number())
        f.gradient = m["relative_gradient"].get<double>();
    if (m.contains("converged") && m["converged"].is_boolean()) f.converged = m["converged"].get<bool>();
    if (m.contains("set_aside") && m["set_aside"].is_array()) f.setaside = m["set_aside"].get<std::vector<int>>();
    f.xll = num(m, "log_likelihood");
    // The document stores the opposite sense: true there means the log likelihood is finite.
    f.nonfinite = !member(m, "log_likelihood_finite").get<bool>();
    f.aic = num(m, "aic");
    const std::vector<double> working = numbers(m, "working");
    // Parameters are held from 1, so an unused 0 goes in front: three values give a vector of
    // four. With no values, the vector is still given that element if the fit has parameters, and
    // stays empty if it has none.
    if (!working.empty() || f.nest > 0) {
        f.working.assign(1, 0.0);
        f.working.insert(f.working.end(), working.begin(), working.end());
    }
    const bool identity = f.design == Design::identity;
    // "reals" go to f.estimates under identity and to f.reals otherwise, always with their cells
    // and design.
    for (const json& e : member(m, "reals")) (identity ? f.estimates : f.reals).push_back(estimate(e, true));
    for (const json& e : member(m, "betas")) f.estimates.push_back(estimate(e, false));
    if (identity) {
        // vc is the packed covariance of f.estimates, of order nest, so under identity it comes
        // from "real_vc". Otherwise it comes from "beta_vc", and "real_vc" is kept in full,
        // counted from 1, in vcreal.
        f.vc = packedfrom(matrix(m, "real_vc"), f.nest);
    } else {
        f.vcreal = toone(matrix(m, "real_vc"));
        f.vc = packedfrom(matrix(m, "beta_vc"), f.nest);
    }
    f.gof = goodness(member(m, "goodness_of_fit"));
    for (const json& p : member(m, "positions")) {
        Position q;
        q.cell = cellof(p);
        q.real = integer(p, "real");
        q.estimate = num(p, "estimate");
        q.se = num(p, "se");
        f.positions.push_back(q);
    }
    const json& id = member(m, "identifiability");
    f.identifiability.eigenvalues = numbers(id, "eigenvalues");
    f.identifiability.estimable = integer(id, "estimable");
    f.identifiability.boundary = member(id, "boundary").get<std::vector<std::string>>();
    f.identifiability.confounded = member(id, "confounded").get<std::vector<std::vector<std::string>>>();
    f.starts = starts(member(m, "starts"));
    f.bootstrap = bootstrap(member(m, "bootstrap"));
    f.warnings = member(m, "warnings").get<std::vector<std::string>>();
    if (m.contains("predictions"))
        for (const json& p : m["predictions"])
            f.predictions.push_back({kindof(member(p, "kind")), member(p, "label").get<std::string>(),
                                     member(p, "covariate").get<std::string>(), num(p, "value"), num(p, "estimate"),
                                     num(p, "se"), num(p, "lower"), num(p, "upper")});
    return f;
}

// The fit at a place in the run (from 1).
std::shared_ptr<const FitResult> fitat(const Runlog& log, const json& place) {
    // Null is allowed here and gives an empty pointer; a caller that needs a fit must check for
    // it.
    if (place.is_null()) return nullptr;
    const int at = place.get<int>();
    // Places run from 1 to the number of fits already in the log, so the fits have to be read
    // before the tests.
    if (at < 1 || at > static_cast<int>(log.fits.size())) throw Malformed("a test names fit " + std::to_string(at));
    // The pointer is shared, so a test refers to the very object the log holds, not a copy.
    return log.fits[at - 1];
}

// Serves two row shapes: table true for "model_table", false for "models". Only the members of the
// chosen shape are read; the fields of the other keep their constructed values. The fit may be
// null.
Compared compared(const Runlog& log, const json& r, bool table) {
    Compared m;
    m.number = integer(r, "number");
    m.name = member(r, "name").get<std::string>();
    m.fit = fitat(log, member(r, "fit"));
    m.nest = integer(r, "k");
    if (table) {
        m.estimable = integer(r, "estimable");
        m.aicc = num(r, "aicc");
        m.daicc = num(r, "delta_aicc");
        m.waicc = num(r, "weight");
        m.eraicc = num(r, "evidence_ratio");
        m.qaicc = num(r, "qaicc");
        m.dqaicc = num(r, "delta_qaicc");
        m.wqaicc = num(r, "qaicc_weight");
        m.erqaicc = num(r, "qaicc_evidence_ratio");
    } else {
        m.xll = num(r, "log_likelihood");
        m.ndf = integer(r, "ndf");
        m.gof = num(r, "gof_p");
        m.aic = num(r, "aic");
        m.aicc = num(r, "aicc");
        m.qaic = num(r, "qaic");
        m.qaicc = num(r, "qaicc");
    }
    return m;
}

TestResult test(const Runlog& log, const json& t) {
    TestResult x;
    const json& sortby = member(t, "sort_by");
    x.sortby = sortby.is_null() ? "" : sortby.get<std::string>();
    const json& general = member(t, "most_general");
    x.mostgeneral = general.is_null() ? "" : general.get<std::string>();
    x.n = num(t, "n");
    // Null means 1 here, where num() would turn it into 0.
    x.c = member(t, "c").is_null() ? 1.0 : num(t, "c");
    x.cgiven = member(t, "c_given").get<bool>();
    for (const json& r : member(t, "models")) x.models.push_back(compared(log, r, false));
    for (const json& r : member(t, "ratio_tests"))
        x.ratios.push_back({member(r, "general").get<std::string>(), member(r, "reduced").get<std::string>(),
                            num(r, "chisq"), integer(r, "df"), num(r, "p")});
    for (const json& r : member(t, "model_table")) x.table.push_back(compared(log, r, true));
    for (const json& a : member(t, "averaged")) {
        Averaged v;
        v.cell = cellof(a);
        v.label = member(a, "label").get<std::string>();
        v.estimate = num(a, "estimate");
        v.se = num(a, "se");
        v.lower = num(a, "lower");
        v.upper = num(a, "upper");
        v.models = integer(a, "models");
        x.averaged.push_back(v);
    }
    const json& in = member(t, "inputs");
    TestInput& i = x.input;
    const std::string sort = member(in, "sort_by").get<std::string>();
    static const char* const sortnames[] = {"", "AIC", "AICc", "QAIC", "QAICc"};
    // The position in the list is the stored code: "AIC" is 1 and "QAICc" is 4. Matching starts at
    // 1, and a name that matches none leaves isrt as constructed.
    for (int k = 1; k <= 4; ++k)
        if (sort == sortnames[k]) i.isrt = k;
    const json& c = member(in, "c");
    // One member carries three cases. A string sets cboot and cgiven with c at 0; a number sets
    // cgiven and c; null sets neither and leaves c at 0.
    i.cboot = c.is_string();
    i.cgiven = !c.is_null();
    i.c = c.is_number() ? c.get<double>() : 0.0;
    i.average = member(in, "average").get<bool>();
    i.n = num(in, "n");
    for (const json& place : member(in, "fits")) {
        i.fits.push_back(fitat(log, place));
        // A row of results may lack a fit, but an input may not, so the null that fitat lets
        // through is refused.
        if (!i.fits.back()) throw Malformed("a test's inputs name no fit");
    }
    for (const json& r : member(in, "aic_file"))
        i.records.push_back({member(r, "name").get<std::string>(), num(r, "log_likelihood"), integer(r, "k"),
                             integer(r, "ndf"), num(r, "gof_p"), num(r, "g"), integer(r, "g_df")});
    return x;
}

// Fills doc in place, so a throw midway leaves the part read so far. Schema and layout version are
// checked first, which gives a foreign or differently laid out file a clear message instead of a
// complaint about some missing member.
void document(const json& d, Document& doc) {
    if (!d.is_object() || !d.contains("schema") || d["schema"] != "brantolex-results")
        throw Malformed("it is not a brantolex results document (no \"schema\": \"brantolex-results\")");
    doc.schema_version = integer(d, "schema_version");
    if (doc.schema_version != json_schema_version)
        throw Malformed("its layout is version " + std::to_string(doc.schema_version) + ", this program reads version " +
                        std::to_string(json_schema_version));
    doc.info.version = member(d, "version").get<std::string>();
    doc.info.script = member(d, "script").get<std::string>();
    const json& report = member(d, "report");
    doc.info.report = report.is_null() ? "" : report.get<std::string>();
    // "shard" and "merged" are optional; without them the matching fields of doc.info keep their
    // constructed values.
    if (d.contains("shard")) {
        doc.info.shard.part = integer(d["shard"], "part");
        doc.info.shard.parts = integer(d["shard"], "parts");
    }
    if (d.contains("merged")) doc.info.parts = member(d["merged"], "documents").get<std::vector<std::string>>();
    Runlog& log = doc.log;
    const json& run = member(d, "run");
    log.script = member(run, "script_sha256").is_null() ? "" : run["script_sha256"].get<std::string>();
    log.data = member(run, "data_sha256").get<std::vector<std::string>>();
    const json& study = member(d, "study");
    log.occasions = integer(study, "occasions");
    log.cohorts = integer(study, "cohorts");
    log.animals = num(study, "animals");
    log.cells = integer(study, "cells");
    log.sexrecord = recordof(member(study, "sex_record").get<std::string>());
    log.lost = num(study, "lost");
    if (d.contains("defaults") && d["defaults"] == "current") log.defaults = Defaults::current;
    if (study.contains("first_year") && study["first_year"].is_number_integer()) log.firstyear = study["first_year"].get<int>();
    // Models must come before tests: fitat resolves a test's places against log.fits, and would
    // reject them all while that is empty.
    for (const json& m : member(d, "models")) log.fits.push_back(std::make_shared<const FitResult>(fit(m)));
    for (const json& t : member(d, "tests")) log.tests.push_back(test(log, t));
}

}  // namespace

// Returns true only when the whole document was read. On false, why holds the reason and doc may
// be partly filled, so its contents should not be used. On true, why is left untouched.
bool readjson(const std::string& path, Document& doc, std::string& why) {
    // Clears whatever an earlier call left, since the readers append to the log's vectors.
    doc = Document{};
    doc.path = path;
    // Cleared so that a stale error from earlier work is not reported as the reason the open
    // failed. If the open sets no errno, ENOENT stands in.
    errno = 0;
    // Binary mode keeps the bytes as they are on disk, with no line-end translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno ? errno : ENOENT);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        why = "it cannot be read";
        return false;
    }
    try {
        // The parsed json is a temporary that lives until document() returns, which covers the
        // references member() hands out; what goes into doc is copied.
        document(json::parse(text.str()), doc);
    } catch (const json::parse_error& e) {
        // parse_error derives from json::exception, so its handler must come first or the next one
        // would take it. An empty file ends up here as well.
        why = std::string("it is not JSON: ") + e.what();
        return false;
    } catch (const json::exception& e) {
        // Reached when the JSON is well formed but a value has the wrong type, for example a
        // number where get<std::string>() expects text.
        why = std::string("it is not a brantolex results document: ") + e.what();
        return false;
    } catch (const Malformed& e) {
        why = e.what();
        return false;
    }
    return true;
}
