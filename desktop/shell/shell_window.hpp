#pragma once
// One native window: a GtkWindow holding a WebKitWebView with its own user-content
// manager, on the shell's shared web context. Created hidden; shown once its page has
// loaded or when asked.

#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vozira_kelvo::shell {

class ShellWindow {
public:
    struct Callbacks {
        std::function<bool()> close_requested;  // true holds the close back
        std::function<void()> destroyed;        // the last call; the window may be released in it
        std::function<void(bool)> focus_changed;
    };

    ShellWindow(WebKitWebContext* context, const std::string& title, const std::string& url, Callbacks callbacks);
    ~ShellWindow();  // destroys the native window unless it is gone already
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    void show();
    bool visible() const;

private:
    static int on_delete(GtkWidget*, void*, ShellWindow* self);
    static void on_destroy(GtkWidget*, ShellWindow* self);
    static int on_focus_in(GtkWidget*, void*, ShellWindow* self);
    static int on_focus_out(GtkWidget*, void*, ShellWindow* self);
    static void on_load_changed(void* view, int load_event, ShellWindow* self);

    GtkWidget* window_ = nullptr;
    Callbacks callbacks_;
};

}  // namespace vozira_kelvo::shell
