#pragma once

#include "services/dialogs.h"

#include <gtk/gtk.h>

#include <string>

namespace zrt::shell {

// A file filter for one extension that matches it in any letter case: camera cards write
// "C0001.MP4" where the page asks for "mp4".
GtkFileFilter* extension_filter(const services::dialogs::Filter& filter);

// The page's message dialog, titled "ZyrnTools": `text` with "OK", and "Cancelar" before it for a
// confirmation; OK answers GTK_RESPONSE_OK. Null when GTK cannot make it.
GtkWidget* message_dialog(GtkWindow* parent, bool confirm, const std::string& text);

// File dialogs on the main thread (GtkFileChooserNative) for callers on pool threads.
class GtkDialogService final : public services::dialogs::DialogService {
public:
    // `parent` gives the window to put the dialog over (may give null); called on the main thread.
    explicit GtkDialogService(std::function<GtkWindow*()> parent) : m_parent(std::move(parent)) {}

    // Posts the dialog to the main loop and waits for its answer. On the main thread itself the
    // dialog runs in a nested loop instead.
    Json show(const services::dialogs::Request& request) override;

private:
    std::function<GtkWindow*()> m_parent;
};

}  // namespace zrt::shell
