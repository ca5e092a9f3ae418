// title and headng: PROC TITLE takes the text between the first two single quotes of its raw
// statement as the report title; each heading starts a page with the system's name, the date, the
// version, the page number and the title, and the first page adds the history and table maxima.
#include <ctime>

#include "script.h"

void title(RunState& st) {
    std::size_t open = st.lststr.find('\'');
    if (open == std::string::npos) return;
    std::size_t close = st.lststr.find('\'', open + 1);
    if (close == std::string::npos) return;
    st.titstr = st.lststr.substr(open + 1, close - open - 1);
}

void headng(RunState& st) {
    char date[64] = "";
    std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now))
        std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", local);

    FILE* G = st.G;
    std::fprintf(G, "Tarsovelin - Survival and Capture Rate Estimation with Unknown Sex\n");
    std::fprintf(G, "             Capture-recapture data\n\n");
    std::fprintf(G, " \"Those we never see again still tell us how many lived;\n");
    std::fprintf(G, "  the count of the missing is part of the count.\"\n");
    std::fprintf(G, "         -- a bander's notebook\n\n");
    ++st.npage;
    std::fprintf(G, "%s,             %s Page %d\n", date, st.version.c_str(), st.npage);
    std::fprintf(G, "%s\n", st.titstr.c_str());
    std::fprintf(G, " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n");
    if (st.npage != 1) return;

    std::fprintf(G, "\n  Date      Modifications\n");
    std::fprintf(G, "  --------- ----------------------------------------------------------------\n");
    std::fprintf(G, "  May, 2002 Two-sex survival model with sex unknown at capture; first release.\n\n");
    st.mxcl1 = 0;
    for (int i = 1; i <= st.maxcht && i < static_cast<int>(st.nclass.size()); ++i)
        if (st.nclass[i] > st.mxcl1) st.mxcl1 = st.nclass[i];
    std::fprintf(G, "        Maximum number of COHORTS : %d\n", st.maxcht);
    std::fprintf(G, "        Maximum number of classes : %d\n\n", st.mxcl1);
}
