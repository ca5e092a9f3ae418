# bx_fit: the data and models written as a script, the program run on it, its results read back.

#' Fit two-sex Cormack-Jolly-Seber models
#'
#' Writes the capture histories and the models to a script, runs the brantolex program on it, and
#' reads its results. One model gives an object of class `bx_fit`; several give a `bx_fits`, a
#' named list of `bx_fit` with the model table and the model-averaged estimates of their comparison.
#'
#' @param data a data frame with one row per animal (or per group of animals with `freq`): a column
#'   `ch` holding the capture histories as text, one character per occasion (`"0110010"`: `1`
#'   caught; or the letters `0`, `M`, `F`, `U` of history lines); optionally `sex` (`"M"`, `"Male"`,
#'   `"F"`, `"Female"`; `NA`, `"U"` or `"Unknown"` when not known), `freq` (the animals of the row),
#'   `released` (`FALSE` for animals not released after their last capture, lost on capture; or
#'   `loss`, `TRUE` for those) and covariate columns. Or the name of a data file the program reads
#'   itself (a CSV file with those columns, or an .inp file; see `groups`).
#' @param model the terms of a MODEL statement as text, `"PHI(sex) P(.) PI(.) DLTA(=1)"`, or a named
#'   character vector of several (the names are the models' names: one word each, such as
#'   `CONST`; unnamed models are called `M1`, `M2`, ...).
#' @param ... further PROC ESTIMATE options by name, given to every model: `NOBINC = TRUE` writes
#'   the word `NOBINC`, `MAXFN = 5000` writes `MAXFN=5000`.
#' @param occasions the occasions table: a data frame with one row per occasion, a column `occasion`
#'   numbering them 1 to the number of occasions, an optional column `year` (the calendar year: it
#'   labels the reals, and [plot.bx_fit()] takes it for the time axis) and occasion covariates that
#'   terms name, such as `PHI(flood)` (numbers; `TRUE`/`FALSE` are written as 1/0). Or the name of
#'   such a CSV file. It is written beside the data and read with `OCCASIONS=`.
#' @param intervals the lengths of time between the occasions, one per interval (the occasions less
#'   one), each above 0 (`INTERVALS=`): survival is then estimated per unit of time.
#' @param covariates names of the individual covariate columns of `data`; by default the columns
#'   whose names appear in the models' terms. A numeric column enters a term with a slope, a text or
#'   factor column as a group (one parameter per level, the first level met the reference), and a
#'   time-varying covariate, columns `name1`, `name2`, ... one per occasion, stands in the terms
#'   (and here) as `name`.
#' @param groups for an .inp data file with two count columns: `"MF"` (males, then females) or `"FM"`.
#' @param nyrs the number of occasions; by default the length of the histories.
#' @param nsig,maxfn significant digits asked of the minimiser (1 to 15) and its most evaluations.
#' @param link `"logit"` (the program's default), `"sine"`, `"none"` or `"absfrac"`.
#' @param varcov the information matrix of the standard errors: `"expected"` (the default for an
#'   identity design), `"observed"` or `"hessian"`.
#' @param gradient `"exact"` or `"differences"`.
#' @param starts further fits from random starting points.
#' @param bootstrap,seed replicates of a parametric bootstrap goodness-of-fit test, and the seed of
#'   the random starts and of the bootstrap.
#' @param init starting values: a numeric vector (one model, or the same for all), or a list of
#'   them named by model.
#' @param chat the overdispersion factor c-hat for the model table's QAICc columns (PROC TEST
#'   `C=`), or `"boot"` for c-hat from the bootstrap of the most general model.
#' @param sortby the criterion the report's comparison tables are sorted by: `"AICc"` (the default;
#'   `"QAICc"` with `chat`), `"AIC"`, `"QAIC"`.
#' @param title the report's title.
#' @param threads threads for refits and numerical derivatives (the results are the same for any).
#' @param dir the folder to write the script, the data, the report and the JSON document into; by
#'   default a new temporary folder, removed with the R session.
#' @param verbose show the program's console while it runs.
#' @param shard run one part of a sharded run (`--shard K/N`): `"K/N"` or `c(K, N)`, whole numbers
#'   with 1 <= K <= N. Of every `starts` and `bootstrap`, the part runs the replicates i (counted
#'   from 0) with i mod N = K - 1; everything else runs in every part. [bx_merge()] joins the parts.
#' @param json the file to keep the run's JSON document in (`--json`), as on the command line: a
#'   path relative to the working directory or absolute, in a folder that exists. Required with
#'   `shard`, since a part's replicates are kept only there; without `shard`, by default the
#'   document stays in `dir`.
#' @return A `bx_fit` for one model, a `bx_fits` for several. A part of a sharded run is marked as
#'   one: its `shard` (`fit$shard`, `attr(fits, "shard")`) is `c(part = K, parts = N)`, its starts
#'   and bootstrap figures are the part's, and its document is the file `json`. Program errors become R errors of
#'   class `brantolex_program_error` carrying the program's message and, as fields, the script
#'   `line`, the `model` written there, the data `file`, `row` and `column`, and the data frame's
#'   row (`data_row`).
#' @seealso [bx_reals()], [bx_table()], [bx_average()], [bx_bootstrap()], [bx_script()].
#' @examples
#' \dontrun{
#' dipper <- read.csv(system.file("extdata", "dipper.csv", package = "brantolex"),
#'                    colClasses = c(ch = "character"))
#' fit <- bx_fit(dipper, "PHI(.) P(.) PI(.) DLTA(=1)")
#' bx_reals(fit)
#' fits <- bx_fit(dipper, c(CONST = "PHI(.) P(.) PI(.) DLTA(=1)", SEX = "PHI(sex) P(sex) PI(.) DLTA(=1)"))
#' bx_table(fits)
#' # part 2 of 4 of a bootstrap, kept in part-2.json for bx_merge()
#' part <- bx_fit(dipper, "PHI(.) P(.) PI(.) DLTA(=1)", bootstrap = 200, seed = 7,
#'                shard = "2/4", json = "part-2.json")
#' }
#' @export
bx_fit <- function(data, model, ..., occasions = NULL, intervals = NULL, covariates = NULL, groups = NULL,
                   nyrs = NULL, nsig = NULL, maxfn = NULL, link = NULL, varcov = NULL, gradient = NULL,
                   starts = NULL, bootstrap = NULL, seed = NULL, init = NULL, chat = NULL, sortby = NULL,
                   title = "brantolex from R", threads = NULL, dir = NULL, verbose = FALSE, shard = NULL,
                   json = NULL) {
  models <- check_models(model)
  occasions <- read_occasions(occasions)
  occasion_names <- if (is.data.frame(occasions)) names(occasions) else character()
  spec <- list(models = models, title = title, groups = NULL)
  if (is.character(data) && length(data) == 1L) {
    if (!file.exists(data) || dir.exists(data)) bx_stop(sprintf("data file %s does not exist", data))
    spec$source <- normalizePath(data)
    spec$covariates <- covariates
    spec$occasions <- if (is.null(nyrs)) file_occasions(data) else nyrs
    if (!is.null(groups)) {
      groups <- toupper(groups)
      if (!groups %in% c("MF", "FM")) bx_stop("groups must be \"MF\" (males, then females) or \"FM\"")
      spec$groups <- groups
    }
  } else {
    if (!is.null(groups)) bx_stop("groups= goes with an .inp data file; in a data frame give sex and freq")
    if (is.null(covariates)) covariates <- used_covariates(data, models, occasion_names)
    for (name in covariates) check_covariate_name(name)
    checked <- check_data(data, covariates, nyrs)
    spec$frame <- checked$frame
    spec$occasions <- checked$occasions
    spec$covariates <- covariates
  }
  for (name in spec$covariates) check_covariate_name(name)
  spec$occasion_table <- occasions_table(occasions, spec$occasions)
  spec$intervals <- intervals_option(intervals, spec$occasions)
  spec$options <- estimate_options(nsig, maxfn, link, varcov, gradient, starts, bootstrap, seed, list(...))
  spec$init <- init_for(init, names(models))
  spec$test <- test_options(chat, sortby)
  spec$threads <- if (is.null(threads)) NULL else whole_option(threads, "threads", 1, 4096)
  spec$verbose <- verbose
  spec$dir <- dir
  spec$shard <- shard_option(shard)
  spec$json <- json_option(json, spec$shard)
  result <- bx_run(spec)
  if (inherits(result, "bx_fits")) attr(result, "call") <- match.call() else result$call <- match.call()
  result
}

