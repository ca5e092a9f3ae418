# The methods R users reach for: print, summary, coef, vcov, logLik, nobs, confint.

# Names of the working parameters: their labels, made unique by their index where repeated.
coef_names <- function(labels) {
  labels <- as.character(labels)
  twice <- labels %in% labels[duplicated(labels)]
  labels[twice] <- sprintf("%s [%d]", labels[twice], which(twice))
  labels
}

# The derivative of a link's probability with respect to the working parameter x.
link_slope <- function(link, x, p) {
  switch(link,
         logit = p * (1 - p),
         sine = cos(x) / 2,
         none = rep(1, length(x)),
         absfrac = ifelse(x < 0, -1, 1),
         bx_stop(sprintf("unknown link %s", link)))
}

# A JSON matrix (array of rows, null for a number that is not finite) as an R matrix.
json_matrix <- function(rows, n) {
  m <- matrix(NA_real_, n, n)
  for (i in seq_len(min(n, length(rows)))) m[i, ] <- vapply(rows[[i]], num, 0)
  m
}

#' Methods for a fit
#'
#' `coef()` gives the working parameters at the estimates, the betas: the columns of a design
#' matrix, or for an identity design (every real parameter estimated directly) the reals on the
#' link's scale (`logit(phi)` with the default logit link). `vcov()` is their variance-covariance
#' matrix: for a design matrix the program's, for an identity design the reals' matrix carried to
#' the link's scale by the delta method (`V[i, j] / (d[i] d[j])`, `d` the link's slope). `logLik()`
#' has `df` K, the number of estimated parameters, and `nobs()` is the number of animals, the n of
#' AICc, so that `AIC()` and `BIC()` work. `confint()` gives the limits of the real parameters (not
#' of the betas) computed on the logit scale: at the default level the program's own (1.96 SE),
#' at other levels with the normal quantile of that level.
#'
#' @param object,x a `bx_fit`.
#' @param parm real parameters by label or index; all by default.
#' @param level the confidence level.
#' @param ... not used.
#' @name bx_fit-methods
NULL

#' @rdname bx_fit-methods
#' @export
coef.bx_fit <- function(object, ...) {
  json <- object$json
  if (identical(json$design, "matrix")) {
    return(stats::setNames(vapply(json$betas, function(b) num(b$estimate), 0),
                           coef_names(vapply(json$betas, function(b) chr(b$label), ""))))
  }
  stats::setNames(vapply(json$working, num, 0), coef_names(vapply(json$reals, function(r) chr(r$label), "")))
}

#' @rdname bx_fit-methods
#' @export
vcov.bx_fit <- function(object, ...) {
  json <- object$json
  beta <- coef(object)
  k <- length(beta)
  if (identical(json$design, "matrix")) {
    v <- json_matrix(json$beta_vc, k)
  } else {
    real <- vapply(json$reals, function(r) num(r$estimate), 0)
    slope <- link_slope(json$link, beta, real)
    v <- json_matrix(json$real_vc, k) / outer(slope, slope)
  }
  dimnames(v) <- list(names(beta), names(beta))
  v
}

#' @rdname bx_fit-methods
#' @export
logLik.bx_fit <- function(object, ...) {
  structure(num(object$json$log_likelihood), df = int(object$json$k), nobs = num(object$study$animals),
            class = "logLik")
}

#' @rdname bx_fit-methods
#' @export
nobs.bx_fit <- function(object, ...) num(object$study$animals)

#' @rdname bx_fit-methods
#' @export
confint.bx_fit <- function(object, parm, level = 0.95, ...) {
  reals <- bx_reals(object)
  if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1)) bx_stop("level must lie between 0 and 1")
  if (isTRUE(all.equal(level, 0.95, tolerance = 0))) {
    limits <- list(lower = reals$lcl, upper = reals$ucl)
  } else {
    limits <- logit_limits(reals$estimate, reals$se, stats::qnorm((1 + level) / 2))
  }
  out <- cbind(limits$lower, limits$upper)
  tails <- (1 + c(-level, level)) / 2
  dimnames(out) <- list(coef_names(reals$label), paste(format(100 * tails, trim = TRUE, scientific = FALSE, digits = 3), "%"))
  if (!missing(parm)) out <- out[if (is.numeric(parm)) parm else match(parm, rownames(out)), , drop = FALSE]
  out
}

#' @rdname bx_fit-methods
#' @export
print.bx_fit <- function(x, ...) {
  json <- x$json
  cat(sprintf("brantolex fit %s: %s\n", x$name, model_line(x$model)))
  part_line(x$shard)
  cat(sprintf("%d animals, %d occasions, %d cells; K = %d (%s estimable), link %s, %s design, %s information\n",
              as.integer(num(x$study$animals)), int(x$study$occasions), int(x$study$cells), int(json$k),
              format(int(json$identifiability$estimable)), json$link, json$design, json$variance))
  cat(sprintf("log-likelihood %.4f, AIC %.3f, AICc %.3f\n\n", num(json$log_likelihood), num(json$aic), num(json$aicc)))
  reals <- bx_reals(x)
  print(format_table(reals[c("label", "estimate", "se", "lcl", "ucl")]), row.names = FALSE)
  aside_line(reals)
  if (length(json$warnings)) cat(sprintf("\n%d warning lines from the program: see bx_report()\n", length(json$warnings)))
  invisible(x)
}

