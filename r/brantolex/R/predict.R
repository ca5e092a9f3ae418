# predict: the real parameters at chosen covariate values, through the program's PREDICT.

#' Real parameters at covariate values
#'
#' Without `newdata`, the real parameters as fitted ([bx_reals()]). With `newdata`, a data frame
#' with one column, a numeric covariate that the model's terms use (individual, occasion or
#' time-varying) and its values, the real parameters of each kind that uses it at each value: the
#' model is fitted again with the program's `PREDICT` statements (one run, the same estimates), and
#' for every real parameter of the kind and every value, the design row x with the value in the
#' covariate's columns gives the estimate logistic(x'b), its standard error p (1 - p) sqrt(x'Vx) by
#' the delta method on the betas' variance matrix V (`coef()`, `vcov()`), and the 95% limits
#' logistic(x'b -+ 1.96 sqrt(x'Vx)). Reals that the value makes equal (the flood and the normal
#' years at the same `flood`) are one row.
#'
#' Predictions need the logit link and a numeric covariate: a text covariate's levels are real
#' parameters of the fit already ([bx_reals()] has a column for it).
#'
#' @param object a `bx_fit`.
#' @param newdata `NULL`, or a data frame with one column: the covariate, named as in the terms, and
#'   its values (`data.frame(flood = c(0, 0.5, 1))`).
#' @param kind the kinds of real parameter to predict, any of `"PHI"`, `"P"`, `"PI"`, `"DLTA"`; by
#'   default those whose terms name the covariate.
#' @param ... not used.
#' @return Without `newdata`, [bx_reals()]. With it, a data frame with one row per real parameter
#'   and value: the covariate's column (its value), `kind`, `label` (as the report shows it, `PHI .
#'   flood=0.5`), `estimate`, `se`, `lcl`, `ucl` (the limits on the logit scale), in the program's
#'   order: by kind, then by value in the order of `newdata` (repeated values once), then by real.
#' @examples
#' \dontrun{
#' occasions <- data.frame(occasion = 1:7, year = 1981:1987, flood = c(0, 1, 1, 0, 0, 0, 0))
#' fit <- bx_fit(dipper, "PHI(flood) P(.) PI(.) DLTA(=1)", occasions = occasions)
#' predict(fit, data.frame(flood = seq(0, 1, by = 0.25)))
#' }
#' @export
predict.bx_fit <- function(object, newdata = NULL, kind = NULL, ...) {
  check_fit(object)
  if (is.null(newdata)) return(bx_reals(object))
  if (is.list(newdata) && !is.data.frame(newdata)) newdata <- as.data.frame(newdata, stringsAsFactors = FALSE)
  if (!is.data.frame(newdata) || ncol(newdata) == 0L) {
    bx_stop("newdata must be a data frame with one column, the covariate and its values: data.frame(flood = c(0, 1))")
  }
  if (ncol(newdata) > 1L) {
    bx_stop(sprintf(paste("newdata has %d columns (%s): predict() takes one covariate at a time, the program",
                          "predicting at values of one covariate with the others as fitted; call it once per column"),
                    ncol(newdata), paste(names(newdata), collapse = ", ")))
  }
  spec <- fit_spec(object)
  name <- names(newdata)
  values <- newdata[[1L]]
  text <- !is.null(spec$frame) && any(tolower(names(spec$frame)) == tolower(name)) &&
    is.character(spec$frame[[which(tolower(names(spec$frame)) == tolower(name))[1L]]])
  if (text || is.character(values) || is.factor(values)) {
    bx_stop(sprintf(paste("%s is a text covariate (groups): each of its levels is a real parameter of the fit",
                          "already, in the column %s of bx_reals(fit); predict() takes numeric covariates"), name, name))
  }
  if (!is.numeric(values) || any(!is.finite(values))) {
    bx_stop(sprintf("newdata: column %s must hold finite numbers, the covariate's values", name))
  }
  link <- chr(object$json$link)
  if (!identical(link, "logit")) {
    bx_stop(sprintf(paste("model %s uses the %s link: predictions are computed on the logit link only; fit it",
                          "with link = \"logit\" (the default)"), object$name, link))
  }
  kinds <- c("PHI", "P", "PI", "DLTA")
  terms <- model_terms(object$model)
  uses <- kinds[vapply(kinds, function(k) tolower(name) %in% term_words_of(terms[[k]]), TRUE)]
  if (is.null(kind)) {
    if (!length(uses)) {
      bx_stop(sprintf(paste("model %s (%s) uses no covariate %s: its reals are the same at any value of it",
                            "(bx_reals() has them); name a covariate of its terms"), object$name, object$model, name))
    }
    kind <- uses
  } else {
    kind <- toupper(kind)
    if (!is.character(kind) || !all(kind %in% kinds)) bx_stop("kind must be any of \"PHI\", \"P\", \"PI\", \"DLTA\"")
  }
  columns <- c(name, "kind", "label", "estimate", "se", "lcl", "ucl")
  if (nrow(newdata) == 0L) {
    out <- data.frame(numeric(), character(), character(), numeric(), numeric(), numeric(), numeric())
    return(stats::setNames(out, columns))
  }
  at <- paste(sprintf("%.17g", unique(values)), collapse = ",")
  spec$predict <- stats::setNames(list(sprintf("PREDICT %s %s=%s;", unique(kind), name, at)), object$name)
  # the fit again in a folder of its own, without its bootstrap (which changes no estimate)
  spec$options <- spec$options[!grepl("^BOOTSTRAP=", spec$options)]
  spec$dir <- NULL
  spec$json <- NULL
  spec$shard <- NULL
  again <- withCallingHandlers(bx_run(spec), warning = function(w) {
    # the fit's warnings were given when it was fitted
    if (startsWith(conditionMessage(w), "brantolex warned while fitting")) invokeRestart("muffleWarning")
  })
  if (!identical(unname(coef(again)), unname(coef(object)))) {
    warning(sprintf("the fit of %s for the predictions did not reproduce its estimates (was the data file changed?)",
                    object$name), call. = FALSE)
  }
  rows <- lapply(again$json$predictions, function(p) {
    row <- data.frame(num(p$value), chr(p$kind), chr(p$label), num(p$estimate), num(p$se), num(p$lower),
                      num(p$upper), stringsAsFactors = FALSE)
    stats::setNames(row, columns)
  })
  bind_rows(rows, columns)
}

# The terms of a MODEL statement by kind: list(PHI = "flood", P = ".", ...); NULL where not given.
model_terms <- function(model) {
  if (is.na(model)) return(list())
  found <- regmatches(model, gregexpr("\\b(PHI|PI|P|DLTA)\\s*\\(([^()]|\\([^()]*\\))*\\)", model, ignore.case = TRUE,
                                      perl = TRUE))[[1L]]
  kinds <- toupper(sub("\\s*\\(.*$", "", found))
  stats::setNames(as.list(sub("^[^(]*\\((.*)\\)$", "\\1", found)), kinds)
}

# The words of a term, in lower case: "sex+flood" gives sex and flood.
term_words_of <- function(term) {
  if (is.null(term)) return(character())
  unique(tolower(unlist(strsplit(term, "[^A-Za-z0-9_.]+"))))
}
