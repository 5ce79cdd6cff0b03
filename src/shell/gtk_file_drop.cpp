// Files dragged onto the window from the desktop reach the page as drag-enter, drag-leave and drop
// events carrying local paths; the web view itself never sees such a drag, so it never navigates
// to a dropped file.
#include "lib/json.h"
#include "lib/file_io.h"
#include "shell/gtk_shell_state.h"

namespace vk::shell {

namespace {

using State = GtkWebkitShell::State;

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag of files from outside the page (drags that the page itself started stay the web view's).
bool is_file_drag(GtkWidget* widget, GdkDragContext* ctx) {
    if (gtk_drag_get_source_widget(ctx) == widget) return false;
    for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
}

std::string drop_payload(State* s, GtkSelectionData* data) {
    OJson paths = OJson::array();
    if (data && gtk_selection_data_get_length(data) >= 0) {
        if (gchar** uris = gtk_selection_data_get_uris(data)) {
            for (gchar** u = uris; *u; ++u) {
                // Only local files: other addresses are left out.
                if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
                    paths.push_back(path_text(file));
                    g_free(file);
                }
            }
            g_strfreev(uris);
        }
    }
    OJson payload = OJson::object();
    payload["paths"] = std::move(paths);
    OJson position = OJson::object();
    position["x"] = s->drag.x;
    position["y"] = s->drag.y;
    payload["position"] = std::move(position);
    return to_json_text(payload);
}

void cancel_pending_leave(State* s) {
    if (s->drag.leave_source) {
        g_source_remove(s->drag.leave_source);
        s->drag.leave_source = 0;
    }
}

// Keeps up with a file drag over the page; false for every other drag.
bool follow_file_drag(State* s, GtkWidget* widget, GdkDragContext* ctx, gint x, gint y) {
    if (!is_file_drag(widget, ctx)) return false;
    cancel_pending_leave(s);
    s->drag.x = x;
    s->drag.y = y;
    return true;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (!follow_file_drag(s, widget, ctx, x, y)) return FALSE;
    if (!s->drag.active) {
        s->drag.active = true;
        s->drag.dropping = false;
        gtk_drag_get_data(widget, ctx, uri_list_atom(), time);  // answered in on_drag_data
    }
    gdk_drag_status(ctx, GDK_ACTION_COPY, time);
    return TRUE;
}

// GTK sends a leave before every drop as well; the leave only counts when no drop follows.
void on_drag_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (!s->drag.active) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    cancel_pending_leave(s);
    s->drag.leave_source = g_idle_add(
        [](gpointer p) -> gboolean {
            auto* s = static_cast<State*>(p);
            s->drag.leave_source = 0;
            bool entered = s->drag.entered;
            s->drag = {};
            if (entered) s->deliver_event(std::string(EVENT_DRAG_LEAVE), "null");
            return G_SOURCE_REMOVE;
        },
        s);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (!follow_file_drag(s, widget, ctx, x, y)) return FALSE;
    s->drag.active = true;
    s->drag.dropping = true;
    gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time,
                  gpointer user) {
    auto* s = static_cast<State*>(user);
    if (!is_file_drag(widget, ctx)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    if (!s->drag.active) return;  // a late answer to a request of a drag already over
    std::string payload = drop_payload(s, data);
    if (s->drag.dropping) {
        gtk_drag_finish(ctx, TRUE, FALSE, time);
        s->drag = {};
        s->deliver_event(std::string(EVENT_DRAG_DROP), payload);
    } else if (!s->drag.entered) {
        s->drag.entered = true;
        s->deliver_event(std::string(EVENT_DRAG_ENTER), payload);
    }
}

}  // namespace

void connect_file_drop(GtkWebkitShell::State& state) {
    GtkWidget* view = GTK_WIDGET(state.view);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &state);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &state);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), &state);
}

}  // namespace vk::shell
