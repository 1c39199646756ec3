// The floor of the window event benchmark: bare WebKitGTK doing the two crossings the
// program's window does, and nothing else: calls come from the page through a script
// message handler, and once per main-loop turn one evaluate_javascript carries that turn's
// events and replies, written by an emitting thread into one buffer under a lock. It loads
// the same page with the same bridge and page scripts, and its events are the program's
// price event text (the sequence number as the volume, the emission time as the stamp).
// Each run is timed as the test host times it: from each event's emission to the arrival
// of its echo; one JSON line per run on standard output, then it exits.
//   cc -O2 -o event_floor event_floor.c $(pkg-config --cflags --libs webkit2gtk-4.1)
//   event_floor PAGE_DIR BRIDGE_JS PAGE_SCRIPT
// PAGE_DIR is served at kelvo://app/__test/, and the page opened is its events.html.
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

#define KEY "0123456789abcdef0123456789abcdef"

// The program's price event for the benchmark, as its window script carries it (escaped
// inside the string literal of a run of prices): the volume is the sequence number, and the
// latency record gets its stamp.
static const char* event_format =
    "{\\\"kind\\\":\\\"trade-md-price-update\\\",\\\"mdp\\\":{\\\"bid_price\\\":5012.25,"
    "\\\"bid_volume\\\":12,\\\"change\\\":12.5,\\\"close\\\":null,\\\"contract_id\\\":\\\"CME\\\\\\\\ES\\\\\\\\202612\\\","
    "\\\"high\\\":5020,\\\"instrument_status\\\":null,\\\"instrument_status_value\\\":null,"
    "\\\"last_price\\\":%g,\\\"last_vol\\\":1,\\\"latency\\\":"
    "{\\\"backend_emitted_ms\\\":%llu,\\\"backend_received_ms\\\":1765790000002,\\\"sent_to_nats_ms\\\":1765790000001,"
    "\\\"zelk_received_ms\\\":1765790000000},\\\"limit_down\\\":null,\\\"limit_up\\\":null,\\\"low\\\":4990.5,"
    "\\\"offer_price\\\":5012.5,\\\"offer_volume\\\":7,\\\"open\\\":4998.75,\\\"open_interest\\\":null,"
    "\\\"prev_settlement\\\":null,\\\"settlement\\\":null,\\\"timestamp\\\":null,\\\"trading_day\\\":\\\"20261215\\\","
    "\\\"volume\\\":%llu}}";

static const char* page_dir;
static WebKitWebView* view;

// This turn's script, guarded by `lock`.
static GMutex lock;
static GString* batch;
static GString* spare;
static gboolean events_open;
static gboolean drain_due;

// The run on: when each event left, and its echo's latency.
static struct {
    char name[64];
    guint64 count, rate, received, call_id;
    gint64* emitted_ns;
    double* latency_ms;
} run;

static gint64 now_ns(int clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (gint64)t.tv_sec * 1000000000 + t.tv_nsec;
}

static gboolean drain(gpointer data) {
    (void)data;
    g_mutex_lock(&lock);
    if (events_open) g_string_append(batch, "]\");\n");
    events_open = FALSE;
    drain_due = FALSE;
    GString* script = batch;
    batch = spare;
    spare = NULL;
    g_mutex_unlock(&lock);
    webkit_web_view_evaluate_javascript(view, script->str, (gssize)script->len, NULL, NULL, NULL, NULL, NULL);
    g_string_truncate(script, 0);
    g_mutex_lock(&lock);
    spare = script;
    g_mutex_unlock(&lock);
    return G_SOURCE_REMOVE;
}

// With the lock held.
static void schedule_drain(void) {
    if (!batch) {
        batch = spare ? spare : g_string_new(NULL);
        spare = NULL;
    }
    if (!drain_due) g_idle_add(drain, NULL);
    drain_due = TRUE;
}

static void settle(guint64 id, const char* literal) {
    g_mutex_lock(&lock);
    schedule_drain();
    if (events_open) g_string_append(batch, "]\");\n");
    events_open = FALSE;
    g_string_append_printf(batch, "__KELVO_SHELL__._settle(%llu,true,%s);\n", (unsigned long long)id, literal);
    g_mutex_unlock(&lock);
}

