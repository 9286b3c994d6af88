// GTK 3 + WebKitGTK 4.1: the window, the interface's scheme, the bridge's message handler,
// the native dialogs, link opening, file drops and WebDriver automation.
#include "shell/platform_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/log.hpp"
#include "shell/app_identity.hpp"
#include "shell/bridge.hpp"
#include "shell/dropped_uris.hpp"
#include "shell/link_policy.hpp"
#include "shell/process_restart.hpp"
#include "shell/shell_icons.hpp"

namespace kalvo::shell {
namespace {

spdlog::logger& shell_log() { return log::target("kalvo_shell"); }

// Registered at document start: reports the page's first call of window.__hideSplash (the
// interface is ready) to the host, whatever the page does with the function itself.
constexpr const char* kReadyProbe = R"JS((function () {
  let hide;
  let told = false;
  Object.defineProperty(window, '__hideSplash', {
    configurable: true,
    get() { return hide && function () {
      if (!told) {
        told = true;
        window.webkit.messageHandlers.kalvo.postMessage(JSON.stringify({ id: 0, kind: 'ready' }));
      }
      return hide.apply(this, arguments);
    }; },
    set(f) { hide = f; },
  });
})();)JS";

struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

// GTK's file patterns are case-sensitive: "xlsx" becomes "*.[xX][lL][sS][xX]".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    char lower = g_ascii_tolower(c);
    char upper = g_ascii_toupper(c);
    if (lower == upper) {
      pattern.push_back(c);
    } else {
      pattern += {'[', lower, upper, ']'};
    }
  }
  return pattern;
}

GdkPixbuf* pixbuf_from_png(const unsigned char* data, std::size_t size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, data, size, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

class GtkWebkitShell final : public NativeServices {
 public:
  GtkWebkitShell(const ShellOptions& options, UiSource ui, app::Backend& backend, Updates* updates)
      : options_(options),
        ui_(std::move(ui)),
        bridge_(*backend.dispatcher, *this, updates),
        executable_(current_executable_path()) {
    bridge_.set_launch_file(options.launch_file);
  }

  int run();

  // NativeServices
  void choose_open_file(const FileFilter& filter, PathChosen done) override {
    choose(GTK_FILE_CHOOSER_ACTION_OPEN, "Abrir ficheiro", "_Abrir", "", filter, "",
           std::move(done));
  }
  void choose_save_file(const std::string& default_name, const FileFilter& filter,
                        const std::string& start_folder, PathChosen done) override {
    choose(GTK_FILE_CHOOSER_ACTION_SAVE, "Guardar ficheiro", "_Guardar", default_name, filter,
           start_folder, std::move(done));
  }
  std::string open_external(const std::string& url) override;
  std::string open_folder(const std::string& uri) override;
  std::string restart(const std::string& executable) override {
    return exec_again(executable.empty() ? executable_ : executable, options_.argv);
  }
  void run_in_page(const std::string& script) override {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void post_to_main(std::function<void()> task) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

 private:
  WebKitWebContext* make_context();
  void make_window();
  void choose(GtkFileChooserAction action, const char* title, const char* accept,
              const std::string& default_name, const FileFilter& filter,
              const std::string& start_folder, PathChosen done);
  // Hands `uri` to the desktop's handler for it (or the tests' recorder).
  static std::string launch(const std::string& uri);

  // Signal handlers.
  static void serve_ui(WebKitURISchemeRequest* request, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                 gpointer self);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                               gpointer self);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* data, guint, guint time, gpointer self);

  // A drag from outside the application that carries file URIs; drags inside the page stay
  // WebKit's.
  static bool is_file_drag(GtkWidget* widget, GdkDragContext* context);

  const ShellOptions& options_;
  UiSource ui_;
  Bridge bridge_;
  std::string executable_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool dragging_ = false;
  guint pending_leave_ = 0;
};

WebKitWebContext* GtkWebkitShell::make_context() {
  // Under automation every session starts from empty local storage.
  WebKitWebContext* context =
      options_.automation ? webkit_web_context_new_ephemeral() : webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kUiScheme, &GtkWebkitShell::serve_ui, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kUiScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kUiScheme);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(&GtkWebkitShell::on_automation_started), this);
  }
  return context;
}

