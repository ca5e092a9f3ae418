#' brantolex: two-sex Cormack-Jolly-Seber models from R
#'
#' The package drives the brantolex program: [bx_fit()] writes a data frame of capture histories
#' and the models (MODEL statements) to a script, runs the installed program and reads its JSON
#' results back. The results come as data frames ([bx_reals()], [bx_table()], [bx_average()]) and
#' through the usual methods (`coef`, `vcov`, `logLik`, `AIC`, `confint`, `predict`, `plot`). The
#' program is found through `getOption("brantolex.path")`, the environment variable `BRANTOLEX`, or
#' the `PATH` ([bx_program()]). The program's guide describes the models, the terms of the MODEL
#' statement and every message.
#'
#' @keywords internal
"_PACKAGE"

#' @importFrom stats coef vcov logLik nobs confint predict
#' @importFrom graphics plot
NULL
