#include "desktop/shell/desktop_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <iostream>
#include <vector>

namespace vozira_kelvo::shell {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

namespace {

constexpr const char* window_title = "Vozira Kelvo";

void serve_page(WebKitURISchemeRequest* request, void* data) {
    const auto* context = static_cast<const AppContext*>(data);
    GInputStream* stream =
        g_memory_input_stream_new_from_data(context->page_html.data(), static_cast<gssize>(context->page_html.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(context->page_html.size()), "text/html");
    g_object_unref(stream);
}

}  // namespace

DesktopShell::DesktopShell(AppPaths paths, AppContext context, ShellHooks hooks)
    : context_(std::move(context)), hooks_(std::move(hooks)), app_(std::move(paths), this) {}

DesktopShell::~DesktopShell() {
    close_all_windows();
    if (web_context_) g_object_unref(web_context_);
}

int DesktopShell::run() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "vozira-kelvo: cannot open the display\n";
        return 1;
    }
    g_unix_signal_add(SIGINT, on_signal, this);
    g_unix_signal_add(SIGTERM, on_signal, this);
    g_idle_add(on_ready, this);
    gtk_main();
    hooks_.run_event(app_, RunEvent::exit);
    return exit_code_;
}

WebKitWebContext* DesktopShell::web_context() {
    // Made with the first window rather than at start: it costs a good tenth of a second,
    // which the bootstrap's first step (the NATS server) should not wait for.
    if (!web_context_) {
        web_context_ = webkit_web_context_new_ephemeral();
        webkit_web_context_register_uri_scheme(web_context_, app_scheme, serve_page, &context_, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
    }
    return web_context_;
}

int DesktopShell::on_ready(void* data) {
    auto* self = static_cast<DesktopShell*>(data);
    self->hooks_.run_event(self->app_, RunEvent::ready);
    if (auto setup = self->hooks_.setup(self->app_); !setup) {
        std::cerr << "vozira-kelvo: setup hook failed: " << setup.error().display_text() << '\n';
        self->exit_code_ = 1;
        self->exiting_ = true;
        self->close_all_windows();
        gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
}

int DesktopShell::on_signal(void* data) {
    static_cast<DesktopShell*>(data)->request_exit(0);
    return G_SOURCE_CONTINUE;
}

void DesktopShell::request_exit(int code) {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    hooks_.run_event(app_, RunEvent::exit_requested);
    close_all_windows();
    gtk_main_quit();
}

void DesktopShell::close_all_windows() {
    // Each destroyed window reports back into windows_, so the table is emptied first.
    auto closing = std::move(windows_);
    windows_.clear();
    closing.clear();
}

Result<std::monostate, ApiError> DesktopShell::open_window(std::string_view label, std::string_view page_path) {
    if (windows_.contains(label)) return std::monostate{};
    const std::string key(label);
    ShellWindow::Callbacks callbacks{
        [this, key] {
            bool prevent = false;
            report({WindowEvent::Kind::close_requested, key}, &prevent);
            return prevent;
        },
        [this, key] { window_destroyed(key); },
        [this, key](bool focused) { report({WindowEvent::Kind::focused, key, focused}); },
    };
    const std::string url = std::string(app_scheme) + "://app" + std::string(page_path);
    windows_.emplace(key, std::make_unique<ShellWindow>(web_context(), window_title, url, std::move(callbacks)));
    return std::monostate{};
}

void DesktopShell::schedule_reveal_fallback(std::string_view label, std::chrono::milliseconds delay) {
    struct Reveal {
        DesktopShell* shell;
        std::string label;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](void* data) -> int {
            const auto* reveal = static_cast<Reveal*>(data);
            if (auto at = reveal->shell->windows_.find(reveal->label); at != reveal->shell->windows_.end())
                at->second->show();
            return G_SOURCE_REMOVE;
        },
        new Reveal{this, std::string(label)}, [](void* data) { delete static_cast<Reveal*>(data); });
}

void DesktopShell::report(WindowEvent event, bool* prevent_close) {
    hooks_.window_event(app_, event);
    if (prevent_close) *prevent_close = event.prevent_close;
}

void DesktopShell::window_destroyed(const std::string& label) {
    report({WindowEvent::Kind::destroyed, label});
    windows_.erase(label);
    if (windows_.empty()) request_exit(0);
}

}  // namespace vozira_kelvo::shell
