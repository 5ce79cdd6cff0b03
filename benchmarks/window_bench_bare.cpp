// The other side of window_bench's start: a bare WebKitGTK window of the program's size showing a
// static page, and nothing else (no library of the program is loaded). Prints what
// window_paint::report_first_paint prints.
#include <gtk/gtk.h>

#include "window_paint.h"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    window_paint::report_first_paint(view);
    webkit_web_view_load_html(view,
                              "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>벨코라 Velkora</title>"
                              "</head><body><h1>벨코라 Velkora</h1><p>자막 작업실</p></body></html>",
                              "http://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
