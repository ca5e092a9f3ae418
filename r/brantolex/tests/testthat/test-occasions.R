# The occasions table, the intervals and predict(): the flood model against the published
# deviance, predictions against logistic(x'b) and the delta method computed here from coef() and
# vcov(), intervals against closed forms.

flood_years <- data.frame(occasion = 1:7, year = 1981:1987, flood = c(0, 1, 1, 0, 0, 0, 0))

test_that("the flood model of an occasions table has the published deviance, and its design data", {
  skip_without_program()
  fits <- fit_quietly(dipper(), c(CONST = constant, FLOOD = "PHI(flood) P(.) PI(.) DLTA(=1)",
                                  PTIME = "PHI(.) P(time) PI(.) DLTA(=1)"), occasions = flood_years)
  expect_match(bx_script(fits)[3], "OCCASIONS=occasions.csv", fixed = TRUE)
  # Lebreton et al. (1992): -2lnL 660.1028 for the flood model, 666.8377 for the constant model
  deviance <- -2 * (as.numeric(logLik(fits$CONST)) - as.numeric(logLik(fits$FLOOD)))
  expect_equal(deviance, 666.8377 - 660.1028, tolerance = 1e-4 / 6.7)
  expect_identical(bx_table(fits)$model[1], "FLOOD")

  reals <- bx_reals(fits$FLOOD)
  expect_identical(reals$flood, c(0, 1, NA, NA))
  expect_identical(reals$kind, c("PHI", "PHI", "P", "PI"))
  # capture by year: the year of each real is the occasions table's
  p <- bx_reals(fits$PTIME)
  p <- p[p$kind == "P", ]
  expect_identical(p$occasion, 2:7)
  expect_identical(p$year, as.numeric(1980 + p$occasion))
  # the model average is plotted by year without being told
  expect_identical(attr(bx_average(fits), "time"), 1981:1987)
})

test_that("predict() is logistic(x'b) with the delta-method SE of coef() and vcov()", {
  skip_without_program()
  sexflood <- fit_quietly(dipper(), "PHI(sex+flood) P(.) PI(.) DLTA(=1)", occasions = flood_years)
  b <- coef(sexflood)
  v <- vcov(sexflood)
  expect_identical(names(b)[1:3], c("PHI:(Intercept)", "PHI:sex F", "PHI:flood"))
  at <- predict(sexflood, data.frame(flood = c(0.25, 1, 0.25)))
  expect_identical(names(at), c("flood", "kind", "label", "estimate", "se", "lcl", "ucl"))
  expect_identical(at$flood, c(0.25, 0.25, 1, 1))
  expect_identical(at$label, c("PHI M flood=0.25", "PHI F flood=0.25", "PHI M flood=1", "PHI F flood=1"))
  for (i in seq_len(nrow(at))) {
    x <- c(1, grepl(" F ", at$label[i]), at$flood[i], rep(0, length(b) - 3))
    eta <- sum(x * b)
    half <- 1.96 * sqrt(drop(x %*% v %*% x))
    p <- plogis(eta)
    expect_equal(at$estimate[i], p, tolerance = 1e-12)
    expect_equal(at$se[i], p * (1 - p) * sqrt(drop(x %*% v %*% x)), tolerance = 1e-7)
    expect_equal(c(at$lcl[i], at$ucl[i]), plogis(eta + c(-half, half)), tolerance = 1e-7)
  }
  # at the table's own values, the fit's reals
  reals <- bx_reals(sexflood)
  again <- predict(sexflood, data.frame(flood = 1), kind = "PHI")
  expect_equal(again$estimate, reals$estimate[reals$kind == "PHI" & reals$flood %in% 1], tolerance = 1e-12)
  expect_identical(nrow(predict(sexflood, data.frame(flood = numeric()))), 0L)
})

test_that("predict() refuses what the program cannot predict, naming the cure", {
  skip_without_program()
  data <- dipper()
  data$site <- ifelse(seq_len(nrow(data)) %% 2 == 0, "north", "south")
  site <- fit_quietly(data, "PHI(site) P(.) PI(.) DLTA(=1)")
  expect_identical(unique(bx_reals(site)$site[1:2]), c("south", "north"))
  sine <- fit_quietly(dipper(), constant, link = "sine")
  flood <- fit_quietly(dipper(), "PHI(flood) P(.) PI(.) DLTA(=1)", occasions = flood_years)
  cases <- list(
    list(site, data.frame(site = "north"), "site is a text covariate.*column site of bx_reals"),
    list(sine, data.frame(flood = 1), "sine link: predictions are computed on the logit link only"),
    list(flood, data.frame(wing = 60), "uses no covariate wing"),
    list(flood, data.frame(flood = 1, wing = 60), "one covariate at a time"),
    list(flood, data.frame(flood = NA_real_), "finite numbers")
  )
  for (case in cases) expect_error(predict(case[[1]], case[[2]]), case[[3]], class = "brantolex_error")
  # a kind whose term does not use the covariate: the program's message
  expect_error(predict(flood, data.frame(flood = 1), kind = "P"), "term of P does not use flood",
               class = "brantolex_program_error")
})

test_that("intervals of two units halve the survival's time: per unit it is the square root", {
  skip_without_program()
  one <- fit_quietly(dipper(), constant)
  two <- fit_quietly(dipper(), constant, intervals = rep(2, 6))
  expect_match(bx_script(two)[3], "INTERVALS=2,2,2,2,2,2", fixed = TRUE)
  expect_equal(bx_reals(two)$estimate[1], sqrt(bx_reals(one)$estimate[1]), tolerance = 1e-5)
  expect_equal(as.numeric(logLik(two)), as.numeric(logLik(one)), tolerance = 1e-8)
})

test_that("an occasions table or intervals that do not fit the study are refused with the cure", {
  good <- data.frame(ch = c("0101", "1100", "0011"), stringsAsFactors = FALSE)
  occ <- data.frame(occasion = 1:4, flood = c(0, 1, 0, 0))
  cases <- list(
    list(occasions = occ[1:3, ], pattern = "occasions has 3 rows; the study has 4 occasions.*one row per occasion"),
    list(occasions = occ["flood"], pattern = "no column occasion: .*seq_len\\(4\\)"),
    list(occasions = transform(occ, occasion = c(1, 2, 2, 4)), pattern = "number the occasions 1 to 4, each once"),
    list(occasions = transform(occ, flood = c("no", "yes", "no", "no")), pattern = "flood is character, not numbers"),
    list(occasions = transform(occ, flood = c(0, NA, 0, 0)), pattern = "flood has no finite value in row 2"),
    list(occasions = as.matrix(occ), pattern = "must be a data frame"),
    list(intervals = c("1", "1", "2"), pattern = "intervals must be numbers.*as.numeric"),
    list(intervals = c(1, 2), pattern = "intervals has 2 values; the study's 4 occasions have 3 intervals"),
    list(intervals = c(1, 0, 1), pattern = "value 2 \\(0\\) is not a length of time above 0")
  )
  for (case in cases) {
    args <- c(list(good, "PHI(flood) P(.) PI(.) DLTA(.)"), case[names(case) != "pattern"])
    expect_error(do.call(bx_fit, args), case$pattern, class = "brantolex_error")
  }
})
