# The occasions table (OCCASIONS=) and the lengths of the intervals (INTERVALS=), checked in R so
# that a slip is named with its cure before the program runs.

# A covariate column's name as the script's COVARIATES= takes it.
check_covariate_name <- function(name) {
  if (!grepl("^[A-Za-z][A-Za-z0-9_]*$", name) || tolower(name) %in% c(known_columns, term_words)) {
    bx_stop(sprintf(paste("covariate \"%s\": a covariate's name is one word of letters, digits and _, other than",
                          "%s: rename the column"), name, paste(c(known_columns, term_words), collapse = ", ")))
  }
}

# The occasions table to write: NULL, or a data frame with a row for each of the study's
# occasions, its column occasion numbering them, every column a number.
occasions_table <- function(occasions, nyrs) {
  if (is.null(occasions)) return(NULL)
  if (!is.data.frame(occasions)) {
    bx_stop(paste("occasions must be a data frame, one row per occasion: data.frame(occasion = 1:7, year = 1981:1987,",
                  "flood = c(0, 1, 1, 0, 0, 0, 0)), or the name of a CSV file of that table"))
  }
  names <- names(occasions)
  at <- which(tolower(names) == "occasion")
  if (length(at) == 0L) {
    bx_stop(sprintf(paste("occasions has no column occasion: add the occasions' numbers,",
                          "occasions$occasion <- seq_len(%d)"), nyrs))
  }
  twice <- names[duplicated(tolower(names))]
  if (length(twice)) bx_stop(sprintf("occasions has more than one column %s (case does not count): keep one", twice[1L]))
  if (nrow(occasions) != nyrs) {
    bx_stop(sprintf("occasions has %d rows; the study has %d occasions (the length of the histories): give one row per occasion",
                    nrow(occasions), nyrs))
  }
  out <- occasions
  for (name in names) {
    if (!grepl("^[A-Za-z][A-Za-z0-9_]*$", name)) {
      bx_stop(sprintf("occasions: the column name \"%s\" is not one word of letters, digits and _: rename it", name))
    }
    x <- occasions[[name]]
    if (is.logical(x)) x <- as.numeric(x)
    if (!is.numeric(x)) {
      bx_stop(sprintf(paste("occasions: column %s is %s, not numbers: an occasion covariate is a number",
                            "(occasions$%s <- as.numeric(occasions$%s) where the text holds numbers)"),
                      name, class(x)[1L], name, name))
    }
    bad <- which(!is.finite(x))
    if (length(bad)) {
      bx_stop(sprintf("occasions: column %s has no finite value in %s: fill them in", name, rows_text(bad)))
    }
    out[[name]] <- x
  }
  key <- out[[at]]
  if (!setequal(key, seq_len(nyrs)) || anyDuplicated(key)) {
    bx_stop(sprintf("occasions: column %s must number the occasions 1 to %d, each once (it holds %s)",
                    names[at], nyrs, paste(utils::head(format(key, trim = TRUE), 10L), collapse = ", ")))
  }
  out
}

# The words of INTERVALS=: NULL, or the lengths of the study's nyrs - 1 intervals, each above 0.
intervals_option <- function(intervals, nyrs) {
  if (is.null(intervals)) return(NULL)
  if (!is.numeric(intervals)) {
    bx_stop(sprintf(paste("intervals must be numbers, the lengths of time between the occasions (it is %s):",
                          "intervals = c(1, 1, 2, 1, 1, 1)%s"), class(intervals)[1L],
                    if (is.character(intervals)) ", or as.numeric() of the text" else ""))
  }
  if (length(intervals) != nyrs - 1L) {
    bx_stop(sprintf("intervals has %d values; the study's %d occasions have %d intervals: give one length per interval",
                    length(intervals), nyrs, nyrs - 1L))
  }
  bad <- which(!is.finite(intervals) | intervals <= 0)
  if (length(bad)) {
    bx_stop(sprintf("intervals: value %d (%s) is not a length of time above 0: give every interval's length",
                    bad[1L], format(intervals[bad[1L]])))
  }
  paste(sprintf("%.17g", intervals), collapse = ",")
}

# The occasions table given as the name of a CSV file, read; anything else as it is.
read_occasions <- function(occasions) {
  if (!is.character(occasions) || length(occasions) != 1L) return(occasions)
  if (!file.exists(occasions) || dir.exists(occasions)) bx_stop(sprintf("occasions file %s does not exist", occasions))
  utils::read.csv(occasions, check.names = FALSE, stringsAsFactors = FALSE)
}
