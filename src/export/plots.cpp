// writeplots: the figures of a run, drawn with cairo (the one file that knows it). Every figure is
// drawn once per surface by the same code: an SVG document and a PNG image at 1.5 times its size.
//
// A fit's figure is a 2 x 2 grid: survival (PHI) by interval, capture (P) by occasion 2..T, the
// proportion of males (PI) by occasion of first capture and sexing (DLTA) by occasion; a line for
// each sex (males blue circles, females vermilion triangles, PI one dark grey line with squares),
// the two sexes set a little apart so that shared values stay visible, bars for the 95% limits on
// the logit scale, open symbols for fixed constants. The y axis runs from 0 to 1 (further only when
// a value lies outside). The heading names the model with K, AIC and AICc; the legend stands beside
// it; the foot says how to read bars and open symbols, that a design matrix's reals are drawn at
// individual covariates 0 (as the fit gives them), and whether the fit wrote warnings. A PROC
// TEST's figure shows its model table as horizontal bars of the Akaike weights (QAICc weights when
// C was given), best model at the top, the weight printed at each bar and the difference in the
// criterion in a column at the right; past 40 models, a last row counts the rest, so the figure is
// a page whatever the number of models.
//
// Names are drawn as valid UTF-8 (a byte that is not becomes U+FFFD, as in the JSON document) and
// shortened to their room by bisection over whole characters, at most 400 measured: the cost of a
// name does not grow with the square of its length. An empty model name, or one of dots only, is
// named "model"; a PROC TEST without models draws nothing. Every file is staged (core/staged.h) and
// put into place with the run's other exports. A file that cannot be written (the folder, or any
// write, fclose included) ends the run through runerror with the path and the system's reason, or
// cairo's when cairo failed.
//
// Files: NN-NAME.svg/.png for the fits, NN their order in the run (the model numbers start afresh
// after every PROC TEST, the order does not) and NAME the model's name with every character other
// than a letter, digit, '-', '_' or '.' made '_'; testN-weights.svg/.png for the Nth PROC TEST.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../core/openwrite.h"
#include "../core/textf.h"
#include "../core/utf8.h"
#include "export.h"
#include "plotsapi.h"

