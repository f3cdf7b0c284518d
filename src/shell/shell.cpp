#include "shell/shell.h"

#include "base/owned.h"
#include "base/self.h"
#include "services/dialogs.h"
#include "services/events.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/dialog_service.h"
#include "shell/file_scope.h"
#include "shell/schemes.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace zrt::shell {

namespace {

struct Shell {
    explicit Shell(const main::AppContext& c) : context(c) {}
    const main::AppContext& context;
    GObjectPtr<WebKitWebContext> web;
    GObjectPtr<WebKitUserContentManager> content;
    std::unique_ptr<Bridge> bridge;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool automation = false;
};

std::string start_page(const main::AppContext& context) { return std::string(app_origin) + "/" + context.window.page; }

bool is_app_address(const char* uri) {
    std::string prefix = std::string(app_origin) + "/";
    return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

// Only the app's own pages may load, at the top or in a frame; nothing opens a new window.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!is_app_address(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

WebKitWebView* create_window(Shell& shell) {
    const main::WindowSettings& settings = shell.context.window;
    GObjectPtr<WebKitSettings> web_settings(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings.get(), FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(web_settings.get(), FALSE);
#ifdef ZRT_TEST_HOOKS
    webkit_settings_set_enable_developer_extras(web_settings.get(), TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(web_settings.get(), TRUE);
#endif
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web.get(),
                                              "user-content-manager", shell.content.get(), "settings",
                                              web_settings.get(), "is-controlled-by-automation", shell.automation,
                                              nullptr));
    GdkRGBA background;
    gdk_rgba_parse(&background, settings.background.c_str());
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                         return nullptr;
                     }),
                     nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_role(GTK_WINDOW(window), settings.label.c_str());
    gtk_widget_set_name(window, settings.label.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    std::string rule = "window { background-color: " + settings.background + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // The page (or the automation driving it) closing the view closes the window; that ends the loop.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* s = static_cast<Shell*>(data);
                         s->bridge->detach();
                         s->window = nullptr;
                         s->view = nullptr;
                         gtk_main_quit();
                     }),
                     &shell);

    shell.window = window;
    shell.view = view;
    shell.bridge->attach(view, GTK_WINDOW(window));
    webkit_web_view_load_uri(view, start_page(shell.context).c_str());
    gtk_widget_show_all(window);
    return view;
}

#ifdef ZRT_TEST_HOOKS
// The test build can be started by a WebDriver server with `--automation`: the window then comes
// with the automation session and the page's confirm/alert use the engine's own dialogs, which the
// WebDriver prompt commands answer.
bool started_for_automation() {
    auto args = own_command_line();
    return std::find(args.begin(), args.end(), "--automation") != args.end();
}

using ApplicationInfo = Owned<WebKitApplicationInfo, webkit_application_info_unref>;

void enable_automation(Shell& shell) {
    webkit_web_context_set_automation_allowed(shell.web.get(), TRUE);
    g_signal_connect(shell.web.get(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                         auto* s = static_cast<Shell*>(data);
                         ApplicationInfo info(webkit_application_info_new());
                         webkit_application_info_set_name(info.get(), s->context.product_name.c_str());
                         webkit_automation_session_set_application_info(session, info.get());
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                              auto* sh = static_cast<Shell*>(d);
                                              return sh->view ? sh->view : create_window(*sh);
                                          }),
                                          s);
                     }),
                     &shell);
}
#endif

std::string user_dir(const char* base) { return std::string(base) + "/zyrntools"; }

// The icon of every window of the program (the main window and its dialogs), from the embedded
// interface files; without it the windows keep the system's default icon.
void set_window_icon() {
    const Asset* asset = find_asset("/assets/window-icon.png");
    if (!asset) return;
    auto bytes = decompress(*asset);
    if (!bytes) return;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return;
    bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr);
    read = gdk_pixbuf_loader_close(loader.get(), nullptr) && read;  // closed in every case
    if (GdkPixbuf* icon = read ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr) gtk_window_set_default_icon(icon);
}

// The engine's media player reads `asset://` addresses through our own GStreamer source, built
// into <exe dir>/gstreamer; its web processes inherit this search path.
void add_media_source_plugin() {
    auto exe = own_executable_path();
    std::filesystem::path dir = exe ? exe->parent_path() / "gstreamer" : std::filesystem::path("gstreamer");
    std::error_code ec;
    if (!exe || !std::filesystem::is_directory(dir, ec)) {
        g_warning("asset:// media source not found next to the executable: %s", dir.c_str());
        return;
    }
    std::string search = dir.string();
    if (const char* given = g_getenv("GST_PLUGIN_PATH"); given && *given) search += ":" + std::string(given);
    g_setenv("GST_PLUGIN_PATH", search.c_str(), TRUE);
}

}  // namespace

Result<void> run_application(const main::AppContext& context, const std::function<void(main::LocalFileScope&)>& setup) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("não foi possível abrir a tela (DISPLAY)");

    set_window_icon();
    SchemeSources sources{content_security_policy(context), {}};
    Shell shell{context};
#ifdef ZRT_TEST_HOOKS
    shell.automation = started_for_automation();
#endif
    // The engine's media player loads only the protocols listed here (read by its web processes,
    // which inherit this environment): add the local-file and app schemes to its defaults.
    std::string protocols = "http,https,blob,asset,zrt";
    if (const char* given = g_getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS"); given && *given)
        protocols = std::string(given) + ",asset,zrt";
    g_setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", protocols.c_str(), TRUE);
    add_media_source_plugin();

    // Local storage and the engine's caches persist under the user's data and cache folders.
    std::string data = user_dir(g_get_user_data_dir()), cache = user_dir(g_get_user_cache_dir());
    GObjectPtr<WebKitWebsiteDataManager> site_data(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    shell.web.reset(webkit_web_context_new_with_website_data_manager(site_data.get()));
    webkit_web_context_set_cache_model(shell.web.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_schemes(shell.web.get(), sources);

    shell.content.reset(webkit_user_content_manager_new());
    shell.bridge =
        std::make_unique<Bridge>(shell.content.get(), shell.automation ? PageDialogs::Engine : PageDialogs::Native);
    services::set_event_sink([](std::string name, Json payload) { Bridge::emit(std::move(name), std::move(payload)); });
    services::dialogs::set_dialog_service(std::make_shared<GtkDialogService>(
        [&shell]() -> GtkWindow* { return shell.window ? GTK_WINDOW(shell.window) : nullptr; }));

    setup(sources.files);
    // The media source checks `asset://` files against the same folders, in the web processes,
    // which start with the first view, after this point. Folders allowed later reach only the
    // window's own scheme handler.
    g_setenv(scope_variable, encode_scope(sources.files.roots()).c_str(), TRUE);

#ifdef ZRT_TEST_HOOKS
    if (shell.automation) enable_automation(shell);
#endif
    if (!shell.automation) create_window(shell);
    gtk_main();

    services::set_event_sink({});
    services::dialogs::set_dialog_service(nullptr);
    return success();
}

}  // namespace zrt::shell
