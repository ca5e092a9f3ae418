// Whole fits of the two-sex model compared with an independent computation of the same model.
//
// Every expected number here comes from tests/reference/cjs2sex.py, a separate Python program
// that writes the likelihood from the model's meaning (each history's probability summed over the
// animal's true sex, the "never seen again" probability by its backward recursion, the complement
// cell taking what the listed histories leave), maximises it by damped Newton steps polished in
// 40-digit arithmetic, and takes the standard errors from the expected information of the real
// parameters (identity designs) or from the exact Hessian of the betas (design matrices, with the
// real parameters at covariate 0 by the delta method). It also gives G, its degrees of freedom,
// the multinomial coefficients and the comparison tables. `python3 cjs2sex.py --check BINARY`
// repeats the comparison; `--data CASE` prints a data set, `--cpp CASE` the values below.
//
// Data sets: seeded simulations of that script (studies A, A with the sex carried forward after
// the first sexing, B with a survival covariate, C with rarely sexed animals) and the dipper study
// with 30% of its sexings hidden. Tolerances: function value and log-likelihood 1e-6 relative,
// estimates 1e-4, expected-information errors 0.1%, observed-information errors 2% (second
// differences of a rounded likelihood), G 1e-5 relative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

// ----- data -----

// Study A: 6 occasions, 300 animals released on occasions 1-5, sexed independently at each capture.
const std::string studyA = R"(
F00000 5; F0U0F0 1; FF0000 2; FFF000 1; FFFUF0 1; FU0000 2; FU0U00 2; FUU0U0 1;
M00000 8; M0M000 2; M0MM00 1; M0MMMM 1; M0U000 1; M0UM00 1; MM0000 4; MM0M00 1;
MMM000 1; MMU000 1; MMU00M 1; MMU0M0 1; MMUM00 1; MU0000 4; MUM0MM 1; U00000 16;
U000U0 1; U00M00 2; UF0000 2; UMM000 1; UMU0M0 2; UU0000 2; 0F0000 9; 0F0UU0 1;
0F0UUU 1; 0FU000 2; 0FUF00 1; 0FUU00 1; 0M0000 8; 0M000M 1; 0M00M0 1; 0M00MU 1;
0M0M00 1; 0M0MMU 2; 0M0U0U 1; 0M0UMU 1; 0MM0UM 1; 0MMM00 1; 0MMMUM 1; 0MMUM0 1;
0MUU00 1; 0U0000 11; 0UF000 2; 0UFF00 2; 0UFU00 1; 0UMM0U 1; 0UU000 4; 0UU0F0 1;
0UU0M0 1; 0UUU0M 1; 00F000 7; 00F0F0 2; 00F0FF 2; 00FF00 5; 00FF0F 2; 00FU00 1;
00M000 16; 00M00M 1; 00MM00 4; 00MM0M 1; 00MMM0 1; 00MMMM 1; 00MMU0 1; 00MMUU 1;
00MU00 2; 00MU0M 1; 00MUM0 2; 00U000 5; 00U00M 1; 00U0M0 1; 00UM00 2; 00UU00 1;
000F00 9; 000F0U 3; 000FFU 1; 000FUF 1; 000M00 14; 000M0M 3; 000MM0 2; 000MMM 1;
000MU0 3; 000U00 7; 000U0U 2; 000UM0 4; 000UMM 1; 000UU0 4; 0000F0 9; 0000FF 3;
0000M0 20; 0000MM 6; 0000MU 1; 0000U0 11; 0000UF 1; 0000UM 1; 0000UU 3;
)";

// Study A again, but an animal once sexed is recorded with its sex at every later capture.
const std::string studyAcarried = R"(
F00000 8; F0F000 1; F0F0FF 1; FF0000 5; FFFF00 1; FFFFF0 1; M00000 7; M00M0M 1;
M0M000 1; M0MMM0 1; M0MMMM 1; MM0000 4; MM00M0 2; MM0M0M 1; MM0MMM 1; MMM000 5;
MMM00M 1; MMM0M0 1; MMM0MM 1; MMMM00 1; U00000 10; U000U0 1; U00M00 2; U0M000 2;
U0U000 1; UF0000 1; UM0000 2; UM0M00 1; UMM000 1; UU0000 4; 0F0000 11; 0F00FF 1;
0F0F00 1; 0FF000 1; 0FF0F0 1; 0FFF00 3; 0FFFF0 1; 0M0000 8; 0M00MM 1; 0M0MM0 1;
0M0MMM 2; 0MMMM0 2; 0U0000 11; 0U000M 1; 0U0FFF 1; 0UF000 2; 0UFF0F 1; 0UFFF0 1;
0UFFFF 1; 0UM0M0 2; 0UMMMM 1; 0UU000 3; 0UU0F0 1; 0UU0M0 1; 0UUU0M 1; 00F000 6;
00F00F 1; 00F0FF 3; 00FF00 3; 00FF0F 1; 00FFF0 1; 00FFFF 1; 00M000 8; 00M00M 2;
00M0M0 1; 00MM00 3; 00MM0M 2; 00MMM0 3; 00MMMM 5; 00U000 8; 00U00M 1; 00U00U 1;
00U0U0 1; 00UF00 1; 00UFF0 1; 00UM00 2; 00UM0M 3; 00UU0M 1; 00UUM0 1; 000F00 5;
000F0F 3; 000FF0 2; 000FFF 2; 000M00 12; 000M0M 4; 000MM0 3; 000MMM 5; 000U00 6;
000U0M 1; 000U0U 2; 000UM0 2; 000UU0 6; 000UUM 1; 000UUU 1; 0000F0 10; 0000FF 5;
0000M0 18; 0000MM 6; 0000U0 11; 0000UF 2; 0000UM 2; 0000UU 1;
)";

