#include "shell/bridge.h"

#include "main/dispatch.h"
#include "main/runtime.h"
#include "services/dialogs.h"
#include "shell/assets.h"
#include "shell/call_message.h"
#include "shell/dialog_service.h"
#include "shell/outbox.h"
#ifdef ZRT_TEST_HOOKS
#include "shell/test_commands.h"
#endif

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace zrt::shell {

namespace {

constexpr const char* handler_name = "zrt";

// The page-side scripts, packed with the interface files: the bridge (`window.__zrt`) and the page's
// confirm and alert. A build without them cannot talk to its page.
std::string page_script(std::string_view path) {
    const Asset* asset = find_asset(path);
    auto text = asset ? decompress(*asset) : Result<std::string>(fail("missing"));
    if (!text) g_error("page script %.*s: %s", static_cast<int>(path.size()), path.data(), text.error().c_str());
    return std::move(*text);
}

Bridge* current_bridge = nullptr;  // main thread only

void add_script(WebKitUserContentManager* manager, const std::string& source) {
    static const char* const app_pages[] = {"zrt://localhost/*", nullptr};
    Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_pages,
        nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

// Replies are built in one JavaScript context kept for the life of the process: a context's engine
// is costly to make and to tear down for every answer.
JSCContext* reply_context() {
    static JSCContext* context = jsc_context_new();
    return context;
}

// A message up to this length is read and parsed at once; a longer one a piece at a time, so that
// the window keeps drawing while a file of hundreds of MiB comes in.
constexpr double read_at_once = 256 * 1024;
constexpr double piece_length = 1024 * 1024;
constexpr gint64 read_time_us = 4000;  // of reading per turn of the main loop

// Runs in the engine's context of the message: its length when `count` is 0, else the piece of at
// most `count` UTF-16 units from `from`, never ending inside a surrogate pair.
constexpr const char* reader_source =
    "(function (s, from, count) {"
    "  if (count === 0) return s.length;"
    "  let to = Math.min(s.length, from + count);"
    "  const last = s.charCodeAt(to - 1);"
    "  if (to < s.length && last >= 0xD800 && last <= 0xDBFF) to--;"
    "  return s.substring(from, to);"
    "})";

GObjectPtr<JSCValue> call_reader(JSCValue* reader, JSCValue* message, double from, double count) {
    return GObjectPtr<JSCValue>(jsc_value_function_call(reader, JSC_TYPE_VALUE, message, G_TYPE_DOUBLE, from,
                                                        G_TYPE_DOUBLE, count, G_TYPE_NONE));
}

// Appends the UTF-8 text of a string value; gives its length in bytes.
size_t append_text(JSCValue* value, std::string& out) {
    Owned<GBytes, g_bytes_unref> bytes(value ? jsc_value_to_string_as_bytes(value) : nullptr);
    if (!bytes) throw std::runtime_error("texto ilegível");
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    if (size) out.append(data, size);
    return size;
}

// The UTF-16 length of UTF-8 text: one unit a character, two for one beyond the first plane.
double utf16_length(std::string_view text) {
    size_t units = 0;
    for (unsigned char c : text) units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    return static_cast<double>(units);
}

// A call whose message is still being read.
constexpr auto being_read = [](const auto& in) { return in->message != nullptr; };

Json outcome_of(Result<Json> result) {
    if (result) return Json{{"ok", std::move(*result)}};
    return Json{{"err", result.failure().value}};
}

// A required text key of one of the shell's own calls; a failure reads like the command table's.
Result<std::string> text_arg(const Json& args, const char* key, std::string_view command) {
    try {
        return args.at(key).get<std::string>();
    } catch (const Json::exception& e) {
        return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + e.what());
    }
}

}  // namespace

// The bridge keeps a reference of its own to the manager.
Bridge::Bridge(WebKitUserContentManager* manager, PageDialogs dialogs)
    : m_manager(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))) {
    add_script(m_manager.get(), page_script("/shell/bridge.js"));
    std::string dialogs_source = page_script("/shell/dialogs.js");
    if (dialogs == PageDialogs::Engine) {
        constexpr std::string_view flag = "/*VIA_ENGINE*/false";
        dialogs_source.replace(dialogs_source.find(flag), flag.size(), "true");
    }
    add_script(m_manager.get(), dialogs_source);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_manager.get(), handler_name, nullptr);
    m_handler =
        g_signal_connect(m_manager.get(), "script-message-with-reply-received::zrt", G_CALLBACK(on_message), this);
    current_bridge = this;
}

