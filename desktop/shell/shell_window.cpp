/*
 * Wraps one WebKit view in a GTK window and turns the toolkit's signals into the owner's
 * callbacks. The handlers receive the object as a bare pointer, so the native window must not
 * outlive it: the destructor destroys the window, and on_destroy clears `window_` when GTK
 * destroys it first. The window stays hidden until its page has finished loading or show() is
 * called.
 */
#include "desktop/shell/shell_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vozira_kelvo::shell {

ShellWindow::ShellWindow(WebKitWebContext* context, const std::string& title, const std::string& url,
                         Callbacks callbacks)
    : callbacks_(std::move(callbacks)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), 420, 560);

    // Each window gets its own content manager: its page scripts will differ per window.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    // The view holds its own reference to the manager; this drops ours.
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    // The load starts after the handlers are connected, so they see its first events.
    webkit_web_view_load_uri(view, url.c_str());
}

ShellWindow::~ShellWindow() {
    if (window_) gtk_widget_destroy(window_);
}

void ShellWindow::show() {
    if (window_) gtk_widget_show(window_);
}

bool ShellWindow::visible() const { return window_ && gtk_widget_get_visible(window_); }

// TRUE stops GTK from destroying the window; FALSE lets the close go on to on_destroy.
int ShellWindow::on_delete(GtkWidget*, void*, ShellWindow* self) { return self->callbacks_.close_requested() ? TRUE : FALSE; }

void ShellWindow::on_destroy(GtkWidget*, ShellWindow* self) {
    // The callback may release this object: nothing of it is touched after the call.
    auto destroyed = std::move(self->callbacks_.destroyed);
    // Cleared before the call, so that a destructor run from the callback does not destroy the
    // widget a second time.
    self->window_ = nullptr;
    destroyed();
}

int ShellWindow::on_focus_in(GtkWidget*, void*, ShellWindow* self) {
    self->callbacks_.focus_changed(true);
    // FALSE passes the event on to GTK, which keeps its own focus state from it.
    return FALSE;
}

int ShellWindow::on_focus_out(GtkWidget*, void*, ShellWindow* self) {
    self->callbacks_.focus_changed(false);
    return FALSE;
}

// Until pages reveal their own window once mounted, a finished load stands in for that.
void ShellWindow::on_load_changed(void*, int load_event, ShellWindow* self) {
    if (load_event == WEBKIT_LOAD_FINISHED) self->show();
}

}  // namespace vozira_kelvo::shell
