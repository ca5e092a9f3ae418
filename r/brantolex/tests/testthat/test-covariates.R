# Covariate columns: survival through a female indicator is the sex model written another way,
# whether the indicator is one column or a time-varying covariate of a column per occasion.
test_that("a covariate column enters the model, and predict() at its values gives the sex model's survival", {
  skip_without_program()
  data <- dipper()
  data$female <- as.numeric(data$sex == "Female")
  cov <- fit_quietly(data, "PHI(female) P(sex) PI(.) DLTA(=1)")
  sex <- fit_quietly(data, "PHI(sex) P(sex) PI(.) DLTA(=1)")
  expect_match(bx_script(cov)[3], "COVARIATES=female", fixed = TRUE)
  phi <- bx_reals(sex)$estimate[1:2]
  expect_equal(unname(coef(cov)["PHI:female"]), qlogis(phi[2]) - qlogis(phi[1]), tolerance = 1e-3)
  at <- predict(cov, data.frame(female = c(0, 1)))
  expect_identical(at$female, c(0, 1))
  expect_equal(at$estimate, phi, tolerance = 1e-4)

  # the same indicator at every occasion, as columns female1..female7
  varying <- data[c("ch", "sex")]
  for (t in 1:7) varying[[paste0("female", t)]] <- data$female
  tv <- fit_quietly(varying, "PHI(female) P(sex) PI(.) DLTA(=1)")
  expect_match(bx_script(tv)[3], "COVARIATES=female;", fixed = TRUE)
  expect_equal(as.numeric(logLik(tv)), as.numeric(logLik(cov)), tolerance = 1e-8)
  expect_equal(predict(tv, data.frame(female = 1))$estimate[1], phi[2], tolerance = 1e-4)
})

test_that("animals lost on capture are passed on, as released or as loss", {
  skip_without_program()
  data <- dipper()
  data$released <- TRUE
  data$released[c(3, 10, 200)] <- FALSE
  released <- fit_quietly(data, constant)
  expect_equal(released$study$lost, 3)
  data$loss <- !data$released
  data$released <- NULL
  loss <- fit_quietly(data, constant)
  expect_identical(bx_reals(loss), bx_reals(released))
})

test_that("the bootstrap is the program's, the same for the same seed", {
  skip_without_program()
  fit <- fit_quietly(dipper(), constant)
  one <- boot_quietly(fit, n = 20, seed = 7, threads = 1)
  two <- boot_quietly(fit, n = 20, seed = 7, threads = 2)
  expect_identical(one$deviances, two$deviances)
  expect_length(one$deviances, 20)
  expect_equal(one$c_hat, one$observed / mean(one$deviances), tolerance = 1e-12)
  expect_equal(one$p, mean(one$deviances >= one$observed), tolerance = 1e-12)
})
