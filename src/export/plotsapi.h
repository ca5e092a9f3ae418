// The figure library's entry points as the plugin (plotsplugin.cpp, the one file linked with
// cairo) hands them to the figures (plots.cpp). The program itself links no cairo: it reads the
// types of cairo's headers only, and loads the plugin with dlopen when --plots asks for figures, so
// that a run without figures does not pay for loading cairo and the libraries it needs.
#pragma once

#include <cairo-svg.h>
#include <cairo.h>

// Raised whenever PlotsApi changes; a plugin of another version is refused.
constexpr int plots_api_version = 1;

// The plugin's one exported function, by this name: the table below, for version plots_api_version
// (null for another version).
extern "C" {
struct PlotsApi;
typedef const PlotsApi* (*PlotsEntry)(int version);
}
constexpr const char* plots_entry_name = "brantolex_plots_api";

// cairo's functions the figures use, each of cairo's own type.
struct PlotsApi {
    decltype(&cairo_create) create;
    decltype(&cairo_destroy) destroy;
    decltype(&cairo_status) status;
    decltype(&cairo_status_to_string) status_to_string;
    decltype(&cairo_save) save;
    decltype(&cairo_restore) restore;
    decltype(&cairo_scale) scale;
    decltype(&cairo_translate) translate;
    decltype(&cairo_rotate) rotate;
    decltype(&cairo_set_source_rgb) set_source_rgb;
    decltype(&cairo_set_line_width) set_line_width;
    decltype(&cairo_set_line_join) set_line_join;
    decltype(&cairo_paint) paint;
    decltype(&cairo_new_sub_path) new_sub_path;
    decltype(&cairo_move_to) move_to;
    decltype(&cairo_line_to) line_to;
    decltype(&cairo_arc) arc;
    decltype(&cairo_rectangle) rectangle;
    decltype(&cairo_close_path) close_path;
    decltype(&cairo_stroke) stroke;
    decltype(&cairo_fill) fill;
    decltype(&cairo_fill_preserve) fill_preserve;
    decltype(&cairo_clip) clip;
    decltype(&cairo_select_font_face) select_font_face;
    decltype(&cairo_set_font_size) set_font_size;
    decltype(&cairo_text_extents) text_extents;
    decltype(&cairo_show_text) show_text;
    decltype(&cairo_surface_status) surface_status;
    decltype(&cairo_surface_flush) surface_flush;
    decltype(&cairo_surface_finish) surface_finish;
    decltype(&cairo_surface_destroy) surface_destroy;
    decltype(&cairo_image_surface_create) image_surface_create;
    decltype(&cairo_surface_write_to_png_stream) surface_write_to_png_stream;
    decltype(&cairo_svg_surface_create_for_stream) svg_surface_create_for_stream;
    // SVG sizes in pixels where the cairo the plugin was built with can say so (1.16 and later);
    // the plugin's own function, doing nothing with an older cairo.
    void (*svg_pixels)(cairo_surface_t* surface);
};
