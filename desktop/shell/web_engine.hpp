#pragma once
// The page engine (WebKitGTK) as the shell sees it. The engine lives in a module of its own
// that the shell loads on a thread of its own when the bootstrap begins: the engine's
// libraries take a good fifth of a second to map and relocate, which the NATS server's
// start then no longer waits for. Only the first window waits for the load to finish.
// While the module loads, the dynamic loader's locks are held: on any other thread, making
// a thread or a first use of a thread-local object with a destructor waits for the load.
// The load therefore starts only after the main thread has made its signal-watch thread
// and written its first log record, and runs beside the server start, which needs neither.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/app/window_host.hpp"

namespace vozira_kelvo::shell {

// One native window showing one page. Created hidden; shown only when asked.
class PageWindow {
public:
    struct Callbacks {
        std::function<bool()> close_requested;  // true holds the close back
        std::function<void()> destroyed;        // the last call; the window may be released in it
        std::function<void(bool)> focus_changed;
        std::function<void()> state_changed;    // moved, resized, maximised, minimised or navigated
        std::function<void()> page_started;     // a new page (load or reload) has been committed
        std::function<void(std::string_view why)> page_ended;  // its web process ended under it
        std::function<void(std::string_view page_uri, std::string_view message)> message;
        std::function<void(std::string_view url)> open_externally;
    };

    struct Page {
        std::string url;
        std::vector<std::string> scripts;  // run at document start in the top frame, in this order
        bool developer_tools = false;      // developer extras and the engine's context menu
        std::string background;            // "#rrggbb" until the page paints; empty: the engine's own
    };

    virtual ~PageWindow() = default;  // destroys the native window unless it is gone already
    // None when the monitor cannot be told.
    virtual std::optional<app::Monitor> monitor() = 0;
    virtual void move(double x, double y) = 0;
    virtual void resize(double width, double height) = 0;
    virtual void change(app::WindowChange change) = 0;
    // The window now; `route` holds the page's whole URI.
    virtual app::WindowSnapshot snapshot() const = 0;
    // Asks the window to close, as its close button does.
    virtual void close() = 0;
    // Runs a script of the shell in the page; `finished` (when set) is called on the main
    // thread once it has run (with an empty text), failed, or lost its page (with why).
    using ScriptFinished = std::function<void(std::string_view failure)>;
    virtual void run_script(const std::string& script, ScriptFinished finished) = 0;
    // Takes the window over as `title` showing `page` (its scripts for every later load, its
    // background), with `callbacks` in place of the ones it was made with; `start` runs in
    // the page already loaded. The URL stays.
    virtual void adopt(const std::string& title, const Page& page, Callbacks callbacks, const std::string& start) = 0;
};

// A response of the app scheme; `csp` (when set) is sent as the Content-Security-Policy.
struct PageResponse {
    std::shared_ptr<const std::string> bytes;
    std::string_view content_type;
    const std::string* csp = nullptr;
};

// Answers a request of the app scheme by its path; none when nothing is there.
using PageServer = std::function<std::optional<PageResponse>(std::string_view path)>;

class WebEngine {
public:
    virtual ~WebEngine() = default;
    virtual std::unique_ptr<PageWindow> open_window(const std::string& title, const PageWindow::Page& page,
                                                    PageWindow::Callbacks callbacks) = 0;
};

// The engine module's one entry: makes the engine, whose pages on the app scheme `server`
// answers. Runs on the main thread, after the display has been opened.
extern "C" WebEngine* vk_make_web_engine(const PageServer* server);
inline constexpr const char* web_engine_module = "libvozira-web-engine.so";
inline constexpr const char* web_engine_entry = "vk_make_web_engine";

// Loads the engine module in the background and makes the engine on first use.
class WebEngineLoader {
public:
    WebEngineLoader() = default;
    ~WebEngineLoader();
    WebEngineLoader(const WebEngineLoader&) = delete;
    WebEngineLoader& operator=(const WebEngineLoader&) = delete;

    // Starts loading the module; later calls do nothing.
    void start();

    // Waits for the load (starting it if need be) and makes the engine once; the made
    // engine every later time. On failure: none, with the reason in `error`.
    WebEngine* engine(const PageServer& server, std::string& error);

    // Releases the engine; its windows must be gone.
    void release();

private:
    std::thread loader_;
    using Entry = WebEngine* (*)(const PageServer*);
    Entry entry_ = nullptr;
    std::string load_error_;
    std::unique_ptr<WebEngine> engine_;
};

}  // namespace vozira_kelvo::shell