void GtkWebkitShell::make_window() {
  WebKitWebContext* context = make_context();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "kalvo");
  g_signal_connect(content, "script-message-received::kalvo",
                   G_CALLBACK(&GtkWebkitShell::on_message), this);
  WebKitUserScript* probe =
      webkit_user_script_new(kReadyProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_script_unref(probe);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, std::getenv("KALVO_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, std::getenv("KALVO_PAGE_CONSOLE") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // A page of forms and lists gains nothing visible from compositing, and where it runs in
  // software it costs the web process about 110 MB (measured by bench/desktop-startup).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebkitShell::on_decide_policy), this);
  // New windows are never made: allowed links go to the desktop's handler instead.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { gtk_main_quit(); }),
                   nullptr);
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
        shell_log().error("o processo da página terminou ({}); a recarregar",
                          static_cast<int>(reason));
        webkit_web_view_reload(view);
      }),
      nullptr);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(&GtkWebkitShell::on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&GtkWebkitShell::on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&GtkWebkitShell::on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkWebkitShell::on_drag_data_received),
                   this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, kMainWindow.label);
  gtk_window_set_title(GTK_WINDOW(window_), kMainWindow.title);
  gtk_window_set_default_size(GTK_WINDOW(window_), kMainWindow.width, kMainWindow.height);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  // The minimum is the view's: the window's inner size cannot go below it.
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMainWindow.min_width, kMainWindow.min_height);
  GList* icons = nullptr;
  for (const auto& icon : kWindowIcons) {
    if (GdkPixbuf* pixbuf = pixbuf_from_png(icon.data, icon.size))
      icons = g_list_append(icons, pixbuf);
  }
  gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  g_list_free_full(icons, g_object_unref);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                   nullptr);
}

int GtkWebkitShell::run() {
  make_window();
  if (ui_.available()) {
    webkit_web_view_load_uri(view_, kUiStartUrl);
  } else {
    shell_log().error("sem interface: {}", ui_.describe());
    webkit_web_view_load_html(
        view_,
        "<!doctype html><meta charset=utf-8><title>Velmo Kalvo</title>"
        "<body style='font-family:sans-serif;padding:2em'><h1>Velmo Kalvo</h1>"
        "<p>Esta compilação não inclui a interface (ui/dist não existia quando foi compilada).</p>",
        kUiOrigin);
  }
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  shell_log().info("janela \"{}\" aberta ({} × {}); interface: {}", kMainWindow.label,
                   kMainWindow.width, kMainWindow.height, ui_.describe());
  gtk_main();
  return 0;
}

void GtkWebkitShell::serve_ui(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<GtkWebkitShell*>(self_ptr);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<UiFile> file;
  if (uri && is_app_origin(uri)) file = self->ui_.find(path ? path : "/");
  if (!file) {
    shell_log().warn("interface: {} não existe", uri ? uri : "?");
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s não existe", uri ? uri : "?");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  shell_log().debug("interface: {} ({} bytes, {})", path ? path : "/", file->bytes.size(),
                    file->mime);
  auto* bytes_owner = new std::string(std::move(file->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(),
      [](gpointer p) { delete static_cast<std::string*>(p); }, bytes_owner);
  gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, file->mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The headers replace what set_content_type said, so the type goes in them too.
  soup_message_headers_append(headers, "Content-Type", file->mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void GtkWebkitShell::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self_ptr) {
  auto* self = static_cast<GtkWebkitShell*>(self_ptr);
  const char* page = webkit_web_view_get_uri(self->view_);
  if (!page || !is_app_origin(page)) {
    shell_log().warn("mensagem de {} recusada: só a própria aplicação usa a ponte",
                     page ? page : "?");
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    shell_log().warn("mensagem da página ignorada: não é texto");
    return;
  }
  GText text(jsc_value_to_string(value));
  self->bridge_.handle_message(text.get());
}

gboolean GtkWebkitShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self_ptr) {
  auto* self = static_cast<GtkWebkitShell*>(self_ptr);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // No downloads: whatever the view cannot show is dropped.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_origin(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link to another address (target="_blank" asks for a new window) opens outside, when
  // its scheme is one the desktop's handler may get; the page stays where it is.
  bool clicked =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (clicked && is_openable_link(target)) {
    std::string error = self->open_external(target);
    if (!error.empty()) shell_log().warn("não foi possível abrir {}: {}", target, error);
  } else if (!(type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target == "about:blank")) {
    shell_log().warn("navegação para {} recusada", target);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWebkitShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                           gpointer self_ptr) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kExecutableName);
  webkit_application_info_set_version(info, 2, 0, 6);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<GtkWebkitShell*>(self)->view_;
                   }),
                   self_ptr);
  shell_log().info("sessão de automação iniciada");
}