# Runs a spec: writes the folder's files, runs the program, builds the objects. Also used by
# bx_bootstrap, which runs a fit's spec again with other options.
bx_run <- function(spec) {
  program <- bx_program()
  dir <- spec$dir
  if (is.null(dir)) {
    dir <- tempfile("brantolex-")
  }
  if (!dir.exists(dir) && !dir.create(dir, recursive = TRUE)) bx_stop(sprintf("cannot create folder %s", dir))
  dir <- normalizePath(dir)
  if (!is.null(spec$frame)) {
    spec$data_file <- "data.csv"
    write_data(spec$frame, file.path(dir, spec$data_file))
  } else {
    base <- basename(spec$source)
    spec$data_file <- if (grepl("^[A-Za-z0-9_.-]+$", base)) base else
      paste0("data", if (grepl("\\.csv$", base, ignore.case = TRUE)) ".csv" else ".inp")
    target <- file.path(dir, spec$data_file)
    if (normalizePath(target, mustWork = FALSE) != spec$source && !file.copy(spec$source, target, overwrite = TRUE)) {
      bx_stop(sprintf("cannot copy %s into %s", spec$source, dir))
    }
  }
  if (!is.null(spec$occasion_table)) {
    spec$occasions_file <- if (identical(spec$data_file, "occasions.csv")) "occasions_table.csv" else "occasions.csv"
    write_data(spec$occasion_table, file.path(dir, spec$occasions_file))
  }
  script <- build_script(spec)
  run <- list(program = program, dir = dir, script = "brantolex.inp", report = "brantolex.out",
              json = if (is.null(spec$json)) file.path(dir, "brantolex.json") else spec$json,
              data_csv = if (!is.null(spec$frame)) spec$data_file else NA_character_, shard = spec$shard)
  writeLines(script$text, file.path(dir, run$script))
  doc <- bx_execute(run, script$owner, spec$threads, isTRUE(spec$verbose))
  run$version <- doc$version
  run$script_text <- script$text
  bx_results(doc, spec, run)
}

