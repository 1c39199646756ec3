// What WebKitGTK costs on its own: one GTK window with one web view loading a page from a
// folder through a custom scheme, the way the desktop program loads its pages. Prints
// each start-up step's time since FLOOR_T0 (ns since the epoch, taken just before exec).
//   cc -O2 -o webkit_floor webkit_floor.c $(pkg-config --cflags --libs webkit2gtk-4.1)
//   xvfb-run -a sh -c 'FLOOR_T0=$(date +%s%N) exec ./webkit_floor DIST_DIR [BRIDGE_JS|-] [empty]'
// DIST_DIR is a built web folder (e.g. <build>/desktop/web-dist); BRIDGE_JS the shell's
// bridge script (desktop/resources/shell/bridge.js), which lets the page make its first call.
// "empty" serves an empty page instead of index.html. The window is shown when the load has
// finished, as the program does until its pages reveal their own windows. With a bridge
// script, the run ends shortly after the page's first call, with the empty page shortly
// after its load; else after four seconds.
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static long long t0_ns;
static const char* dist;
static gboolean empty_page;

static void mark(const char* what) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    long long ns = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    printf("%7.1f ms  %s\n", (ns - t0_ns) / 1e6, what);
    fflush(stdout);
}

static const char* content_type(const char* path) {
    if (g_str_has_suffix(path, ".html")) return "text/html";
    if (g_str_has_suffix(path, ".js")) return "text/javascript";
    if (g_str_has_suffix(path, ".css")) return "text/css";
    return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (strcmp(path, "/login") == 0 || strcmp(path, "/") == 0) path = "/index.html";
    gchar* bytes = NULL;
    gsize size = 0;
    if (empty_page && strcmp(path, "/index.html") == 0) {
        bytes = g_strdup("<!doctype html><html><body>empty</body></html>");
        size = strlen(bytes);
    } else {
        gchar* file = g_build_filename(dist, path, NULL);
        if (!g_file_get_contents(file, &bytes, &size, NULL)) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            g_free(file);
            return;
        }
        g_free(file);
    }
    char line[512];
    snprintf(line, sizeof line, "served %s", path);
    mark(line);
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)size, content_type(path));
    g_object_unref(stream);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, GtkWidget* window) {
    (void)view;
    static const char* names[] = {"load started", "load redirected", "load committed", "load finished"};
    mark(names[event]);
    if (event == WEBKIT_LOAD_FINISHED) {
        gtk_widget_show(window);
        if (empty_page) g_timeout_add(300, (GSourceFunc)gtk_main_quit, NULL);
    }
}

static gboolean on_map(GtkWidget* window, GdkEvent* event, gpointer data) {
    (void)window, (void)event, (void)data;
    mark("window mapped");
    return FALSE;
}

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    (void)manager, (void)data;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = jsc_value_to_string(value);
    char line[600];
    snprintf(line, sizeof line, "page: %.560s", text);
    mark(line);
    g_free(text);
}

static gboolean quit_later(gpointer data) {
    (void)data;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

static void on_bridge_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    static int count;
    on_message(manager, result, data);
    if (++count == 1) g_timeout_add(300, quit_later, NULL);
}

// Page-side marks: the document start, each script element's start, DOMContentLoaded, load.
static const char* marks_script =
    "(function(){var post=function(m){window.webkit.messageHandlers.floor.postMessage(m+' @'+"
    "(performance.timeOrigin+performance.now()-T0_MS).toFixed(1))};post('document start');"
    "document.addEventListener('DOMContentLoaded',function(){post('DOMContentLoaded')});"
    "window.addEventListener('load',function(){post('load event')});"
    "new MutationObserver(function(l){l.forEach(function(r){r.addedNodes.forEach(function(n){"
    "if(n.tagName==='SCRIPT')post('script element '+(n.src||'inline'))})})})"
    ".observe(document,{childList:true,subtree:true});})();";

int main(int argc, char** argv) {
    const char* t0 = getenv("FLOOR_T0");
    if (argc < 2 || !t0) {
        fprintf(stderr, "usage: FLOOR_T0=$(date +%%s%%N) %s DIST_DIR [BRIDGE_JS|-] [empty]\n", argv[0]);
        return 2;
    }
    t0_ns = atoll(t0);
    dist = argv[1];
    const char* bridge = argc > 2 && strcmp(argv[2], "-") != 0 ? argv[2] : NULL;
    empty_page = argc > 3 && strcmp(argv[3], "empty") == 0;
    mark("main");
    gtk_init(&argc, &argv);
    mark("gtk_init done");

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "kelvo", serve, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kelvo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kelvo");
    mark("web context made");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    gchar* page_marks = g_strdup_printf("var T0_MS=%.3f;%s", t0_ns / 1e6, marks_script);
    WebKitUserScript* marks = webkit_user_script_new(page_marks, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, marks);
    webkit_user_script_unref(marks);
    g_free(page_marks);
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), NULL);
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    if (bridge) {
        gchar* source = NULL;
        if (!g_file_get_contents(bridge, &source, NULL, NULL)) return 2;
        gchar* call = g_strconcat(source, "(\"login\");\n", NULL);
        WebKitUserScript* script = webkit_user_script_new(call, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        g_free(call);
        g_free(source);
        g_signal_connect(content, "script-message-received::kelvo", G_CALLBACK(on_bridge_message), NULL);
        webkit_user_content_manager_register_script_message_handler(content, "kelvo");
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 560);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    WebKitWebView* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
    mark("web view made");
    webkit_web_view_load_uri(view, "kelvo://app/login");
    mark("load asked");
    if (!bridge) g_timeout_add(4000, quit_later, NULL);
    gtk_main();
    mark("done");
    return 0;
}
