/*
 * Builds native GTK file choosers from a request and turns the user's response into Json, with
 * null standing for a cancelled dialog. GtkDialogService::show picks between two routes that share
 * build_chooser and answer_of: on the main thread it runs the chooser in a nested loop, and on
 * another thread it posts show_async to the main loop and blocks on a future. The response handler
 * there fulfils the promise behind that future. The filter and message box builders only create
 * their objects; running or attaching them is left to the caller.
 */
#include "shell/dialog_service.h"

#include "base/owned.h"
#include "shell/outbox.h"

#include <future>
#include <memory>

namespace zrt::shell {

namespace {

using Done = std::function<void(Json)>;

GObjectPtr<GtkFileChooserNative> build_chooser(const services::dialogs::Request& request, GtkWindow* parent) {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (request.kind == services::dialogs::Kind::PickFolder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    if (request.kind == services::dialogs::Kind::Save) action = GTK_FILE_CHOOSER_ACTION_SAVE;
    const char* accept = request.kind == services::dialogs::Kind::Save ? "_Salvar" : "_Abrir";
    // The constructor hands over a full reference, not a floating one, so the holder owns the
    // chooser from here and releases it if a later step throws.
    GObjectPtr<GtkFileChooserNative> chooser(
        gtk_file_chooser_native_new(request.title.c_str(), parent, action, accept, "_Cancelar"));
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
    gtk_file_chooser_set_select_multiple(files, request.kind == services::dialogs::Kind::OpenFiles);
    if (request.kind == services::dialogs::Kind::Save) {
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        if (!request.proposed_name.empty()) gtk_file_chooser_set_current_name(files, request.proposed_name.c_str());
    }
    if (request.folder) gtk_file_chooser_set_current_folder(files, request.folder->c_str());
    for (const auto& f : request.filters)
        gtk_file_chooser_add_filter(files, extension_filter(f));  // takes the floating reference
    return chooser;
}

// The shape of the answer depends on the kind: an array of paths for OpenFiles, even when one file
// was picked, and a single string for the others. Null covers every response but accept.
Json answer_of(GtkFileChooserNative* chooser, gint response, services::dialogs::Kind kind) {
    if (response != GTK_RESPONSE_ACCEPT) return nullptr;
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    if (kind == services::dialogs::Kind::OpenFiles) {
        Json paths = Json::array();
        GSList* list = gtk_file_chooser_get_filenames(files);
        // GTK gives away both the list and its strings. The guard frees them on every exit, also
        // when push_back throws; the Json array holds its own copies by then.
        ScopeGuard free_list([list] { g_slist_free_full(list, g_free); });
        for (GSList* item = list; item; item = item->next) paths.push_back(static_cast<char*>(item->data));
        // An accepted dialog may still yield no local path, and that is answered like a cancel, so
        // callers never get an empty array.
        return paths.empty() ? Json() : paths;
    }
    GChars name(gtk_file_chooser_get_filename(files));
    if (!name) return nullptr;
    return Json(name.get());
}

// Shows the dialog without blocking the loop and hands its answer to `done` on the main thread.
void show_async(const services::dialogs::Request& request, GtkWindow* parent, Done done) {
    // The chooser's reference passes to its response handler, which drops it once answered.
    GtkFileChooserNative* chooser = build_chooser(request, parent).release();
    struct Pending {
        Done done;
        services::dialogs::Kind kind;
    };
    // The signal connection owns this object: its destroy callback deletes it when the closure is
    // finalized, which happens after a running handler has returned. The handler must therefore
    // not delete it itself.
    auto* pending = new Pending{std::move(done), request.kind};
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            // Adopts the reference released in show_async, so it is dropped when the handler ends,
            // after `done` has run. Without it each answered dialog would leak.
            GObjectPtr<GtkFileChooserNative> answered(GTK_FILE_CHOOSER_NATIVE(dialog));
            auto* p = static_cast<Pending*>(data);
            p->done(answer_of(answered.get(), response, p->kind));
        }),
        pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, G_CONNECT_DEFAULT);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

// Turns the extension "mp4" into the pattern "*.[mM][pP]4"; digits and other bytes are copied as
// they are. The returned filter still has its floating reference, which the chooser it is added to
// takes over.
GtkFileFilter* extension_filter(const services::dialogs::Filter& filter) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& ext : filter.extensions) {
        // Glob patterns compare letters exactly, so each letter becomes a [xX] class.
        std::string pattern = "*.";
        for (unsigned char c : ext) {
            if (g_ascii_isalpha(c)) {
                pattern += '[';
                pattern += static_cast<char>(g_ascii_tolower(c));
                pattern += static_cast<char>(g_ascii_toupper(c));
                pattern += ']';
            } else {
                pattern += static_cast<char>(c);
            }
        }
        gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    return gtk_filter;
}

// The text goes through a "%s" format, so a percent sign in it is shown literally. Closing the
// window gives a response other than OK and cancel, so callers should test for GTK_RESPONSE_OK.
GtkWidget* message_dialog(GtkWindow* parent, bool confirm, const std::string& text) {
    // Our own button labels: the stock ones follow the system's language, the page's is Portuguese.
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                               text.c_str());
    if (!dialog) return nullptr;
    if (confirm) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancelar", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(dialog), "ZyrnTools");
    return dialog;
}

Json GtkDialogService::show(const services::dialogs::Request& request) {
    // Waiting on the future here would block the very loop that has to deliver the answer, so the
    // main thread takes the nested loop instead.
    if (g_main_context_is_owner(g_main_context_default())) {
        auto chooser = build_chooser(request, m_parent ? m_parent() : nullptr);
        gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get()));
        return answer_of(chooser.get(), response, request.kind);
    }
    // Done is a std::function, which needs a copyable callable, while a promise can only be moved;
    // sharing it through a pointer solves that.
    auto promise = std::make_shared<std::promise<Json>>();
    auto future = promise->get_future();
    // The request and the parent getter are captured by value, so the posted work does not depend
    // on this object. The getter is called only inside the callback, on the main thread.
    post_to_main([request, parent = m_parent, promise] {
        try {
            show_async(request, parent ? parent() : nullptr, [promise](Json answer) { promise->set_value(std::move(answer)); });
        } catch (...) {
            promise->set_value(nullptr);  // a dialog that cannot open counts as cancelled
        }
    });
    return future.get();
}

}  // namespace zrt::shell
