#pragma once
// One native window: a GtkWindow holding a WebKitWebView with its own user-content
// manager, on the shell's shared web context. Its page gets the window's scripts before its
// own, may navigate only within the app's pages, gets no new windows and no permissions,
// and talks to the program through the "kelvo" message handler. Created hidden; shown once
// its page has loaded or when asked.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace vozira_kelvo::shell {

class ShellWindow {
public:
    struct Callbacks {
        std::function<bool()> close_requested;  // true holds the close back
        std::function<void()> destroyed;        // the last call; the window may be released in it
        std::function<void(bool)> focus_changed;
        std::function<void()> page_started;     // a new page (load or reload) has been committed
        std::function<void(std::string_view page_uri, std::string_view message)> message;
        std::function<void(std::string_view url)> open_externally;
    };

    struct Page {
        std::string url;
        std::vector<std::string> scripts;  // run at document start in the top frame, in this order
        bool developer_tools = false;      // developer extras and the engine's context menu
    };

    ShellWindow(WebKitWebContext* context, const std::string& title, const Page& page, Callbacks callbacks);
    ~ShellWindow();  // destroys the native window unless it is gone already
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    void show();
    bool visible() const;
    // Runs a script of the shell in the page.
    void run_script(const std::string& script);

private:
    static int on_delete(GtkWidget*, void*, ShellWindow* self);
    static void on_destroy(GtkWidget*, ShellWindow* self);
    static int on_focus_in(GtkWidget*, void*, ShellWindow* self);
    static int on_focus_out(GtkWidget*, void*, ShellWindow* self);
    static void on_load_changed(WebKitWebView* view, int load_event, ShellWindow* self);
    static int on_decide_policy(WebKitWebView*, void* decision, int type, ShellWindow* self);
    static int on_permission_request(WebKitWebView*, void* request, ShellWindow* self);
    static int on_context_menu(WebKitWebView*, void*, void*, void*, ShellWindow* self);
    static void on_script_message(void* manager, void* result, ShellWindow* self);

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    Callbacks callbacks_;
};

}  // namespace vozira_kelvo::shell
