# The results as data frames: the real parameters of a fit, the model table and the model-averaged
# reals of a comparison.

# A JSON value that may be null, as an R scalar of the given type.
num <- function(x) if (is.null(x)) NA_real_ else as.numeric(x)
int <- function(x) if (is.null(x)) NA_integer_ else as.integer(x)
chr <- function(x) if (is.null(x)) NA_character_ else as.character(x)

# The 95% limits of a probability computed on the logit scale, as the program computes them:
# logit(estimate) -+ z se / (estimate (1 - estimate)), carried back; NA where not defined.
logit_limits <- function(estimate, se, z = 1.96) {
  ok <- !is.na(estimate) & estimate > 0 & estimate < 1 & is.finite(se)
  lower <- upper <- rep(NA_real_, length(estimate))
  p <- estimate[ok]
  x <- log(p / (1 - p))
  half <- z * se[ok] / (p * (1 - p))
  lower[ok] <- 1 / (1 + exp(-(x - half)))
  upper[ok] <- 1 / (1 + exp(-(x + half)))
  list(lower = lower, upper = upper)
}

#' The real parameters of a fit
#'
#' One row per real parameter (the probabilities the model estimates), or with `positions = TRUE`
#' one row per PIM position: each sex and interval of survival (`PHI`), each sex and occasion of
#' capture (`P`) and sexing (`DLTA`), each occasion of first capture of the sex proportion (`PI`),
#' whatever the model shares, fixed constants included. The positions are what a plot by sex and
#' occasion needs.
#'
#' `lcl` and `ucl` are the 95% limits computed on the logit scale (they stay within 0 to 1), the
#' program's own: logit(estimate) -+ 1.96 SE / (estimate (1 - estimate)), carried back.
#'
#' @param fit a `bx_fit`.
#' @param positions one row per PIM position instead of per real parameter.
#' @return A data frame. Per real parameter: `index`, `label` (as the report shows it), `kind`
#'   (`"PHI"`, `"P"`, `"PI"`, `"DLTA"`), `sex` (`"M"`, `"F"`, `NA` when the parameter is shared by
#'   the sexes or has none), `occasion` (`NA` when shared by several; a survival's occasion is the
#'   start of its interval); then the design data that tell the reals apart, each column only where
#'   some real has it: `year` (the year of the real's occasion in the occasions table), and for a
#'   model built from design data (age, cohort, groups, trap, occasion covariates, `intervals`)
#'   `cohort`, `age` (with `age_or_more`, `TRUE` for the last class of `age(k)`), `trap`, a column
#'   for each text covariate (the real's level) and for each occasion covariate of the terms (its
#'   value: `flood`), `NA` where a real does not differ by it; then `estimate`, `se`, `lcl`,
#'   `ucl` and `flag`: `NA`, or why the parameter was set aside from the variance under the current
#'   defaults (`"boundary"`, `"unreached"`, `"confounded"`, `"aside"`: its `se` is then 0 and its
#'   limits mean nothing). Per position: `kind`, `sex`, `occasion`, `real` (the index of the real
#'   parameter there, `NA` for a fixed constant), `fixed`, `estimate`, `se`, `lcl`, `ucl`, `flag`.
#' @export
bx_reals <- function(fit, positions = FALSE) {
  json <- check_fit(fit)$json
  if (positions) {
    reals <- json$reals
    lookup <- function(index, member) {
      if (is.null(index)) return(NA_real_)
      for (r in reals) if (identical(as.integer(r$index), as.integer(index))) return(num(r[[member]]))
      NA_real_
    }
    flagof <- function(index) {
      if (is.null(index)) return(NA_character_)
      for (r in reals) if (identical(as.integer(r$index), as.integer(index))) return(chr(r$flag))
      NA_character_
    }
    rows <- lapply(json$positions, function(p) {
      data.frame(kind = chr(p$kind), sex = chr(p$sex), occasion = int(p$occasion), real = int(p$real),
                 fixed = is.null(p$real), estimate = num(p$estimate), se = num(p$se),
                 lcl = lookup(p$real, "logit_lower"), ucl = lookup(p$real, "logit_upper"),
                 flag = flagof(p$real), stringsAsFactors = FALSE)
    })
    return(bind_rows(rows, c("kind", "sex", "occasion", "real", "fixed", "estimate", "se", "lcl", "ucl", "flag")))
  }
  rows <- lapply(json$reals, function(r) {
    # a real of a second group names no PIM position: its kind and sex are its design data's
    data.frame(index = int(r$index), label = chr(r$label),
               kind = chr(if (is.null(r$kind)) r$design$kind else r$kind),
               sex = chr(if (is.null(r$sex)) r$design$sex else r$sex),
               occasion = int(if (is.null(r$occasion)) r$design$occasion else r$occasion),
               estimate = num(r$estimate), se = num(r$se),
               lcl = num(r$logit_lower), ucl = num(r$logit_upper), flag = chr(r$flag), stringsAsFactors = FALSE)
  })
  out <- bind_rows(rows, c("index", "label", "kind", "sex", "occasion", "estimate", "se", "lcl", "ucl", "flag"))
  design <- design_columns(json$reals)
  years <- occasion_years(fit$spec)
  if (!is.null(years) && !"year" %in% names(design) && any(!is.na(out$occasion))) {
    # a model of sex and time alone has no design data: its occasions' years are the table's
    year <- data.frame(year = as.numeric(years[out$occasion]))
    design <- if (length(design)) cbind(year, design) else year
  }
  if (!length(design)) return(out)
  cbind(out[c("index", "label", "kind", "sex", "occasion")], design, out[c("estimate", "se", "lcl", "ucl", "flag")])
}

