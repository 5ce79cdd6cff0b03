// The other side of window_bench's rows: a bare WebKitGTK window of the program's size, and nothing
// else (no library of the program is loaded). window_bench measures it through the same probe it
// loads into the program (window_bench_probe).
//   window_bench_bare [--processor-drawing] [page]
// --processor-drawing turns WebKit's hardware acceleration off, as the program does on a machine
// without a graphics device. The page is one of
//   start           a static page of a heading and a line (the default)
//   textarea        a plain text area, to type into
//   rows <count>    that many plain rows of text as tall as the program's cue rows, to scroll
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

std::string page_of(int argc, char** argv) {
    std::string kind = argc > 1 ? argv[1] : "start";
    std::string head = "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>벨코라 Velkora</title></head><body>";
    if (kind == "textarea") return head + "<textarea rows=\"3\" cols=\"60\">字幕の行 です</textarea></body></html>";
    if (kind == "rows") {
        int count = argc > 2 ? std::atoi(argv[2]) : 1000;
        std::string rows;
        for (int i = 1; i <= count; ++i)
            rows += "<div style=\"height:79px\">" + std::to_string(i) + " 字幕の行 " + std::to_string(i) + " です</div>";
        return head + rows + "</body></html>";
    }
    return head + "<h1>벨코라 Velkora</h1><p>자막 작업실</p></body></html>";
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    bool processor_drawing = argc > 1 && std::string(argv[1]) == "--processor-drawing";
    if (processor_drawing) {
        --argc;
        ++argv;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "벨코라 Velkora");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    WebKitSettings* settings = webkit_settings_new();
    if (processor_drawing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_settings(settings));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, page_of(argc, argv).c_str(), "http://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
