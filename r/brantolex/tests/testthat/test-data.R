# Data frames the package refuses before the program runs, each with its cure.
test_that("histories that are not text, lost their zeros or are missing are refused with the cure", {
  good <- data.frame(ch = c("0101", "1100", "0011"), sex = c("M", "F", NA), stringsAsFactors = FALSE)
  cases <- list(
    list(data = transform(good, ch = factor(ch)), pattern = "factor.*as.character"),
    list(data = data.frame(ch = c(101, 1100, 11)), pattern = "numbers.*leading zeros.*colClasses"),
    list(data = transform(good, ch = c("101", "1100", "0011")), pattern = "\"101\" \\(row 1\\) has 3 occasions, the others 4: its leading zeros.*formatC"),
    list(data = transform(good, ch = c("0M0", "1100", "0011")), pattern = "\"0M0\" \\(row 1\\) has 3 occasions, not 4"),
    list(data = transform(good, ch = c("0101", NA, "")), pattern = "no history in rows 2, 3"),
    list(data = transform(good, ch = c("0101", "1M00", "0011")), pattern = "\"1M00\" \\(row 2\\) is not a capture history"),
    list(data = data.frame(history = "0101"), pattern = "no column ch"),
    list(data = transform(good, sex = c(FALSE, FALSE, NA)), pattern = "logical.*colClasses = c\\(sex"),
    list(data = transform(good, sex = c("M", "X", "F")), pattern = "\"X\" \\(row 2\\) is not a sex"),
    list(data = transform(good, freq = c(1, -2, 1)), pattern = "freq is negative in row 2"),
    list(data = transform(good, mass = c(1, NA, 2)), pattern = "mass has no finite value in row 2"),
    list(data = transform(good, released = c(TRUE, NA, TRUE)), pattern = "released: \"NA\" \\(row 2\\) is not TRUE or FALSE"),
    list(data = transform(good, released = TRUE, loss = FALSE), pattern = "both a column released and a column loss"),
    list(data = transform(good, mass = c("1", "2", "3")), pattern = "mass is text whose values all read as numbers"),
    list(data = transform(good, mass = c("a", NA, "b")), pattern = "mass has no level in row 2"),
    list(data = transform(good, mass1 = 1, mass2 = 2, mass4 = 4), pattern = "columns mass1.. but no column mass3"),
    list(data = good[0, ], pattern = "no rows")
  )
  for (case in cases) {
    expect_error(bx_fit(case$data, "PHI(mass) P(.) PI(.) DLTA(.)"), case$pattern, class = "brantolex_error")
  }
})

test_that("model names and option values the program would misread are refused", {
  good <- data.frame(ch = c("0101", "1100"), stringsAsFactors = FALSE)
  expect_error(bx_fit(good, c(NOVICE = constant)), "NOVICE.*option")
  expect_error(bx_fit(good, c(A = constant, a = constant)), "given twice")
  expect_error(bx_fit(good, c(A = "PHI(.) P(.); PROC STOP")), "one MODEL statement")
  expect_error(bx_fit(good, c("my model" = constant)), "not one word")
  expect_error(bx_fit(good, constant, nsig = 20), "nsig must be a whole number from 1 to 15")
  expect_error(bx_fit(good, constant, chat = -1), "chat must be")
})

test_that("the data file is written to the last bit, an unknown sex as an empty field", {
  frame <- data.frame(ch = c("0101", "1100"), sex = c("Male", ""), freq = c(2, 0.1 + 0.2), stringsAsFactors = FALSE)
  path <- tempfile(fileext = ".csv")
  brantolex:::write_data(frame, path)
  back <- read.csv(path, colClasses = c(ch = "character", sex = "character"))
  expect_identical(back$freq, c(2, 0.1 + 0.2))
  expect_identical(readLines(path)[3], "\"1100\",\"\",0.30000000000000004")
})