// Study B: 5 occasions, 295 animals, one survival covariate per history line (five levels).
const std::string studyB = R"(
F0000 4 -1.0; F0000 3 -0.5; F0000 3 0.5; F0000 3 1.0; F0FU0 1 1.0; FF000 1 -0.5; FFF00 1 -1.0; FU000 1 -1.0;
FU000 1 1.0; M0000 5 -1.0; M0000 2 -0.5; M0000 1 0.0; M0000 5 0.5; M0000 1 1.0; M00MM 1 0.0; M00MM 1 1.0;
M0M00 1 0.5; M0U00 1 0.5; M0UMM 1 1.0; MM000 1 -0.5; MM000 1 0.0; MM0M0 1 0.0; MM0M0 1 0.5; MM0M0 1 1.0;
MM0UM 2 0.5; MMM00 1 -1.0; MMM00 1 -0.5; MMM0M 1 1.0; MMU0M 1 0.5; MMUU0 1 1.0; MU000 1 0.0; MU0M0 1 0.5;
U0000 10 -1.0; U0000 1 -0.5; U0000 2 0.0; U0000 2 0.5; U000M 1 -0.5; U000M 1 0.5; U0M00 1 -0.5; U0MM0 1 -0.5;
U0MU0 1 0.5; U0U00 1 1.0; UF000 1 -1.0; UF000 1 0.5; UF000 1 1.0; UFUUF 1 1.0; UM000 1 -1.0; UM000 1 0.0;
UMM00 1 0.0; UUU00 1 0.5; 0F000 4 -1.0; 0F000 1 -0.5; 0F000 3 0.5; 0F000 2 1.0; 0F00F 1 -1.0; 0F0U0 1 1.0;
0F0UF 1 1.0; 0FF0F 1 0.0; 0FF0F 1 1.0; 0FFF0 1 0.5; 0FFU0 1 -0.5; 0FFUU 1 0.0; 0FU00 1 -1.0; 0FU00 1 0.0;
0FU00 2 1.0; 0FU0U 1 1.0; 0FUU0 1 -1.0; 0M000 7 -1.0; 0M000 2 -0.5; 0M000 4 0.0; 0M000 1 0.5; 0M00M 1 -0.5;
0M00M 1 0.0; 0M0MM 1 0.0; 0MM00 1 -1.0; 0MM00 1 -0.5; 0MM00 2 0.0; 0MM00 2 0.5; 0MM0M 1 -1.0; 0MM0M 1 1.0;
0MMMM 1 -1.0; 0MMU0 1 -0.5; 0MMUM 1 0.0; 0MMUU 1 1.0; 0MU00 1 -1.0; 0MU0M 1 1.0; 0MUMM 1 -0.5; 0MUUM 1 -0.5;
0U000 1 -1.0; 0U000 2 -0.5; 0U000 3 0.0; 0U000 3 1.0; 0U00F 1 1.0; 0UF00 1 0.5; 0UFU0 1 0.5; 0UFUF 1 0.5;
0UM00 1 1.0; 0UMM0 1 1.0; 0UU0M 1 1.0; 0UUU0 1 0.0; 0UUU0 1 0.5; 00F00 4 -1.0; 00F00 2 -0.5; 00F00 1 0.0;
00F00 2 0.5; 00F00 2 1.0; 00F0U 1 -0.5; 00FF0 1 -0.5; 00FU0 2 -0.5; 00FU0 2 0.5; 00FUF 1 0.5; 00M00 3 -1.0;
00M00 5 -0.5; 00M00 5 0.0; 00M00 1 0.5; 00M00 2 1.0; 00M0M 2 0.0; 00M0M 1 1.0; 00M0U 1 -0.5; 00M0U 1 0.0;
00MM0 1 -1.0; 00MM0 3 0.0; 00MM0 1 0.5; 00MM0 1 1.0; 00MMM 1 -1.0; 00MMM 1 0.5; 00MMU 1 0.0; 00MU0 1 -1.0;
00MU0 1 -0.5; 00MUM 1 -0.5; 00MUU 1 0.5; 00U00 2 -1.0; 00U00 1 -0.5; 00U00 2 0.0; 00U00 1 0.5; 00U00 2 1.0;
00U0F 2 0.5; 00U0F 1 1.0; 00U0M 1 1.0; 00UFF 1 0.0; 00UFU 1 0.5; 00UMM 1 1.0; 00UMU 1 -1.0; 00UU0 2 0.5;
000F0 4 -1.0; 000F0 6 -0.5; 000F0 4 0.0; 000F0 6 0.5; 000F0 1 1.0; 000FF 1 -1.0; 000FF 2 -0.5; 000FF 1 0.0;
000FF 1 0.5; 000FU 1 -1.0; 000M0 2 -1.0; 000M0 4 -0.5; 000M0 1 0.0; 000M0 5 0.5; 000M0 2 1.0; 000MM 2 -1.0;
000MM 1 -0.5; 000MM 1 0.0; 000MM 2 0.5; 000MU 1 0.5; 000MU 1 1.0; 000U0 3 -0.5; 000U0 5 0.0; 000U0 3 0.5;
000UF 1 -0.5; 000UF 1 0.0; 000UF 2 1.0; 000UM 1 -0.5; 000UM 1 1.0; 000UU 1 -0.5; 000UU 2 0.5; 000UU 1 1.0;
)";