# The design data of the reals (the JSON's design member of a model built from design data) as
# columns, each only where some real has it: year, cohort, age, age_or_more, trap, a column per text
# covariate (its level) and per occasion covariate of the terms (its value).
design_columns <- function(reals) {
  designs <- lapply(reals, function(r) r$design)
  if (all(vapply(designs, is.null, TRUE))) return(data.frame())
  column <- function(get) lapply(designs, get)
  given <- function(values) any(!vapply(values, is.null, TRUE))
  out <- list()
  flag <- function(x) if (is.null(x)) NA else isTRUE(x)
  scalars <- list(year = num, cohort = int, age = int, age_or_more = flag, trap = flag)
  for (name in names(scalars)) {
    values <- column(function(d) d[[name]])
    if (given(values)) out[[name]] <- unlist(lapply(values, scalars[[name]]))
  }
  for (member in c("groups", "covariates")) {
    keys <- unique(unlist(lapply(designs, function(d) names(d[[member]]))))
    for (key in setdiff(keys, names(out))) {
      values <- column(function(d) d[[member]][[key]])
      out[[key]] <- if (member == "groups") vapply(values, chr, "") else vapply(values, num, 0)
    }
  }
  as.data.frame(out, stringsAsFactors = FALSE, optional = TRUE)
}

# Rows bound into one data frame; an empty frame with the columns when there are none.
bind_rows <- function(rows, columns) {
  if (length(rows) == 0L) {
    return(as.data.frame(stats::setNames(replicate(length(columns), logical(), simplify = FALSE), columns)))
  }
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

#' The model table of a comparison
#'
#' The models of a `bx_fits`, best first, as the program's `PROC TEST` ranks them: AICc, its
#' differences from the best and the Akaike weights; with `chat` given to [bx_fit()], the QAICc
#' columns as well.
#'
#' @param fits a `bx_fits`.
#' @return A data frame: `model`, `k` (the parameters counted), `estimable` (those the
#'   information matrix shows estimable), `loglik`, `aicc`, `delta`, `weight`, `evidence_ratio`;
#'   with `chat`, `qaicc`, `qdelta`, `qweight`, `qevidence_ratio`. The attributes `chat` and `n`
#'   hold the comparison's c-hat and sample size.
#' @export
bx_table <- function(fits) {
  test <- check_fits(fits)
  loglik <- vapply(unclass(fits), function(f) num(f$json$log_likelihood), 0)
  given <- isTRUE(test$c_given)
  rows <- lapply(test$model_table, function(m) {
    row <- data.frame(model = chr(m$name), k = int(m$k), estimable = int(m$estimable),
                      loglik = unname(loglik[chr(m$name)]), aicc = num(m$aicc), delta = num(m$delta_aicc),
                      weight = num(m$weight), evidence_ratio = num(m$evidence_ratio), stringsAsFactors = FALSE)
    if (given) {
      row$qaicc <- num(m$qaicc)
      row$qdelta <- num(m$delta_qaicc)
      row$qweight <- num(m$qaicc_weight)
      row$qevidence_ratio <- num(m$qaicc_evidence_ratio)
    }
    row
  })
  out <- bind_rows(rows, c("model", "k", "estimable", "loglik", "aicc", "delta", "weight", "evidence_ratio"))
  attr(out, "chat") <- num(test$c)
  attr(out, "n") <- num(test$n)
  out
}

#' Model-averaged real parameters
#'
#' The reals of every PIM position averaged over the models of a `bx_fits` with their Akaike
#' weights (QAICc weights with `chat`), as the program's `PROC TEST ... AVERAGE` computes them;
#' `se` is the unconditional standard error, which adds the spread of the models' estimates to
#' their own variances.
#'
#' @param fits a `bx_fits`.
#' @return A data frame, one row per PIM position: `label`, `kind`, `sex`, `occasion`,
#'   `estimate`, `se`, `lcl`, `ucl` (the 95% limits on the logit scale, computed here as
#'   [bx_reals()] has them) and `models` (the models averaged).
#' @export
bx_average <- function(fits) {
  test <- check_fits(fits)
  rows <- lapply(test$averaged, function(a) {
    data.frame(label = chr(a$label), kind = chr(a$kind), sex = chr(a$sex), occasion = int(a$occasion),
               estimate = num(a$estimate), se = num(a$se), models = int(a$models), stringsAsFactors = FALSE)
  })
  out <- bind_rows(rows, c("label", "kind", "sex", "occasion", "estimate", "se", "models"))
  limits <- logit_limits(out$estimate, out$se)
  out <- data.frame(out[c("label", "kind", "sex", "occasion", "estimate", "se")], lcl = limits$lower,
                    ucl = limits$upper, models = out$models, stringsAsFactors = FALSE)
  class(out) <- c("bx_average", "data.frame")
  attr(out, "time") <- occasion_years(attr(fits, "spec"))
  out
}

check_fits <- function(fits) {
  if (!inherits(fits, "bx_fits")) bx_stop("expected a bx_fits (several models of bx_fit())")
  test <- attr(fits, "test")
  if (is.null(test) || is.null(test$model_table)) {
    bx_stop("this bx_fits holds no comparison (was it subset with [ ]?): fit the models together with bx_fit()")
  }
  test
}
