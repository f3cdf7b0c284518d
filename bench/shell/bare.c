/* A bare WebKitGTK window showing one page, for comparing the shell's start and memory against
 * (start_bench.js builds it and times it with first_frame_probe.c, as it times zyrntools).
 *   cc bare.c -o bare $(pkg-config --cflags --libs webkit2gtk-4.1) && ./bare file:///path/index.html */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, 720);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
