#pragma once

#include "base/json.h"
#include "base/owned.h"
#include "base/result.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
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
    // A call from the page on its way to the dispatcher. Calls are dispatched in the order they
    // came; a long message is read a piece at a time on the main loop and parsed on a pool thread,
    // and the calls behind it wait for it.
    struct Incoming {
        uint64_t call = 0;
        GObjectPtr<JSCValue> message;  // while it is read
        GObjectPtr<JSCValue> reader;   // the engine-side function that gives its length and pieces
        double length = 0;             // in UTF-16 units
        double done = 0;
        std::string text;
        std::optional<Result<Json>> parsed;  // once read and parsed
    };

    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    // Keeps the reply and answers it once, with an error text whatever fails. False only when the
    // reply could not be kept.
    bool receive(JSCValue* message, WebKitScriptMessageReply* reply);
    static gboolean on_read_time(gpointer self);
    bool read_pieces();  // true while some message is left to read
    void parsed(uint64_t call, Result<Json> message);
    void dispatch_ready();
    void route(Result<Json> parsed, uint64_t call);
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
    std::deque<std::unique_ptr<Incoming>> m_incoming;
    guint m_read_source = 0;
};

}  // namespace zrt::shell
