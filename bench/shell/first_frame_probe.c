/* The same first-frame probe for zyrntools and for the bare WebKitGTK window, preloaded into either:
 *   cc -shared -fPIC -O2 first_frame_probe.c -o probe.so $(pkg-config --cflags --libs webkit2gtk-4.1)
 *   LD_PRELOAD=./probe.so <program>
 * When the first web view finishes its first load, the probe asks the page for two animation
 * frames (the second one runs once the first frame has been produced) and prints, on stdout, the
 * monotonic clock (µs, CLOCK_MONOTONIC) at the load's end and when the page's answer is back:
 *   zrt-probe load-finished <µs> first-frame <µs>
 * With ZRT_PROBE_SCRIPT set, it then runs that text in the page as the body of an async function
 * (no WebDriver involved) and prints its result as JSON:
 *   zrt-probe result <json>
 * The web engine's own processes do not inherit the probe. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>

static gint64 load_finished;
static gchar* page_script;

static void script_done(GObject* view, GAsyncResult* result, gpointer data) {
    (void)data;
    GError* error = NULL;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error) {
        printf("zrt-probe result {\"error\": \"script failed\"}\n");
        fprintf(stderr, "zrt-probe: %s\n", error->message);
        g_error_free(error);
    } else {
        gchar* json = jsc_value_to_json(value, 0);
        printf("zrt-probe result %s\n", json ? json : "null");
        g_free(json);
        g_object_unref(value);
    }
    fflush(stdout);
}

static void frame_done(GObject* view, GAsyncResult* result, gpointer data) {
    (void)data;
    GError* error = NULL;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    gint64 now = g_get_monotonic_time();
    if (error) {
        fprintf(stderr, "zrt-probe: %s\n", error->message);
        g_error_free(error);
        return;
    }
    g_object_unref(value);
    printf("zrt-probe load-finished %" G_GINT64_FORMAT " first-frame %" G_GINT64_FORMAT "\n", load_finished, now);
    fflush(stdout);
    if (page_script)
        webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), page_script, -1, NULL, NULL, NULL, NULL,
                                                       script_done, NULL);
}

static gboolean load_changed(GSignalInvocationHint* hint, guint count, const GValue* params, gpointer data) {
    (void)hint, (void)data;
    if (count < 2 || g_value_get_enum(&params[1]) != WEBKIT_LOAD_FINISHED) return TRUE;
    load_finished = g_get_monotonic_time();
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_value_get_object(&params[0]));
    webkit_web_view_call_async_javascript_function(
        view, "return await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));", -1,
        NULL, NULL, NULL, NULL, frame_done, NULL);
    return FALSE; /* the first load only */
}

static gboolean install(gpointer data) {
    (void)data;
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, load_changed, NULL, NULL);
    return G_SOURCE_REMOVE;
}

/* Runs before main: the hook goes in on the main loop's first turn, before any load can finish. */
__attribute__((constructor)) static void probe_start(void) {
    unsetenv("LD_PRELOAD");
    const char* script = getenv("ZRT_PROBE_SCRIPT");
    if (script && *script) page_script = g_strdup(script);
    unsetenv("ZRT_PROBE_SCRIPT");
    g_idle_add_full(G_PRIORITY_HIGH, install, NULL, NULL);
}
