# The capture data: a data frame checked and written as the CSV file the script reads with DATA=,
# or a data file the user names, copied beside the script.

# The columns the package writes, besides the covariates.
known_columns <- c("ch", "sex", "freq", "released", "loss")

# Checks a data frame of capture histories and returns what the script needs: the frame to write
# (ch, sex, freq, released and the covariates, one row per row of data) and the number of
# occasions. Every refusal says what is wrong and how to put it right.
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

  out <- data.frame(ch = ch, stringsAsFactors = FALSE)
  sex_at <- which(tolower(names) == "sex")
  if (length(sex_at) > 1L) bx_stop("data has more than one column sex (case does not count): keep one")
  if (length(sex_at)) out$sex <- sex_column(data[[sex_at]])
  freq_at <- which(tolower(names) == "freq")
  if (length(freq_at) > 1L) bx_stop("data has more than one column freq (case does not count): keep one")
  if (length(freq_at)) out$freq <- number_column(data[[freq_at]], "freq", negative = FALSE)
  released_at <- which(tolower(names) %in% c("released", "loss"))
  if (length(released_at) > 1L) {
    bx_stop(paste("data has both a column released and a column loss (or one of them twice): keep one",
                  "(released FALSE, or loss TRUE, for an animal not released after its last capture)"),
            "brantolex_data_error")
  }
  if (length(released_at)) out$released <- released_column(data[[released_at]], tolower(names[released_at]))
  for (name in covariates) {
    at <- which(tolower(names) == tolower(name))
    if (length(at) > 1L) bx_stop(sprintf("data has more than one column %s (case does not count): keep one", name))
    if (length(at) == 1L) {
      x <- data[[at]]
      out[[name]] <- if (is.character(x) || is.factor(x)) text_column(x, name) else number_column(x, name, negative = TRUE)
      next
    }
    # A time-varying covariate: a column name1..nameK for each occasion k.
    series <- paste0(name, seq_len(occasions))
    found <- vapply(series, function(s) sum(tolower(names) == tolower(s)), 0L)
    if (found[1L] == 0L) {
      bx_stop(sprintf(paste("covariate %s is not a column of data (nor is %s1, the first column of a time-varying",
                            "covariate): add the column, or correct the name"), name, name), "brantolex_data_error")
    }
    if (any(found == 0L)) {
      bx_stop(sprintf(paste("covariate %s has columns %s1.. but no column %s: a time-varying covariate has one",
                            "column for each of the %d occasions"), name, name, series[found == 0L][1L], occasions),
              "brantolex_data_error")
    }
    if (any(found > 1L)) {
      bx_stop(sprintf("data has more than one column %s (case does not count): keep one", series[found > 1L][1L]))
    }
    for (s in series) out[[s]] <- number_column(data[[which(tolower(names) == tolower(s))]], s, negative = TRUE)
  }
  list(frame = out, occasions = as.integer(occasions))
}

# The released (or loss) column as the program reads it: 1 released after the last capture, 0 not.
# TRUE/FALSE, 1/0 and the words the program reads are taken; NA is refused, since an animal of
# unknown fate would be counted as released.
released_column <- function(x, name) {
  if (is.factor(x)) x <- as.character(x)
  value <- rep(NA, length(x))
  if (is.logical(x)) {
    value <- x
  } else if (is.numeric(x)) {
    value[x %in% 1] <- TRUE
    value[x %in% 0] <- FALSE
  } else if (is.character(x)) {
    word <- tolower(trimws(x))
    value[word %in% c("1", "true", "t", "yes")] <- TRUE
    value[word %in% c("0", "false", "f", "no")] <- FALSE
  } else {
    bx_stop(sprintf("column %s must be TRUE or FALSE (it is %s)", name, class(x)[1L]), "brantolex_data_error")
  }
  bad <- which(is.na(value))
  if (length(bad)) {
    bx_stop(sprintf(paste("column %s: \"%s\" (%s) is not TRUE or FALSE: give TRUE (1) or FALSE (0) for every",
                          "row%s"), name, format(x[bad[1L]]), rows_text(bad),
                    if (name == "loss") ", TRUE for animals lost on capture" else
                      ", FALSE for animals not released after their last capture"),
            "brantolex_data_error")
  }
  as.numeric(if (name == "loss") !value else value)
}

# A text covariate (a factor: sites, treatments) as text. The program takes a column as text only
# when a value is no number, so levels that all read as numbers would become a numeric covariate.
text_column <- function(x, name) {
  x <- as.character(x)
  bad <- which(is.na(x) | !nzchar(trimws(x)))
  if (length(bad)) {
    bx_stop(sprintf("column %s has no level in %s: give every animal its level, or remove the rows",
                    name, rows_text(bad)), "brantolex_data_error")
  }
  if (!anyNA(suppressWarnings(as.numeric(x)))) {
    bx_stop(sprintf(paste("column %s is text whose values all read as numbers, which the program would take as a",
                          "numeric covariate: for groups, give levels that are words (data$%s <- paste0(\"%s\", data$%s));",
                          "for a number, data$%s <- as.numeric(data$%s)"), name, name, name, name, name, name),
            "brantolex_data_error")
  }
  x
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

# The covariates a model uses: names of data's columns (other than ch, sex, freq, released, loss,
# the terms' own words and the occasions table's columns) that stand as words in its terms.
used_covariates <- function(data, models, occasion_names = character()) {
  if (!is.data.frame(data)) return(character())
  skip <- c(known_columns, term_words, tolower(occasion_names))
  candidates <- names(data)[!tolower(names(data)) %in% skip]
  words <- unique(tolower(unlist(strsplit(models, "[^A-Za-z0-9_.]+"))))
  found <- candidates[tolower(candidates) %in% words]
  # a time-varying covariate stands in the terms as its stem, over the columns stem1..stemK
  stems <- setdiff(words, c(tolower(names(data)), skip))
  varying <- stems[nzchar(stems) & paste0(stems, "1") %in% tolower(candidates)]
  if (!length(varying)) return(found)
  c(found, sub("1$", "", names(data)[match(paste0(varying, "1"), tolower(names(data)))]))
}

# The words of the MODEL statement's terms, which no covariate may be called.
term_words <- c("sex", "time", "age", "cohort", "trap")

# Writes the checked frame as CSV: text quoted, numbers to the last bit (17 significant digits),
# an unknown sex as an empty field.
write_data <- function(frame, path) {
  out <- frame
  for (name in names(out)) {
    if (is.numeric(out[[name]])) out[[name]] <- sprintf("%.17g", out[[name]])
  }
  utils::write.csv(out, path, row.names = FALSE, na = "", quote = which(!vapply(frame, is.numeric, TRUE)))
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
