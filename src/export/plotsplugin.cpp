// The figure library as a plugin: a shared object of its own, linked with cairo and nothing of the
// program, loaded by plots.cpp only when --plots asks for figures. It hands over cairo's functions
// in one table (plotsapi.h); all the drawing is the program's.
#include "plotsapi.h"

namespace {

void svgpixels(cairo_surface_t* surface) {
#if CAIRO_VERSION >= CAIRO_VERSION_ENCODE(1, 16, 0)
    cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
#else
    (void)surface;
#endif
}

const PlotsApi api{
    cairo_create,
    cairo_destroy,
    cairo_status,
    cairo_status_to_string,
    cairo_save,
    cairo_restore,
    cairo_scale,
    cairo_translate,
    cairo_rotate,
    cairo_set_source_rgb,
    cairo_set_line_width,
    cairo_set_line_join,
    cairo_paint,
    cairo_new_sub_path,
    cairo_move_to,
    cairo_line_to,
    cairo_arc,
    cairo_rectangle,
    cairo_close_path,
    cairo_stroke,
    cairo_fill,
    cairo_fill_preserve,
    cairo_clip,
    cairo_select_font_face,
    cairo_set_font_size,
    cairo_text_extents,
    cairo_show_text,
    cairo_surface_status,
    cairo_surface_flush,
    cairo_surface_finish,
    cairo_surface_destroy,
    cairo_image_surface_create,
    cairo_surface_write_to_png_stream,
    cairo_svg_surface_create_for_stream,
    svgpixels,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PlotsApi* brantolex_plots_api(int version) {
    return version == plots_api_version ? &api : nullptr;
}
