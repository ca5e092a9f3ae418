# plot: the real parameters by occasion, a line for each sex, and the weights of a comparison.

#' Plot the estimates of a fit, a comparison or a model average
#'
#' For a fit (and for [bx_average()]'s table), one panel per kind of parameter: estimates by
#' occasion, a line for each sex (males blue circles, females vermilion triangles, the sex
#' proportion grey), bars for the 95% limits on the logit scale, open symbols for fixed constants.
#' For a `bx_fits`, the Akaike weights of the model table (QAICc weights with `chat`), best model
#' at the top.
#'
#' @param x a `bx_fit`, `bx_fits` or `bx_average`.
#' @param kind the kinds of parameter to draw: any of `"PHI"`, `"P"`, `"PI"`, `"DLTA"`.
#' @param time labels of the occasions 1, 2, ... (such as the years `1981:1987`); a survival's
#'   occasion is the start of its interval. By default the column `year` of the occasions table
#'   given to [bx_fit()], when it has one.
#' @param ... passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @export
plot.bx_fit <- function(x, kind = c("PHI", "P", "PI", "DLTA"), time = NULL, ...) {
  if (is.null(time)) time <- occasion_years(x$spec)
  plot_positions(bx_reals(x, positions = TRUE), kind, time, x$name, ...)
  invisible(x)
}

#' @rdname plot.bx_fit
#' @export
plot.bx_average <- function(x, kind = c("PHI", "P", "PI", "DLTA"), time = NULL, ...) {
  if (is.null(time)) time <- attr(x, "time")
  table <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  table$fixed <- table$se == 0
  plot_positions(table, kind, time, "model average", ...)
  invisible(x)
}

#' @rdname plot.bx_fit
#' @export
plot.bx_fits <- function(x, ...) {
  table <- bx_table(x)
  weight <- if ("qweight" %in% names(table)) table$qweight else table$weight
  opar <- graphics::par(mar = c(4, 8, 2, 1))
  on.exit(graphics::par(opar))
  graphics::barplot(rev(weight), names.arg = rev(table$model), horiz = TRUE, las = 1, xlim = c(0, 1),
                    xlab = if ("qweight" %in% names(table)) "QAICc weight" else "Akaike weight",
                    col = "grey70", border = NA, ...)
  invisible(x)
}

kind_titles <- c(PHI = "Survival", P = "Capture", PI = "Proportion of males", DLTA = "Sexing")

# Panels of estimates by occasion from a table with kind, sex, occasion, estimate, lcl, ucl, fixed.
plot_positions <- function(table, kind, time, main, ...) {
  kind <- intersect(toupper(kind), names(kind_titles))
  kind <- kind[kind %in% table$kind]
  if (!length(kind)) bx_stop("nothing to plot: no parameter of those kinds")
  if (length(kind) > 1L) {
    opar <- graphics::par(mfrow = if (length(kind) > 2L) c(2, 2) else c(1, length(kind)))
    on.exit(graphics::par(opar))
  }
  colours <- c(M = "#0072B2", F = "#D55E00", none = "grey40")
  shapes <- c(M = 21, F = 24, none = 22)
  for (k in kind) {
    rows <- table[table$kind == k, , drop = FALSE]
    at <- if (is.null(time)) rows$occasion else time[rows$occasion]
    graphics::plot(NA, xlim = range(at), ylim = c(0, 1), xlab = if (k == "PHI") "Start of the interval" else "Occasion",
                   ylab = kind_titles[[k]], main = paste0(kind_titles[[k]], if (length(kind) == 1L) paste0(" (", main, ")")), ...)
    sexes <- unique(ifelse(is.na(rows$sex), "none", rows$sex))
    for (s in sexes) {
      these <- rows[ifelse(is.na(rows$sex), "none", rows$sex) == s, , drop = FALSE]
      these <- these[order(these$occasion), , drop = FALSE]
      x <- if (is.null(time)) these$occasion else time[these$occasion]
      # the sexes side by side, so that their bars do not hide each other
      step <- if (length(unique(at)) > 1L) min(diff(sort(unique(at)))) else 1
      x <- x + (match(s, sexes) - (length(sexes) + 1) / 2) * 0.1 * step
      graphics::lines(x, these$estimate, col = colours[[s]])
      ok <- !is.na(these$lcl) & !is.na(these$ucl)
      if (any(ok)) graphics::arrows(x[ok], these$lcl[ok], x[ok], these$ucl[ok], angle = 90, code = 3, length = 0.03,
                                    col = colours[[s]])
      graphics::points(x, these$estimate, pch = shapes[[s]], col = colours[[s]],
                       bg = ifelse(these$fixed, "white", colours[[s]]))
    }
    legend <- intersect(c("M", "F"), sexes)
    if (length(legend)) {
      graphics::legend("bottomleft", c(M = "Males", F = "Females")[legend], col = colours[legend],
                       pt.bg = colours[legend], pch = shapes[legend], lty = 1, bty = "n")
    }
  }
}

# The years of the occasions table of a fit's spec, in the order of the occasions; NULL without.
occasion_years <- function(spec) {
  table <- spec$occasion_table
  if (is.null(table)) return(NULL)
  year <- which(tolower(names(table)) == "year")
  if (!length(year)) return(NULL)
  table[[year[1L]]][order(table[[which(tolower(names(table)) == "occasion")[1L]]])]
}
