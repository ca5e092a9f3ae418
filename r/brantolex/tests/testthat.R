library(testthat)
library(brantolex)

test_check("brantolex")