// Study C: 6 occasions, 300 animals, sexed with probability 0.3; males survive less and are
// caught more often, so the unsexed histories tell the sexes apart.
const std::string studyC = R"(
F00000 3; F0U000 1; FFUU0F 1; FU0000 2; M00000 2; M0UMM0 1; M0UMUU 1; M0UU0U 1;
MM0000 1; MM0UU0 1; MU0000 1; U00000 20; U0000U 1; U000UF 1; U00F00 1; U00FU0 1;
U00M0U 1; U00U00 3; U00U0U 1; U00UU0 1; U0FF00 1; UF0UUF 1; UM0000 4; UMU000 3;
UMUU00 1; UU0000 8; UU000U 2; UU0U00 1; UUMMUU 1; UUU000 2; UUUU00 1; 0F0000 1;
0F00F0 1; 0F00U0 2; 0F0U0F 1; 0FU000 1; 0M0000 6; 0M0MU0 1; 0M0UM0 1; 0MMM00 1;
0MU000 1; 0MUU00 1; 0U0000 20; 0U000U 1; 0U00U0 3; 0U0F0U 1; 0U0U00 1; 0U0UU0 1;
0UF000 2; 0UM000 1; 0UMUM0 1; 0UMUU0 1; 0UU000 6; 0UUU00 1; 0UUU0U 1; 0UUUM0 1;
0UUUU0 1; 0UUUUU 1; 00F000 3; 00F00F 1; 00FF00 1; 00FU00 2; 00M000 7; 00MU00 1;
00MUUM 1; 00U000 25; 00U0FU 1; 00U0U0 1; 00UF00 3; 00UM00 2; 00UM0M 1; 00UMU0 1;
00UU00 7; 00UUU0 1; 00UUUU 2; 000F00 9; 000FU0 1; 000FUU 1; 000M00 3; 000MU0 1;
000MUU 1; 000U00 24; 000U0U 1; 000UM0 3; 000UMU 2; 000UU0 6; 000UUU 3; 0000F0 9;
0000FU 1; 0000M0 5; 0000MM 1; 0000MU 3; 0000U0 28; 0000UF 1; 0000UU 7;
)";

// The dipper study (294 birds, 7 occasions), each sexing hidden with probability 0.3.
const std::string dipper = R"(
F000000 2; F0U0000 1; FF00000 1; FFFUF00 1; FU00000 1; FU0UFF0 1; M000000 4; MM00000 2;
MMUMMM0 1; MU00000 2; MUMM000 1; U000000 3; U0M0000 1; UFFF000 1; 0F00000 12; 0FFFFFU 1;
0FFFU00 1; 0FU0000 4; 0FUFU00 1; 0M00000 9; 0MM0000 1; 0MMM000 1; 0MMMM00 1; 0MU0000 2;
0U00000 8; 0UF0FF0 1; 0UFF000 1; 0UFFFF0 1; 0UFFFFF 1; 0UM0000 2; 0UU0000 2; 00F0000 8;
00FF000 2; 00FFFU0 1; 00FUUUF 1; 00M0000 9; 00MM000 2; 00MMM00 1; 00MMU00 2; 00MU000 3;
00MUUU0 1; 00U0000 12; 00U0MU0 1; 00UF000 2; 00UFF00 2; 00UFFFF 1; 00UM000 2; 00UU000 1;
00UUU00 1; 000F000 5; 000F00F 1; 000F0FF 1; 000FF00 2; 000FFF0 2; 000FFUF 1; 000FU00 1;
000M000 4; 000MM00 4; 000MMMM 1; 000MMUM 3; 000MUM0 1; 000U000 7; 000U00U 1; 000UF00 2;
000UFF0 2; 000UFFF 1; 000UM00 1; 000UMM0 1; 000UMMM 1; 000UMMU 1; 000UMU0 1; 000UU00 1;
0000F00 7; 0000FF0 3; 0000FFF 1; 0000FFU 1; 0000FU0 2; 0000FUF 1; 0000FUU 1; 0000M00 8;
0000MMM 4; 0000MMU 2; 0000MUM 1; 0000MUU 2; 0000U00 1; 0000UF0 1; 0000UFF 1; 0000UFU 1;
0000UM0 2; 0000UU0 1; 0000UUM 1; 00000F0 9; 00000FF 5; 00000FU 1; 00000M0 6; 00000MM 5;
00000MU 3; 00000U0 8; 00000UF 2; 00000UM 2; 00000UU 5; 000000F 18; 000000M 13; 000000U 8;
)";

// ----- models (one PROC ESTIMATE each) -----

const std::string constA =
    "PROC ESTIMATE NAME=CONST MAXFN=5000; PIM; PHI; 1 1 1 1 1; PHI; 1 1 1 1 1; P; 2 2 2 2 2; P; 3 3 3 3 3;\n"
    "PI; 4 4 4 4 4 4; DLTA; 5 5 5 5 5 5; DLTA; 6 6 6 6 6 6; DESIGN IDENT ROWS=6 COLS=6; INIT; ALL = 0.5;\n";
