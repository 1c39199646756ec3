// The page engine module: GTK windows holding WebKit views on one shared web context that
// serves the app scheme. Loaded by the shell at run time (web_engine.hpp).

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <cmath>
#include <webkit2/webkit2.h>

#include "desktop/shell/app_config.hpp"
#include "desktop/shell/page_security.hpp"
#include "desktop/shell/web_engine.hpp"

namespace vozira_kelvo::shell {

namespace {

// The page posts to this name through window.webkit.messageHandlers. The constructor's signal name
// "script-message-received::kelvo" repeats it as its detail, so the two must change together or no
// message arrives.
constexpr const char* message_handler = "kelvo";

// Scripts run in the order they are added, so the vector's order is kept. The two null lists set
// no address filter. The manager takes its own reference to each script, which is why ours is
// dropped at once.
void add_scripts(WebKitUserContentManager* content, const std::vector<std::string>& scripts) {
    for (const auto& source : scripts) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
}

// A window is first drawn before its page has painted: in the page's own background
// colour, the reveal shows no grey and white frames before the page. `css` is the window's
// own style provider, loaded anew for each colour.
void paint_background(GtkCssProvider* css, WebKitWebView* view, const std::string& colour) {
    GdkRGBA rgba;
    // An empty or unreadable colour changes nothing, so a window being adopted keeps the colour it
    // had. The parse also comes before the text is put into the style rule: only a colour GDK
    // understands gets there, such as "#202020", which gives "window { background-color: #202020;
    // }".
    if (colour.empty() || !gdk_rgba_parse(&rgba, colour.c_str())) return;
    webkit_web_view_set_background_color(view, &rgba);
    const std::string rule = "window { background-color: " + colour + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
}

// Only the first two settings follow `developer_tools`; the others are the same for every window.
void configure(WebKitSettings* settings, bool developer_tools) {
    webkit_settings_set_enable_developer_extras(settings, developer_tools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
}

// Without a compositing manager (remote desktops, many virtual machines, a virtual X
// server) the layers the page engine composites itself (a menu, a tooltip) were seen never
// to reach the screen; the pages of such a screen are drawn without accelerated compositing.
void draw_for(WebKitSettings* settings, GdkScreen* screen) {
    // Asked once, when the window is made. On a composited screen the engine's own policy stays.
    if (!gdk_screen_is_composited(screen))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// One native window: a GtkWindow holding a WebKitWebView with its own user-content
// manager, on the engine's web context. Its page gets the window's scripts before its own,
// may navigate only within the app's pages, gets no new windows and no permissions, and
// talks to the program through the "kelvo" message handler.
class ShellWindow final : public PageWindow {
public:
    ShellWindow(WebKitWebContext* context, const std::string& title, const Page& page, Callbacks callbacks);
    ~ShellWindow() override;
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    std::optional<app::Monitor> monitor() override;
    void move(double x, double y) override;
    void resize(double width, double height) override;
    void change(app::WindowChange change) override;
    app::WindowSnapshot snapshot() const override;
    void close() override;
    void run_script(const std::string& script, ScriptFinished finished) override;
    void adopt(const std::string& title, const Page& page, Callbacks callbacks, const std::string& start) override;

private:
    static int on_delete(GtkWidget*, void*, ShellWindow* self);
    static int on_configure(GtkWidget*, void*, ShellWindow* self);
    static int on_window_state(GtkWidget*, GdkEventWindowState* event, ShellWindow* self);
    static void on_uri_changed(WebKitWebView*, void*, ShellWindow* self);
    static void on_destroy(GtkWidget*, ShellWindow* self);
    static int on_focus_in(GtkWidget*, void*, ShellWindow* self);
    static int on_focus_out(GtkWidget*, void*, ShellWindow* self);
    static void on_load_changed(WebKitWebView* view, int load_event, ShellWindow* self);
    static void on_page_process_ended(WebKitWebView*, int reason, ShellWindow* self);
    static int on_decide_policy(WebKitWebView*, void* decision, int type, ShellWindow* self);
    static int on_permission_request(WebKitWebView*, void* request, ShellWindow* self);
    static int on_context_menu(WebKitWebView*, void*, void*, void*, ShellWindow* self);
    static void on_script_message(void* manager, void* result, ShellWindow* self);
    static void on_script_finished(GObject* view, GAsyncResult* result, void* finished);

    // `window_` and `view_` are set together in the constructor and cleared together in
    // on_destroy, so a null in either means that the native window is gone.
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // Our own reference, held until the destructor, so the provider can still be reloaded when the
    // window is adopted.
    GtkCssProvider* css_ = nullptr;
    bool minimized_ = false;  // GTK keeps no query of its own for it
    // The signal handlers call these without testing them, so each must be set: an empty
    // std::function would throw through GTK's C code.
    Callbacks callbacks_;
};

// Builds from the inside out: the content manager gets its scripts and message handler, then the
// view is made on it, then the window takes the view. Signals are connected before the load
// begins, so the callbacks hear of the first page too.
ShellWindow::ShellWindow(WebKitWebContext* context, const std::string& title, const Page& page, Callbacks callbacks)
    : callbacks_(std::move(callbacks)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), 420, 560);

    // Each window gets its own content manager: its scripts carry its own label and globals.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_scripts(content, page.scripts);
    // Connected before the name is registered, so that no message can arrive while nobody is
    // listening.
    g_signal_connect(content, "script-message-received::kelvo", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, message_handler);
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    // The view keeps the manager alive from here on; adopt() gets it back from the view.
    g_object_unref(content);
    configure(webkit_web_view_get_settings(view_), page.developer_tools);
    draw_for(webkit_web_view_get_settings(view_), gtk_widget_get_screen(window_));
    css_ = gtk_css_provider_new();
    // Attached to this window's style context and not to the screen, so one window's colour does
    // not reach the others.
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    paint_background(css_, view_, page.background);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Shows only the child. The window itself stays hidden until change() is asked to show it, and
    // then the view appears with it.
    gtk_widget_show(GTK_WIDGET(view_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_process_ended), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
    // With developer tools the signal is left unconnected, and the engine's own menu appears.
    if (!page.developer_tools) g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
    webkit_web_view_load_uri(view_, page.url.c_str());
}

// Destroying the widget runs on_destroy before the call returns, so the `destroyed` callback is
// called from here as well. If the user closed the window earlier, `window_` is already null and
// only the style provider is left to release.
ShellWindow::~ShellWindow() {
    if (window_) gtk_widget_destroy(window_);
    g_object_unref(css_);
}

std::optional<app::Monitor> ShellWindow::monitor() {
    if (!window_) return std::nullopt;
    // A hidden window has no place on screen until it is realised; the display's primary
    // monitor, else its first, stands in for a window not yet placed.
    gtk_widget_realize(window_);
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* native = gtk_widget_get_window(window_);
    // Each step can come back empty: the window may have no native window, and a display need not
    // name a primary monitor. Only a display with no monitor at all gives none.
    GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);  // logical pixels
    const double scale = gdk_monitor_get_scale_factor(monitor);
    // The position stays in logical pixels while the size is turned into physical ones: a monitor
    // at x 1920 measuring 1920 by 1080 with scale 2 is reported at x 1920 with a size of 3840 by
    // 2160.
    return app::Monitor{double(area.x), double(area.y), area.width * scale, area.height * scale, scale};
}

void ShellWindow::move(double x, double y) {
    // lround goes to the nearest whole number, halves away from zero, so positions left of or
    // above the origin round like the others: 10.5 becomes 11 and -10.5 becomes -11.
    if (window_) gtk_window_move(GTK_WINDOW(window_), int(std::lround(x)), int(std::lround(y)));
}

void ShellWindow::resize(double width, double height) {
    // Both sizes must round to at least 1. A height of 0.4 becomes 0, which GTK rejects, leaving
    // the window as it was.
    if (window_) gtk_window_resize(GTK_WINDOW(window_), int(std::lround(width)), int(std::lround(height)));
}

void ShellWindow::change(app::WindowChange change) {
    if (!window_) return;
    GtkWindow* window = GTK_WINDOW(window_);
    // These are requests to the window manager. `minimized_` is not touched here but follows in
    // on_window_state, so a snapshot taken right after unminimize can still show the window as
    // minimised.
    switch (change) {
        case app::WindowChange::maximize: return gtk_window_maximize(window);
        case app::WindowChange::unmaximize: return gtk_window_unmaximize(window);
        case app::WindowChange::unminimize: return gtk_window_deiconify(window);
        case app::WindowChange::show:
            // Shown in front of the others: the last window revealed ends on top.
            gtk_widget_show(window_);
            return gtk_window_present(window);
    }
}

app::WindowSnapshot ShellWindow::snapshot() const {
    app::WindowSnapshot now;
    // For a window that is gone the snapshot keeps its default values.
    if (!window_) return now;
    GtkWindow* window = GTK_WINDOW(window_);
    if (const char* title = gtk_window_get_title(window)) now.title = title;
    int x = 0, y = 0, width = 0, height = 0;
    // The position and size come from the GTK calls that pair with those in move() and resize(),
    // so they are in the same units and can be passed back to them.
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    now.x = x;
    now.y = y;
    now.width = width;
    now.height = height;
    now.maximized = gtk_window_is_maximized(window);
    now.minimized = minimized_;
    now.visible = gtk_widget_get_visible(window_);
    // The view has no URI before its first load begins; `route` then stays as it was made.
    if (const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr) now.route = uri;
    return now;
}

void ShellWindow::close() {
    // Goes through the delete event, so `close_requested` can still hold the close back. The
    // destructor does not ask.
    if (window_) gtk_window_close(GTK_WINDOW(window_));
}

void ShellWindow::run_script(const std::string& script, ScriptFinished finished) {
    if (!view_) {
        // Here the answer comes before run_script returns, so a caller must be ready for
        // `finished` to run inside its own call.
        if (finished) finished("the window is gone");
        return;
    }
    // The engine answers every evaluation, a window destroyed meanwhile with an error.
    auto* held = finished ? new ScriptFinished(std::move(finished)) : nullptr;
    // The length is passed along, so the script need not end at a NUL. The null world name runs it
    // in the page's own script world, where it sees the page's globals. Without a `finished`
    // function the engine gets no callback and the result is dropped.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, held ? on_script_finished : nullptr, held);
}

// Works from the heap-held function alone and never from the ShellWindow, which may have been
// released while the script ran. The unique_ptr takes back what run_script allocated and frees it
// after the call.
void ShellWindow::on_script_finished(GObject* view, GAsyncResult* result, void* finished) {
    const std::unique_ptr<ScriptFinished> call(static_cast<ScriptFinished*>(finished));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    // Copied out before the error is cleared, since the message belongs to it.
    const std::string failure = error ? error->message : "";
    g_clear_error(&error);
    (*call)(failure);
}

void ShellWindow::adopt(const std::string& title, const Page& page, Callbacks callbacks, const std::string& start) {
    // Replaced even when the native window is gone, so from here on the old owner's functions are
    // no longer called.
    callbacks_ = std::move(callbacks);
    if (!view_) return;
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    // Removes the scripts for later loads only; what already ran in the loaded page stays. The
    // "kelvo" message handler is not a script and remains registered, so the page can go on
    // posting, now to the new callbacks.
    webkit_user_content_manager_remove_all_scripts(content);
    add_scripts(content, page.scripts);
    paint_background(css_, view_, page.background);
    // Runs last, when title, scripts and callbacks are the new ones, because the script may make
    // the page post messages at once.
    run_script(start, {});
}

// TRUE stops GTK's default action, which is to destroy the window; FALSE lets it go ahead, and
// on_destroy follows.
int ShellWindow::on_delete(GtkWidget*, void*, ShellWindow* self) { return self->callbacks_.close_requested() ? TRUE : FALSE; }

void ShellWindow::on_destroy(GtkWidget*, ShellWindow* self) {
    // The callback may release this object: nothing of it is touched after the call.
    auto destroyed = std::move(self->callbacks_.destroyed);
    // Both are cleared before the callback. If it releases this object, the destructor finds no
    // window to destroy again; if it keeps the object, later calls such as move() do nothing and
    // run_script() answers that the window is gone.
    self->window_ = nullptr;
    self->view_ = nullptr;
    destroyed();
}

int ShellWindow::on_configure(GtkWidget*, void*, ShellWindow* self) {
    self->callbacks_.state_changed();
    // FALSE lets GTK handle the event too; its own layout of the window depends on it.
    return FALSE;
}

int ShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, ShellWindow* self) {
    // The new state is a set of flags, so a window can be maximised and minimised at once; only
    // the minimised bit is picked out. It is stored before the callback, which may take a
    // snapshot.
    self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    self->callbacks_.state_changed();
    return FALSE;
}

// The URI also changes without a load, when the page moves within itself through its history or a
// fragment. This signal is what reports those moves; on_load_changed does not.
void ShellWindow::on_uri_changed(WebKitWebView*, void*, ShellWindow* self) { self->callbacks_.state_changed(); }

int ShellWindow::on_focus_in(GtkWidget*, void*, ShellWindow* self) {
    self->callbacks_.focus_changed(true);
    return FALSE;
}

int ShellWindow::on_focus_out(GtkWidget*, void*, ShellWindow* self) {
    self->callbacks_.focus_changed(false);
    return FALSE;
}

void ShellWindow::on_load_changed(WebKitWebView*, int load_event, ShellWindow* self) {
    // Committed is the point where the new page replaces the old one. The earlier stages are
    // passed over, since a load can still fail there with the old page in place.
    if (load_event == WEBKIT_LOAD_COMMITTED) self->callbacks_.page_started();
}

void ShellWindow::on_page_process_ended(WebKitWebView*, int reason, ShellWindow* self) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return self->callbacks_.page_ended("its web process crashed");
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return self->callbacks_.page_ended("its web process ran out of memory");
        // Takes in every other reason, including a process ended on request.
        default: return self->callbacks_.page_ended("its web process was ended");
    }
}

