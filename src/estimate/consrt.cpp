// consrt: the FIXED statement of PROC ESTIMATE. The list that follows it replaces fixed constants
// 2, 3, ... (the values that PIM entries -2, -3, ... stand for); constants above the list keep what
// an earlier FIXED statement left. A list longer than the table of constants, or a value that is
// not a finite number, is fatal.
#include "../script/script.h"
#include "estimate.h"

void consrt(RunState& st, int& nfixed, FILE* F) {
    st.indent = 2;
    getcmd(st, F);
    // Constant j + 1 sits at position j + 2.
    if (st.lstwrd + 2 >= static_cast<int>(st.fix.size()))
        runerror(st, "FIXED list longer than the " + std::to_string(st.fix.size() - 3) +
                         " constants the table holds: " + st.lststr);
    for (int j = 1; j <= st.lstwrd; ++j) st.fix[j + 2] = numval(st, word(st, j));
    nfixed = st.lstwrd + 2;
    getcmd(st, F);
}
