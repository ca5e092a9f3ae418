// title and headng: PROC TITLE takes the text between the first two single quotes of its raw
// statement as the report title; each heading starts a page with the system's name, the date, the
// version, the page number and the title, and the first page adds the history and table maxima.
// With the current defaults the report starts with one heading of its own instead (runheading:
// the program, its version and the defaults that run) and PROC TITLE writes the title alone.
#include <ctime>

#include "driver.h"

void title(Report& rep, const std::string& lststr) {
    std::size_t open = lststr.find('\'');
    if (open == std::string::npos) return;
    std::size_t close = lststr.find('\'', open + 1);
    if (close == std::string::npos) return;
    rep.titstr = lststr.substr(open + 1, close - open - 1);
}

namespace {

std::string today() {
    char date[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &local);
    return date;
}

}  // namespace

void runheading(Report& rep) {
    FILE* G = rep.G;
    std::fprintf(G, "brantolex %s: two-sex capture-recapture models, %s\n", rep.version.c_str(), today().c_str());
    if (rep.defaults == Defaults::current) {
        std::fprintf(G, "Defaults: current. Fits on the exact gradient (Newton steps on the exact Hessian where the\n");
        std::fprintf(G, "  model has one); standard errors from the observed information; c = 1 in PROC TEST unless\n");
        std::fprintf(G, "  C= is given; the multinomial coefficients in every model's log-likelihood; no probability\n");
        std::fprintf(G, "  floor on a possible cell; 4 starts for models with unsexed animals; parameters at a\n");
        std::fprintf(G, "  boundary, reached by no cell or confounded set aside from the variance.\n");
    } else {
        std::fprintf(G, "Defaults: classic (the original language's).\n");
    }
    std::fprintf(G, "\n");
}

void titleline(Report& rep) {
    std::fprintf(rep.G, "%s\n", rep.titstr.c_str());
    std::fprintf(rep.G, " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n");
}

void headng(Report& rep, Sizes& sizes, const std::vector<int>& nclass) {
    const std::string date = today();

    FILE* G = rep.G;
    std::fprintf(G, "Tarsovelin - Survival and Capture Rate Estimation with Unknown Sex\n");
    std::fprintf(G, "             Capture-recapture data\n\n");
    std::fprintf(G, " \"Those we never see again still tell us how many lived;\n");
    std::fprintf(G, "  the count of the missing is part of the count.\"\n");
    std::fprintf(G, "         -- a bander's notebook\n\n");
    ++rep.npage;
    std::fprintf(G, "%s,             %s Page %d\n", date.c_str(), rep.version.c_str(), rep.npage);
    std::fprintf(G, "%s\n", rep.titstr.c_str());
    std::fprintf(G, " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n");
    if (rep.npage != 1) return;

    std::fprintf(G, "\n  Date      Modifications\n");
    std::fprintf(G, "  --------- ----------------------------------------------------------------\n");
    std::fprintf(G, "  May, 2002 Two-sex survival model with sex unknown at capture; first release.\n\n");
    sizes.mxcl1 = 0;
    for (int i = 1; i <= sizes.maxcht && i < static_cast<int>(nclass.size()); ++i)
        if (nclass[i] > sizes.mxcl1) sizes.mxcl1 = nclass[i];
    std::fprintf(G, "        Maximum number of COHORTS : %d\n", sizes.maxcht);
    std::fprintf(G, "        Maximum number of classes : %d\n\n", sizes.mxcl1);
}