# The objects of a JSON document: a bx_fit for one model, a bx_fits for several. spec is what the
# package wrote the script from (NULL for documents merged from their files alone).
bx_results <- function(doc, spec, run) {
  shard <- if (is.null(doc$shard)) NULL else c(part = int(doc$shard$part), parts = int(doc$shard$parts))
  fits <- lapply(doc$models, function(m) new_fit(m, doc, spec, run, shard))
  names(fits) <- vapply(doc$models, function(m) m$name, "")
  for (fit in fits) {
    if (length(fit$json$warnings)) {
      warning(sprintf("brantolex warned while fitting %s: %s", fit$name,
                      paste(trimws(unlist(fit$json$warnings)), collapse = " ")), call. = FALSE)
    }
  }
  if (length(fits) == 1L) return(fits[[1L]])
  test <- if (length(doc$tests)) doc$tests[[length(doc$tests)]] else NULL
  structure(fits, class = c("bx_fits", "list"), test = test, run = run, spec = spec, study = doc$study,
            shard = shard)
}

# One model of the JSON document as a bx_fit: the document's member kept whole (json), with what
# the methods need beside it; shard, c(part, parts), marks a part of a sharded run.
new_fit <- function(m, doc, spec, run, shard = NULL) {
  own <- spec
  model <- NA_character_
  if (!is.null(spec)) {
    own$models <- spec$models[m$name]
    own$init <- spec$init[m$name]
    model <- unname(spec$models[m$name])
  }
  structure(list(name = m$name, model = model, json = m, study = doc$study, run = run, spec = own,
                 shard = shard), class = "bx_fit")
}

#' The script, report and JSON document of a fit
#'
#' `bx_script()` gives the script the package wrote, `bx_report()` the program's report, and
#' `bx_json()` the parsed JSON document's member for the model (its fields are described in the
#' program's guide, section 11). The files are in the fit's folder (`bx_files()`), a temporary one
#' unless `dir` was given: they are gone after the R session ends. The JSON document is where
#' `json` said, when given. A merged run ([bx_merge()]) has no report, and its script is known only
#' when the merge was given the parts as objects.
#'
#' @param fit a `bx_fit` or `bx_fits`.
#' @return `bx_script()` and `bx_report()`: the lines of the file (printed with [cat()] they read
#'   as the file); `bx_json()`: a list; `bx_files()`: the paths of the folder's files.
#' @export
bx_script <- function(fit) {
  text <- run_of(fit)$script_text
  if (is.null(text)) {
    bx_stop(paste("the script of this merged run is not known: bx_merge() was given the parts' documents;",
                  "give it the parts as the objects bx_fit() or bx_bootstrap() returned to keep it"))
  }
  text
}

#' @rdname bx_script
#' @export
bx_report <- function(fit) {
  path <- bx_files(fit)[["report"]]
  if (is.na(path)) {
    bx_stop("a merged run has no report: each part wrote its own (bx_report() of a part shows it)")
  }
  if (!file.exists(path)) {
    bx_stop(sprintf("the report %s no longer exists (a temporary folder goes with the R session): fit again with dir =", path))
  }
  readLines(path, warn = FALSE)
}

#' @rdname bx_script
#' @export
bx_json <- function(fit) {
  if (inherits(fit, "bx_fits")) {
    return(list(models = lapply(unclass(fit), function(f) f$json), test = attr(fit, "test")))
  }
  check_fit(fit)$json
}

#' @rdname bx_script
#' @export
bx_files <- function(fit) {
  run <- run_of(fit)
  infolder <- function(name) if (is.na(name)) NA_character_ else file.path(run$dir, name)
  c(dir = run$dir, script = infolder(run$script), report = infolder(run$report), json = run$json)
}

run_of <- function(fit) {
  if (inherits(fit, "bx_fits")) {
    run <- attr(fit, "run")
    if (is.null(run)) bx_stop("this bx_fits has lost its run (was it subset with [ ]?)")
    return(run)
  }
  check_fit(fit)$run
}

check_fit <- function(fit) {
  if (!inherits(fit, "bx_fit")) bx_stop("expected a bx_fit (one model of bx_fit())")
  fit
}