namespace {

namespace fs = std::filesystem;

constexpr double png_scale = 1.5;  // device pixels per unit of the drawing in the PNG images

// ----- the pen: a cairo context drawn on through the figure library's table ----------------------

class Pen {
public:
    Pen(const PlotsApi& api, cairo_t* cr) : api(api), cr(cr) {}
    void set_source_rgb(double r, double g, double b) { api.set_source_rgb(cr, r, g, b); }
    void select_font_face(const char* family, cairo_font_slant_t slant, cairo_font_weight_t weight) {
        api.select_font_face(cr, family, slant, weight);
    }
    void set_font_size(double size) { api.set_font_size(cr, size); }
    void text_extents(const char* s, cairo_text_extents_t* e) { api.text_extents(cr, s, e); }
    void show_text(const char* s) { api.show_text(cr, s); }
    void set_line_width(double w) { api.set_line_width(cr, w); }
    void set_line_join(cairo_line_join_t join) { api.set_line_join(cr, join); }
    void new_sub_path() { api.new_sub_path(cr); }
    void move_to(double x, double y) { api.move_to(cr, x, y); }
    void line_to(double x, double y) { api.line_to(cr, x, y); }
    void arc(double x, double y, double r, double a0, double a1) { api.arc(cr, x, y, r, a0, a1); }
    void rectangle(double x, double y, double w, double h) { api.rectangle(cr, x, y, w, h); }
    void close_path() { api.close_path(cr); }
    void stroke() { api.stroke(cr); }
    void fill() { api.fill(cr); }
    void fill_preserve() { api.fill_preserve(cr); }
    void clip() { api.clip(cr); }
    void save() { api.save(cr); }
    void restore() { api.restore(cr); }
    void translate(double x, double y) { api.translate(cr, x, y); }
    void rotate(double angle) { api.rotate(cr, angle); }

private:
    const PlotsApi& api;
    cairo_t* cr;
};

// ----- colours, markers and text ---------------------------------------------------------------

struct Colour {
    double r, g, b;
};
constexpr Colour ink{0.13, 0.13, 0.13};      // text and frames
constexpr Colour soft{0.40, 0.40, 0.40};     // tick labels, notes
constexpr Colour grid{0.88, 0.88, 0.88};     // grid lines
constexpr Colour male{0.0, 0.447, 0.698};    // blue
constexpr Colour female{0.835, 0.369, 0.0};  // vermilion
constexpr Colour pooled{0.25, 0.25, 0.25};   // PI, no sex
constexpr Colour bar{0.0, 0.447, 0.698};

enum class Marker { circle, triangle, square };

struct Style {
    Colour colour;
    Marker marker;
    const char* label;
};
const Style males{male, Marker::circle, "Males"};
const Style females{female, Marker::triangle, "Females"};
const Style both{pooled, Marker::square, "Sexes pooled (PI)"};

void colour(Pen& cr, const Colour& c) { cr.set_source_rgb(c.r, c.g, c.b); }

void font(Pen& cr, double size, bool bold = false) {
    cr.select_font_face("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cr.set_font_size(size);
}

double textwidth(Pen& cr, const std::string& s) {
    cairo_text_extents_t e;
    cr.text_extents(s.c_str(), &e);
    return e.x_advance;
}

// The height of the capitals of the current font: what centring a line of text on a point uses.
double capheight(Pen& cr) {
    cairo_text_extents_t e;
    cr.text_extents("H", &e);
    return -e.y_bearing;
}

// Text with its baseline at y, its left edge, centre or right edge (align 0, 0.5, 1) at x.
void text(Pen& cr, const std::string& s, double x, double y, double align = 0.0) {
    cr.move_to(x - align * textwidth(cr, s), y);
    cr.show_text(s.c_str());
}

// Text centred vertically on y.
void textmid(Pen& cr, const std::string& s, double x, double y, double align = 0.0) {
    text(cr, s, x, y + capheight(cr) / 2, align);
}

// The most characters of a name a figure shows: no font fits more into the widest room a figure
// gives a name, and measuring no more keeps the cost of a name of any length linear.
constexpr std::size_t shown_chars = 400;

// name as valid UTF-8 (as the JSON document writes it), shortened with "..." to at most width: the
// longest run of whole characters that fits with "...", found by bisection.
std::string shorten(Pen& cr, const std::string& name, double width) {
    const std::string s = validutf8(name);
    const std::vector<std::size_t> starts = charstarts(s);
    const std::size_t n = starts.size() - 1;
    if (n <= shown_chars && textwidth(cr, s) <= width + 0.5) return s;
    std::size_t lo = 0, hi = std::min(n, shown_chars);
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (textwidth(cr, s.substr(0, starts[mid]) + "...") <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return s.substr(0, starts[lo]) + "...";
}

void marker(Pen& cr, const Style& style, double x, double y, bool open) {
    switch (style.marker) {
        case Marker::circle:
            cr.new_sub_path();
            cr.arc(x, y, 4.2, 0, 2 * M_PI);
            break;
        case Marker::triangle:
            cr.move_to(x, y - 5.4);
            cr.line_to(x + 5.0, y + 3.4);
            cr.line_to(x - 5.0, y + 3.4);
            cr.close_path();
            break;
        case Marker::square:
            cr.rectangle(x - 3.8, y - 3.8, 7.6, 7.6);
            break;
    }
    if (open) {
        cr.set_source_rgb(1, 1, 1);
        cr.fill_preserve();
    } else {
        colour(cr, style.colour);
        cr.fill_preserve();
    }
    colour(cr, style.colour);
    cr.set_line_width(1.5);
    cr.stroke();
}

void line(Pen& cr, double x0, double y0, double x1, double y1) {
    cr.move_to(x0, y0);
    cr.line_to(x1, y1);
    cr.stroke();
}

// ----- output ---------------------------------------------------------------------------------

// A FILE that cairo writes through, keeping the system's reason for a failed write.
struct Written {
    FILE* f = nullptr;
    int errnum = 0;
};

cairo_status_t sinkwrite(void* closure, const unsigned char* data, unsigned int length) {
    Written* sink = static_cast<Written*>(closure);
    errno = 0;
    if (std::fwrite(data, 1, length, sink->f) != length) {
        if (!sink->errnum) sink->errnum = errno ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

using Drawing = std::function<void(Pen&)>;

[[noreturn]] void failed(const fs::path& path, const std::string& reason) {
    runerror("--plots: cannot write " + path.string() + ": " + reason);
}

// The reason for a failed write: the system's, when a write failed, else cairo's.
std::string reason(const PlotsApi& api, const Written& sink, cairo_status_t status) {
    return sink.errnum ? std::string(std::strerror(sink.errnum)) : std::string(api.status_to_string(status));
}

// A surface and a context, destroyed at the end of their scope.
struct Surface {
    const PlotsApi& api;
    cairo_surface_t* s;
    ~Surface() { api.surface_destroy(s); }
};
struct Context {
    const PlotsApi& api;
    cairo_t* cr;
    ~Context() { api.destroy(cr); }
};

// Draws on a fresh context of surface, white behind; cairo's status when drawing failed.
cairo_status_t paint(const PlotsApi& api, cairo_surface_t* surface, double scale, const Drawing& draw) {
    Context context{api, api.create(surface)};
    api.scale(context.cr, scale, scale);
    api.set_source_rgb(context.cr, 1, 1, 1);
    api.paint(context.cr);
    Pen pen(api, context.cr);
    draw(pen);
    return api.status(context.cr);
}

FILE* openfile(const fs::path& path, Staged& staged) {
    errno = 0;
    FILE* f = staged.file(path.string());
    if (!f) failed(path, whyfailed(errno));
    return f;
}

void closefile(const PlotsApi& api, const fs::path& path, Written& sink, cairo_status_t status) {
    const bool flushed = std::fflush(sink.f) == 0;
    if (!flushed && !sink.errnum) sink.errnum = errno ? errno : EIO;
    const bool closed = std::fclose(sink.f) == 0;
    if (!closed && !sink.errnum) sink.errnum = errno ? errno : EIO;
    sink.f = nullptr;
    if (status != CAIRO_STATUS_SUCCESS || sink.errnum) failed(path, reason(api, sink, status));
}

// The figure as stem.svg and stem.png in dir, width x height units.
void render(const PlotsApi& api, Staged& staged, const fs::path& dir, const std::string& stem, double width,
            double height, const Drawing& draw) {
    {
        const fs::path path = dir / (stem + ".svg");
        Written sink{openfile(path, staged)};
        cairo_status_t status;
        {
            Surface surface{api, api.svg_surface_create_for_stream(sinkwrite, &sink, width, height)};
            api.svg_pixels(surface.s);
            status = api.surface_status(surface.s);
            if (status == CAIRO_STATUS_SUCCESS) status = paint(api, surface.s, 1.0, draw);
            api.surface_finish(surface.s);
            if (status == CAIRO_STATUS_SUCCESS) status = api.surface_status(surface.s);
        }
        closefile(api, path, sink, status);
    }
    {
        const fs::path path = dir / (stem + ".png");
        Written sink{openfile(path, staged)};
        cairo_status_t status;
        {
            Surface surface{api, api.image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width * png_scale)),
                                                          static_cast<int>(std::ceil(height * png_scale)))};
            status = api.surface_status(surface.s);
            if (status == CAIRO_STATUS_SUCCESS) status = paint(api, surface.s, png_scale, draw);
            api.surface_flush(surface.s);
            if (status == CAIRO_STATUS_SUCCESS) status = api.surface_write_to_png_stream(surface.s, sinkwrite, &sink);
        }
        closefile(api, path, sink, status);
    }
}

// ----- axes -----------------------------------------------------------------------------------

// A value axis: from lo to hi with ticks every step.
struct Scale {
    double lo = 0.0, hi = 1.0, step = 0.2;
    int decimals = 1;
};

// 0 to 1, widened to whole tenths when a value lies outside.
Scale probscale(double lo, double hi) {
    Scale s;
    s.lo = std::min(0.0, std::floor(lo * 10 + 1e-9) / 10);
    s.hi = std::max(1.0, std::ceil(hi * 10 - 1e-9) / 10);
    const double range = s.hi - s.lo;
    for (double step : {0.2, 0.25, 0.5, 1.0, 2.0, 2.5, 5.0, 10.0, 20.0, 25.0, 50.0, 100.0}) {
        s.step = step;
        if (range / step <= 7) break;
    }
    s.decimals = s.step < 0.25 ? 1 : s.step < 1 ? 2 : 0;
    if (s.step == 0.5) s.decimals = 1;
    s.lo = std::floor(s.lo / s.step + 1e-9) * s.step;
    s.hi = std::ceil(s.hi / s.step - 1e-9) * s.step;
    return s;
}

// ----- a fit's figure -------------------------------------------------------------------------

struct Point {
    int occasion = 0;
    double estimate = 0.0;
    bool fixed = false;
    bool limits = false;
    double lower = 0.0, upper = 0.0;
    int real = 0;  // the real parameter it shows (0: a fixed value)
};

struct Series {
    const Style* style = nullptr;
    std::vector<Point> points;  // by occasion
};

struct Panel {
    PimKind kind = PimKind::phi;
    std::string name, ytitle, xtitle;
    std::vector<int> occasions;       // the x categories
    std::vector<std::string> labels;  // their labels
    std::vector<Series> series;
    std::string empty;  // the note when there is nothing to draw
};

// The label of occasion t on an axis of kind: the number, or the calendar year where the study
// gives the year of occasion 1 (YEARS=); survival's intervals as "1-2" or "1981-82". The one place
// that maps an occasion to its label.
std::string occasionlabel(const Runlog& log, PimKind kind, int t) {
    if (log.firstyear > 0) {
        const int year = log.firstyear + t - 1;
        return kind == PimKind::phi ? textf("%d-%02d", year, (year + 1) % 100) : std::to_string(year);
    }
    return kind == PimKind::phi ? textf("%d-%d", t, t + 1) : std::to_string(t);
}

// The positions of kind in fit, a series for each sex that has any.
Panel panel(const FitResult& fit, const Runlog& log, PimKind kind, int occasions) {
    Panel p;
    p.kind = kind;
    // Name, axis titles and the occasions each kind runs over by default.
    struct Titles {
        PimKind kind;
        const char *name, *ytitle, *xtitle;
        int first, short_;
    };
    static const Titles titles[] = {
        {PimKind::phi, "PHI", "Survival", "Interval", 1, 1},
        {PimKind::p, "P", "Capture", "Occasion", 2, 0},
        {PimKind::pi, "PI", "Proportion male", "Occasion of first capture", 1, 0},
        {PimKind::dlta, "DLTA", "Sexing probability", "Occasion", 1, 0},
    };
    int first = 1, last = occasions;
    for (const Titles& t : titles)
        if (t.kind == kind) {
            p.name = std::string(t.name), p.ytitle = std::string(t.ytitle), p.xtitle = std::string(t.xtitle);
            first = t.first, last = occasions - t.short_;
        }
    Series series[3] = {{&males, {}}, {&females, {}}, {&both, {}}};
    for (const Position& pos : fit.positions) {
        if (pos.cell.kind != kind) continue;
        Point pt;
        pt.occasion = pos.cell.occasion;
        pt.estimate = pos.estimate;
        pt.fixed = pos.real == 0;
        if (!pt.fixed && !pos.aside) pt.limits = logitlimits(pos.estimate, pos.se, pt.lower, pt.upper);
        pt.real = pos.real;
        if (!std::isfinite(pt.estimate)) continue;
        first = std::min(first, pt.occasion);
        last = std::max(last, pt.occasion);
        series[pos.cell.sex == 0 ? 0 : pos.cell.sex == 1 ? 1 : 2].points.push_back(pt);
    }
    for (Series& s : series) {
        if (s.points.empty()) continue;
        std::stable_sort(s.points.begin(), s.points.end(),
                         [](const Point& a, const Point& b) { return a.occasion < b.occasion; });
        // With the current defaults a parameter shared by every occasion is drawn once, at the first.
        const bool shared = fit.defaults == Defaults::current && s.points.size() > 1 && s.points.front().real > 0 &&
                            std::all_of(s.points.begin(), s.points.end(),
                                        [&](const Point& q) { return q.real == s.points.front().real; });
        if (shared) s.points.resize(1);
        p.series.push_back(std::move(s));
    }
    if (p.series.empty())
        p.empty = kind == PimKind::dlta ? "Not modelled (DELTAnone)" : "No values";
    for (int t = first; t <= last; ++t) {
        p.occasions.push_back(t);
        p.labels.push_back(occasionlabel(log, kind, t));
    }
    return p;
}

void drawpanel(Pen& cr, const Panel& p, double x0, double y0, double w, double h) {
    const double left = x0 + 64, right = x0 + w - 14, top = y0 + 30, bottom = y0 + h - 50;
    const double pw = right - left, ph = bottom - top;

    // Heading: the parameter's name at the top left.
    colour(cr, ink);
    font(cr, 15, true);
    text(cr, p.name, left, y0 + 19);

    if (!p.empty.empty()) {
        colour(cr, grid);
        cr.set_line_width(1.0);
        cr.rectangle(left, top, pw, ph);
        cr.stroke();
        font(cr, 14);
        colour(cr, soft);
        textmid(cr, p.empty, left + pw / 2, top + ph / 2, 0.5);
        return;
    }

    // Value range: the estimates and their limits.
    double lo = 0.0, hi = 1.0;
    for (const Series& s : p.series)
        for (const Point& pt : s.points) {
            lo = std::min(lo, pt.estimate), hi = std::max(hi, pt.estimate);
            if (pt.limits) lo = std::min(lo, pt.lower), hi = std::max(hi, pt.upper);
        }
    const Scale sc = probscale(lo, hi);
    // The range sits a little inside the frame, so that a value at 0 or 1 stays clear of it.
    const double inset = 0.04 * ph;
    auto ypos = [&](double v) { return bottom - inset - (v - sc.lo) / (sc.hi - sc.lo) * (ph - 2 * inset); };

    // Grid lines and y ticks.
    cr.set_line_width(1.0);
    font(cr, 12);
    const int nticks = static_cast<int>(std::lround((sc.hi - sc.lo) / sc.step));
    for (int i = 0; i <= nticks; ++i) {
        const double v = sc.lo + i * sc.step, y = ypos(v);
        colour(cr, grid);
        line(cr, left, y, right, y);
        colour(cr, ink);
        line(cr, left - 5, y, left, y);
        colour(cr, soft);
        textmid(cr, textf("%.*f", sc.decimals, v), left - 8, y, 1.0);
    }

    // Frame.
    colour(cr, ink);
    cr.set_line_width(1.0);
    cr.rectangle(left, top, pw, ph);
    cr.stroke();

    // y title, turned.
    font(cr, 13);
    cr.save();
    cr.translate(x0 + 16, top + ph / 2);
    cr.rotate(-M_PI / 2);
    colour(cr, ink);
    textmid(cr, p.ytitle, 0, 0, 0.5);
    cr.restore();

    // x categories, ticks and labels; labels thinned when they would touch.
    const int n = static_cast<int>(p.occasions.size());
    const double step = n > 0 ? pw / n : pw;
    auto xpos = [&](int occasion) {
        return left + (occasion - (p.occasions.empty() ? 0 : p.occasions.front()) + 0.5) * step;
    };
    font(cr, 12);
    double widest = 0.0;
    for (const std::string& l : p.labels) widest = std::max(widest, textwidth(cr, l));
    const int every = std::max(1, static_cast<int>(std::ceil((widest + 8) / step)));
    for (int i = 0; i < n; ++i) {
        const double x = xpos(p.occasions[i]);
        colour(cr, ink);
        line(cr, x, bottom, x, bottom + (i % every == 0 ? 5 : 3));
        if (i % every == 0) {
            colour(cr, soft);
            text(cr, p.labels[i], x, bottom + 8 + capheight(cr), 0.5);
        }
    }
    font(cr, 13);
    colour(cr, ink);
    text(cr, p.xtitle, left + pw / 2, y0 + h - 12, 0.5);

    // The two sexes set apart, so that a value they share shows both.
    const double dodge = p.series.size() > 1 ? std::min(0.12 * step, 6.0) : 0.0;
    cr.save();
    cr.rectangle(left - 8, top - 8, pw + 16, ph + 16);
    cr.clip();
    for (std::size_t k = 0; k < p.series.size(); ++k) {
        const Series& s = p.series[k];
        const double shift = p.series.size() > 1 ? (k == 0 ? -dodge : dodge) : 0.0;
        // The line through the points.
        colour(cr, s.style->colour);
        cr.set_line_width(1.6);
        cr.set_line_join(CAIRO_LINE_JOIN_ROUND);
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const double x = xpos(s.points[i].occasion) + shift, y = ypos(s.points[i].estimate);
            if (i == 0)
                cr.move_to(x, y);
            else
                cr.line_to(x, y);
        }
        cr.stroke();
        // The limits as bars with short caps.
        cr.set_line_width(1.3);
        for (const Point& pt : s.points) {
            if (!pt.limits) continue;
            const double x = xpos(pt.occasion) + shift, ya = ypos(pt.lower), yb = ypos(pt.upper);
            line(cr, x, ya, x, yb);
            line(cr, x - 3.5, ya, x + 3.5, ya);
            line(cr, x - 3.5, yb, x + 3.5, yb);
        }
    }
    // Markers last, over every line.
    for (std::size_t k = 0; k < p.series.size(); ++k) {
        const Series& s = p.series[k];
        const double shift = p.series.size() > 1 ? (k == 0 ? -dodge : dodge) : 0.0;
        for (const Point& pt : s.points) marker(cr, *s.style, xpos(pt.occasion) + shift, ypos(pt.estimate), pt.fixed);
    }
    cr.restore();
}

// AICc of a fit over n animals; NaN when n - K - 1 is not positive.
double aicc(const FitResult& fit, double n) {
    const double k = fit.nest;
    if (!(n - k - 1 > 0)) return std::nan("");
    return fit.aic + 2 * k * (k + 1) / (n - k - 1);
}

// Whether sexing is fixed at 1 at every position of the fit (or not modelled).
bool sexedthroughout(const FitResult& fit) {
    for (const Position& pos : fit.positions)
        if (pos.cell.kind == PimKind::dlta && !(pos.real == 0 && pos.estimate == 1.0)) return false;
    return true;
}

void drawfit(Pen& cr, const FitResult& fit, const Runlog& log, int number, double width, double height,
             bool nuisance) {
    int occasions = log.occasions;
    for (const Position& pos : fit.positions)
        occasions = std::max(occasions, pos.cell.kind == PimKind::phi ? pos.cell.occasion + 1 : pos.cell.occasion);

    // Legend at the right of the heading: the series the panels show.
    bool have[3] = {false, false, false}, fixed = false, limits = false;
    std::vector<Panel> panels;
    for (PimKind kind : {PimKind::phi, PimKind::p, PimKind::pi, PimKind::dlta}) {
        // With the current defaults the nuisance panels are left out unless asked for: the sex
        // proportion, and sexing when it is fixed at 1 throughout.
        if (fit.defaults == Defaults::current && !nuisance && (kind == PimKind::pi || (kind == PimKind::dlta && sexedthroughout(fit))))
            continue;
        panels.push_back(panel(fit, log, kind, occasions));
        for (const Series& s : panels.back().series) {
            have[s.style == &males ? 0 : s.style == &females ? 1 : 2] = true;
            for (const Point& pt : s.points) fixed |= pt.fixed, limits |= pt.limits;
        }
    }
    font(cr, 13);
    const Style* styles[3] = {&males, &females, &both};
    double lx = width - 20;
    for (int k = 2; k >= 0; --k) {
        if (!have[k]) continue;
        const double w = textwidth(cr, styles[k]->label);
        lx -= w;
        colour(cr, ink);
        textmid(cr, styles[k]->label, lx, 28);
        lx -= 24;
        colour(cr, styles[k]->colour);
        cr.set_line_width(1.6);
        line(cr, lx - 2, 28, lx + 18, 28);
        marker(cr, *styles[k], lx + 8, 28, false);
        lx -= 18;
    }

    // Heading: the model, then K, AIC and AICc.
    colour(cr, ink);
    font(cr, 20, true);
    text(cr, shorten(cr, textf("Model %d: ", number) + fit.modnam, lx - 36), 20, 32);
    const double c = aicc(fit, log.animals);
    std::string sub = textf("K = %d     AICc = ", fit.nest) + (std::isfinite(c) ? textf("%.2f", c) : std::string("n/a")) +
                      textf("     AIC = %.2f     n = %.10g animals", fit.aic, log.animals);
    font(cr, 13);
    colour(cr, soft);
    text(cr, sub, 20, 56);

    // Foot: how to read the bars and symbols, and the fit's warnings, as many lines as they take.
    struct Note {
        std::string text;
        Colour colour;
    };
    std::vector<Note> notes;
    if (limits) notes.push_back({"Bars: 95% limits, computed on the logit scale.", soft});
    if (fixed) notes.push_back({"Open symbols: fixed values.", soft});
    if (fit.design == Design::matrix) notes.push_back({"Design matrix: individual covariates at 0.", soft});
    // The current defaults warn in the figure only of a fit that did not converge.
    const bool warned = fit.defaults == Defaults::current ? !fit.converged : !fit.warnings.empty();
    if (warned) notes.push_back({"Warnings while fitting: see the report.", female});
    font(cr, 12);
    std::vector<std::vector<const Note*>> lines;
    double used = 0.0;
    for (const Note& n : notes) {
        const double w = textwidth(cr, n.text) + 24;
        if (lines.empty() || used + w > width - 40) lines.emplace_back(), used = 0.0;
        lines.back().push_back(&n);
        used += w;
    }

    // The panels, two to a row.
    const double top = 70, foot = 14 + 18 * std::max<std::size_t>(1, lines.size());
    const int rows = static_cast<int>(panels.size() + 1) / 2;
    const double pw = (width - 20) / 2, ph = (height - top - foot) / std::max(rows, 1);
    for (std::size_t i = 0; i < panels.size(); ++i)
        drawpanel(cr, panels[i], 10 + static_cast<double>(i % 2) * pw, top + static_cast<double>(i / 2) * ph, pw, ph);

    font(cr, 12);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        double x = 20;
        const double y = height - 12 - 18 * (lines.size() - 1 - l);
        for (const Note* n : lines[l]) {
            colour(cr, n->colour);
            text(cr, n->text, x, y);
            x += textwidth(cr, n->text) + 24;
        }
    }
}

