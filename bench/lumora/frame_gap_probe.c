/* The window's frames, seen from inside the program: preloaded into zyrntools (it does nothing in
 * any other process, so the driver that starts the program may carry it too), it keeps the
 * frame clock of every top-level window running with a tick callback and notes the longest time
 * between two ticks. A tick is late whenever the main thread is busy, whatever the page does.
 *   cc -shared -fPIC -O2 frame_gap_probe.c -o frame_gap_probe.so $(pkg-config --cflags --libs gtk+-3.0)
 *   LD_PRELOAD=./frame_gap_probe.so ZRT_FRAME_GAP_FILE=/tmp/gap zyrntools
 * A file <ZRT_FRAME_GAP_FILE>.start starts a measurement (the longest gap back to 0); a file
 * <ZRT_FRAME_GAP_FILE>.stop writes the longest gap since then, in microseconds, and the number of
 * ticks, to ZRT_FRAME_GAP_FILE:
 *   <max gap µs> <ticks>
 * With ZRT_FRAME_GAP_LOG set, every gap over 50 ms is written to stderr with the clock (ms,
 * CLOCK_MONOTONIC) at its end. Both files are looked for on the main loop, so a stop asked while the thread is busy waits for it.
 * (Not signals: the engine suspends its threads with SIGUSR1, and taking it over deadlocks it.) */
#define _GNU_SOURCE
#include <gtk/gtk.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static gchar* out_file;
static gint64 last_tick;
static gint64 max_gap;
static guint64 ticks;
static gboolean log_gaps;

static gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
    (void)widget, (void)clock, (void)data;
    gint64 now = g_get_monotonic_time();
    if (last_tick && now - last_tick > max_gap) max_gap = now - last_tick;
    if (log_gaps && last_tick && now - last_tick > 50000)
        fprintf(stderr, "zrt-gap %" G_GINT64_FORMAT " ms ending at %" G_GINT64_FORMAT "\n", (now - last_tick) / 1000, now / 1000);
    last_tick = now;
    ticks++;
    return G_SOURCE_CONTINUE;
}

static void watch(GtkWidget* widget) {
    if (GTK_IS_WINDOW(widget) && gtk_widget_is_toplevel(widget) && !g_object_get_data(G_OBJECT(widget), "zrt-gap"))
        g_object_set_data(G_OBJECT(widget), "zrt-gap",
                          GUINT_TO_POINTER(gtk_widget_add_tick_callback(widget, on_tick, NULL, NULL)));
}

static gboolean on_map(GSignalInvocationHint* hint, guint count, const GValue* params, gpointer data) {
    (void)hint, (void)data;
    if (count >= 1) watch(GTK_WIDGET(g_value_get_object(&params[0])));
    return TRUE;
}

static gchar* start_file;
static gchar* stop_file;

static void write_result(void) {
    gint64 now = g_get_monotonic_time();
    if (last_tick && now - last_tick > max_gap) max_gap = now - last_tick;
    gchar* text = g_strdup_printf("%" G_GINT64_FORMAT " %" G_GUINT64_FORMAT "\n", max_gap, ticks);
    gchar* tmp = g_strconcat(out_file, ".part", NULL);
    if (g_file_set_contents(tmp, text, -1, NULL)) rename(tmp, out_file);
    g_free(tmp);
    g_free(text);
}

static gboolean look_for_requests(gpointer data) {
    (void)data;
    if (g_file_test(start_file, G_FILE_TEST_EXISTS)) {
        unlink(start_file);
        max_gap = 0;
        ticks = 0;
        last_tick = g_get_monotonic_time();
    }
    if (g_file_test(stop_file, G_FILE_TEST_EXISTS)) {
        unlink(stop_file);
        write_result();
    }
    return G_SOURCE_CONTINUE;
}

static gboolean install(gpointer data) {
    (void)data;
    g_type_class_ref(GTK_TYPE_WIDGET);
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, NULL, NULL);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(w->data))) watch(GTK_WIDGET(w->data));
    g_list_free(windows);
    g_timeout_add(20, look_for_requests, NULL);
    return G_SOURCE_REMOVE;
}

__attribute__((constructor)) static void probe_start(void) {
    const char* name = program_invocation_short_name;
    if (!name || strcmp(name, "zyrntools") != 0) return;
    unsetenv("LD_PRELOAD"); /* the engine's own processes go without it */
    const char* file = getenv("ZRT_FRAME_GAP_FILE");
    if (!file || !*file) return;
    out_file = g_strdup(file);
    log_gaps = getenv("ZRT_FRAME_GAP_LOG") != NULL;
    start_file = g_strconcat(file, ".start", NULL);
    stop_file = g_strconcat(file, ".stop", NULL);
    g_idle_add_full(G_PRIORITY_HIGH, install, NULL, NULL);
}
