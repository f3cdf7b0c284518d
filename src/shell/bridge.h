#pragma once

#include "base/json.h"
#include "base/owned.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>

namespace zrt::shell {

// How the page's confirm and alert are shown.
enum class PageDialogs {
    Native,  // the shell's own message dialog
    Engine,  // the web engine's dialogs, which browser automation can answer (test builds only)
};

// The page's way to the native side: `window.__zrt` (invoke, listen, fileUrl), the page's confirm
// and alert, and events toward the page. Lives on the main thread.
class Bridge {
public:
    Bridge(WebKitUserContentManager* manager, PageDialogs dialogs);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The view whose page receives events, and the window that parents the message dialog.
    void attach(WebKitWebView* view, GtkWindow* window);
    void detach();

    // Hands an event to every listener of the page, behind everything already queued.
    // Callable from any thread.
    static void emit(std::string name, Json payload);

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    // Keeps the reply and answers it once, with an error text whatever fails. False only when the
    // reply could not be kept.
    bool handle(const std::string& text, WebKitScriptMessageReply* reply);
    void route(const std::string& text, uint64_t call);
    void handle_shell_call(const std::string& name, const Json& args, uint64_t call);
    void answer(uint64_t call, const Json& outcome);  // {"ok": v} or {"err": v}
    void deliver(const std::string& name, const Json& payload);
    void show_message(const Json& args, uint64_t call);

    using Reply = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

    GObjectPtr<WebKitUserContentManager> m_manager;
    WebKitWebView* m_view = nullptr;
    GtkWindow* m_window = nullptr;
    gulong m_handler = 0;
    uint64_t m_next_call = 0;
    std::map<uint64_t, Reply> m_replies;  // waiting for their one answer
};

}  // namespace zrt::shell
