# predict: the real parameters at given covariate values.

#' Real parameters at covariate values
#'
#' Without `newdata`, the real parameters as fitted ([bx_reals()]). With `newdata`, a data frame of
#' covariate values, the real parameters at each of its rows: one row per row of `newdata` and real
#' parameter, `newdata`'s columns first. A model whose terms use no covariate has the same reals at
#' any covariate values. For a model with a covariate, the reals at other values need the model's
#' design rows, which the program's JSON document does not hold yet: `predict()` says so.
#'
#' @param object a `bx_fit`.
#' @param newdata a data frame of covariate values, or `NULL`.
#' @param ... not used.
#' @return A data frame: the columns of `newdata`, then those of [bx_reals()].
#' @export
predict.bx_fit <- function(object, newdata = NULL, ...) {
  reals <- bx_reals(object)
  if (is.null(newdata)) return(reals)
  if (!is.data.frame(newdata)) bx_stop("newdata must be a data frame of covariate values")
  used <- used_covariates_of(object)
  if (length(used)) {
    bx_stop(sprintf(paste("model %s uses the covariate%s %s: its reals at other covariate values need the model's",
                          "design rows, which this brantolex (version %s) does not write to its JSON document;",
                          "a brantolex whose JSON has them (schema_version 3 or later) is needed"),
                    object$name, if (length(used) > 1L) "s" else "", paste(used, collapse = ", "),
                    object$run$version))
  }
  if (nrow(newdata) == 0L) return(cbind(newdata, reals[0L, ]))
  at <- rep(seq_len(nrow(newdata)), each = nrow(reals))
  out <- cbind(newdata[at, , drop = FALSE], reals[rep(seq_len(nrow(reals)), nrow(newdata)), , drop = FALSE])
  rownames(out) <- NULL
  out
}

# The covariates a fit's terms name.
used_covariates_of <- function(fit) {
  covariates <- fit$spec$covariates
  if (!length(covariates)) return(character())
  words <- unique(tolower(unlist(strsplit(fit$model, "[^A-Za-z0-9_.]+"))))
  covariates[tolower(covariates) %in% words]
}
