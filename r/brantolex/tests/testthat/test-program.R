test_that("a program named by the option or the variable must exist, and is not passed over", {
  withr_env <- Sys.getenv("BRANTOLEX")
  on.exit(Sys.setenv(BRANTOLEX = withr_env))
  old <- options(brantolex.path = file.path(tempdir(), "no-such-brantolex"))
  on.exit(options(old), add = TRUE)
  expect_error(bx_program(), "option brantolex.path names .*no-such-brantolex, which is not a file")
  options(brantolex.path = NULL)
  Sys.setenv(BRANTOLEX = tempdir())
  expect_error(bx_program(), "environment variable BRANTOLEX names .* not a file")
})

test_that("a slip in a term is an R error naming the term, the line and the model", {
  skip_without_program()
  err <- tryCatch(bx_fit(dipper(), c(CONST = constant, SEX = "PHI(sxe) P(sex) PI(.) DLTA(=1)")),
                  brantolex_program_error = function(e) e)
  expect_s3_class(err, "brantolex_program_error")
  expect_match(conditionMessage(err), "MODEL PHI(sxe): \"sxe\" is not a term", fixed = TRUE)
  expect_identical(err$model, "SEX")
  expect_identical(err$line, 7L)
})

test_that("a data error the program finds names the file's row and the data frame's", {
  skip_without_program()
  data <- data.frame(ch = c("0M0M", "1100", "F0F0"), sex = c("M", "F", "Male"), stringsAsFactors = FALSE)
  err <- tryCatch(bx_fit(data, constant), brantolex_program_error = function(e) e)
  expect_match(conditionMessage(err), "data.csv, row 4, column sex: \"Male\" contradicts the history F0F0", fixed = TRUE)
  expect_match(conditionMessage(err), "row 4 of data.csv is row 3 of the data frame", fixed = TRUE)
  expect_identical(c(err$row, err$data_row), c(4L, 3L))
  expect_identical(err$column, "sex")
})