const std::string sexA =
    "PROC ESTIMATE NAME=PHISEX MAXFN=5000; PIM; PHI; 1 1 1 1 1; PHI; 2 2 2 2 2; P; 3 3 3 3 3; P; 4 4 4 4 4;\n"
    "PI; 5 5 5 5 5 5; DLTA; 6 6 6 6 6 6; DLTA; 7 7 7 7 7 7; DESIGN IDENT ROWS=7 COLS=7; INIT; ALL = 0.5;\n";
const std::string sextimeA =
    "PROC ESTIMATE NAME=PHIGT MAXFN=5000; PIM; PHI; 1 2 3 4 5; PHI; 6 7 8 9 10; P; 11 11 11 11 11;\n"
    "P; 12 12 12 12 12; PI; 13 13 13 13 13 13; DLTA; 14 14 14 14 14 14; DLTA; 15 15 15 15 15 15;\n"
    "DESIGN IDENT ROWS=15 COLS=15; INIT; ALL = 0.5;\n";
// logit phi_g(t) = a_t + b [female], through a design matrix of 15 rows and 11 columns.
const std::string additiveA =
    "PROC ESTIMATE NAME=PHIADD MAXFN=5000; PIM; PHI; 1 2 3 4 5; PHI; 6 7 8 9 10; P; 11 11 11 11 11;\n"
    "P; 12 12 12 12 12; PI; 13 13 13 13 13 13; DLTA; 14 14 14 14 14 14; DLTA; 15 15 15 15 15 15;\n"
    "DESIGN ROWS=15 COLS=11;\n"
    "1 0 0 0 0 0 0 0 0 0 0;\n"
    "0 1 0 0 0 0 0 0 0 0 0;\n"
    "0 0 1 0 0 0 0 0 0 0 0;\n"
    "0 0 0 1 0 0 0 0 0 0 0;\n"
    "0 0 0 0 1 0 0 0 0 0 0;\n"
    "1 0 0 0 0 1 0 0 0 0 0;\n"
    "0 1 0 0 0 1 0 0 0 0 0;\n"
    "0 0 1 0 0 1 0 0 0 0 0;\n"
    "0 0 0 1 0 1 0 0 0 0 0;\n"
    "0 0 0 0 1 1 0 0 0 0 0;\n"
    "0 0 0 0 0 0 1 0 0 0 0;\n"
    "0 0 0 0 0 0 0 1 0 0 0;\n"
    "0 0 0 0 0 0 0 0 1 0 0;\n"
    "0 0 0 0 0 0 0 0 0 1 0;\n"
    "0 0 0 0 0 0 0 0 0 0 1;\n"
    "END; INIT; ALL = 0.5;\n";

std::string study(int nyrs, int npar, const std::string& data) {
    char head[80];
    std::snprintf(head, sizeof head, "PROC MODEL NPAR=%d NYRS=%d;", npar, nyrs);
    return "PROC TITLE 'reference check';\n" + std::string(head) + data;
}

// ----- reading the report -----

struct Fit {
    double final = 0, loglik = 0, aic = 0, G = -1;
    int df = -1;
    std::vector<double> est, se, reals, realse;
};

// Rows "i label value se lower upper" that follow the heading of a confidence-interval table.
void readtable(const std::string& text, std::size_t from, std::vector<double>& value, std::vector<double>& se) {
    std::istringstream in(text.substr(from));
    std::string line;
    for (int skip = 0; skip < 3; ++skip) std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        int i;
        std::string label;
        double v, s, lo, hi;
        if (!(row >> i >> label >> v >> s >> lo >> hi) || i != int(value.size()) + 1) break;
        value.push_back(v);
        se.push_back(s);
    }
}

// One entry per fit, in the order of the report.
std::vector<Fit> readfits(const std::string& report) {
    const std::string key = "Final function value";
    std::vector<Fit> fits;
    std::size_t at = report.find(key);
    while (at != std::string::npos) {
        std::size_t next = report.find(key, at + 1);
        std::string block = report.substr(at, next == std::string::npos ? std::string::npos : next - at);
        Fit f;
        std::sscanf(block.c_str() + key.size(), "%lf", &f.final);
        std::size_t t = block.find("95% Confidence Interval");
        if (t != std::string::npos) readtable(block, t, f.est, f.se);
        t = block.find("95% Confidence Interval", t + 1);
        if (t != std::string::npos) readtable(block, t, f.reals, f.realse);
        t = block.find("\n@@");
        if (t != std::string::npos) {
            int modnum, ier, zero;
            std::sscanf(block.c_str() + t + 3, "%d %d %d %d %lf", &modnum, &ier, &zero, &f.df, &f.G);
        }
        t = block.find("Log-likelihood =");
        if (t != std::string::npos)
            std::sscanf(block.c_str() + t, "Log-likelihood = %lf Akaike Information Criterion = %lf", &f.loglik,
                        &f.aic);
        fits.push_back(f);
        at = next;
    }
    return fits;
}

// Betas and reals for a design matrix; reals with G and its degrees of freedom for an identity design.
struct Expect {
    double final = 0;
    std::vector<double> est{}, se{}, reals{}, realse{};
    double G = -1;
    int df = -1;
    double loglik = 0, aic = 0;
};

