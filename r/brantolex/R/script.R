# The script the package writes: PROC MODEL reading the data file (and the occasions table), one
# PROC ESTIMATE with its MODEL statement (and PREDICT statements) per model, PROC TEST when there
# are several, PROC STOP.

# Words the program reads as options wherever they stand in PROC ESTIMATE, so a model may not be
# named with them (NOVICE would also ask for NOVAR).
option_prefixes <- c("NOV", "NOB", "DEBUG", "TRANS")
option_words <- c("NSIG", "MAXFN", "NAME", "VARCOV", "STARTS", "BOOTSTRAP", "SEED", "GRADIENT")

# The models as a named character vector, names checked; NAME= takes one word.
check_models <- function(model) {
  if (!is.character(model) || length(model) == 0L || anyNA(model)) {
    bx_stop(paste("model must be the terms of a MODEL statement as text, such as \"PHI(sex) P(.) PI(.) DLTA(=1)\",",
                  "or a named character vector of several"))
  }
  names <- names(model)
  if (is.null(names)) {
    names <- paste0("M", seq_along(model))
  }
  if (any(!nzchar(names) | is.na(names))) bx_stop("every model needs a name: model = c(CONST = \"...\", SEX = \"...\")")
  bad <- names[!grepl("^[A-Za-z][A-Za-z0-9_.-]*$", names)]
  if (length(bad)) {
    bx_stop(sprintf(paste("model name \"%s\" is not one word: begin with a letter and use letters, digits,",
                          "_, . and - only"), bad[1L]))
  }
  clash <- names[toupper(names) %in% option_words |
                   Reduce(`|`, lapply(option_prefixes, function(p) startsWith(toupper(names), p)))]
  if (length(clash)) {
    bx_stop(sprintf(paste("model name \"%s\" would be read as an option of PROC ESTIMATE (names may not",
                          "begin with NOV, NOB, DEBUG or TRANS, nor be an option's name): rename it"), clash[1L]))
  }
  if (anyDuplicated(toupper(names))) {
    bx_stop(sprintf("model name \"%s\" is given twice (case does not count): give each model its own name",
                    names[anyDuplicated(toupper(names))]))
  }
  bad <- which(grepl(";", model, fixed = TRUE) | grepl("/*", model, fixed = TRUE) | grepl("\\bPROC\\b", model, ignore.case = TRUE))
  if (length(bad)) {
    bx_stop(sprintf(paste("model %s: \"%s\" holds \";\", \"/*\" or PROC: give the terms (and the options PI2,",
                          "DELTA2, DELTAnone) of one MODEL statement only"), names[bad[1L]], model[bad[1L]]))
  }
  stats::setNames(trimws(gsub("\\s+", " ", model)), names)
}

# One option value as a word: a whole number in range, or a number.
whole_option <- function(value, name, low, high) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) || value != round(value) ||
      value < low || value > high) {
    bx_stop(sprintf("%s must be a whole number from %s to %s", name, format(low), format(high, big.mark = ",")))
  }
  format(value, scientific = FALSE)
}

# The words of PROC ESTIMATE's options, from bx_fit's arguments; extra holds the named arguments of
# `...`, each NAME=value (TRUE: the word alone).
estimate_options <- function(nsig, maxfn, link, varcov, gradient, starts, bootstrap, seed, extra) {
  words <- character()
  if (!is.null(nsig)) words <- c(words, paste0("NSIG=", whole_option(nsig, "nsig", 1, 15)))
  if (!is.null(maxfn)) words <- c(words, paste0("MAXFN=", whole_option(maxfn, "maxfn", 1, 1e9)))
  if (!is.null(link)) {
    link <- match.arg(link, c("logit", "sine", "none", "absfrac"))
    words <- c(words, paste0("TRANS=", c(logit = "LOG", sine = "SIN", none = "NO", absfrac = "ABS")[[link]]))
  }
  if (!is.null(varcov)) {
    varcov <- match.arg(varcov, c("expected", "observed", "hessian"))
    if (varcov != "expected") words <- c(words, paste0("VARCOV=", c(observed = "OBS", hessian = "HESS")[[varcov]]))
  }
  if (!is.null(gradient)) {
    gradient <- match.arg(gradient, c("exact", "differences"))
    words <- c(words, paste0("GRADIENT=", if (gradient == "exact") "EXACT" else "DIFF"))
  }
  if (!is.null(starts)) words <- c(words, paste0("STARTS=", whole_option(starts, "starts", 0, 100000)))
  if (!is.null(bootstrap)) words <- c(words, paste0("BOOTSTRAP=", whole_option(bootstrap, "bootstrap", 0, 1e6)))
  if (!is.null(seed)) words <- c(words, paste0("SEED=", whole_option(seed, "seed", 0, .Machine$integer.max)))
  if (length(extra)) {
    names <- names(extra)
    if (is.null(names) || any(!nzchar(names))) {
      bx_stop("the further options (...) of bx_fit are PROC ESTIMATE options given by name, as NOBINC = TRUE")
    }
    for (i in seq_along(extra)) {
      value <- extra[[i]]
      if (!grepl("^[A-Za-z][A-Za-z0-9_]*$", names[i])) bx_stop(sprintf("option %s is not one word", names[i]))
      if (isTRUE(value)) {
        words <- c(words, toupper(names[i]))
      } else if (isFALSE(value) || is.null(value)) {
        next
      } else if ((is.numeric(value) || is.character(value)) && length(value) == 1L && !is.na(value) &&
                 grepl("^[A-Za-z0-9_.+-]+$", as.character(value))) {
        words <- c(words, paste0(toupper(names[i]), "=", if (is.numeric(value)) format(value, digits = 15) else value))
      } else {
        bx_stop(sprintf("option %s: give one number, one word, or TRUE", names[i]))
      }
    }
  }
  words
}

