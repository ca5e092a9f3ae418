# Runs in parts: each part holds the whole run's replicates of its share, by number, and the merge
# of the parts is the whole run to the last bit.

test_that("a bootstrap in 4 parts holds the whole run's replicates, and merged is the whole run", {
  skip_without_program()
  fit <- fit_quietly(dipper(), constant)
  whole <- bx_bootstrap(fit, n = 200, seed = 7)
  folder <- tempfile("parts-")
  dir.create(folder)
  files <- file.path(folder, sprintf("part-%d.json", 1:4))
  parts <- lapply(1:4, function(k) bx_bootstrap(fit, n = 200, seed = 7, shard = sprintf("%d/4", k), json = files[k]))
  for (k in 1:4) {
    part <- parts[[k]]
    share <- seq(k, 200, by = 4)
    expect_identical(part$shard, c(part = k, parts = 4L))
    expect_identical(part$indices, as.integer(share))
    expect_identical(part$deviances, whole$deviances[share])
    expect_equal(part$c_hat, part$observed / mean(part$deviances), tolerance = 1e-12)
  }
  expect_output(print(parts[[2]]), "part 2 of 4 of a sharded run: the figures are those of its 50 replicates")

  merged <- bx_merge(rev(parts))
  expect_s3_class(merged, "bx_bootstrap")
  expect_null(merged$shard)
  for (name in c("count", "failed", "observed", "mean", "median", "lower", "upper", "c_hat", "p", "deviances", "indices")) {
    expect_identical(merged[[name]], whole[[name]], label = name)
  }
  expect_identical(merged$fit$model, constant)

  # from the documents alone, in any order: a bx_fit as bx_fit() gives, its bootstrap the whole run's
  from_files <- bx_merge(files[c(3, 1, 4, 2)], json = file.path(folder, "merged.json"))
  expect_s3_class(from_files, "bx_fit")
  expect_null(from_files$shard)
  expect_identical(from_files$json$bootstrap$deviances, whole$fit$json$bootstrap$deviances)
  expect_identical(bx_reals(from_files), bx_reals(whole$fit))
  expect_output(print(summary(from_files)), "Parametric bootstrap: 200 replicates, c-hat")
  expect_identical(bx_files(from_files)[["json"]], file.path(normalizePath(folder), "merged.json"))
  expect_error(bx_report(from_files), "merged run has no report", class = "brantolex_error")
  expect_error(bx_bootstrap(from_files), "merged from the parts' documents", class = "brantolex_error")
})

test_that("models compared in parts merge into the whole run's model table, c-hat from the whole bootstrap", {
  skip_without_program()
  args <- list(dipper(), dipper_models[c("CONST", "SEX")], bootstrap = 40, seed = 3, chat = "boot")
  whole <- do.call(fit_quietly, args)
  files <- tempfile(sprintf("part-%d-", 1:2), fileext = ".json")
  parts <- lapply(1:2, function(k) do.call(fit_quietly, c(args, list(shard = c(k, 2), json = files[k]))))
  expect_s3_class(parts[[1]], "bx_fits")
  expect_identical(attr(parts[[1]], "shard"), c(part = 1L, parts = 2L))
  expect_output(print(parts[[1]]), "part 1 of 2 of a sharded run")
  merged <- suppressWarnings(bx_merge(list(parts[[2]], files[1])))
  expect_s3_class(merged, "bx_fits")
  expect_identical(bx_table(merged), bx_table(whole))
  expect_identical(merged$SEX$json$bootstrap$deviances, whole$SEX$json$bootstrap$deviances)
  expect_identical(bx_script(merged), bx_script(whole))
})

test_that("a missing part, parts of different runs and a whole run are refused with the program's message", {
  skip_without_program()
  fit <- fit_quietly(dipper(), constant)
  files <- tempfile(sprintf("part-%d-", 1:4), fileext = ".json")
  for (k in c(1, 2, 4)) boot_quietly(fit, n = 8, seed = 1, shard = c(k, 4), json = files[k])
  err <- tryCatch(bx_merge(files[c(1, 2, 4)]), brantolex_program_error = function(e) e)
  expect_s3_class(err, "brantolex_program_error")
  expect_match(conditionMessage(err), "part 3 of 4 missing", fixed = TRUE)

  boot_quietly(fit, n = 8, seed = 2, shard = c(3, 4), json = files[3])
  expect_error(bx_merge(files), "parts of different runs", class = "brantolex_program_error")
  expect_error(bx_merge(list(fit)), "parts\\[\\[1\\]\\] is not a part of a sharded run", class = "brantolex_error")
})

test_that("a part is given as K/N or c(K, N) and must name its document", {
  good <- data.frame(ch = c("0101", "1100"), stringsAsFactors = FALSE)
  for (shard in list("0/4", "5/4", "2/4/1", "two/four", c(1, 2, 3), c(1.5, 2), c(2, 1), TRUE, NA_character_)) {
    expect_error(bx_fit(good, constant, shard = shard, json = "p.json"), "give the part as \"K/N\" or c\\(K, N\\)",
                 class = "brantolex_error")
  }
  expect_error(bx_fit(good, constant, shard = "2/4"), "give json = \"part-2.json\"", class = "brantolex_error")
  expect_error(bx_fit(good, constant, shard = c(2, 4), json = file.path(tempfile(), "part-2.json")),
               "folder .* does not exist", class = "brantolex_error")
})
