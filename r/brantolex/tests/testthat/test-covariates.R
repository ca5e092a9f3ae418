# A covariate column: survival through a female indicator is the sex model written another way.
test_that("a covariate column enters the model, and predict() says what it needs", {
  skip_without_program()
  data <- dipper()
  data$female <- as.numeric(data$sex == "Female")
  cov <- fit_quietly(data, "PHI(female) P(sex) PI(.) DLTA(=1)")
  sex <- fit_quietly(data, "PHI(sex) P(sex) PI(.) DLTA(=1)")
  expect_match(bx_script(cov)[3], "COVARIATES=female", fixed = TRUE)
  phi <- bx_reals(sex)$estimate[1:2]
  expect_equal(unname(coef(cov)["PHI:female"]), qlogis(phi[2]) - qlogis(phi[1]), tolerance = 1e-3)
  expect_error(predict(cov, data.frame(female = 1)), "female.*design rows")

  # reals that no covariate enters are the same at any covariate values
  at <- predict(sex, data.frame(female = c(0, 1)))
  expect_identical(nrow(at), 2L * nrow(bx_reals(sex)))
  expect_identical(at$estimate, rep(bx_reals(sex)$estimate, 2))
})

test_that("the bootstrap is the program's, the same for the same seed", {
  skip_without_program()
  fit <- fit_quietly(dipper(), constant)
  one <- bx_bootstrap(fit, n = 20, seed = 7, threads = 1)
  two <- bx_bootstrap(fit, n = 20, seed = 7, threads = 2)
  expect_identical(one$deviances, two$deviances)
  expect_length(one$deviances, 20)
  expect_equal(one$c_hat, one$observed / mean(one$deviances), tolerance = 1e-12)
  expect_equal(one$p, mean(one$deviances >= one$observed), tolerance = 1e-12)
})