Bridge::~Bridge() {
    if (current_bridge == this) current_bridge = nullptr;
    if (m_read_source) g_source_remove(m_read_source);
    g_signal_handler_disconnect(m_manager.get(), m_handler);
    webkit_user_content_manager_unregister_script_message_handler(m_manager.get(), handler_name);
}

void Bridge::attach(WebKitWebView* view, GtkWindow* window) {
    m_view = view;
    m_window = window;
}

void Bridge::detach() {
    m_view = nullptr;
    m_window = nullptr;
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
    if (!jsc_value_is_string(message)) return FALSE;  // not ours: the engine rejects the post
    try {
        return static_cast<Bridge*>(self)->receive(message, reply) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;  // nothing kept the reply: the engine rejects the post
    }
}

bool Bridge::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    uint64_t call = ++m_next_call;
    m_replies.emplace(call, Reply(webkit_script_message_reply_ref(reply)));
    // From here on the call is answered whatever fails: a reply left waiting never settles the
    // page's promise and is held for the life of the process.
    try {
        auto incoming = std::make_unique<Incoming>();
        incoming->call = call;
        GObjectPtr<JSCValue> reader(jsc_context_evaluate(jsc_value_get_context(message), reader_source, -1));
        double length = 0;
        if (reader && jsc_value_is_function(reader.get())) {
            auto counted = call_reader(reader.get(), message, 0, 0);
            if (counted && jsc_value_is_number(counted.get())) length = jsc_value_to_double(counted.get());
        }
        if (length <= read_at_once) {
            std::string text;
            append_text(message, text);
            incoming->parsed = parse_call_message(std::move(text));
        } else {
            incoming->message.reset(JSC_VALUE(g_object_ref(message)));
            incoming->reader = std::move(reader);
            incoming->length = length;
            incoming->text.reserve(static_cast<size_t>(length));
        }
        m_incoming.push_back(std::move(incoming));
    } catch (const std::exception& e) {
        answer(call, Json{{"err", std::string("chamada inválida: ") + e.what()}});
        return true;
    } catch (...) {
        answer(call, Json{{"err", "chamada inválida"}});
        return true;
    }
    dispatch_ready();
    return true;
}

gboolean Bridge::on_read_time(gpointer self) {
    auto* bridge = static_cast<Bridge*>(self);
    if (bridge->read_pieces()) return G_SOURCE_CONTINUE;
    bridge->m_read_source = 0;
    return G_SOURCE_REMOVE;
}

// Reads pieces of the first message still being read for a few milliseconds; a message read whole
// goes to a pool thread to be parsed.
bool Bridge::read_pieces() {
    auto reading = std::find_if(m_incoming.begin(), m_incoming.end(), being_read);
    if (reading == m_incoming.end()) return false;
    Incoming& in = **reading;
    try {
        gint64 until = g_get_monotonic_time() + read_time_us;
        while (in.done < in.length && g_get_monotonic_time() < until) {
            auto piece = call_reader(in.reader.get(), in.message.get(), in.done, piece_length);
            size_t size = append_text(piece.get(), in.text);
            double units = utf16_length(std::string_view(in.text).substr(in.text.size() - size));
            if (units == 0) throw std::runtime_error("texto ilegível");
            in.done += units;
        }
    } catch (const std::exception& e) {
        in.parsed = fail(std::string("chamada inválida: ") + e.what());
    }
    if (!in.parsed && in.done < in.length) return true;
    // The engine's objects are let go here, on the main thread, where they belong.
    in.message.reset();
    in.reader.reset();
    if (!in.parsed) {
        main::spawn_blocking([call = in.call, text = std::move(in.text)]() mutable {
            Result<Json> message = fail("chamada inválida");
            try {
                message = parse_call_message(std::move(text));
            } catch (const std::exception& e) {
                message = fail(std::string("chamada inválida: ") + e.what());
            }
            post_to_main([call, message = std::move(message)]() mutable {
                if (current_bridge) current_bridge->parsed(call, std::move(message));
            });
        });
    }
    dispatch_ready();
    return std::any_of(m_incoming.begin(), m_incoming.end(), being_read);
}

void Bridge::parsed(uint64_t call, Result<Json> message) {
    for (auto& in : m_incoming)
        if (in->call == call) in->parsed = std::move(message);
    dispatch_ready();
}