int ShellWindow::on_decide_policy(WebKitWebView*, void* decision, int type, ShellWindow* self) {
    // A response decision is not a navigation decision, so the cast below would be wrong for it.
    // FALSE leaves it to the engine's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    // A new-window request never gets `allow` from its judge, so only a navigation can reach the
    // use() call below. The same outside address can fare differently: clicked as a link in the
    // opener's scope it goes to the opener, but set by a script it is refused.
    const auto verdict = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                             ? judge_new_window(target)
                             : judge_navigation(target, webkit_navigation_action_get_navigation_type(action) ==
                                                            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
    if (verdict == NavigationVerdict::allow) {
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    // `target` points into the request's own string, so a callback that keeps the address must
    // copy it. The view stays on its current page.
    if (verdict == NavigationVerdict::open_externally) self->callbacks_.open_externally(target);
    return TRUE;
}

int ShellWindow::on_permission_request(WebKitWebView*, void* request, ShellWindow*) {
    webkit_permission_request_deny(WEBKIT_PERMISSION_REQUEST(request));
    // TRUE marks the request as answered, so the engine looks for no other handler.
    return TRUE;
}

// Pages draw their own menus; the engine's (reload, inspect) stays out of release builds.
int ShellWindow::on_context_menu(WebKitWebView*, void*, void*, void*, ShellWindow*) { return TRUE; }

void ShellWindow::on_script_message(void*, void* result, ShellWindow* self) {
    JSCValue* value = webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
    // Only strings are passed on; numbers, objects and the like are dropped without an answer, so
    // the page has to serialise what it sends.
    if (!self->view_ || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const char* uri = webkit_web_view_get_uri(self->view_);
    // The view's current URI goes with the text, so that the receiver can judge which page is
    // speaking. Both are valid only during the call.
    self->callbacks_.message(uri ? uri : "", text);
    g_free(text);
}

void respond(WebKitURISchemeRequest* request, const PageResponse& page) {
    // The body is served without copying it. This extra shared pointer on the heap keeps the bytes
    // alive while the engine reads them, possibly after respond() has returned, and is deleted
    // with the last reference to `body`. `page.bytes` must not be null.
    auto* holder = new std::shared_ptr<const std::string>(page.bytes);
    GBytes* body = g_bytes_new_with_free_func((*holder)->data(), (*holder)->size(),
                                              [](void* h) { delete static_cast<std::shared_ptr<const std::string>*>(h); },
                                              holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    // A string_view need not end in a NUL, which the C calls below rely on.
    const std::string content_type(page.content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // The headers replace what the response would otherwise say, the content type included.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (page.csp) soup_message_headers_append(headers, "Content-Security-Policy", page.csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request and the stream hold what they still need, so these three drop only our own
    // references.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// The one web context of every window, serving the app scheme.
class WebKitEngine final : public WebEngine {
public:
    // The ephemeral context writes no website data to disk, so what pages store ends with it. The
    // scheme handler gets `this` as a bare pointer: the engine must outlive every window made on
    // its context.
    explicit WebKitEngine(PageServer server) : server_(std::move(server)), context_(webkit_web_context_new_ephemeral()) {
        const std::string scheme(app_config::scheme);
        webkit_web_context_register_uri_scheme(context_, scheme.c_str(), serve, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        // Marks the scheme as secure, so its pages are not treated as insecure content, and as one
        // that cross-origin requests may use. Both are done in the constructor, before
        // open_window() can start a load.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    ~WebKitEngine() override { g_object_unref(context_); }
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;

    std::unique_ptr<PageWindow> open_window(const std::string& title, const PageWindow::Page& page,
                                            PageWindow::Callbacks callbacks) override {
        return std::make_unique<ShellWindow>(context_, title, page, std::move(callbacks));
    }

private:
    static void serve(WebKitURISchemeRequest* request, void* data) {
        const std::string path = webkit_uri_scheme_request_get_path(request);
        // The server is asked synchronously, so a slow answer holds up the thread that handles the
        // windows. `path` leaves out any query, so "/a.js?v=1" is looked up as "/a.js".
        if (auto page = static_cast<WebKitEngine*>(data)->server_(path)) return respond(request, *page);
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str());
        // A missing asset ends as a failed load, not as a page with an error status.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }

    PageServer server_;
    WebKitWebContext* context_;
};

}  // namespace

}  // namespace vozira_kelvo::shell

// The C linkage and default visibility let the loader find the function by its plain name with
// dlsym. The server is copied into the engine, so the pointer need only be valid during the call.
// The caller owns the result; WebEngineLoader keeps it in a unique_ptr.
extern "C" __attribute__((visibility("default"))) vozira_kelvo::shell::WebEngine* vk_make_web_engine(
    const vozira_kelvo::shell::PageServer* server) {
    return new vozira_kelvo::shell::WebKitEngine(*server);
}