void expectfit(const Fit& got, const Expect& want, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_NEAR(got.final, want.final, 1e-6 * want.final);
    ASSERT_EQ(got.est.size(), want.est.size());
    ASSERT_EQ(got.se.size(), want.se.size());
    // identity designs: real-scale errors from the expected information; betas: observed information
    const double setol = want.reals.empty() ? 1e-3 : 2e-2;
    for (std::size_t i = 0; i < want.est.size(); ++i) {
        EXPECT_NEAR(got.est[i], want.est[i], 1e-4) << "estimate " << i + 1;
        EXPECT_NEAR(got.se[i], want.se[i], setol * want.se[i]) << "standard error " << i + 1;
    }
    ASSERT_EQ(got.reals.size(), want.reals.size());
    for (std::size_t i = 0; i < want.reals.size(); ++i) {
        EXPECT_NEAR(got.reals[i], want.reals[i], 1e-4) << "real " << i + 1;
        EXPECT_NEAR(got.realse[i], want.realse[i], 2e-2 * want.realse[i]) << "real's error " << i + 1;
    }
    if (want.reals.empty()) {  // the goodness-of-fit step runs for identity designs only
        EXPECT_EQ(got.df, want.df);
        EXPECT_NEAR(got.G, want.G, 1e-5 * want.G);
    }
    EXPECT_NEAR(got.loglik, want.loglik, 1e-6 * std::abs(want.loglik));
    EXPECT_NEAR(got.aic, want.aic, 1e-6 * want.aic);
}

// ----- the comparison tables -----

struct Criteria {
    std::string name;
    int K;
    double loglik, aic, aicc, qaic, qaicc;
    int ndf;
};

struct Ratio {
    std::string general, reduced;
    double chisq;
    int df;
    double p;
};

// Checks the tables of PROC TEST: the criteria in estimation order, the summary sorted by the
// criterion `sortkey` picks, and the likelihood-ratio rows (any order).
void expecttest(const std::string& report, const std::string& general, int n, double c,
                const std::vector<Criteria>& models, double Criteria::*sortkey, const std::vector<Ratio>& tests) {
    std::size_t at = report.find("Most General Model:");
    ASSERT_NE(at, std::string::npos);
    std::istringstream in(report.substr(at + 19));
    std::string word, line;
    in >> word;
    EXPECT_EQ(word, general);
    int gotn = 0;
    double gotc = 0;
    std::getline(in, line);
    std::getline(in, line);
    ASSERT_EQ(std::sscanf(line.c_str(), " n=%d c=%lf", &gotn, &gotc), 2);
    EXPECT_EQ(gotn, n);
    EXPECT_NEAR(gotc, c, 1e-6 * c);

    std::getline(in, line);  // column heading
    for (std::size_t i = 0; i < models.size(); ++i) {
        const Criteria& m = models[i];
        int num = 0, K = 0;
        double v[4] = {0, 0, 0, 0};
        std::getline(in, line);
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf %lf %lf %lf", &num, &K, &v[0], &v[1], &v[2], &v[3]), 6) << line;
        EXPECT_EQ(num, int(i) + 1);
        EXPECT_EQ(K, m.K);
        const double want[4] = {m.aic, m.aicc, m.qaic, m.qaicc};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(v[k], want[k], 2e-6 * want[k]) << m.name << " criterion " << k + 1;
    }

    std::vector<const Criteria*> sorted;
    for (const Criteria& m : models) sorted.push_back(&m);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Criteria* a, const Criteria* b) { return a->*sortkey < b->*sortkey; });
    at = report.find(" ---------  ----------", at);
    ASSERT_NE(at, std::string::npos);
    std::istringstream summary(report.substr(report.find('\n', at) + 1));
    for (const Criteria* m : sorted) {
        std::getline(summary, line);
        std::istringstream row(line);
        int isv, ndf;
        std::string name;
        double ll, aic, gof, aicc, qaic, qaicc;
        ASSERT_TRUE(row >> isv >> name >> ll >> ndf >> aic >> gof >> aicc >> qaic >> qaicc) << line;
        EXPECT_EQ(name, m->name);
        EXPECT_EQ(isv, int(m - &models[0]) + 1);
        EXPECT_NEAR(ll, m->loglik, 2e-4);
        EXPECT_EQ(ndf, m->ndf);
        EXPECT_NEAR(aicc, m->aicc, 2e-4);
    }

    at = report.find("----------           ----------");
    ASSERT_NE(at, std::string::npos);
    std::istringstream lrt(report.substr(report.find('\n', at) + 1));
    std::vector<Ratio> got;
    while (std::getline(lrt, line)) {
        std::istringstream row(line);
        Ratio r;
        if (!(row >> r.general >> r.reduced >> r.chisq >> r.df >> r.p)) break;
        got.push_back(r);
    }
    ASSERT_EQ(got.size(), tests.size());
    for (const Ratio& want : tests) {
        bool found = false;
        for (const Ratio& r : got) {
            if (r.general != want.general || r.reduced != want.reduced) continue;
            found = true;
            EXPECT_NEAR(r.chisq, want.chisq, 2e-3) << r.general << "/" << r.reduced;
            EXPECT_EQ(r.df, want.df) << r.general << "/" << r.reduced;
            EXPECT_NEAR(r.p, want.p, 2e-4) << r.general << "/" << r.reduced;
        }
        EXPECT_TRUE(found) << want.general << "/" << want.reduced;
    }
}

}  // namespace

