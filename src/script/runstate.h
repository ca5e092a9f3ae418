// RunState: the whole shared state of one run. Every routine takes it by reference; there are no
// mutable globals, so each test builds a fresh one. Items keep the names the report and the guide
// use. Vectors of cohorts, cells, occasions and parameters keep a spare element 0 and are used
// from 1, except the PIM rows and chi, which are indexed by occasion minus one (or minus two).
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

// One fitted model, kept for PROC TEST.
struct modsave {
    std::string modnam;        // "SUBMODEL%d" with the record's index, or the NAME option
    double xllval = 0.0;       // log-likelihood of the fit; -1e20 until the fit ends
    double modgof = 0.0;       // goodness-of-fit probability (Pr of a larger G)
    double gofg = 0.0;         // goodness-of-fit G statistic
    int nestsv = 0;            // K, the number of estimated parameters
    int ndfsav = 0;            // residual degrees of freedom: cells minus cohorts minus K
    int gofdf = 0;             // degrees of freedom of G
    std::vector<double> ipar;  // npar + 1 entries, created with the record, otherwise unused
};

// Bytes a record counts for in tmem: its fields laid out as a name pointer, three doubles, three
// ints (padded) and a vector pointer, as the memory lines have always reported it.
constexpr long modsave_bytes = 56;

// A capture history as the likelihood reads it, parsed once when the data are read (cellcodes).
struct cellpath {
    int codes = 0;              // position in histcodes of the codes of occasions fcap+1..lcap
    short cohort = 0;           // the cohort whose cell it is
    short fcap = 0;             // first occasion with a capture
    short lcap = 0;             // last occasion with a capture
    short fcapknown = 0;        // first occasion coded M or F; 0 when none
    signed char sex = -1;       // sex of its last M or F: 0 male, 1 female; -1 never sexed
    unsigned char ufirst = 0;   // 1 when the capture at fcap is coded U
};

struct RunState {
    // Console streams; tests point them elsewhere.
    FILE* out = stdout;  // standard output: trace lines
    FILE* err = stderr;  // error stream: information lines and fatal messages

    // Statement reading.
    std::vector<std::string> words;  // words[1]..words[lstwrd]; read through word()
    int lstwrd = 0;                  // number of words of the current statement; 0 at the end
    std::string lststr;              // raw text of the current statement, comment included
    std::string string;              // text being gathered; between reads, the carry-over after ";"
    int cmdeof = 0;                  // 1 once the end of the script has been met
    int indent = 0;                  // nesting level of the statement being read (1..4)

    // Report and run control.
    FILE* G = nullptr;     // the report
    std::string titstr;    // report title from PROC TITLE
    std::string version;   // "Version 1.0 (" build date ")"
    int npage = 0;         // page headings written
    int detail = 1;        // 1: detailed tables are written; never changed
    int debug = 1;         // likelihood calls up to this count write the diagnostic dump
    long tmem = 0;         // bytes of the tables created so far (informational)
    double tstart = 0.0;   // processor-clock reading at the start of the current procedure
    double tstop = 0.0;    // processor-clock reading at its end
    double tcumul = 0.0;   // seconds of all procedures reported so far

    // Table sizes from the pre-scan.
    int maxcht = 0;               // highest cohort index: the last NYRS value of the script
    std::vector<int> nclass;      // cells per cohort: room needed after the pre-scan, cells after PROC MODEL
    int mxcl1 = 0;                // largest nclass over cohorts
    int maxmod = 0;               // PROC ESTIMATE statements; modsav has maxmod + 1 records
    int npar = 0;                 // number of beta parameters: last NPAR or COLS, then PROC MODEL's NPAR
    int nreal = 0;                // number of real parameters: the largest ROWS of the script

