# bx_bootstrap: the program's parametric bootstrap of a fitted model.

#' Parametric bootstrap goodness of fit
#'
#' Fits the model again with the program's parametric bootstrap (`BOOTSTRAP=n SEED=seed`): `n`
#' studies simulated from the fitted model and refitted, and their deviances set against that of
#' the data. The same seed gives the same figures on any number of threads, and in any number of
#' parts: with `shard`, one part of the replicates runs, and [bx_merge()] joins the parts into the
#' whole bootstrap.
#'
#' @param fit a `bx_fit`.
#' @param n the replicates (1 to 1,000,000).
#' @param seed the seed of the simulated studies (0 or more).
#' @param threads threads for the refits; by default every processor.
#' @param shard,json run one part of the replicates (`"K/N"` or `c(K, N)`) and keep its JSON
#'   document in the file `json`, required with `shard`: as in [bx_fit()].
#' @return An object of class `bx_bootstrap`, a list: `count`, `seed`, `failed` (replicates whose
#'   refit failed, left out of every figure), `observed` (the data's deviance), `mean`, `median`,
#'   `lower` and `upper` (2.5% and 97.5% quantiles) of the replicates' deviances, `c_hat`
#'   (observed / mean), `p` (the share of replicates with a deviance at least the observed),
#'   `deviances` (by replicate, `NA` where the refit failed) and `indices` (the replicates'
#'   numbers, from 1); `fit` holds the refitted `bx_fit`. A part's `shard` is `c(part = K, parts =
#'   N)` (`NULL` for a whole run), and its figures and deviances are those of its replicates.
#' @examples
#' \dontrun{
#' fit <- bx_fit(dipper, "PHI(.) P(.) PI(.) DLTA(=1)")
#' boot <- bx_bootstrap(fit, n = 200, seed = 7)
#' # the same bootstrap in 4 parts, then merged: the same deviances, c-hat and P
#' parts <- lapply(1:4, function(k) bx_bootstrap(fit, n = 200, seed = 7, shard = c(k, 4),
#'                                               json = sprintf("part-%d.json", k)))
#' bx_merge(parts)
#' }
#' @export
bx_bootstrap <- function(fit, n = 1000, seed = 1, threads = NULL, shard = NULL, json = NULL) {
  check_fit(fit)
  spec <- fit_spec(fit)
  spec$options <- c(spec$options[!grepl("^(BOOTSTRAP|SEED)=", spec$options)],
                    paste0("BOOTSTRAP=", whole_option(n, "n", 1, 1e6)),
                    paste0("SEED=", whole_option(seed, "seed", 0, .Machine$integer.max)))
  spec$dir <- NULL
  if (!is.null(threads)) spec$threads <- whole_option(threads, "threads", 1, 4096)
  spec$shard <- shard_option(shard)
  spec$json <- json_option(json, spec$shard)
  bootstrap_of(bx_run(spec))
}

# The bootstrap of a fit's JSON member as a bx_bootstrap.
bootstrap_of <- function(fit) {
  b <- fit$json$bootstrap
  if (is.null(b)) bx_stop("the program ran no bootstrap for this model")
  deviances <- vapply(b$deviances, num, 0)
  indices <- if (is.null(b$indices)) seq_along(deviances) else vapply(b$indices, int, 0L)
  structure(list(count = int(b$count), seed = num(b$seed), failed = int(b$failed), observed = num(b$observed),
                 mean = num(b$mean), median = num(b$median), lower = num(b$lower), upper = num(b$upper),
                 c_hat = num(b$c_hat), p = num(b$p), deviances = deviances, indices = indices,
                 shard = fit$shard, fit = fit),
            class = "bx_bootstrap")
}

#' @export
print.bx_bootstrap <- function(x, ...) {
  cat(sprintf("Parametric bootstrap of %s: %d replicates (seed %s), %d failed\n", x$fit$name, x$count,
              format(x$seed), x$failed))
  if (!is.null(x$shard)) {
    cat(sprintf("part %d of %d of a sharded run: the figures are those of its %d replicates (bx_merge() joins the parts)\n",
                x$shard[["part"]], x$shard[["parts"]], length(x$deviances)))
  }
  cat(sprintf("observed deviance %.4f; replicates: mean %.4f, median %.4f, 95%% range %.4f to %.4f\n",
              x$observed, x$mean, x$median, x$lower, x$upper))
  cat(sprintf("c-hat %.4f, P(deviance >= observed) %.4f\n", x$c_hat, x$p))
  invisible(x)
}