// Three nested identity models of study A and their comparison sorted by AIC.
// The constant and the fully sex-and-time-dependent fits of study A, shared by two comparisons.
const Expect constA_fit = {.final = 951.083577831,
         .est = {0.683440229, 0.54458375, 0.505589812, 0.613125749, 0.691586454, 0.593158779},
         .se = {0.0415297607, 0.0756576374, 0.107467576, 0.0532088664, 0.0499717814, 0.0730423744},
         .G = 384.212057,
         .df = 97,
         .loglik = -310.105271416,
         .aic = 632.210542832};
const Expect phigtA_fit = {.final = 947.087097008,
         .est = {0.822157185, 0.69509574, 0.75688017, 0.719378468, 0.61890862, 0.642339505, 0.541950716, 0.754198579,
                 0.494137822, 0.608153512, 0.526032772, 0.573876262, 0.604087968, 0.696892137, 0.585545036},
         .se = {0.123639761, 0.108158349, 0.11533554, 0.120110832, 0.137474899, 0.210967523, 0.159496597, 0.207454386,
                0.15954214, 0.273474621, 0.0818369519, 0.206510707, 0.0567713506, 0.0506002413, 0.067186088},
         .G = 376.219095,
         .df = 88,
         .loglik = -306.108790593,
         .aic = 642.217581186};