# The words of PROC TEST: the model table sorted by AICc (QAICc with chat), the averaged reals.
test_options <- function(chat, sortby) {
  words <- character()
  if (!is.null(chat)) {
    if (is.character(chat) && length(chat) == 1L && tolower(chat) == "boot") {
      words <- "C=BOOT"
    } else if (is.numeric(chat) && length(chat) == 1L && is.finite(chat) && chat > 0) {
      words <- paste0("C=", format(chat, digits = 15))
    } else {
      bx_stop("chat must be a number (the overdispersion factor c-hat, 1 or more) or \"boot\" (from the bootstrap)")
    }
  }
  if (is.null(sortby)) sortby <- if (is.null(chat)) "AICC" else "QAICC"
  sortby <- toupper(sortby)
  if (!sortby %in% c("AIC", "AICC", "QAIC", "QAICC")) bx_stop("sortby must be AIC, AICc, QAIC or QAICc")
  c(paste("SORTBY", sortby), "AVERAGE", words)
}

# Starting values per model: NULL, a numeric vector (one model, or the same for all), or a list
# named by model.
init_for <- function(init, names) {
  if (is.null(init)) return(stats::setNames(vector("list", length(names)), names))
  if (is.numeric(init)) init <- stats::setNames(rep(list(init), length(names)), names)
  if (!is.list(init) || is.null(names(init)) || !all(names(init) %in% names)) {
    bx_stop("init must be a numeric vector of starting values, or a list of them named by model")
  }
  out <- stats::setNames(vector("list", length(names)), names)
  for (name in names(init)) {
    values <- init[[name]]
    if (!is.numeric(values) || !all(is.finite(values))) bx_stop(sprintf("init of model %s must be finite numbers", name))
    out[name] <- list(values)
  }
  out
}

# The script's lines and, for each line that belongs to a model, the model's name.
build_script <- function(spec) {
  lines <- character()
  owner <- character()
  add <- function(text, model = NA_character_) {
    lines <<- c(lines, text)
    owner <<- c(owner, rep(model, length(text)))
  }
  add("/* written by the brantolex R package */")
  add(sprintf("PROC TITLE '%s';", gsub("[';]", " ", spec$title)))
  model <- c(sprintf("PROC MODEL NYRS=%d DATA=%s", spec$occasions, spec$data_file),
             if (length(spec$covariates)) paste0("COVARIATES=", paste(spec$covariates, collapse = ",")),
             if (!is.null(spec$occasions_file)) paste0("OCCASIONS=", spec$occasions_file),
             if (!is.null(spec$intervals)) paste0("INTERVALS=", spec$intervals),
             if (!is.null(spec$groups)) paste0("GROUPS=", spec$groups))
  add(paste0(paste(model, collapse = " "), ";"))
  for (name in names(spec$models)) {
    add(paste0(paste(c("PROC ESTIMATE", paste0("NAME=", name), spec$options), collapse = " "), ";"), name)
    add(sprintf("MODEL %s;", spec$models[[name]]), name)
    if (length(spec$predict[[name]])) add(spec$predict[[name]], name)
    init <- spec$init[[name]]
    if (length(init)) add(c("INIT;", paste0(paste(format(init, digits = 15), collapse = " "), ";")), name)
  }
  if (length(spec$models) > 1L) add(paste0(paste(c("PROC TEST", spec$test), collapse = " "), ";"))
  add("PROC STOP;")
  list(text = lines, owner = stats::setNames(owner, seq_along(owner)))
}