static gpointer emit_events(gpointer data) {
    (void)data;
    char text[2048];
    const gint64 start = now_ns(CLOCK_MONOTONIC);
    for (guint64 seq = 0; seq < run.count; ++seq) {
        if (run.rate > 0) {
            const gint64 due = start + (gint64)(seq * 1000000000ULL / run.rate);
            const gint64 ahead = due - now_ns(CLOCK_MONOTONIC);
            if (ahead > 1000000) {
                struct timespec pause = {ahead / 1000000000, ahead % 1000000000};
                nanosleep(&pause, NULL);
            }
        }
        run.emitted_ns[seq] = now_ns(CLOCK_MONOTONIC);
        const unsigned long long stamp = (unsigned long long)(now_ns(CLOCK_REALTIME) / 1000000);
        const int n = snprintf(text, sizeof text, event_format, 5012.25 + (double)(seq % 8) * 0.25, stamp,
                               (unsigned long long)seq);
        g_mutex_lock(&lock);
        schedule_drain();
        g_string_append(batch, events_open ? "," : "__KELVO_SHELL__._emitText(\"trade:md:price\",\"[");
        events_open = TRUE;
        g_string_append_len(batch, text, n);
        g_mutex_unlock(&lock);
    }
    return NULL;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double quantile(double q) {
    guint64 i = (guint64)(q * (double)run.count);
    return run.latency_ms[i < run.count ? i : run.count - 1];
}

static void echoed(const char* seqs, gint64 now) {
    for (const char* at = seqs; *at && *at != ']';) {
        char* end;
        const guint64 seq = strtoull(at, &end, 10);
        if (end == at) break;
        if (seq < run.count && run.received < run.count)
            run.latency_ms[run.received++] = (double)(now - run.emitted_ns[seq]) / 1e6;
        at = *end == ',' ? end + 1 : end;
    }
    if (run.received < run.count || !run.emitted_ns) return;
    qsort(run.latency_ms, run.count, sizeof(double), by_value);
    printf("{\"check\":\"%s\",\"value\":{\"events\":%llu,\"events_per_s\":%llu,\"latency_median_ms\":%g,"
           "\"latency_p99_ms\":%g}}\n",
           run.name, (unsigned long long)run.count,
           (unsigned long long)((double)run.count / ((double)(now - run.emitted_ns[0]) / 1e9)), quantile(0.5),
           quantile(0.99));
    fflush(stdout);
    g_free(run.emitted_ns);
    g_free(run.latency_ms);
    run.emitted_ns = NULL;
    settle(run.call_id, "\"null\"");
}

// The text after `"key":` in a call, or NULL.
static const char* member(const char* call, const char* key) {
    char quoted[64];
    snprintf(quoted, sizeof quoted, "\"%s\":", key);
    const char* at = strstr(call, quoted);
    return at ? at + strlen(quoted) : NULL;
}

static void start_run(const char* call, guint64 id) {
    const char* name = member(call, "run");
    const char* count = member(call, "count");
    const char* rate = member(call, "rate");
    if (!name || !count || !rate) return;
    sscanf(name, "\"%63[^\"]", run.name);
    run.count = strtoull(count, NULL, 10);
    run.rate = strtoull(rate, NULL, 10);
    run.received = 0;
    run.call_id = id;
    run.emitted_ns = g_new0(gint64, run.count);
    run.latency_ms = g_new0(double, run.count);
    g_thread_unref(g_thread_new("emitter", emit_events, NULL));
}

// Prints a report line (a JSON string in the call) and ends after "done".
static void report(const char* call) {
    const char* line = member(call, "line");
    if (!line || *line != '"') return;
    GString* text = g_string_new(NULL);
    for (const char* at = line + 1; *at && *at != '"'; ++at) g_string_append_c(text, *at == '\\' ? *++at : *at);
    printf("%s\n", text->str);
    fflush(stdout);
    if (strstr(text->str, "\"done\"") || strstr(text->str, "\"failure\"")) gtk_main_quit();
    g_string_free(text, TRUE);
}

static void on_call(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    (void)manager, (void)data;
    const gint64 now = now_ns(CLOCK_MONOTONIC);
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    const char* call = g_str_has_prefix(text, KEY) ? text + strlen(KEY) : NULL;
    const char* id = call ? member(call, "id") : NULL;
    const char* name = call ? member(call, "name") : NULL;
    if (id && name) {
        const guint64 call_id = strtoull(id, NULL, 10);
        if (g_str_has_prefix(name, "\"test:echo\"")) {
            const char* seqs = member(call, "seqs");
            settle(call_id, "\"null\"");
            if (seqs && *seqs == '[') echoed(seqs + 1, now);
        } else if (g_str_has_prefix(name, "\"test:stream\"")) {
            start_run(call, call_id);
        } else {
            if (g_str_has_prefix(name, "\"test:report\"")) report(call);
            settle(call_id, "\"null\"");
        }
    }
    g_free(text);
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    const char* path = webkit_uri_scheme_request_get_path(request);
    gchar* bytes = NULL;
    gsize size = 0;
    gchar* file = g_str_has_prefix(path, "/__test/") ? g_build_filename(page_dir, path + 8, NULL) : NULL;
    if (!file || strstr(path, "..") || !g_file_get_contents(file, &bytes, &size, NULL)) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
        webkit_uri_scheme_request_finish(request, stream, (gint64)size, "text/html");
        g_object_unref(stream);
    }
    g_free(file);
}

static void add_script(WebKitUserContentManager* content, const char* source) {
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s PAGE_DIR BRIDGE_JS PAGE_SCRIPT\n", argv[0]);
        return 2;
    }
    page_dir = argv[1];
    gchar *bridge = NULL, *page_script = NULL;
    if (!g_file_get_contents(argv[2], &bridge, NULL, NULL) || !g_file_get_contents(argv[3], &page_script, NULL, NULL))
        return 2;
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "kelvo", serve, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kelvo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kelvo");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    gchar* bridge_call = g_strconcat(bridge, "(\"login\", \"" KEY "\");\n", NULL);
    add_script(content, bridge_call);
    add_script(content, page_script);
    g_signal_connect(content, "script-message-received::kelvo", G_CALLBACK(on_call), NULL);
    webkit_user_content_manager_register_script_message_handler(content, "kelvo");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 560);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, "kelvo://app/__test/events.html");
    gtk_main();
    g_free(bridge_call);
    g_free(bridge);
    g_free(page_script);
    return 0;
}
