// consrt: the FIXED statement of PROC ESTIMATE. The list that follows it replaces fixed constants
// 2, 3, ... (the values that PIM entries -2, -3, ... stand for); constants above the list keep what
// an earlier FIXED statement left. A list longer than the table of constants, or a value that is
// not a finite number, is fatal.
#include "script.h"

void consrt(Reader& rd, Report& rep, Structure& model) {
    rd.indent = 2;
    getcmd(rd, rep);
    // Constant j + 1 sits at position j + 2.
    if (rd.lstwrd + 2 >= static_cast<int>(model.fix.size()))
        runerror("FIXED list longer than the " + std::to_string(model.fix.size() - 3) +
                          " constants the table holds: " + rd.stmt);
    for (int j = 1; j <= rd.lstwrd; ++j) model.fix[j + 2] = numval(rd, word(rd, j), "FIXED value");
    model.nfixed = rd.lstwrd + 2;
    getcmd(rd, rep);
    if (startsword(word(rd, 1), "PROC") && !rd.cmdeof)
        scriptwarn(rep, "the FIXED list is followed by " + word(rd, 1) + " " + word(rd, 2) +
                            ", which ends the model and is run next");
}