// ----- a PROC TEST's figure -------------------------------------------------------------------

constexpr double weight_row = 32;
// The models a weights figure draws, best first: a page. A longer table ends with a row that
// counts the rest; the report and the JSON document hold every model.
constexpr std::size_t weight_models = 40;

std::size_t weightrows(const TestResult& test) {
    return test.table.size() > weight_models ? weight_models + 1 : test.table.size();
}

double weightsheight(const TestResult& test) { return 92 + weight_row * weightrows(test) + 64; }

void drawweights(Pen& cr, const TestResult& test, int number, double width) {
    const bool q = test.cgiven;
    const std::string crit = q ? "QAICc" : "AICc";

    colour(cr, ink);
    font(cr, 20, true);
    text(cr, shorten(cr, textf("PROC TEST %d: Akaike weights of the models", number), width - 40), 20, 32);
    font(cr, 13);
    colour(cr, soft);
    std::string sub = "Best model first, by " + crit + textf("     n = %.10g", test.n);
    if (q) sub += textf("     c = %.4g", test.c);
    text(cr, sub, 20, 56);

    // Columns: the names at the left, the bars, the differences at the right.
    font(cr, 13, true);  // the best model's name is bold
    double names = 0.0;
    const std::size_t drawn = std::min(test.table.size(), weight_models);
    for (std::size_t i = 0; i < drawn; ++i)
        names = std::max(names, textwidth(cr, shorten(cr, test.table[i].name, 0.35 * width)));
    names = std::min(names, 0.35 * width);
    font(cr, 12, true);
    names = std::max(names, textwidth(cr, "Model"));
    const std::string dhead = "Delta " + crit;
    font(cr, 12, true);
    const double dcol = std::max(textwidth(cr, dhead), 60.0);
    const double left = 20 + names + 14, right = width - 24 - dcol - 24, top = 92;
    const double bottom = top + weight_row * weightrows(test);
    const double pw = right - left;
    auto xpos = [&](double v) { return left + std::clamp(v, 0.0, 1.0) * pw; };

    // Grid and x axis.
    font(cr, 12);
    cr.set_line_width(1.0);
    for (int i = 0; i <= 5; ++i) {
        const double v = 0.2 * i, x = xpos(v);
        colour(cr, grid);
        line(cr, x, top, x, bottom);
        colour(cr, ink);
        line(cr, x, bottom, x, bottom + 5);
        colour(cr, soft);
        text(cr, textf("%.1f", v), x, bottom + 8 + capheight(cr), 0.5);
    }
    colour(cr, ink);
    line(cr, left, top, left, bottom);
    line(cr, left, bottom, right, bottom);
    font(cr, 13);
    text(cr, "Akaike weight (" + crit + ")", left + pw / 2, bottom + 42, 0.5);

    font(cr, 12, true);
    colour(cr, ink);
    text(cr, "Model", left - 10, top - 10, 1.0);
    text(cr, dhead, width - 24, top - 10, 1.0);

    if (drawn < test.table.size()) {
        double rest = 0.0;
        for (std::size_t i = drawn; i < test.table.size(); ++i) {
            const double w = q ? test.table[i].wqaicc : test.table[i].waicc;
            if (std::isfinite(w)) rest += w;
        }
        font(cr, 12);
        colour(cr, soft);
        textmid(cr, textf("... and %zu more models, weights adding up to %.3f (all in the report and the JSON document)",
                          test.table.size() - drawn, rest),
                left + 6, top + (drawn + 0.5) * weight_row);
    }
    for (std::size_t i = 0; i < drawn; ++i) {
        const Compared& m = test.table[i];
        const double w = q ? m.wqaicc : m.waicc, d = q ? m.dqaicc : m.daicc;
        const double mid = top + (i + 0.5) * weight_row;
        font(cr, 13, i == 0);
        colour(cr, ink);
        textmid(cr, shorten(cr, m.name, names), left - 10, mid, 1.0);
        const double end = std::isfinite(w) ? xpos(w) : left;
        colour(cr, bar);
        cr.rectangle(left, mid - 10, end - left, 20);
        cr.fill();
        font(cr, 12, true);
        const std::string label = !std::isfinite(w) ? "n/a" : w < 0.0005 ? "<0.001" : textf("%.3f", w);
        if (end + 6 + textwidth(cr, label) <= right) {
            colour(cr, ink);
            textmid(cr, label, end + 6, mid);
        } else {
            cr.set_source_rgb(1, 1, 1);
            textmid(cr, label, end - 6, mid, 1.0);
        }
        font(cr, 12);
        colour(cr, ink);
        textmid(cr, std::isfinite(d) ? textf("%.2f", d) : std::string("n/a"), width - 24, mid, 1.0);
    }
}

