/* A bare WebKitGTK window showing the interface page from a folder on disk, for comparing the
 * shell's start, memory and call latency against (start_bench.js and invoke_bench.js build it).
 * It does the page's share of the program's work: the page gets the same fonts (copied beside it)
 * and the program's own page-side scripts (bridge and dialogs) at document start, and a stub
 * handler answers every bridge call at once with {"ok": null}. A second handler, "raw", answers
 * each message with itself: the engine's own script-message round trip, with nothing of ours.
 *   cc bare.c -o bare $(pkg-config --cflags --libs webkit2gtk-4.1)
 *   ./bare file:///path/page/index.html bridge.js dialogs.js */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean answer_stub(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
    (void)manager, (void)data;
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":null}");
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

static gboolean answer_raw(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    (void)manager, (void)data;
    webkit_script_message_reply_return_value(reply, message);
    return TRUE;
}

static void add_script_file(WebKitUserContentManager* manager, const char* path) {
    gchar* source = NULL;
    if (!g_file_get_contents(path, &source, NULL, NULL)) g_error("cannot read %s", path);
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_free(source);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "zrt", NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "raw", NULL);
    g_signal_connect(manager, "script-message-with-reply-received::zrt", G_CALLBACK(answer_stub), NULL);
    g_signal_connect(manager, "script-message-with-reply-received::raw", G_CALLBACK(answer_raw), NULL);
    for (int i = 2; i < argc; i++) add_script_file(manager, argv[i]);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, 720);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, NULL));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
