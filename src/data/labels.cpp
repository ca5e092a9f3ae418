// labels: a labels block of PROC MODEL. Reads the label statements, each beginning with "S(", up to
// the next statement whose first word is PROC or COHORT (case ignored), and echoes the block as one
// line; the label texts are not kept. Any other statement in the block ends the run through
// runerror. Returns with the statement that ended the block in words.
#include "../script/script.h"
#include "data.h"

void labels(RunState& st, FILE* F) {
    getcmd(st, F);
    std::fprintf(st.G, "\nINPUT--LABELS;\n");
    while (!sameword(word(st, 1), "PROC") && !sameword(word(st, 1), "COHORT")) {
        if (!startsword(word(st, 1), "S(")) runerror(st, "Unidentified command in LABELS of PROC MODEL.");
        st.indent = 3;
        getcmd(st, F);
    }
}
