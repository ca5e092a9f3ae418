// procnum: the procedure a name selects. Twelve four-letter keys, each followed by a blank; key k
// begins at offset 5k. The first key is lower case, so no upper-cased name selects it: only an
// empty name lands on number 0.
#include "reader.h"

static const char proctable[] = "xxxx MODE KAST ESTI TEST SIMU SAMP TITL BMDP IDEN STOP DEFA ";

int procnum(const std::string& name) {
    std::string key = name.substr(0, 4);
    std::size_t at = std::string(proctable).find(key);
    if (at == std::string::npos) return -1;
    return static_cast<int>((at + 1) / 5);
}