#' @rdname bx_fit-methods
#' @export
summary.bx_fit <- function(object, ...) {
  json <- object$json
  gof <- json$goodness_of_fit
  structure(list(name = object$name, model = object$model, k = int(json$k),
                 estimable = int(json$identifiability$estimable), loglik = num(json$log_likelihood),
                 aic = num(json$aic), aicc = num(json$aicc), n = num(object$study$animals),
                 reals = bx_reals(object),
                 betas = if (identical(json$design, "matrix")) betas_table(json) else NULL,
                 gof = if (is.null(gof)) NULL else
                   data.frame(test = c("G", "pooled Pearson"), statistic = c(num(gof$g), num(gof$pooled_chisq)),
                              df = c(int(gof$g_df), int(gof$pooled_df)), p = c(num(gof$g_p), num(gof$pooled_p))),
                 bootstrap = json$bootstrap, shard = object$shard, boundary = unlist(json$identifiability$boundary),
                 confounded = json$identifiability$confounded, warnings = unlist(json$warnings)),
            class = "summary.bx_fit")
}

betas_table <- function(json) {
  rows <- lapply(json$betas, function(b) {
    data.frame(label = chr(b$label), estimate = num(b$estimate), se = num(b$se), lower = num(b$lower),
               upper = num(b$upper), stringsAsFactors = FALSE)
  })
  bind_rows(rows, c("label", "estimate", "se", "lower", "upper"))
}

#' @export
print.summary.bx_fit <- function(x, ...) {
  cat(sprintf("brantolex fit %s: %s\n", x$name, model_line(x$model)))
  part_line(x$shard)
  cat(sprintf("K = %d (%s estimable), n = %s animals\n", x$k, format(x$estimable), format(x$n)))
  cat(sprintf("log-likelihood %.4f, AIC %.3f, AICc %.3f\n", x$loglik, x$aic, x$aicc))
  cat("\nReal parameters (limits on the logit scale):\n")
  print(format_table(x$reals[c("label", "estimate", "se", "lcl", "ucl")]), row.names = FALSE)
  aside_line(x$reals)
  if (!is.null(x$betas)) {
    cat("\nBetas (limits estimate -+ 1.96 SE):\n")
    print(format_table(x$betas), row.names = FALSE)
  }
  if (!is.null(x$gof)) {
    cat("\nGoodness of fit:\n")
    print(format_table(x$gof), row.names = FALSE)
  }
  if (!is.null(x$bootstrap)) {
    b <- x$bootstrap
    cat(sprintf("\nParametric bootstrap%s: %s replicates, c-hat %.4f, P(deviance >= observed) %.4f\n",
                if (is.null(x$shard)) "" else sprintf(", part %d of %d", x$shard[["part"]], x$shard[["parts"]]),
                if (is.null(x$shard)) format(int(b$count)) else sprintf("%d of the %d", length(b$deviances), int(b$count)),
                num(b$c_hat), num(b$p)))
  }
  if (length(x$boundary)) cat("\nAt a boundary:", paste(x$boundary, collapse = ", "), "\n")
  for (group in x$confounded) cat("Not estimable apart:", paste(unlist(group), collapse = ", "), "\n")
  if (length(x$warnings)) cat("\nThe program warned:\n", paste0("  ", trimws(x$warnings), "\n"), sep = "")
  invisible(x)
}

# A fit's MODEL statement; fits merged from documents alone do not know theirs.
model_line <- function(model) {
  if (is.na(model)) "MODEL not known (merged from the parts' documents)" else paste("MODEL", model)
}

# The line that marks a part of a sharded run.
part_line <- function(shard) {
  if (is.null(shard)) return(invisible())
  cat(sprintf("part %d of %d of a sharded run: its starts and bootstrap figures are this part's (bx_merge() joins the parts)\n",
              shard[["part"]], shard[["parts"]]))
}

# Numbers of a table at 4 significant digits for printing.
format_table <- function(table) {
  for (name in names(table)) {
    if (is.double(table[[name]])) table[[name]] <- signif(table[[name]], 4)
  }
  table
}

#' Methods for several fits
#'
#' `print()` shows the model table ([bx_table()]); the elements are the `bx_fit` of each model, by
#' name (`fits$CONST`). `AIC()` and `logLik()` work on each element, or on several of them:
#' `AIC(fits$CONST, fits$SEX)`.
#'
#' @param x a `bx_fits`.
#' @param ... not used.
#' @export
print.bx_fits <- function(x, ...) {
  cat(sprintf("brantolex: %d models fitted to %s animals, %d occasions\n", length(x),
              format(num(attr(x, "study")$animals)), int(attr(x, "study")$occasions)))
  part_line(attr(x, "shard"))
  for (name in names(x)) cat(sprintf("  %-10s %s\n", name, model_line(x[[name]]$model)))
  cat("\nModel table:\n")
  print(format_table(bx_table(x)), row.names = FALSE)
  invisible(x)
}

# The reals set aside from the variance (their se 0 and limits meaningless), named under the table.
aside_line <- function(reals) {
  aside <- !is.na(reals$flag)
  if (any(aside))
    cat("Set aside from the variance (no standard error):",
        paste0(reals$label[aside], " (", reals$flag[aside], ")", collapse = ", "), "\n")
}
