# Finding and running the program, and turning its errors into R conditions.

#' Where the brantolex program is
#'
#' The program is looked for, in this order, in `getOption("brantolex.path")`, in the environment
#' variable `BRANTOLEX`, and on the `PATH`. A place given by the option or the variable must be an
#' executable file: it is not passed over for the next one when it is wrong.
#'
#' @return The program's path. When it cannot be found, an error of class `brantolex_error` that
#'   says where the package looked and how to tell it.
#' @examples
#' \dontrun{
#' options(brantolex.path = "/opt/brantolex/bin/brantolex")
#' bx_program()
#' }
#' @export
bx_program <- function() {
  given <- function(path, what) {
    if (!file.exists(path) || dir.exists(path)) {
      bx_stop(sprintf("%s names %s, which is not a file: correct it, or unset it to use the PATH", what, path))
    }
    if (file.access(path, 1L) != 0L) {
      bx_stop(sprintf("%s names %s, which is not executable", what, path))
    }
    normalizePath(path)
  }
  option <- getOption("brantolex.path")
  if (!is.null(option) && nzchar(option)) {
    return(given(path.expand(option), "option brantolex.path"))
  }
  env <- Sys.getenv("BRANTOLEX")
  if (nzchar(env)) {
    return(given(path.expand(env), "environment variable BRANTOLEX"))
  }
  found <- Sys.which("brantolex")
  if (nzchar(found)) {
    return(unname(found))
  }
  bx_stop(paste(
    "the brantolex program was not found: install it (make install in its source folder puts it",
    "in /usr/local/bin), or tell R where it is with options(brantolex.path = \"/path/to/brantolex\")",
    "or the environment variable BRANTOLEX"
  ))
}

#' The version of the brantolex program
#'
#' @param program the program's path; by default [bx_program()].
#' @return The version text the program prints after its name (`brantolex --version`).
#' @export
bx_version <- function(program = bx_program()) {
  out <- processx::run(program, "--version", error_on_status = FALSE)
  if (out$status != 0L) {
    bx_stop(sprintf("%s --version ended with status %d: %s", program, out$status, trimws(out$stderr)))
  }
  sub("^brantolex\\s+", "", trimws(out$stdout))
}

# An error of class brantolex_error (and of the classes given), carrying the named fields.
bx_stop <- function(message, class = NULL, ..., call = sys.call(-1)) {
  fields <- list(...)
  condition <- c(list(message = message, call = call), fields)
  stop(structure(condition, class = c(class, "brantolex_error", "error", "condition")))
}

# Runs the program on script (in its folder) with the JSON export; returns the parsed document.
# lines maps the script's line numbers to model names, so that an error names the model; a
# CSV row r of the data file is row r - 1 of the data frame the package wrote it from.
bx_execute <- function(run, lines, threads = NULL, verbose = FALSE) {
  args <- c(if (!verbose) "--quiet", if (!is.null(threads)) c("--threads", as.character(threads)),
            if (!is.null(run$shard)) c("--shard", paste(run$shard, collapse = "/")),
            "--json", run$json, run$script, run$report)
  out <- processx::run(run$program, args, wd = run$dir, error_on_status = FALSE,
                       echo = verbose, stderr_to_stdout = FALSE)
  if (out$status != 0L) {
    program_error(out, run, lines)
  }
  if (!file.exists(run$json)) {
    bx_stop(sprintf("brantolex ended normally but wrote no JSON file (%s); its report is %s",
                    run$json, file.path(run$dir, run$report)))
  }
  read_document(run$json, run$program)
}

# A results document of the program, parsed; its schema checked.
read_document <- function(path, program) {
  doc <- jsonlite::fromJSON(path, simplifyVector = FALSE)
  if (!identical(doc$schema, "brantolex-results") || !is.numeric(doc$schema_version) || doc$schema_version < 2) {
    bx_stop(sprintf(paste("%s is not the results document this package reads (schema brantolex-results,",
                          "version 2 or later): is %s the brantolex program, and recent enough?"),
                    path, program))
  }
  doc
}

# The program's error (" *** ERROR: script:line: message") as an R error, with what it names:
# the script's line and the model written there, the data file's row (and the data frame's), the
# column.
program_error <- function(out, run, lines) {
  text <- strsplit(out$stderr, "\n", fixed = TRUE)[[1]]
  at <- grep("*** ERROR:", text, fixed = TRUE)
  if (length(at) == 0L) {
    tail <- utils::tail(text[nzchar(trimws(text))], 5L)
    bx_stop(sprintf("brantolex ended with status %d without an error message%s", out$status,
                    if (length(tail)) paste0(":\n", paste(tail, collapse = "\n")) else ""),
            "brantolex_program_error", status = out$status)
  }
  message <- sub("^\\s*\\*\\*\\* ERROR:\\s*", "", text[at[1L]])
  fields <- list(program_message = message, status = out$status, script = NA_character_,
                 line = NA_integer_, model = NA_character_, file = NA_character_, row = NA_integer_,
                 column = NA_character_, data_row = NA_integer_)
  where <- regmatches(message, regexec("^([^:]+):([0-9]+): (.*)$", message))[[1]]
  notes <- character()
  if (length(where)) {
    fields$script <- where[2L]
    fields$line <- as.integer(where[3L])
    rest <- where[4L]
    model <- lines[as.character(fields$line)]
    if (!is.na(model)) {
      fields$model <- unname(model)
      notes <- c(notes, sprintf("in model %s (line %d of the script: bx_script() shows it)", model, fields$line))
    }
    data <- regmatches(rest, regexec("^([^,:]+), row ([0-9]+)(, column ([^:]+))?: ", rest))[[1]]
    if (length(data)) {
      fields$file <- data[2L]
      fields$row <- as.integer(data[3L])
      if (nzchar(data[5L])) fields$column <- data[5L]
      if (identical(fields$file, run$data_csv) && fields$row > 1L) {
        fields$data_row <- fields$row - 1L
        notes <- c(notes, sprintf("row %d of %s is row %d of the data frame", fields$row, fields$file, fields$data_row))
      }
    }
  }
  full <- paste0("brantolex: ", message, if (length(notes)) paste0("\n(", paste(notes, collapse = "; "), ")"))
  do.call(bx_stop, c(list(full, "brantolex_program_error", call = NULL), fields))
}
