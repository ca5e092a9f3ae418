// readmodelstatement: the MODEL statement of PROC ESTIMATE. Its terms are read as a ModelSpec,
// the structure is built from it (makestructure), and the report and the console get what the PIM
// block it stands for would have given them: the block echoed, the memory line of its design
// matrix, and a design matrix printed. The structure is then left as the block reader leaves one:
// labels for the script's largest ROWS, and the fixed constants as FIXED left them but for the
// model's own (from constant 2 on; the count listed is theirs when there are any); the table sizes
// are raised to hold it.
#include <algorithm>

#include "../core/textf.h"
#include "../model/makestructure.h"
#include "../report/views.h"
#include "script.h"

ModelSpec readmodelstatement(Reader& rd, Report& rep, Sizes& sizes, const Study& study, Structure& model) {
    if (study.nyrs == 0) runerror("a MODEL statement needs the study: PROC MODEL (with NYRS) must come before it");
    ModelSpec spec = parsemodelfor(rd.stmt, study);
    Structure made = makestructure(spec, study);

    rep.trace(textf("\ngetpim: npar=%d nyrs=%d\n", sizes.npar, study.nyrs));
    writeblock(rep, made, study.nyrs);
    const std::size_t rows = static_cast<std::size_t>(made.nrows) + 1, cols = static_cast<std::size_t>(made.ncols) + 1;
    rep.tmem += static_cast<long>(rows * sizeof(double*) + rows * cols * sizeof(double));
    rep.information(textf(" *** INFO-- desmat: memory used:%ld\n", rep.tmem));
    if (!(made.idmat == Design::identity && made.nrows == made.ncols)) writedesign(rep, made, false);

    made.nreal = std::max(sizes.nreal, made.nrows);
    for (int i = static_cast<int>(made.slabel.size()); i <= made.nreal + 1; ++i)
        made.slabel.push_back(textf("Parameter%d", i));
    std::vector<double> fix = model.fix;
    const int own = made.nfixed - 2;
    for (int k = 0; k < own; ++k) fix[3 + k] = made.fix[3 + k];
    made.fix = std::move(fix);
    if (own == 0) made.nfixed = model.nfixed;
    model = std::move(made);
    rd.indent = 3;
    sizes.nreal = std::max(sizes.nreal, model.nrows);
    sizes.npar = std::max(sizes.npar, model.ncols);
    return spec;
}
