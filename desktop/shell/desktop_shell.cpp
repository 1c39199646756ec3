/*
 * Runs the program's windows over one GTK loop: run enters the loop, on_ready starts the setup
 * task, and request_exit closes the windows and ends the loop. Open windows live in windows_,
 * which belongs to the main thread; refresh copies what other threads may ask into seen_ under a
 * mutex. Work from another thread or from inside a page's handler comes back through
 * post_window_step. Page messages go through page_message to the bridge, and replies and events
 * return through the outbox and deliver. A window made ahead by prepare_window waits in prepared_
 * until create_window takes it over.
 */
#include "desktop/shell/desktop_shell.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <iostream>
#include <utility>

#include "desktop/app/async_runtime.hpp"
#include "desktop/app/program_exit.hpp"
#include "desktop/services/general_services/release_endpoint.hpp"
#include "desktop/services/general_services/self_updater.hpp"
#include "desktop/shell/app_config.hpp"
#include "desktop/shell/page_scripts.hpp"
#include "desktop/shell/process_control.hpp"
#include "desktop/shell/shell_log.hpp"

namespace vozira_kelvo::shell {

using vozira_shared::Result;

namespace {

// The app route of a page URI: its path and query, "/" for the origin itself.
std::string route_of(std::string_view uri) {
    // The fragment is cut but the query stays: the origin followed by "/chat?id=3#top" gives
    // "/chat?id=3". Without a '#', find returns npos and substr keeps everything. A URI from
    // another origin comes back whole.
    const std::string_view origin = app_config::page_origin;
    if (!uri.starts_with(origin)) return std::string(uri);
    auto route = uri.substr(origin.size());
    route = route.substr(0, route.find('#'));
    return route.empty() ? "/" : std::string(route);
}

std::string no_window(std::string_view label) { return "no window is labelled " + std::string(label); }

}  // namespace

// Members are built in the order the header declares them, and this list relies on it: making
// bridge_ asks the extension for its commands and opener and hands app_ to the command table.
// Declared above either, bridge_ would use members not yet built.
DesktopShell::DesktopShell(app::AppPaths paths, AppContext context, ShellHooks hooks, CommandTable commands,
                           std::unique_ptr<ShellExtension> extension)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      extension_(std::move(extension)),
      app_(std::move(paths), this, &outbox_),
      bridge_(outbox_, extension_->commands(commands ? commands(app_) : app::CommandHandler{}), control()) {
    // A service's exit or restart request takes the way a page's does.
    app_.state().manage(std::make_shared<app::ProgramExit>(
        app::ProgramExit{[this](int code, bool restart) { exit_soon(code, restart); }}));
    extension_->prepare(app_);
    outbox_.set_delivery([this](std::uint64_t window, const std::string& script, PageOutbox::Finished finished) {
        deliver(window, script, std::move(finished));
    });
    extension_->install(bridge_, outbox_, *this);
}

DesktopShell::~DesktopShell() {
    close_all_windows();
    engine_.release();
}

ShellControl DesktopShell::control() {
    std::function<void(std::string_view)> open_url = extension_->opener().value_or(open_with_system);
    auto release_base_url = [this] {
        using services::general_services::ReleaseEndpoint;
        const auto* endpoint = app_.state().try_get<ReleaseEndpoint>();
        return (endpoint ? *endpoint : ReleaseEndpoint::of_build()).base_url();
    };
    auto updater = [this](const std::string& operation, std::unique_ptr<app::Responder> responder) {
        boost::asio::co_spawn(app::async_runtime(),
                              services::general_services::serve_updater_operation(
                                  app_, operation, std::string(app_config::product_name),
                                  std::string(app_config::version), std::move(responder)),
                              boost::asio::detached);
    };
    return {[this](int code) { exit_soon(code, false); }, [this] { exit_soon(0, true); }, std::move(open_url),
            std::move(release_base_url), std::move(updater)};
}

int DesktopShell::run() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "vozira-kelvo: cannot open the display\n";
        return 1;
    }
    // GLib calls on_signal from the main loop rather than inside the signal handler, so it may
    // close windows and run hooks.
    g_unix_signal_add(SIGINT, on_signal, this);
    g_unix_signal_add(SIGTERM, on_signal, this);
    g_idle_add(on_ready, this);
    gtk_main();
    hooks_.run_event(app_, app::RunEvent::exit);
    return exit_code_;
}