TEST(Fit, ConstantSexAndSexTimeSurvivalCompared) {
    RunResult r = runscript(study(6, 15, studyA) + constA + sexA + sextimeA + "PROC TEST SORTBY AIC;\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Fit> fits = readfits(r.report);
    ASSERT_EQ(fits.size(), 3u);
    const Expect want[3] = {
        constA_fit,
        {.final = 949.437457225,  // PHISEX
         .est = {0.726323176, 0.605742655, 0.516249456, 0.570564358, 0.603019226, 0.698699297, 0.583021999},
         .se = {0.0576430457, 0.118689021, 0.0764092367, 0.174899804, 0.0568803849, 0.0510595825, 0.068159922},
         .G = 380.919815,
         .df = 96,
         .loglik = -308.459150810,
         .aic = 630.918301620},
        phigtA_fit,
    };
    const char* names[3] = {"CONST", "PHISEX", "PHIGT"};
    for (int i = 0; i < 3; ++i) expectfit(fits[i], want[i], names[i]);
    expecttest(r.report, "PHIGT", 300, 4.27521699,
               {
                   {"CONST", 6, -310.105271416, 632.210542832, 632.497232252, 157.071126105, 157.357815525, 97},
                   {"PHISEX", 7, -308.459150810, 630.918301620, 631.301863263, 158.301050289, 158.684611932, 96},
                   {"PHIGT", 15, -306.108790593, 642.217581186, 643.907722031, 173.201522371, 174.891663216, 88},
               },
               &Criteria::aic,
               {
                   {"PHISEX", "CONST", 3.292241, 1, 0.069608},
                   {"PHIGT", "CONST", 7.992962, 9, 0.534856},
                   {"PHIGT", "PHISEX", 4.700720, 8, 0.789032},
               });
}

// A design-matrix model (no goodness-of-fit step, so residual degrees of freedom 0) among
// identity models: the comparison then pairs it with each of them as the general model; c given.
TEST(Fit, DesignMatrixModelInTheComparison) {
    RunResult r = runscript(study(6, 15, studyA) + constA + additiveA + sextimeA + "PROC TEST SORTBY AICC C = 1.5;\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Fit> fits = readfits(r.report);
    ASSERT_EQ(fits.size(), 3u);
    const Expect want[3] = {
        constA_fit,
        {.final = 947.668820718,  // PHIADD
         .est = {1.32512029, 0.771147668, 1.38420562, 0.731744091, 0.697051728, -0.543215749, 0.0916751828, 0.312824426,
                 0.421113651, 0.837580225, 0.339448065},
         .se = {0.451345651, 0.31621247, 0.414171299, 0.306298178, 0.378513802, 0.291049655, 0.19018101, 0.294024572,
                0.153452177, 0.15205161, 0.183273299},
         .reals = {0.790032327, 0.683769105, 0.799665593, 0.675187885, 0.667533778, 0.68609044, 0.556737552,
                   0.698673654, 0.546992979, 0.538383328, 0.522902758, 0.577574521, 0.603749706, 0.697955339,
                   0.584056445},
         .realse = {0.0748697803, 0.0683742796, 0.0663504627, 0.06717401, 0.0840044891, 0.101705553, 0.0801350791,
                    0.0861296307, 0.0838258044, 0.0942747862, 0.0474454956, 0.0717367602, 0.0367112848, 0.0320545599,
                    0.0445234098},
         .loglik = -947.668820718,
         .aic = 1917.337641436},
        phigtA_fit,
    };
    const char* names[3] = {"CONST", "PHIADD", "PHIGT"};
    for (int i = 0; i < 3; ++i) expectfit(fits[i], want[i], names[i]);
    expecttest(r.report, "PHIGT", 300, 1.5,
               {
                   {"CONST", 6, -310.105271416, 632.210542832, 632.497232252, 425.473695222, 425.760384641, 97},
                   {"PHIADD", 11, -947.668820718, 1917.337641436, 1918.254308102, 1285.558427624, 1286.475094290, 0},
                   {"PHIGT", 15, -306.108790593, 642.217581186, 643.907722031, 438.145054124, 439.835194969, 88},
               },
               &Criteria::aicc,
               {
                   {"PHIADD", "CONST", 0.000000, 97, 1.000000},
                   {"PHIGT", "CONST", 7.992962, 9, 0.534856},
                   {"PHIADD", "PHIGT", 0.000000, 88, 1.000000},
               });
}

// The sex-proportion and sex-determination options, the sine link with the multinomial
// coefficients left out, and a probability held by a FIXED constant: one fit each.
TEST(Fit, ModelOptions) {
    struct Case {
        const char* name;
        std::string script;
        Expect want;
    };
    const std::vector<Case> cases = {
        {"PI2",
         study(6, 6, studyC) +
             "PROC ESTIMATE NAME=PITWO MAXFN=5000; PIM; PHI; 1 1 1 1 1; PHI; 2 2 2 2 2; P; 3 3 3 3 3;\n"
             "P; 4 4 4 4 4; PI2; 5 5 5 5 5 5; DLTA; 6 6 6 6 6 6; DLTA; 6 6 6 6 6 6;\n"
             "DESIGN IDENT ROWS=6 COLS=6; INIT; ALL = 0.5;\n",
         {.final = 740.180931444,  // PITWO
          .est = {0.668463822, 0.770396598, 0.785930048, 0.285620411, 0.166785239, 0.276470588},
          .se = {0.0663678182, 0.0672821, 0.124616074, 0.0744073976, 0.157366511, 0.0220653379},
          .G = 140.499018,
          .df = 89,
          .loglik = -175.516068467,
          .aic = 363.032136934}},
        {"DELTA2",
         study(6, 6, studyAcarried) +
             "PROC ESTIMATE NAME=DELTWO MAXFN=5000; PIM; PHI; 1 1 1 1 1; PHI; 1 1 1 1 1; P; 2 2 2 2 2;\n"
             "P; 3 3 3 3 3; PI; 4 4 4 4 4 4; DELTA2; 5 5 5 5 5 5; DELTA2; 6 6 6 6 6 6;\n"
             "DESIGN IDENT ROWS=6 COLS=6; INIT; ALL = 0.5;\n",
         {.final = 901.451696678,  // DELTWO
          .est = {0.736838701, 0.552991306, 0.580445758, 0.650585445, 0.572788192, 0.751508003},
          .se = {0.0308446396, 0.0572353076, 0.0755813094, 0.048325901, 0.0498848312, 0.100885147},
          .G = 240.541565,
          .df = 96,
          .loglik = -239.628850816,
          .aic = 491.257701632}},
        // the listed histories of each cohort are normalised; G's degrees of freedom still count
        // every listed history less the parameters, as for the other models
        {"DELTAnone",
         study(6, 4, studyA) + "PROC ESTIMATE NAME=DELNONE MAXFN=5000; PIM; PHI; 1 1 1 1 1; PHI; 1 1 1 1 1;\n"
                               "P; 2 2 2 2 2; P; 3 3 3 3 3; PI; 4 4 4 4 4 4; DELTAnone; DELTAnone;\n"
                               "DESIGN IDENT ROWS=4 COLS=4; INIT; ALL = 0.5;\n",
         {.final = 808.355239330,  // DELNONE
          .est = {0.909989073, 0.36986029, 0.385776683, 0.572052602},
          .se = {0.0336832247, 0.0367437909, 0.0546334456, 0.0372550899},
          .G = 98.7553796,
          .df = 99,
          .loglik = -167.376932915,
          .aic = 342.753865831}},
        // the same maximum and real-scale errors as the logit link; log-likelihood = -final value
        {"sine, NOB",
         study(6, 6, studyA) +
             "PROC ESTIMATE NAME=SINE MAXFN=5000 TRANS=SIN NOB; PIM; PHI; 1 1 1 1 1; PHI; 1 1 1 1 1;\n"
             "P; 2 2 2 2 2; P; 3 3 3 3 3; PI; 4 4 4 4 4 4; DLTA; 5 5 5 5 5 5; DLTA; 6 6 6 6 6 6;\n"
             "DESIGN IDENT ROWS=6 COLS=6; INIT; ALL = 0.5;\n",
         {.final = 951.083577831,  // SINE
          .est = {0.683440229, 0.54458375, 0.505589812, 0.613125749, 0.691586454, 0.593158779},
          .se = {0.0415297607, 0.0756576374, 0.107467576, 0.0532088664, 0.0499717814, 0.0730423744},
          .G = 384.212057,
          .df = 97,
          .loglik = -951.083577831,
          .aic = 1914.167155662}},
        // the female sexing probability held at 0.6
        {"FIXED",
         study(6, 5, studyA) +
             "PROC ESTIMATE NAME=FIXDF MAXFN=5000; PIM; PHI; 1 1 1 1 1; PHI; 1 1 1 1 1; P; 2 2 2 2 2;\n"
             "P; 3 3 3 3 3; PI; 4 4 4 4 4 4; DLTA; 5 5 5 5 5 5; DLTA; -2 -2 -2 -2 -2 -2;\n"
             "DESIGN IDENT ROWS=5 COLS=5; FIXED; 0.6; INIT; ALL = 0.5;\n",
         {.final = 951.094996913,  // FIXDF
          .est = {0.683335047, 0.544099431, 0.506690986, 0.615288106, 0.689757572},
          .se = {0.0413913393, 0.0756175428, 0.106935495, 0.0426904614, 0.0398209967},
          .G = 384.234895,
          .df = 98,
          .loglik = -310.116690498,
          .aic = 630.233380996}},
    };
    for (const Case& c : cases) {
        RunResult r = runscript(c.script);
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        std::vector<Fit> fits = readfits(r.report);
        ASSERT_EQ(fits.size(), 1u) << c.name;
        expectfit(fits[0], c.want, c.name);
    }
}

// Survival depends on the history's covariate (design entry -101): betas from the observed
// information, real parameters at covariate value 0.
TEST(Fit, CovariateOnSurvival) {
    RunResult r = runscript(study(5, 8, studyB) +
                            "PROC ESTIMATE NAME=PHICOV MAXFN=5000; PIM; PHI; 1 1 1 1; PHI; 2 2 2 2; P; 3 3 3 3;\n"
                            "P; 4 4 4 4; PI; 5 5 5 5 5; DLTA; 6 6 6 6 6; DLTA; 7 7 7 7 7; DESIGN ROWS=7 COLS=8;\n"
                            "1 0 -101 0 0 0 0 0; 1 1 -101 0 0 0 0 0; 0 0 0 1 0 0 0 0; 0 0 0 0 1 0 0 0;\n"
                            "0 0 0 0 0 1 0 0; 0 0 0 0 0 0 1 0; 0 0 0 0 0 0 0 1; END; INIT; ALL = 0.5;\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Fit> fits = readfits(r.report);
    ASSERT_EQ(fits.size(), 1u);
    expectfit(
        fits[0],
        {.final = 867.224314127,  // PHICOV
         .est = {1.20132362, -0.904108653, 0.854414431, 0.187189248, 0.393477643, 0.090161999, 1.19256323, 0.331878453},
         .se = {0.226414613, 0.326765212, 0.18140692, 0.194988353, 0.309130615, 0.132971965, 0.168106614, 0.152110576},
         .reals = {0.768760164, 0.57376155, 0.546661142, 0.59711959, 0.522525242, 0.767199182, 0.582216363},
         .realse = {0.0402492672, 0.056703809, 0.0483225476, 0.0743668674, 0.033175523, 0.030024614, 0.0369994479},
         .loglik = -867.224314127,
         .aic = 1750.448628254},
        "PHICOV");
}

// Real data: the dipper study with some sexings hidden; birds first caught on the last occasion
// form a cohort of single captures.
TEST(Fit, DipperWithHiddenSexes) {
    RunResult r = runscript(study(7, 7, dipper) +
                            "PROC ESTIMATE NAME=DCONST MAXFN=5000; PIM; PHI; 1 1 1 1 1 1; PHI; 1 1 1 1 1 1;\n"
                            "P; 2 2 2 2 2 2; P; 3 3 3 3 3 3; PI; 4 4 4 4 4 4 4; DLTA; 5 5 5 5 5 5 5;\n"
                            "DLTA; 6 6 6 6 6 6 6; DESIGN IDENT ROWS=6 COLS=6; INIT; ALL = 0.5;\n"
                            "PROC ESTIMATE NAME=DSEX MAXFN=5000; PIM; PHI; 1 1 1 1 1 1; PHI; 2 2 2 2 2 2;\n"
                            "P; 3 3 3 3 3 3; P; 4 4 4 4 4 4; PI; 5 5 5 5 5 5 5; DLTA; 6 6 6 6 6 6 6;\n"
                            "DLTA; 7 7 7 7 7 7 7; DESIGN IDENT ROWS=7 COLS=7; INIT; ALL = 0.5;\n"
                            "PROC TEST;\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Fit> fits = readfits(r.report);
    ASSERT_EQ(fits.size(), 2u);
    const Expect want[2] = {
        {.final = 821.282542966,  // DCONST
         .est = {0.559902175, 0.949929605, 0.865317559, 0.490736093, 0.66818432, 0.687773995},
         .se = {0.0378059593, 0.120813308, 0.117557113, 0.0471532814, 0.0515604563, 0.0536899685},
         .G = 293.920377,
         .df = 98,
         .loglik = -262.370681030,
         .aic = 536.741362060},
        {.final = 820.861421076,  // DSEX
         .est = {0.53499169, 0.585474251, 0.95498625, 0.856028249, 0.496196825, 0.663705586, 0.692214225},
         .se = {0.0927227649, 0.0854941019, 0.191519521, 0.156884997, 0.0526610811, 0.0510784817, 0.0546897927},
         .G = 293.078133,
         .df = 97,
         .loglik = -261.949559140,
         .aic = 537.899118280},
    };
    expectfit(fits[0], want[0], "DCONST");
    expectfit(fits[1], want[1], "DSEX");
    expecttest(r.report, "DSEX", 294, 3.02142406,
               {
                   {"DCONST", 6, -262.370681030, 536.741362060, 537.034044987, 185.673523603, 185.966206530, 98},
                   {"DSEX", 7, -261.949559140, 537.899118280, 538.290726672, 187.394766380, 187.786374771, 97},
               },
               &Criteria::qaicc,
               {
                   {"DSEX", "DCONST", 0.842244, 1, 0.358756},
               });
}