std::string GtkWebkitShell::open_external(const std::string& url) {
  if (!is_openable_link(url)) return "endereço não permitido";
  shell_log().info("a abrir {} no programa do ambiente de trabalho", url);
  return launch(url);
}

std::string GtkWebkitShell::open_folder(const std::string& uri) {
  if (uri.rfind("file:///", 0) != 0) return "endereço não permitido";
  shell_log().info("a abrir a pasta {} no gestor de ficheiros", uri);
  return launch(uri);
}

std::string GtkWebkitShell::launch(const std::string& url) {
  // Tests name a recorder here instead of the desktop's handler.
  if (const char* opener = std::getenv("KALVO_LINK_OPENER"); opener && *opener) {
    const gchar* argv[] = {opener, url.c_str(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                       nullptr, nullptr, &error)) {
      std::string text = error->message;
      g_error_free(error);
      return text;
    }
    return {};
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "erro desconhecido";
    if (error) g_error_free(error);
    return text;
  }
  return {};
}

void GtkWebkitShell::choose(GtkFileChooserAction action, const char* title, const char* accept,
                            const std::string& default_name, const FileFilter& filter,
                            const std::string& start_folder, PathChosen done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, GTK_WINDOW(window_), action, accept, "_Cancelar");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Before the name: setting the folder keeps the name typed in the entry.
    if (!start_folder.empty()) gtk_file_chooser_set_current_folder(chooser, start_folder.c_str());
    if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
  }
  if (!filter.extensions.empty()) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& ext : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the filter
  }
  auto* pending = new PathChosen(std::move(done));
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<PathChosen> reply(static_cast<PathChosen*>(data));
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GText name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                       if (name) path = name.get();
                     }
                     g_object_unref(d);
                     (*reply)(path);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

bool GtkWebkitShell::is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  (void)widget;
  return false;
}

gboolean GtkWebkitShell::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                        guint time, gpointer self_ptr) {
  auto* self = static_cast<GtkWebkitShell*>(self_ptr);
  if (!is_file_drag(widget, context)) return FALSE;
  if (self->pending_leave_) {
    g_source_remove(self->pending_leave_);
    self->pending_leave_ = 0;
  }
  if (!self->dragging_) {
    self->dragging_ = true;
    self->bridge_.drag_enter();
  }
  self->bridge_.drag_over();
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;  // WebKit never sees the drag, so it cannot navigate to the file
}

void GtkWebkitShell::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint,
                                   gpointer self_ptr) {
  auto* self = static_cast<GtkWebkitShell*>(self_ptr);
  if (!is_file_drag(widget, context)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave just before a drop; the page hears it only if no drop follows.
  if (self->dragging_ && !self->pending_leave_) {
    self->pending_leave_ = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* shell = static_cast<GtkWebkitShell*>(data);
          shell->pending_leave_ = 0;
          shell->dragging_ = false;
          shell->bridge_.drag_leave();
          return G_SOURCE_REMOVE;
        },
        self);
  }
}

gboolean GtkWebkitShell::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                      guint time, gpointer) {
  if (!is_file_drag(widget, context)) return FALSE;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void GtkWebkitShell::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                           GtkSelectionData* data, guint, guint time,
                                           gpointer self_ptr) {
  auto* self = static_cast<GtkWebkitShell*>(self_ptr);
  if (!is_file_drag(widget, context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (self->pending_leave_) {
    g_source_remove(self->pending_leave_);
    self->pending_leave_ = 0;
  }
  self->dragging_ = false;
  std::vector<std::string> paths;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  if (bytes && length > 0) {
    paths = paths_from_uri_list(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
  }
  shell_log().info("{} ficheiro(s) largado(s) na janela", paths.size());
  self->bridge_.drop(paths);
  gtk_drag_finish(context, TRUE, FALSE, time);
}

}  // namespace

int run_platform_shell(const ShellOptions& options, UiSource ui, app::Backend& backend,
                       Updates* updates) {
  g_set_prgname(kExecutableName);
  g_set_application_name(app::kProductName);
  if (!gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("não foi possível abrir o ecrã (DISPLAY=" +
                             std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") +
                             ")");
  }
  GtkWebkitShell shell(options, std::move(ui), backend, updates);
  return shell.run();
}

}  // namespace kalvo::shell
