// labels: a labels block of PROC MODEL. Reads the label statements, each beginning with "S(", up to
// the next statement whose first word is PROC or COHORT (case ignored), and echoes the block as one
// line; the label texts are not kept. Any other statement in the block ends the run through
// runerror. Returns with the statement that ended the block in the reader.
#include "script.h"

void labels(Reader& rd, Report& rep) {
    getcmd(rd, rep);
    std::fprintf(rep.G, "\nINPUT--LABELS;\n");
    while (!sameword(word(rd, 1), "PROC") && !sameword(word(rd, 1), "COHORT")) {
        if (!startsword(word(rd, 1), "S(")) runerror("Unidentified command in LABELS of PROC MODEL.");
        rd.indent = 3;
        getcmd(rd, rep);
    }
}
