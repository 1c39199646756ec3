#include "desktop/shell/desktop_shell.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <iostream>

#include "desktop/app/async_runtime.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "desktop/shell/app_config.hpp"
#include "desktop/shell/page_scripts.hpp"
#include "desktop/shell/process_control.hpp"
#include "desktop/shell/test_hook.hpp"
#include "desktop/shell/shell_log.hpp"

namespace vozira_kelvo::shell {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

namespace {

constexpr const char* window_title = "Vozira Kelvo";

// The settings as they stand now, which the page starts from; before the settings service
// is registered, an empty payload that the page's first settings call fills.
std::string settings_json(const app::AppHandle& app) {
    const auto* settings = app.state().try_get<services::general_services::SettingsService>();
    return settings ? vozira_shared::json::write_text(settings->app_settings_payload()) : "{}";
}

}  // namespace

DesktopShell::DesktopShell(app::AppPaths paths, AppContext context, ShellHooks hooks, CommandTable commands)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
#ifdef VK_SHELL_TEST_HOOK
      test_hook_(TestHook::from_environment()),
#endif
      app_(std::move(paths), this, &outbox_),
#ifdef VK_SHELL_TEST_HOOK
      bridge_(outbox_, test_hook_->wrap(commands ? commands(app_) : app::CommandHandler{}), control()) {
#else
      bridge_(outbox_, commands ? commands(app_) : app::CommandHandler{}, control()) {
#endif
    outbox_.set_delivery([this](std::uint64_t window, const std::string& script) { deliver(window, script); });
#ifdef VK_SHELL_TEST_HOOK
    test_hook_->install(bridge_, outbox_, *this);
#endif
}

DesktopShell::~DesktopShell() {
    close_all_windows();
    engine_.release();
}

ShellControl DesktopShell::control() {
    std::function<void(std::string_view)> open_url = open_with_system;
#ifdef VK_SHELL_TEST_HOOK
    if (auto recorder = test_hook_->opener()) open_url = std::move(*recorder);
#endif
    return {[this](int code) { exit_soon(code, false); }, [this] { exit_soon(0, true); }, std::move(open_url)};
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
    hooks_.run_event(app_, app::RunEvent::exit);
    return exit_code_;
}

std::optional<PageResponse> DesktopShell::serve(std::string_view path) {
#ifdef VK_SHELL_TEST_HOOK
    if (auto page = test_hook_->test_page(path)) {
        return PageResponse{std::make_shared<const std::string>(std::move(*page)), content_type_for(path),
                            path.ends_with(".html") ? &context_.content_security_policy : nullptr};
    }
#endif
    auto asset = context_.assets.serve(path);
    if (!asset) {
        shell_log.error("asset not found: " + std::string(path));
        return std::nullopt;
    }
    const bool html = asset->key.ends_with(".html");
    return PageResponse{std::move(asset->bytes), asset->content_type, html ? &context_.content_security_policy : nullptr};
}

int DesktopShell::on_ready(void* data) {
    auto* self = static_cast<DesktopShell*>(data);
    self->hooks_.run_event(self->app_, app::RunEvent::ready);
    self->setting_up_ = true;
    boost::asio::co_spawn(app::async_runtime(), self->set_up(), boost::asio::detached);
    return G_SOURCE_REMOVE;
}

boost::asio::awaitable<void> DesktopShell::set_up() {
    std::optional<std::string> failure;
    try {
        if (auto setup = co_await hooks_.setup(app_); !setup) failure = setup.error().display_text();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    post_window_step([this, failure] { setup_finished(failure); });
}

void DesktopShell::setup_finished(std::optional<std::string> failure) {
    setting_up_ = false;
    if (failure) {
        std::cerr << "vozira-kelvo: setup hook failed: " << *failure << '\n';
        exit_code_ = 1;
        exiting_ = true;
        close_all_windows();
        gtk_main_quit();
    } else if (exit_after_setup_) {
        request_exit(*exit_after_setup_);
    }
}

int DesktopShell::on_signal(void* data) {
    static_cast<DesktopShell*>(data)->request_exit(0);
    return G_SOURCE_CONTINUE;
}

void DesktopShell::request_exit(int code) {
    // The exit work needs what the setup registers; the first request counts.
    if (setting_up_) {
        if (!exit_after_setup_) exit_after_setup_ = code;
        return;
    }
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    hooks_.run_event(app_, app::RunEvent::exit_requested);
    close_all_windows();
    gtk_main_quit();
}

void DesktopShell::exit_soon(int code, bool relaunch) {
    // A page asks from inside its own message handler; its window closes on the next turn.
    post_window_step([this, code, relaunch] {
        if (!exiting_) relaunch_ = relaunch;
        request_exit(code);
    });
}

void DesktopShell::post_window_step(std::function<void()> step) {
    using Step = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](void* data) -> int {
            (*static_cast<Step*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Step(std::move(step)), [](void* data) { delete static_cast<Step*>(data); });
}

void DesktopShell::close_all_windows() {
    // Each destroyed window reports back into windows_, so the table is emptied first.
    auto closing = std::move(windows_);
    windows_.clear();
    for (const auto& [label, open] : closing) outbox_.window_closed(open.id);
    closing.clear();
}

PageWindow::Page DesktopShell::page_of(std::string_view label, std::string_view page_path) const {
    PageWindow::Page page{std::string(app_config::page_origin) + std::string(page_path),
                          {bridge_script(label), page_globals_script(settings_json(app_), "null")}};
#ifdef VK_SHELL_TEST_HOOK
    if (test_hook_->script()) page.scripts.push_back(*test_hook_->script());
    page.developer_tools = true;
#endif
    return page;
}

Result<std::monostate, ApiError> DesktopShell::open_window(std::string_view label, std::string_view page_path) {
    if (windows_.contains(label)) return std::monostate{};
    std::string failure;
    WebEngine* engine = engine_.engine([this](std::string_view path) { return serve(path); }, failure);
    if (!engine) return vozira_shared::error::into_api_error("IN0001", failure);
    const std::string key(label);
    PageWindow::Callbacks callbacks{
        [this, key] {
            bool prevent = false;
            report({app::WindowEvent::Kind::close_requested, key}, &prevent);
            return prevent;
        },
        [this, key] { window_destroyed(key); },
        [this, key](bool focused) { report({app::WindowEvent::Kind::focused, key, focused}); },
        [this, key] { page_started(key); },
        [this, key](std::string_view uri, std::string_view message) { page_message(key, uri, message); },
        [this](std::string_view url) { control().open_url(url); },
    };
    const auto id = next_window_id_++;
    windows_.emplace(key, OpenWindow{id, 0, engine->open_window(window_title, page_of(label, page_path), std::move(callbacks))});
    return std::monostate{};
}

void DesktopShell::page_started(const std::string& label) {
    if (auto at = windows_.find(label); at != windows_.end()) outbox_.page_loaded({at->second.id, ++at->second.load});
}

void DesktopShell::page_message(const std::string& label, std::string_view page_uri, std::string_view message) {
    if (auto at = windows_.find(label); at != windows_.end())
        bridge_.take_message({at->second.id, at->second.load}, label, page_uri, message);
}

void DesktopShell::deliver(std::uint64_t window, const std::string& script) {
    for (auto& [label, open] : windows_)
        if (open.id == window) return open.window->run_script(script);
}

void DesktopShell::prepare_windows() { engine_.start(); }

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
                at->second.window->show();
            return G_SOURCE_REMOVE;
        },
        new Reveal{this, std::string(label)}, [](void* data) { delete static_cast<Reveal*>(data); });
}

void DesktopShell::report(app::WindowEvent event, bool* prevent_close) {
    hooks_.window_event(app_, event);
    if (prevent_close) *prevent_close = event.prevent_close;
}

void DesktopShell::window_destroyed(const std::string& label) {
    report({app::WindowEvent::Kind::destroyed, label});
    if (auto at = windows_.find(label); at != windows_.end()) {
        outbox_.window_closed(at->second.id);
        windows_.erase(at);
    }
    if (windows_.empty()) request_exit(0);
}

}  // namespace vozira_kelvo::shell