// Dispatches the calls at the front that are ready, in the order they came, and keeps reading.
void Bridge::dispatch_ready() {
    while (!m_incoming.empty() && m_incoming.front()->parsed) {
        std::unique_ptr<Incoming> in = std::move(m_incoming.front());
        m_incoming.pop_front();
        try {
            route(std::move(*in->parsed), in->call);
        } catch (const std::exception& e) {
            answer(in->call, Json{{"err", std::string("chamada inválida: ") + e.what()}});
        } catch (...) {
            answer(in->call, Json{{"err", "chamada inválida"}});
        }
    }
    if (std::any_of(m_incoming.begin(), m_incoming.end(), being_read) && !m_read_source)
        m_read_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_read_time, this, nullptr);
}

void Bridge::route(Result<Json> parsed, uint64_t call) {
    if (!parsed) {
        answer(call, Json{{"err", "chamada inválida: " + parsed.error()}});
        return;
    }
    Json& message = *parsed;
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        answer(call, Json{{"err", "chamada inválida"}});
        return;
    }
    std::string name = message["cmd"].get<std::string>();
    Json args = Json::object();
    if (auto found = message.find("args"); found != message.end()) args = std::move(*found);
    if (name.rfind("plugin:", 0) == 0) {
        handle_shell_call(name, args, call);
        return;
    }
    // Answers may come from any thread: they go back through the main loop's queue.
    main::Answer to_page = [call](Result<Json> result) {
        post_to_main([call, outcome = outcome_of(std::move(result))] {
            if (current_bridge) current_bridge->answer(call, outcome);
        });
    };
#ifdef ZRT_TEST_HOOKS
    if (handle_test_call(name, args, to_page)) return;
#endif
    main::handle_call(name, std::move(args), std::move(to_page));
}

void Bridge::handle_shell_call(const std::string& name, const Json& args, uint64_t call) {
    auto later = [call](Json outcome) {
        post_to_main([call, outcome = std::move(outcome)] {
            if (current_bridge) current_bridge->answer(call, outcome);
        });
    };
    if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
        later(Json{{"ok", nullptr}});
    } else if (name == "plugin:event|emit") {
        auto event = text_arg(args, "event", "emit");
        if (!event) return later(Json{{"err", event.failure().value}});
        emit(std::move(*event), args.value("payload", Json()));
        later(Json{{"ok", nullptr}});
    } else if (name == "plugin:dialog|message") {
        show_message(args, call);
    } else {
        // Every other command of the shell is outside the window's permissions.
        later(Json{{"err", name.substr(7) + " not allowed by the window's permissions"}});
    }
}

void Bridge::answer(uint64_t call, const Json& outcome) {
    auto found = m_replies.find(call);
    if (found == m_replies.end()) return;
    Reply reply = std::move(found->second);
    m_replies.erase(found);
    std::string text = outcome.dump(-1, ' ', false, Json::error_handler_t::replace);
    GObjectPtr<JSCValue> value(jsc_value_new_string(reply_context(), text.c_str()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
}

void Bridge::emit(std::string name, Json payload) {
    post_to_main([name = std::move(name), payload = std::move(payload)] {
        if (current_bridge) current_bridge->deliver(name, payload);
    });
}

void Bridge::deliver(const std::string& name, const Json& payload) {
    if (!m_view) return;
    // The payload travels as an argument, never as script text.
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(
        m_view, "if (window.__zrtDeliver) window.__zrtDeliver(event, JSON.parse(payload));", -1,
        g_variant_builder_end(&builder), nullptr, "zrt://localhost/", nullptr,
        [](GObject* view, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            GObjectPtr<JSCValue> value(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
            GErrorPtr dropped(error);  // a page between two loads misses the event
        },
        nullptr);
}

void Bridge::show_message(const Json& args, uint64_t call) {
    bool confirm = text_member(args, "kind") == "confirm";
    std::string text = text_member(args, "message");
#ifdef ZRT_TEST_HOOKS
    if (auto scripted = services::dialogs::take_scripted_answer(
            {{"kind", "message"}, {"confirm", confirm}, {"message", text}})) {
        bool ok = scripted->is_boolean() && scripted->get<bool>();
        post_to_main([call, ok] {
            if (current_bridge) current_bridge->answer(call, Json{{"ok", ok}});
        });
        return;
    }
#endif
    GtkWidget* dialog = message_dialog(m_window, confirm, text);
    if (!dialog) {
        answer(call, Json{{"ok", false}});
        return;
    }
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         auto call = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data));
                         gtk_widget_destroy(GTK_WIDGET(d));
                         if (current_bridge) current_bridge->answer(call, Json{{"ok", response == GTK_RESPONSE_OK}});
                     }),
                     reinterpret_cast<gpointer>(static_cast<uintptr_t>(call)));
    gtk_widget_show(dialog);
}

}  // namespace zrt::shell