// An extension's page wins over an embedded asset of the same path. HTML answers carry a pointer
// to the policy inside context_, not a copy, so a response must not be used after the shell is
// gone.
std::optional<PageResponse> DesktopShell::serve(std::string_view path) {
    if (auto page = extension_->page(path)) {
        return PageResponse{std::make_shared<const std::string>(std::move(*page)), content_type_for(path),
                            path.ends_with(".html") ? &context_.content_security_policy : nullptr};
    }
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
    // Set before the task is spawned, so that an exit requested at any moment of the setup is held
    // back until setup_finished.
    self->setting_up_ = true;
    boost::asio::co_spawn(app::async_runtime(), self->set_up(), boost::asio::detached);
    return G_SOURCE_REMOVE;
}

// An error result and a thrown exception end up as the same kind of text. The task runs on the
// asynchronous runtime, so the outcome is posted to the main thread, where setting_up_ and the
// windows may be touched without a lock.
boost::asio::awaitable<void> DesktopShell::set_up() {
    std::optional<std::string> failure;
    try {
        if (auto setup = co_await hooks_.setup(app_); !setup) failure = setup.error().display_text();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    post_window_step([this, failure] { setup_finished(failure); });
}

// A failure overrides an exit parked during the setup: if SIGINT parked code 0, a failed setup
// still ends with 1, while a good one passes the 0 on to request_exit.
void DesktopShell::setup_finished(std::optional<std::string> failure) {
    setting_up_ = false;
    if (failure) {
        std::cerr << "vozira-kelvo: setup hook failed: " << *failure << '\n';
        exit_code_ = 1;
        // Set before the windows close, because window_destroyed asks for exit code 0 once
        // windows_ is empty; request_exit then ignores that and the 1 stays.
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
    // Raised before the hook and the closing, as both can lead back here. With code 3, a destroyed
    // window calls request_exit(0), which returns above, and the program still ends with 3.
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

void DesktopShell::post_window_step(std::function<void()> step) { outbox_.post_step(std::move(step)); }

void DesktopShell::close_all_windows() {
    prepared_.reset();
    // Each destroyed window reports back into windows_, so the table is emptied first.
    auto closing = std::move(windows_);
    windows_.clear();
    {
        // Locked in a block of its own: the windows destroyed below may call window_destroyed,
        // which takes this same non-recursive mutex and would block for ever.
        std::lock_guard lock(seen_mutex_);
        seen_.clear();
    }
    // The outbox hears of each id here because window_destroyed will no longer find the entry to
    // report it.
    for (const auto& [label, open] : closing) outbox_.window_closed(open.id);
    closing.clear();
}

PageWindow::Page DesktopShell::page_of(const app::NewWindow& window, std::string_view key, bool held) const {
    PageWindow::Page page;
    page.url = std::string(app_config::page_origin) + window.route;
    page.scripts = {bridge_script(window.label, key, held), window.page_globals};
    page.background = window.background;
    extension_->extend(page);
    return page;
}

PageWindow* DesktopShell::find(std::string_view label) const {
    const auto at = windows_.find(label);
    return at == windows_.end() ? nullptr : at->second.window.get();
}

void DesktopShell::refresh(const std::string& label) {
    auto* window = find(label);
    if (!window) return;
    auto now = window->snapshot();
    now.route = route_of(now.route);
    std::lock_guard lock(seen_mutex_);
    seen_.insert_or_assign(label, std::move(now));
}

WebEngine* DesktopShell::page_engine(std::string& failure) {
    return engine_.engine([this](std::string_view path) { return serve(path); }, failure);
}

PageWindow::Callbacks DesktopShell::callbacks_of(const std::string& label) {
    return {
        [this, label] {
            bool prevent = false;
            report({app::WindowEvent::Kind::close_requested, label}, &prevent);
            return prevent;
        },
        [this, label] { window_destroyed(label); },
        [this, label](bool focused) { report({app::WindowEvent::Kind::focused, label, focused}); },
        [this, label] { refresh(label); },
        [this, label] { page_started(label); },
        [this, label](std::string_view why) { page_ended(label, why); },
        [this, label](std::string_view uri, std::string_view message) { page_message(label, uri, message); },
        [this](std::string_view url) { control().open_url(url); },
    };
}

PageWindow::Callbacks DesktopShell::held_callbacks(std::uint64_t id) {
    return {
        [] { return false; },
        [] {},
        [](bool) {},
        [] {},
        [this, id] {
            // The id guards against a replaced window: if window 4 was dropped for window 5, a
            // late start of 4 must not mark 5 as begun.
            if (prepared_ && prepared_->id == id) prepared_->begun = true;
        },
        [](std::string_view) {},
        [](std::string_view, std::string_view) {},
        [](std::string_view) {},
    };
}

std::optional<DesktopShell::PreparedWindow> DesktopShell::take_prepared(const app::NewWindow& wanted) {
    if (!prepared_ || prepared_->label != wanted.label) return std::nullopt;
    // std::exchange empties prepared_, which a plain move would leave engaged. From here the held
    // window is either returned or destroyed with this local, so a matching label uses it up even
    // when the route or background differs.
    auto held = std::exchange(prepared_, std::nullopt);
    // A page not yet committed might miss the start script: such a window is no head start.
    if (held->begun && held->serves(wanted)) return held;
    return std::nullopt;
}

app::WindowOutcome DesktopShell::create_window(const app::NewWindow& window) {
    if (windows_.contains(window.label)) return "a window labelled " + window.label + " is open already";
    const std::string label = window.label;
    if (auto held = take_prepared(window)) {
        // The held page is committed: it runs the new globals, then begins; later loads get
        // the window's scripts as a new window's would.
        held->window->adopt(window.title, page_of(window, held->key), callbacks_of(label),
                            window.page_globals + "\n" + std::string(start_held_page_script));
        windows_.emplace(label, OpenWindow{held->id, std::move(held->key), 0, std::move(held->window)});
        shell_log.info("window " + label + " taken over from its prepared page");
        // The held page was committed before the window was in the table, so its start is counted
        // by hand: load goes from 0 to 1. This must follow the emplace, as page_started looks the
        // label up.
        page_started(label);
        refresh(label);
        return std::monostate{};
    }
    std::string failure;
    WebEngine* engine = page_engine(failure);
    if (!engine) return failure;
    // Ids only count up. A label may be used again, but a script still queued for the old window
    // carries the old id, and deliver will not run it in the new one.
    const auto id = next_window_id_++;
    auto window_key = new_window_key();
    auto opened = engine->open_window(window.title, page_of(window, window_key), callbacks_of(label));
    windows_.emplace(label, OpenWindow{id, std::move(window_key), 0, std::move(opened)});
    refresh(label);
    return std::monostate{};
}

void DesktopShell::prepare_window(const app::NewWindow& window) {
    // A window of that label may still be open (the main window closing at a logout): the
    // prepared one waits beside it.
    if (exiting_ || (prepared_ && prepared_->serves(window))) return;
    prepared_.reset();
    std::string failure;
    WebEngine* engine = page_engine(failure);
    if (!engine) {
        // Only logged, as just the head start is lost: create_window tries the engine again and
        // returns the reason itself.
        shell_log.warn("cannot prepare the window " + window.label + ": " + failure);
        return;
    }
    const auto id = next_window_id_++;
    auto key = new_window_key();
    auto made = engine->open_window(window.title, page_of(window, key, true), held_callbacks(id));
    prepared_ = PreparedWindow{id, window.label, window.route, window.background, std::move(key), false, std::move(made)};
}

std::optional<app::Monitor> DesktopShell::current_monitor(std::string_view label) {
    auto* window = find(label);
    return window ? window->monitor() : std::nullopt;
}

template <class Change>
app::WindowOutcome DesktopShell::alter(std::string_view label, Change change) {
    auto* window = find(label);
    if (!window) return no_window(label);
    change(*window);
    refresh(std::string(label));
    return std::monostate{};
}

app::WindowOutcome DesktopShell::set_position(std::string_view label, double x, double y) {
    return alter(label, [&](PageWindow& window) { window.move(x, y); });
}

app::WindowOutcome DesktopShell::set_size(std::string_view label, double width, double height) {
    return alter(label, [&](PageWindow& window) { window.resize(width, height); });
}

app::WindowOutcome DesktopShell::change_window(std::string_view label, app::WindowChange change) {
    return alter(label, [&](PageWindow& window) { window.change(change); });
}

// This and the three readers below use seen_ alone, never windows_, so they need not run on the
// main thread; they tell what the last refresh saw.
bool DesktopShell::has_window(std::string_view label) const {
    std::lock_guard lock(seen_mutex_);
    return seen_.contains(label);
}

Result<bool, std::string> DesktopShell::is_visible(std::string_view label) const {
    std::lock_guard lock(seen_mutex_);
    const auto at = seen_.find(label);
    if (at == seen_.end()) return no_window(label);
    return at->second.visible;
}

std::optional<app::WindowSnapshot> DesktopShell::snapshot(std::string_view label) const {
    std::lock_guard lock(seen_mutex_);
    const auto at = seen_.find(label);
    if (at == seen_.end()) return std::nullopt;
    return at->second;
}

std::vector<std::string> DesktopShell::labels() const {
    std::lock_guard lock(seen_mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, seen] : seen_) labels.push_back(label);
    return labels;
}

app::WindowOutcome DesktopShell::request_close(std::string_view label) {
    if (!has_window(label)) return no_window(label);
    // Never inside the caller's own step: the close request reaches the hook on a later turn.
    post_window_step([this, label = std::string(label)] {
        if (auto* window = find(label)) window->close();
    });
    return std::monostate{};
}

void DesktopShell::page_started(const std::string& label) {
    const auto at = windows_.find(label);
    if (at == windows_.end()) return;
    // A load after the first voids the calls the page had made: their replies are dropped.
    if (++at->second.load > 1) shell_log.info("window " + label + " loaded its page anew (load " + std::to_string(at->second.load) + ")");
    // Window id and load together name one page: after a reload {4, 1} becomes {4, 2}, and the
    // bridge accepts messages only from the page the outbox holds as current.
    outbox_.page_loaded({at->second.id, at->second.load});
}

// The window stays open on a page that no longer runs: its calls never settle, and from now
// on it listens to nothing, so no event is written for it any more.
void DesktopShell::page_ended(const std::string& label, std::string_view why) {
    shell_log.error("the page of window " + label + " has stopped: " + std::string(why));
    if (auto at = windows_.find(label); at != windows_.end()) outbox_.page_loaded({at->second.id, ++at->second.load});
}

// Id, load and key come from the table, not from the message, which must begin with this key for
// the bridge to take it. A message for a label without an open window is dropped.
void DesktopShell::page_message(const std::string& label, std::string_view page_uri, std::string_view message) {
    if (auto at = windows_.find(label); at != windows_.end())
        bridge_.take_message({{at->second.id, at->second.load}, label, at->second.key, page_uri}, message);
}

// The table is keyed by label, so the id has to be searched for. finished is called whether the
// script worked, failed or found no window, so the outbox learns the end of each delivery.
void DesktopShell::deliver(std::uint64_t window, const std::string& script, PageOutbox::Finished finished) {
    for (auto& [label, open] : windows_) {
        if (open.id != window) continue;
        // A script that fails takes its replies with it: the calls they answer never settle.
        return open.window->run_script(script, [label, finished = std::move(finished)](std::string_view failure) {
            if (!failure.empty()) shell_log.warn("a script of window " + label + " failed: " + std::string(failure));
            finished();
        });
    }
    finished();
}

void DesktopShell::prepare_windows() { engine_.start(); }

// The hook gets this function's own copy of the event and may change it; only the close callback
// passes prevent_close and reads the answer.
void DesktopShell::report(app::WindowEvent event, bool* prevent_close) {
    hooks_.window_event(app_, event);
    if (prevent_close) *prevent_close = event.prevent_close;
}

void DesktopShell::window_destroyed(const std::string& label) {
    {
        // Gone for every other thread before the hook hears of it.
        std::lock_guard lock(seen_mutex_);
        seen_.erase(label);
    }
    report({app::WindowEvent::Kind::destroyed, label});
    // Searched only after the hook, which may change windows_. Until the erase the label still
    // counts as taken, so a hook that opens a window of the same label is refused.
    if (auto at = windows_.find(label); at != windows_.end()) {
        outbox_.window_closed(at->second.id);
        windows_.erase(at);
    }
    // A window opened by the hook keeps the program running; a prepared one is not in windows_ and
    // does not.
    if (windows_.empty()) request_exit(0);
}

}  // namespace vozira_kelvo::shell
