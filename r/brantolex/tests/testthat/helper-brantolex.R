# The program the tests run (BRANTOLEX, the option or the PATH), or a skip when there is none.
skip_without_program <- function() {
  found <- tryCatch(bx_program(), error = function(e) NULL)
  if (is.null(found)) skip("the brantolex program was not found (set BRANTOLEX)")
}

dipper <- function() {
  read.csv(system.file("extdata", "dipper.csv", package = "brantolex"), colClasses = c(ch = "character"))
}

constant <- "PHI(.) P(.) PI(.) DLTA(=1)"

# Five dipper models, each an identity design (one log-likelihood footing for the table).
dipper_models <- c(CONST = constant, SEX = "PHI(sex) P(sex) PI(.) DLTA(=1)", TIME = "PHI(time) P(.) PI(.) DLTA(=1)",
                   TIMEP = "PHI(time) P(time) PI(.) DLTA(=1)", SEXTIME = "PHI(sex*time) P(sex) PI(.) DLTA(=1)")

# Program warnings (a converged fit's minimiser code) are not what these tests check.
fit_quietly <- function(...) suppressWarnings(bx_fit(...))
boot_quietly <- function(...) suppressWarnings(bx_bootstrap(...))
