# Runs in parts: the part a run is (--shard K/N), the document it keeps, and the merge of the parts.

# shard as c(part = K, parts = N): "K/N" or c(K, N), whole numbers with 1 <= K <= N <= 1,000,000.
shard_option <- function(shard) {
  if (is.null(shard)) return(NULL)
  kn <- NULL
  if (is.character(shard) && length(shard) == 1L && !is.na(shard)) {
    m <- regmatches(shard, regexec("^\\s*([0-9]+)\\s*/\\s*([0-9]+)\\s*$", shard))[[1]]
    if (length(m)) kn <- as.numeric(m[2:3])
  } else if (is.numeric(shard) && length(shard) == 2L && all(is.finite(shard)) && all(shard == round(shard))) {
    kn <- as.numeric(shard)
  }
  if (is.null(kn) || kn[1] < 1 || kn[1] > kn[2] || kn[2] > 1e6) {
    given <- if (is.character(shard)) sprintf("\"%s\"", paste(shard, collapse = "\", \"")) else
      paste(format(shard), collapse = ", ")
    bx_stop(sprintf(paste("shard = %s: give the part as \"K/N\" or c(K, N), whole numbers with",
                          "1 <= K <= N <= 1,000,000 (\"2/4\": the second of four parts)"), given))
  }
  c(part = as.integer(kn[1]), parts = as.integer(kn[2]))
}

# The JSON document's file as an absolute path (NULL: the run's folder keeps it); a part must name one.
json_option <- function(json, shard) {
  if (is.null(json)) {
    if (!is.null(shard)) {
      bx_stop(sprintf(paste("shard = \"%d/%d\" keeps the part's replicates only in its JSON document: give",
                            "json = \"part-%d.json\", the file to keep it in, for bx_merge()"),
                      shard[["part"]], shard[["parts"]], shard[["part"]]))
    }
    return(NULL)
  }
  if (!is.character(json) || length(json) != 1L || is.na(json) || !nzchar(json)) {
    bx_stop("json must be the name of one file, such as \"part-2.json\"")
  }
  json <- path.expand(json)
  if (dir.exists(json)) bx_stop(sprintf("json = \"%s\" is a folder: name the file to keep the document in", json))
  folder <- dirname(json)
  if (!dir.exists(folder)) bx_stop(sprintf("json = \"%s\": the folder %s does not exist", json, folder))
  file.path(normalizePath(folder), basename(json))
}

# The spec a fit was written from; fits merged from documents alone have none.
fit_spec <- function(fit) {
  if (is.null(fit$spec)) {
    bx_stop(paste("this fit was merged from the parts' documents, which do not hold the data and models:",
                  "give bx_merge() the parts as the objects bx_fit() returned, or fit again with bx_fit()"))
  }
  fit$spec
}

#' Merge the parts of a sharded run
#'
#' Runs `brantolex merge` on the JSON documents of the parts of a sharded run (each from
#' [bx_fit()] or [bx_bootstrap()] with `shard` and `json`, possibly in other R sessions or on
#' other computers) and returns what the whole run returns: every bootstrap's deviances in
#' replicate order, its c-hat and P, every model's starts and best start, and the model table
#' computed again from the merged fits, equal to the whole run's to the last bit.
#'
#' @param parts the parts, one for each of 1 to N, in any order: the paths of their JSON
#'   documents, or the objects `bx_fit()` or `bx_bootstrap()` returned for them, or a list of
#'   both. Given as objects, the merged fits keep the parts' models and script, and
#'   `bx_bootstrap()` and `bx_script()` work on them; given as paths, they hold what the
#'   documents hold (estimates, tables, bootstrap and starts; not the MODEL terms).
#' @param json the file to write the merged document to; by default one in a new temporary
#'   folder.
#' @return A `bx_fit` for one model, a `bx_fits` for several, as [bx_fit()] returns for the
#'   whole run; a `bx_bootstrap` when every part is one. A merged run has no report. When the
#'   program refuses the parts (a part missing or given twice, parts of different runs, a
#'   document that is not a part), an error of class `brantolex_program_error` carrying its
#'   message.
#' @seealso The program's guide, section 12: running on a cluster.
#' @examples
#' \dontrun{
#' fit <- bx_fit(dipper, "PHI(.) P(.) PI(.) DLTA(=1)")
#' files <- sprintf("part-%d.json", 1:4)
#' for (k in 1:4) bx_bootstrap(fit, n = 200, seed = 7, shard = c(k, 4), json = files[k])
#' merged <- bx_merge(files)
#' summary(merged)
#' }
#' @export
bx_merge <- function(parts, json = NULL) {
  if (inherits(parts, c("bx_fit", "bx_fits", "bx_bootstrap"))) {
    parts <- list(parts)
  } else if (is.character(parts)) {
    parts <- as.list(parts)
  }
  if (!is.list(parts) || !length(parts)) {
    bx_stop("parts must be the parts' JSON documents (paths) or the objects bx_fit() or bx_bootstrap() returned for them")
  }
  paths <- vapply(seq_along(parts), function(i) part_document(parts[[i]], i), "")
  objects <- Filter(function(p) !is.character(p), parts)
  out <- json_option(json, NULL)
  if (is.null(out)) {
    folder <- tempfile("brantolex-merge-")
    dir.create(folder)
    out <- file.path(normalizePath(folder), "merged.json")
  }
  program <- bx_program()
  result <- processx::run(program, c("merge", "--json", out, paths), error_on_status = FALSE)
  if (result$status != 0L) program_error(result, list(data_csv = NA_character_), character())
  doc <- read_document(out, program)
  first <- if (length(objects)) objects[[1L]] else NULL
  if (inherits(first, "bx_bootstrap")) first <- first$fit
  spec <- if (inherits(first, "bx_fits")) attr(first, "spec") else first$spec
  if (!is.null(spec)) spec$shard <- spec$json <- NULL
  known <- if (inherits(first, "bx_fits")) attr(first, "run") else first$run
  run <- list(program = program, dir = dirname(out), script = NA_character_, report = NA_character_, json = out,
              data_csv = NA_character_, version = doc$version, script_text = known$script_text, parts = paths)
  merged <- bx_results(doc, spec, run)
  if (length(objects) == length(parts) && all(vapply(objects, inherits, FALSE, "bx_bootstrap"))) {
    return(bootstrap_of(merged))
  }
  if (inherits(merged, "bx_fits")) attr(merged, "call") <- match.call() else merged$call <- match.call()
  merged
}

# The JSON document of the i-th part given to bx_merge: a path, or a part object's document.
part_document <- function(part, i) {
  if (is.character(part) && length(part) == 1L && !is.na(part)) return(path.expand(part))
  if (inherits(part, "bx_bootstrap")) part <- part$fit
  if (!inherits(part, c("bx_fit", "bx_fits"))) {
    bx_stop(sprintf("parts[[%d]] is neither the path of a part's JSON document nor a part from bx_fit() or bx_bootstrap()", i))
  }
  shard <- if (inherits(part, "bx_fits")) attr(part, "shard") else part$shard
  if (is.null(shard)) {
    bx_stop(sprintf("parts[[%d]] is not a part of a sharded run: run each part with shard = \"K/N\" and json =", i))
  }
  run <- if (inherits(part, "bx_fits")) attr(part, "run") else part$run
  if (!file.exists(run$json)) {
    bx_stop(sprintf("parts[[%d]] (part %d of %d): its document %s no longer exists", i, shard[["part"]],
                    shard[["parts"]], run$json))
  }
  run$json
}
