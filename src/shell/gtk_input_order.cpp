// Keys reach the page after the press of the pointer that came before them. The view hands a press
// to the page only once the page has taken the pointer's previous event (its last move, say), while
// it hands a key over at once: a key typed right after a click into another field could reach the
// page before the click and land in the field that had the focus. So a key that comes while a press
// is on its way to the page is held back, in order, until the page reports that press (the page
// script posts a message on each pointerdown); a press the page never reports (one it does not
// dispatch) holds keys back no longer than kLongestHold.
#include <chrono>
#include <string>

#include "shell/gtk_shell_state.h"

namespace vk::shell {

namespace {

using State = GtkWebkitShell::State;
using Held = State::InputOrder::Held;

constexpr std::chrono::milliseconds kLongestHold{1000};

void give_key(State* s, GdkEvent* event) {
    s->input.replaying = true;
    gtk_widget_event(GTK_WIDGET(s->view), event);
    s->input.replaying = false;
    gdk_event_free(event);
}

// Hands over the held keys whose press has reached the page, oldest first.
void give_arrived(State* s) {
    auto& in = s->input;
    while (!in.held.empty() && in.held.front().after_press <= in.presses_seen) {
        GdkEvent* event = in.held.front().event;
        in.held.pop_front();
        give_key(s, event);
    }
    if (in.held.empty() && in.deadline) {
        g_source_remove(in.deadline);
        in.deadline = 0;
    }
}

// Gives up waiting: every press counts as arrived, and every held key goes to the view.
gboolean on_deadline(gpointer data) {
    auto* s = static_cast<State*>(data);
    s->input.deadline = 0;
    s->input.presses_seen = s->input.presses_sent;
    give_arrived(s);
    return G_SOURCE_REMOVE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    // The second and third press GTK adds for a double and a triple click are not sent on.
    if (event->type == GDK_BUTTON_PRESS) ++static_cast<State*>(data)->input.presses_sent;
    return FALSE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* s = static_cast<State*>(data);
    auto& in = s->input;
    if (in.replaying) return FALSE;
    if (in.presses_seen >= in.presses_sent && in.held.empty()) return FALSE;
    in.held.push_back(Held{gdk_event_copy(reinterpret_cast<GdkEvent*>(event)), in.presses_sent});
    if (!in.deadline)
        in.deadline = g_timeout_add(static_cast<guint>(kLongestHold.count()), on_deadline, s);
    return TRUE;
}

void on_press_seen(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (s->input.presses_seen < s->input.presses_sent) ++s->input.presses_seen;
    give_arrived(s);
}

}  // namespace

void connect_input_order(State& state) {
    State* s = &state;
    g_signal_connect(s->view, "button-press-event", G_CALLBACK(on_press), s);
    g_signal_connect(s->view, "key-press-event", G_CALLBACK(on_key), s);
    g_signal_connect(s->view, "key-release-event", G_CALLBACK(on_key), s);
    std::string signal = std::string("script-message-received::") + PRESS_SEEN_HANDLER;
    g_signal_connect(s->content, signal.c_str(), G_CALLBACK(on_press_seen), s);
    webkit_user_content_manager_register_script_message_handler(s->content, PRESS_SEEN_HANDLER);
}

void forget_presses(State& state) {
    state.input.presses_seen = state.input.presses_sent;
    give_arrived(&state);
}

}  // namespace vk::shell
