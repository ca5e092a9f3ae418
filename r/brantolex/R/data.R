# The capture data: a data frame checked and written as the CSV file the script reads with DATA=,
# or a data file the user names, copied beside the script.

# The columns the package writes, besides the covariates.
known_columns <- c("ch", "sex", "freq")

# Checks a data frame of capture histories and returns what the script needs: the frame to write
# (ch, sex, freq and the covariates, one row per row of data) and the number of occasions. Every
# refusal says what is wrong and how to put it right.
check_data <- function(data, covariates, nyrs = NULL) {
  if (!is.data.frame(data)) {
    bx_stop("data must be a data frame (a column ch with the capture histories as text) or the name of a data file")
  }
  if (nrow(data) == 0L) bx_stop("data has no rows")
  names <- names(data)
  ch_at <- which(tolower(names) == "ch")
  if (length(ch_at) == 0L) {
    bx_stop(paste("data has no column ch: name the column of the capture histories ch",
                  "(text such as \"0110010\", one character per occasion)"))
  }
  if (length(ch_at) > 1L) bx_stop("data has more than one column ch (case does not count): keep one")
  ch <- data[[ch_at]]
  if (is.factor(ch)) {
    bx_stop(paste("column ch is a factor: give the histories as text, data$ch <- as.character(data$ch);",
                  "when reading a file, read it as text: read.csv(file, colClasses = c(ch = \"character\"))"),
            "brantolex_data_error")
  }
  if (is.numeric(ch)) {
    width <- if (!is.null(nyrs)) nyrs else max(nchar(format(ch[!is.na(ch)], scientific = FALSE, trim = TRUE)))
    bx_stop(sprintf(paste("column ch holds numbers, which lose the leading zeros of the histories (0101 becomes 101):",
                          "read it as text, read.csv(file, colClasses = c(ch = \"character\")), or, when the",
                          "zeros are already lost, put them back: data$ch <- formatC(data$ch, width = %d, flag = \"0\",",
                          "format = \"d\")"), width),
            "brantolex_data_error")
  }
  if (!is.character(ch)) {
    bx_stop(sprintf("column ch is of type %s: it must hold the histories as text", class(ch)[1L]), "brantolex_data_error")
  }
  ch <- trimws(ch)
  bad <- which(is.na(ch) | !nzchar(ch))
  if (length(bad)) {
    bx_stop(sprintf("column ch has no history in %s: fill it in or remove the row", rows_text(bad)), "brantolex_data_error")
  }
  bad <- which(!grepl("^[01]+$", ch) & !grepl("^[0MFUmfu]+$", ch))
  if (length(bad)) {
    bx_stop(sprintf(paste("column ch: \"%s\" (%s) is not a capture history: the digits 0 and 1,",
                          "or the letters 0, M, F and U, one per occasion"), ch[bad[1L]], rows_text(bad)),
            "brantolex_data_error")
  }
  size <- nchar(ch)
  occasions <- if (is.null(nyrs)) max(size) else nyrs
  short <- which(size < occasions)
  if (length(short)) {
    binary <- short[grepl("^[01]+$", ch[short])]
    if (length(binary)) {
      bx_stop(sprintf(paste("column ch: history \"%s\" (%s) has %d occasions, the others %d: its leading zeros",
                            "were lost, as when histories are read as numbers. Read them as text,",
                            "read.csv(file, colClasses = c(ch = \"character\")), or put the zeros back:",
                            "data$ch <- formatC(as.numeric(data$ch), width = %d, flag = \"0\", format = \"d\")"),
                      ch[binary[1L]], rows_text(binary), size[binary[1L]], occasions, occasions),
              "brantolex_data_error")
    }
    bx_stop(sprintf("column ch: history \"%s\" (%s) has %d occasions, not %d: give every history all the occasions",
                    ch[short[1L]], rows_text(short), size[short[1L]], occasions), "brantolex_data_error")
  }
  long <- which(size > occasions)
  if (length(long)) {
    bx_stop(sprintf("column ch: history \"%s\" (%s) has %d occasions, more than the %d of nyrs",
                    ch[long[1L]], rows_text(long), size[long[1L]], occasions), "brantolex_data_error")
  }
  if (occasions < 2L) bx_stop("the histories have one occasion: a study needs at least two", "brantolex_data_error")
  if ("released" %in% tolower(names)) {
    bx_stop(paste("column released (losses on capture) is not read by this version of the package;",
                  "remove it, or fit the study with a version that reads it"), "brantolex_data_error")
  }

  out <- data.frame(ch = ch, stringsAsFactors = FALSE)
  sex_at <- which(tolower(names) == "sex")
  if (length(sex_at) > 1L) bx_stop("data has more than one column sex (case does not count): keep one")
  if (length(sex_at)) out$sex <- sex_column(data[[sex_at]])
  freq_at <- which(tolower(names) == "freq")
  if (length(freq_at) > 1L) bx_stop("data has more than one column freq (case does not count): keep one")
  if (length(freq_at)) out$freq <- number_column(data[[freq_at]], "freq", negative = FALSE)
  for (name in covariates) {
    at <- which(tolower(names) == tolower(name))
    if (length(at) == 0L) bx_stop(sprintf("covariate %s is not a column of data", name))
    if (length(at) > 1L) bx_stop(sprintf("data has more than one column %s (case does not count): keep one", name))
    out[[name]] <- number_column(data[[at]], name, negative = TRUE)
  }
  list(frame = out, occasions = as.integer(occasions))
}

