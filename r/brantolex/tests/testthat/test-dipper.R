# The dipper study: the constant model against the published estimates and the program's own
# tables, the methods against each other, the comparison against sums done here.

test_that("the constant model's reals are the published ones and the program's, to the last bit", {
  skip_without_program()
  fit <- fit_quietly(dipper(), c(CONST = constant))
  reals <- bx_reals(fit)
  expect_identical(reals$label, c("PHI . .", "P . .", "PI ."))
  # Lebreton et al. (1992): survival 0.560243, capture 0.902583
  expect_equal(reals$estimate[1:2], c(0.560243, 0.902583), tolerance = 1e-6)

  # The program run again on the package's script, its CSV table read by read.csv.
  files <- bx_files(fit)
  out <- tempfile()
  status <- system2(bx_program(), c("--quiet", "--csv", out, files[["script"]], tempfile()))
  expect_identical(status, 0L)
  table <- read.csv(file.path(out, "estimates.csv"), colClasses = c(sex = "character"))
  expect_identical(reals$estimate, table$estimate)
  expect_identical(reals$se, table$se)
  expect_identical(reals$lcl, table$logit_lower)
  expect_identical(reals$ucl, table$logit_upper)
})

test_that("the reals set aside from the variance carry their reason, and print names them", {
  skip_without_program()
  fit <- fit_quietly(dipper(), c(ST = "PHI(sex*time) P(sex*time) PI(.) DLTA(=1)"))
  reals <- bx_reals(fit)
  # Each sex's last survival and capture are confounded; the capture of males at 3 runs to 1.
  expect_identical(reals$label[!is.na(reals$flag)], c("PHI M 6-7", "PHI F 6-7", "P M 3", "P M 7", "P F 7"))
  expect_identical(reals$flag[!is.na(reals$flag)], c("confounded", "confounded", "boundary", "confounded", "confounded"))
  expect_true(all(reals$se[!is.na(reals$flag)] == 0))
  expect_true(all(reals$se[is.na(reals$flag)] > 0))
  expect_identical(bx_reals(fit, positions = TRUE)$flag[1:6], rep(c(NA, "confounded"), c(5, 1)))
  expect_output(print(fit), "Set aside from the variance (no standard error): PHI M 6-7 (confounded)", fixed = TRUE)
})

test_that("coef, vcov, logLik, AIC, nobs and confint agree with each other and the JSON", {
  skip_without_program()
  fit <- fit_quietly(dipper(), constant)
  json <- bx_json(fit)
  reals <- bx_reals(fit)
  beta <- coef(fit)
  expect_equal(unname(beta), qlogis(reals$estimate), tolerance = 1e-12)
  se_beta <- sqrt(diag(vcov(fit)))
  expect_equal(unname(se_beta * reals$estimate * (1 - reals$estimate)), reals$se, tolerance = 1e-12)
  ll <- logLik(fit)
  expect_identical(attr(ll, "df"), 3L)
  expect_identical(nobs(fit), 294)
  expect_equal(AIC(fit), json$aic, tolerance = 1e-12)
  expect_equal(AIC(fit), -2 * as.numeric(ll) + 2 * 3, tolerance = 1e-12)
  expect_equal(BIC(fit), -2 * as.numeric(ll) + log(294) * 3, tolerance = 1e-12)
  # the logit-scale limits are those of the betas +- 1.96 SE, carried back
  ci <- confint(fit)
  expect_equal(unname(ci), unname(plogis(cbind(beta - 1.96 * se_beta, beta + 1.96 * se_beta))), tolerance = 1e-12)
  expect_identical(colnames(ci), c("2.5 %", "97.5 %"))
  ci90 <- confint(fit, "PHI . .", level = 0.9)
  expect_equal(unname(ci90[1, ]), plogis(beta[[1]] + c(-1, 1) * qnorm(0.95) * se_beta[[1]]), tolerance = 1e-12)
})

test_that("the model table's weights sum to 1 and the average is the weighted mean of the models", {
  skip_without_program()
  fits <- fit_quietly(dipper(), dipper_models)
  expect_s3_class(fits, "bx_fits")
  expect_identical(names(fits), names(dipper_models))
  table <- bx_table(fits)
  expect_equal(sum(table$weight), 1, tolerance = 1e-12)
  expect_identical(table$delta[1], 0)
  # AICc from each fit's log-likelihood and K, n = 294 animals
  k <- table$k
  expect_equal(table$aicc, -2 * table$loglik + 2 * k + 2 * k * (k + 1) / (294 - k - 1), tolerance = 1e-10)
  expect_equal(table$weight, exp(-table$delta / 2) / sum(exp(-table$delta / 2)), tolerance = 1e-12)
  expect_identical(table$model[1], "CONST")

  # survival of females over 1982-83 averaged over the five models, with the unconditional SE
  weight <- setNames(table$weight, table$model)
  at <- lapply(names(fits), function(name) {
    p <- bx_reals(fits[[name]], positions = TRUE)
    p[p$kind == "PHI" & p$sex %in% "F" & p$occasion == 2, ]
  })
  theta <- vapply(at, function(p) p$estimate, 0)
  se <- vapply(at, function(p) p$se, 0)
  w <- weight[names(fits)]
  mean <- sum(w * theta)
  average <- bx_average(fits)
  row <- average[average$kind == "PHI" & average$sex %in% "F" & average$occasion == 2, ]
  expect_equal(row$estimate, mean, tolerance = 1e-12)
  expect_equal(row$se, sum(w * sqrt(se^2 + (theta - mean)^2)), tolerance = 1e-12)
  expect_identical(row$models, 5L)
})

test_that("chat gives the QAICc columns, whose weights sum to 1", {
  skip_without_program()
  fits <- fit_quietly(dipper(), dipper_models[1:2], chat = 1.5)
  table <- bx_table(fits)
  expect_true(all(c("qaicc", "qdelta", "qweight") %in% names(table)))
  expect_equal(sum(table$qweight), 1, tolerance = 1e-12)
  expect_identical(attr(table, "chat"), 1.5)
})

test_that("a data file gives the fit of the same data as a data frame", {
  skip_without_program()
  path <- system.file("extdata", "dipper.csv", package = "brantolex")
  from_file <- fit_quietly(path, constant)
  from_frame <- fit_quietly(dipper(), constant)
  expect_identical(bx_reals(from_file), bx_reals(from_frame))
  expect_match(bx_script(from_file)[3], "DATA=dipper.csv", fixed = TRUE)
})