    // Cohort data (PROC MODEL).
    int nyrs = 0;                                           // capture occasions
    int ncoht = -1;                                         // largest cohort index in the data
    std::vector<double> n;                                  // n[c]: size of cohort c
    std::vector<std::vector<double>> obs;                   // obs[c][j]: count of cell j
    std::vector<std::vector<std::string>> caphis;           // caphis[c][j]: capture history of cell j
    std::vector<std::vector<std::array<double, 20>>> icov;  // icov[c][j][q]: covariate q + 1 of cell j
    std::vector<std::vector<double>> p;                     // p[c][j]: probability of cell j
    std::array<std::vector<double>, 2> chi;                 // chi[s][t-1]: not seen again after t
    std::vector<cellpath> cells;            // cells[cellfirst[c] + j - 1]: history cell j of cohort c, parsed
    std::vector<int> cellfirst;             // cellfirst[c]: first entry of cohort c in cells; [ncoht + 1]: count
    std::vector<unsigned char> histcodes;   // the path codes of every parsed history (see cellcodes)
    int cellyrs = 0;                        // nyrs the histories were parsed for; 0: not parsed
    std::vector<int> covorder;              // the parsed cells (indices of cells) in order of their covariates
    std::vector<int> covgroup;              // covgroup[i]: 1 + distinct covariate rows before covorder[i]

    // Parameter structure of the current model.
    std::array<std::vector<int>, 2> jsrv;   // survival PIM of sex s, interval k+1 -> k+2 at k
    std::array<std::vector<int>, 2> jp;     // capture PIM of sex s, occasion k+2 at k
    std::vector<int> jpi;                   // sex-proportion PIM, first caught at k+1
    std::array<std::vector<int>, 2> jdlta;  // sex-determination PIM of sex s, occasion k+1 at k
    int piopt = 0;                          // 2 after PI2: known-sex cells carry no pi factor
    int dltaopt = 0;                        // 1 after DELTA2, 2 after DELTAnone
    std::vector<std::string> slabel;        // label of real parameter i, 0..nreal+1
    std::vector<std::vector<double>> desmat;  // design matrix, rows 0..nrows, columns 0..ncols
    int nrows = 0;                          // real parameters (design rows)
    int ncols = 0;                          // working parameters (design columns)
    int idmat = 1;                          // 1: identity design
    std::vector<double> fix = std::vector<double>(1000, 0.0);  // fixed constants; PIM v <= 0 reads fix[1 - v]

    // Estimation state of the current model.
    int nest = 0;             // estimated working parameters
    std::vector<double> par;  // working vector the real parameters are evaluated from, 1-based
    int itrans = 2;           // link: 0 none, 1 sine, 2 logit, 3 fractional part
    int nsig = 9;             // significant digits asked of the minimiser; floor 10^-nsig
    int maxfn = 1000;         // budget of likelihood evaluations
    int ieropt = 0;           // result code of the minimiser
    int nfcalls = 0;          // likelihood evaluations of the current model
    int vcopt = 0;            // 2: variance-covariance from the minimiser's Hessian
    int novar = 0;            // 1: matrices left out of the report
    int nobinc = 0;           // 1: multinomial coefficients left out of the log-likelihood

    // Work tables of est, filled afresh by every call and indexed by occasion t (sized once, reused).
    std::array<std::vector<double>, 2> estphi;  // survival of sex s from t to t+1 (per cell where estdep)
    std::array<std::vector<double>, 2> estp;    // capture probability of sex s at occasion t
    std::vector<double> estpi;                  // probability that an animal first caught at t is male
    std::array<std::vector<double>, 2> estdlt;  // sex-determination probability of sex s at t
    std::array<std::vector<char>, 2> estdep;    // 1: survival of sex s at t names a covariate (per cell)
    std::vector<double> estcap;   // capture factor of sex s at t for path code k, at (s*(nyrs+1)+t)*8+k
    std::vector<double> estsex;   // sexing factor, laid out as estcap
    std::vector<double> estfac;   // whole path factor (phi*capture)*sexing, laid out as estcap
    std::vector<double> estcell;  // survival of real parameter v for the covariate group at hand
    std::vector<int> estmark;     // estmark[v]: the covariate group estcell[v] belongs to, 0: none
    std::vector<double> estterm;  // per-cell design terms of the cell-dependent survival rows
    std::vector<int> estrowat;    // estrowat[v]: where the terms of cell-dependent row v begin in estterm

    // Fitted models.
    std::vector<modsave> modsav;  // records 0..maxmod; record 0 unused
    int modnum = 0;               // fitted models in the table
};