// A name that every file system takes: letters, digits, '-', '_' and '.' kept, anything else '_'.
std::string safename(const std::string& name) {
    std::string s;
    for (unsigned char ch : name) {
        const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                          ch == '-' || ch == '_' || ch == '.';
        s += keep ? static_cast<char>(ch) : '_';
    }
    if (s.size() > 80) s.resize(80);
    if (s.empty() || s.find_first_not_of('.') == std::string::npos) s = "model";
    return s;
}

}  // namespace

void writeplots(const PlotsApi& api, const Runlog& log, const std::string& dir, Staged* staged, bool nuisance) {
    Staged own;
    Staged& into = staged ? *staged : own;
    const fs::path folder(dir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) runerror("--plots: cannot create the folder " + dir + ": " + ec.message());
    if (!fs::is_directory(folder, ec)) runerror("--plots: " + dir + " is not a folder");

    const int width = std::max(2, static_cast<int>(std::to_string(log.fits.size()).size()));
    for (std::size_t i = 0; i < log.fits.size(); ++i) {
        if (!log.fits[i]) continue;
        const FitResult& f = *log.fits[i];
        const int number = static_cast<int>(i) + 1;
        const std::string stem = textf("%0*d-", width, number) + safename(f.modnam);
        render(api, into, folder, stem, 960, 760, [&](Pen& cr) { drawfit(cr, f, log, number, 960, 760, nuisance); });
    }
    for (std::size_t i = 0; i < log.tests.size(); ++i) {
        const TestResult& t = log.tests[i];
        if (t.table.empty()) continue;
        const int number = static_cast<int>(i) + 1;
        const double height = weightsheight(t);
        render(api, into, folder, textf("test%d-weights", number), 860, height,
               [&](Pen& cr) { drawweights(cr, t, number, 860); });
    }
    if (!staged) commit(own);
}

const PlotsApi* loadplots(std::string& why) {
    // The program's own folder, as the system gives it (the link behind a symbolic one).
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        why = "the program's folder is not known (/proc/self/exe: " + ec.message() + ")";
        return nullptr;
    }
    const fs::path folder = self.parent_path();
    const fs::path places[] = {folder / plots_plugin, folder.parent_path() / "lib" / "brantolex" / plots_plugin};
    for (const fs::path& place : places) {
        if (!fs::exists(place, ec)) continue;
        // Never closed: cairo and the font libraries keep state to the end of the process.
        void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            why = place.string() + " cannot be loaded: " + (error ? error : "reason unknown");
            return nullptr;
        }
        auto entry = reinterpret_cast<PlotsEntry>(dlsym(handle, plots_entry_name));
        const PlotsApi* api = entry ? entry(plots_api_version) : nullptr;
        if (!api) {
            why = place.string() + " is not the figure library of this version of the program";
            return nullptr;
        }
        return api;
    }
    why = std::string(plots_plugin) + " (the figure library) is not at " + places[0].string() + " nor at " +
          places[1].string();
    return nullptr;
}