# "row 3" or "rows 3, 7, 9 and 2 more".
rows_text <- function(rows) {
  if (length(rows) == 1L) return(paste("row", rows))
  shown <- utils::head(rows, 3L)
  more <- length(rows) - length(shown)
  paste0("rows ", paste(shown, collapse = ", "), if (more > 0L) sprintf(" and %d more", more) else "")
}

# The sex column as the program reads it: text, with NA written as an empty field (unknown sex).
sex_column <- function(sex) {
  if (is.logical(sex)) {
    bx_stop(paste("column sex is logical (TRUE/FALSE): R reads a column of only T and F that way;",
                  "read it as text, read.csv(file, colClasses = c(sex = \"character\")), and give",
                  "M, F, Male or Female"), "brantolex_data_error")
  }
  if (is.factor(sex)) sex <- as.character(sex)
  if (!is.character(sex)) {
    bx_stop("column sex must be text: M or Male, F or Female, U, Unknown or NA when not known", "brantolex_data_error")
  }
  sex <- trimws(sex)
  sex[is.na(sex)] <- ""
  known <- tolower(sex) %in% c("m", "male", "f", "female", "u", "unknown", "")
  if (!all(known)) {
    bad <- which(!known)
    bx_stop(sprintf("column sex: \"%s\" (%s) is not a sex: M or Male, F or Female; U, Unknown or NA when not known",
                    sex[bad[1L]], rows_text(bad)), "brantolex_data_error")
  }
  sex
}

# A count or covariate column: finite numbers, no NA.
number_column <- function(x, name, negative) {
  if (!is.numeric(x) || is.factor(x)) {
    bx_stop(sprintf("column %s must be numeric (it is %s)", name, class(x)[1L]), "brantolex_data_error")
  }
  bad <- which(!is.finite(x))
  if (length(bad)) {
    bx_stop(sprintf("column %s has no finite value in %s: the program takes no NA; fill them in or remove the rows",
                    name, rows_text(bad)), "brantolex_data_error")
  }
  if (!negative && any(x < 0)) {
    bad <- which(x < 0)
    bx_stop(sprintf("column %s is negative in %s: a count is a number of animals, 0 or more", name, rows_text(bad)),
            "brantolex_data_error")
  }
  as.numeric(x)
}

# The covariates a model uses: names of data's columns (other than ch, sex, freq) that stand as
# words in its terms.
used_covariates <- function(data, models) {
  if (!is.data.frame(data)) return(character())
  candidates <- setdiff(names(data), names(data)[tolower(names(data)) %in% known_columns])
  words <- unique(tolower(unlist(strsplit(models, "[^A-Za-z0-9_.]+"))))
  candidates[tolower(candidates) %in% words]
}

# Writes the checked frame as CSV: text quoted, numbers to the last bit (17 significant digits),
# an unknown sex as an empty field.
write_data <- function(frame, path) {
  out <- frame
  for (name in names(out)) {
    if (is.numeric(out[[name]])) out[[name]] <- sprintf("%.17g", out[[name]])
  }
  utils::write.csv(out, path, row.names = FALSE, na = "", quote = which(names(out) %in% c("ch", "sex")))
}

# The number of occasions of a data file: the length of its first history (the ch column of a CSV
# file, the first word of an .inp file's first record).
file_occasions <- function(path) {
  if (grepl("\\.csv$", path, ignore.case = TRUE)) {
    table <- utils::read.csv(path, colClasses = "character", check.names = FALSE)
    at <- which(tolower(names(table)) == "ch")
    if (length(at) != 1L || nrow(table) == 0L) {
      bx_stop(sprintf("%s has no column ch with histories: give nyrs, or let the program say what is wrong", path))
    }
    return(max(nchar(trimws(table[[at[1L]]]))))
  }
  text <- paste(readLines(path, warn = FALSE), collapse = "\n")
  text <- gsub("/\\*.*?\\*/", " ", text, perl = TRUE)
  first <- regmatches(text, regexpr("[0MFUmfu1]+", text))
  if (length(first) == 0L) bx_stop(sprintf("%s holds no capture history: give nyrs", path))
  nchar(first)
}
