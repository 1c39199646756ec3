// The window floor of the sign-in and window-opening benchmarks: bare WebKitGTK opening the
// app's page in COUNT new windows at once (one by default), and nothing of the program: the
// built page files served on the app scheme, no bridge, no page scripts. Each window shows
// once its page has loaded. Timed from the making of the first web view to the first frame
// the last page drew after its load (its scripts have run by then); the milliseconds go to standard output, then it exits. Like
// the program, it looks the session bus up once before anything else, so that no library
// waits on launching one.
//   cc -O2 -o window_floor window_floor.c $(pkg-config --cflags --libs webkit2gtk-4.1)
//   window_floor WEB_DIST ROUTE [COUNT]
// WEB_DIST is the built page folder (build/desktop/web-dist); a ROUTE without a file
// extension is served its index.html, as the program serves its routes.
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* web_dist;
static gint64 started_us;
static int windows_to_draw;

static const char* content_type_of(const char* path) {
    static const char* types[][2] = {{".js", "text/javascript"}, {".css", "text/css"},   {".html", "text/html"},
                                     {".svg", "image/svg+xml"},  {".png", "image/png"},  {".woff2", "font/woff2"},
                                     {".json", "application/json"}, {".ico", "image/x-icon"}};
    for (size_t i = 0; i < G_N_ELEMENTS(types); ++i)
        if (g_str_has_suffix(path, types[i][0])) return types[i][1];
    return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* base = strrchr(path, '/');
    const gboolean route = !base || !strchr(base, '.');
    gchar* file = g_build_filename(web_dist, route ? "index.html" : path, NULL);
    gchar* bytes = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (!g_file_get_contents(file, &bytes, &size, &error)) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
        webkit_uri_scheme_request_finish(request, stream, (gint64)size, route ? "text/html" : content_type_of(path));
        g_object_unref(stream);
    }
    g_free(file);
}

static void frame_drawn(GObject* view, GAsyncResult* result, gpointer data) {
    (void)data;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
    if (value) g_object_unref(value);
    if (--windows_to_draw > 0) return;
    printf("%.1f\n", (double)(g_get_monotonic_time() - started_us) / 1000.0);
    fflush(stdout);
    gtk_main_quit();
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED) return;
    gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    static const char* next_frame = "await new Promise((drawn) => requestAnimationFrame(() => drawn(true)))";
    webkit_web_view_call_async_javascript_function(view, next_frame, -1, NULL, NULL, NULL, NULL, frame_drawn, NULL);
}

// A window of the page at `uri`, shown once its page has loaded, as the program shows a
// window only once its page is ready.
static void open_window(WebKitWebContext* context, const char* uri) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
    gtk_widget_show(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, uri);
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: window_floor WEB_DIST ROUTE [COUNT]\n");
        return 2;
    }
    web_dist = argv[1];
    windows_to_draw = argc == 4 ? atoi(argv[3]) : 1;
    if (windows_to_draw < 1) {
        fprintf(stderr, "window_floor: COUNT must be a positive number\n");
        return 2;
    }
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
        gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, NULL, NULL);
        g_setenv("DBUS_SESSION_BUS_ADDRESS", found ? found : "disabled:", TRUE);
        g_free(found);
    }
    gtk_init(&argc, &argv);
    started_us = g_get_monotonic_time();
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "kelvo", serve, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kelvo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kelvo");
    gchar* uri = g_strconcat("kelvo://app", argv[2], NULL);
    for (int i = windows_to_draw; i > 0; --i) open_window(context, uri);
    g_free(uri);
    gtk_main();
    return 0;
}
