/*
 * Shows the page in a GTK window with a WebKit view and carries calls and events between the page
 * and the application. GTK objects are touched on the thread that runs Run; other threads hand it
 * work through post. A message from the page goes through receive to a call thread, and its result
 * returns through post and answer as a script run in the view. Closing goes from requestClose
 * through the before-close hook to close, which ends the main loop. Run then tears the window
 * down, joins startup and calls the shutdown hook.
 */
#include "shell/window/window_shell.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/env.h"
#include "base/log.h"
#include "shell/bridge_script.h"
#include "shell/page_files.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

constexpr const char* kScheme = "tarnwick";
constexpr const char* kMessageHandler = "tarnwick";
constexpr std::string_view kPagePrefix = "tarnwick://app/";
constexpr const char* kWindowClosed = "the window is closed";

// ASCII-only JSON, which is also a valid script literal.
template <class Json>
std::string scriptLiteral(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

bool isOurPage(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(kPagePrefix);
}

bool hasDisplay() {
  const auto set = [](const char* name) { return !base::GetEnvOrEmpty(name).empty(); };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

// The answer of one folder chooser, handed from the GTK thread to the waiting caller.
struct WindowShell::Picked {
  // The first answer counts.
  void deliver(base::Result<std::string> result) {
    // Teardown and the user's response may both try to answer; the later one changes nothing.
    std::lock_guard lock(mu);
    if (!answer) {
      answer = std::move(result);
      done.notify_all();
    }
  }
  // Waits without a time limit, so a picker must be answered on every path: by pickerResponded, by
  // teardown, or by openPicker when there is no window.
  base::Result<std::string> wait() {
    std::unique_lock lock(mu);
    done.wait(lock, [&] { return answer.has_value(); });
    return *answer;
  }

  std::mutex mu;
  std::condition_variable done;
  std::optional<base::Result<std::string>> answer;  // guarded by mu
};

// GTK and WebKit call plain C functions, so these static members take the shell back from the
// user-data pointer and forward to it. As a nested type it may reach the shell's private members.
struct WindowShell::Callbacks {
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WindowShell*>(self)->requestClose();
    // TRUE stops GTK from destroying the window, which is left to teardown.
    return TRUE;  // the before-close hook decides
  }

  // GLib runs this from the main loop, not inside the signal handler, so ordinary code is allowed
  // here. Keeping the source lets a second Ctrl-C ask again after the hook has refused.
  static gboolean onSignal(gpointer self) {
    static_cast<WindowShell*>(self)->requestClose();
    return G_SOURCE_CONTINUE;
  }

  static void onScheme(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<WindowShell*>(self)->serve(request);
  }

  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* shell = static_cast<WindowShell*>(self);
    // The view only navigates within our page, but a message from anything else is no call.
    if (shell->view_ == nullptr || !isOurPage(webkit_web_view_get_uri(shell->view_)))
      return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
      return;
    // The text is a copy owned by this function; receive must be done with it before it is freed.
    char* text = jsc_value_to_string(value);
    shell->receive(text);
    g_free(text);
  }

  // Keeps every frame of the view on our own page: other addresses and new windows are refused
  // (the page opens outside addresses in the browser, through OpenInBrowser).
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    // FALSE leaves the decision to WebKit, which here means going on.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
      return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (isOurPage(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
        return FALSE;
    }
    // Reached by foreign addresses and by each request for a new window, even one for our own
    // page.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void onPickerResponse(GtkNativeDialog* dialog, gint response, gpointer self) {
    static_cast<WindowShell*>(self)->pickerResponded(GTK_FILE_CHOOSER_NATIVE(dialog), response);
  }
};

// Also initialises GTK, which neither Run nor build does, so GTK must have been initialised before
// Run. Without a display variable GTK is not touched at all.
bool WindowShell::Available() {
  return hasDisplay() && gtk_init_check(nullptr, nullptr);
}

WindowShell::WindowShell(const Registry& registry, std::span<const base::PackedFile> page)
    : registry_(registry), page_(page) {}

WindowShell::~WindowShell() = default;

// Blocks the calling thread, which becomes the GTK thread, until close ends the main loop. The
// hooks, the registry and the page are borrowed for the whole run.
base::Status WindowShell::Run(Hooks& hooks, const WindowSettings& settings) {
  hooks_ = &hooks;
  // Made before the page loads and then left unchanged, because serve hands out its bytes without
  // copying them.
  script_ = BridgeScript(Transport::kWindow, registry_.Describe());
  build(settings);
  // Set before anything can ask to close: while it is false, requestClose does nothing and
  // openPicker refuses.
  running_ = true;
  const guint on_interrupt = g_unix_signal_add(SIGINT, Callbacks::onSignal, this);
  const guint on_terminate = g_unix_signal_add(SIGTERM, Callbacks::onSignal, this);
  std::thread startup([this] { hooks_->startup(this); });

  gtk_main();

  // From here on a signal must not start another close check.
  g_source_remove(on_interrupt);
  g_source_remove(on_terminate);
  teardown();
  // Startup may be waiting for a folder chooser, so teardown answers the open ones before this
  // join. Shutdown then begins only after startup has returned.
  startup.join();
  hooks.shutdown(this);
  return {};
}

void WindowShell::build(const WindowSettings& settings) {
  // Nothing of the page is kept on disk: no cache, no storage, no cookies between runs.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, kScheme, Callbacks::onScheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A custom scheme gets neither by itself: being treated as a secure origin, and being allowed in
  // cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The part after "::" must equal kMessageHandler. Connecting before registering means no message
  // can arrive unheard.
  g_signal_connect(content, "script-message-received::tarnwick", G_CALLBACK(Callbacks::onMessage),
                   this);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);

  // Both properties can be set only at construction. The view takes its own references, so ours
  // are dropped right after.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_),
                                              settings.open_inspector);
  const auto& bg = settings.background;
  // GDK wants each channel from 0 to 1, so 51 becomes 0.2 and 255 becomes 1.
  const GdkRGBA background{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Callbacks::onDecidePolicy), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // The window's own colour shows wherever the (translucent) view background lets it through.
  GtkCssProvider* css = gtk_css_provider_new();
  // Leaves out the alpha value, so the window itself is opaque. The doubled braces are fmt's way
  // to write a single one.
  const std::string rule =
      fmt::format("window {{ background-color: rgb({}, {}, {}); }}", bg.r, bg.g, bg.b);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // The window now owns the view, so destroying the window in teardown also ends the view.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(Callbacks::onDelete), this);
  gtk_widget_show_all(window_);

  // Comes after the scheme, message and policy callbacks are in place, since loading uses them at
  // once.
  webkit_web_view_load_uri(view_, kPageURI);
  if (settings.open_inspector)
    webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
}

// Runs on the GTK thread after the main loop has ended, and therefore has to drive the main
// context itself while calls are still finishing.
void WindowShell::teardown() {
  running_ = false;
  // Pickers still open answer their callers; their own responses then find nothing to do.
  for (auto& [dialog, picked] : std::exchange(pickers_, {})) {
    picked->deliver(base::Fail(kWindowClosed));
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
  }
  gtk_widget_destroy(window_);
  // Tasks posted earlier may still run below. The null pointers turn scripts and Hide into no-ops
  // and make openPicker answer with an error.
  window_ = nullptr;
  view_ = nullptr;
  // Calls still running post their answers here, and a picker may still be asked for: run what
  // they post (it finds no window) until the last call has finished.
  do {
    // Handles what is ready without blocking, then waits at most 20 ms for the calls. Only waiting
    // could hang, because a call may itself be waiting for a picker task that has to run here.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  } while (!calls_.WaitFor(20ms));
  // The last call may have posted its answer after the previous pass, so the queue is emptied once
  // more.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs the task once on the GTK thread, and may be called from any thread. The task lives on the
// heap until GLib calls the delete function after the run. Tasks share one priority and so run in
// the order they were posted, which keeps events in sequence.
void WindowShell::post(std::function<void()> task) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

// For the GTK thread only, since view_ is read without a lock. The script's outcome is not
// awaited.
void WindowShell::evaluate(const std::string& script) {
  if (view_ == nullptr)
    return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WindowShell::serve(WebKitURISchemeRequest* request) {
  std::optional<PageFile> found;
  if (GUri* uri =
          g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
    // Points into the parsed address, so it may not be used after the unref below. What found
    // holds does not depend on it.
    const std::string_view path = g_uri_get_path(uri);
    if (g_strcmp0(g_uri_get_host(uri), "app") != 0) {
      found = std::nullopt;
    } else if (path == "/tarnwick/bridge.js") {
      found = PageFile{script_, MimeTypeOf(path)};
    } else {
      found = FindPageFile(page_, path);
    }
    g_uri_unref(uri);
  }
  if (!found) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are the program's own (packed, or the script kept by this shell): no copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      found->data.data(), static_cast<gssize>(found->data.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(found->data.size()));
  g_object_unref(stream);
  // Keeps the bare type: "text/html; charset=utf-8" becomes "text/html", and "image/png", which
  // has no semicolon, stays whole.
  const std::string mime(found->mime_type.substr(0, found->mime_type.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kPagePolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Expects a message such as {"id": 7, "object": "App", "operation": "DeviceLogin", "args": []}.
// The id comes back with the answer, so calls may finish in any order.
void WindowShell::receive(const std::string& message) {
  // Malformed text gives a discarded value, which is no object, so each field lookup below finds
  // nothing.
  const nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
  const auto field = [&call](const char* key) -> const nlohmann::json* {
    if (!call.is_object())
      return nullptr;
    const auto it = call.find(key);
    return it == call.end() ? nullptr : &*it;
  };
  const nlohmann::json* id = field("id");
  // Without an integer id there is no call to answer, so a log line is all that can be done.
  if (id == nullptr || !id->is_number_integer()) {
    base::Log("Warning: the window ignored a message that is not a call");
    return;
  }
  const std::int64_t call_id = id->get<std::int64_t>();
  const nlohmann::json* object = field("object");
  const nlohmann::json* operation = field("operation");
  const nlohmann::json* args = field("args");
  // The arguments only have to be present here; the registry refuses them if they are not an
  // array.
  if (object == nullptr || !object->is_string() || operation == nullptr ||
      !operation->is_string() || args == nullptr) {
    answer(call_id, std::unexpected(CallError{true, base::Error("a call needs an object, an "
                                                                "operation and arguments")}));
    return;
  }
  // The names and arguments are copied because the parsed message is gone when the thread uses
  // them. The result goes back through post, as only the GTK thread may run scripts in the view.
  const bool started = calls_.Start([this, call_id, object = object->get<std::string>(),
                                     operation = operation->get<std::string>(), args = *args] {
    CallResult result = registry_.Call(object, operation, args);
    post([this, call_id, result = std::move(result)] { answer(call_id, result); });
  });
  if (!started) {
    answer(call_id,
           std::unexpected(CallError{false, base::Error("cannot start a thread for the call")}));
  }
}

// For id 7 and the result 5 the script ends in answer(7, true, 5); on failure the flag is false
// and the value is the error text as a JSON string. The "&&" skips the call when the page has no
// receiver at that moment.
void WindowShell::answer(std::int64_t id, const CallResult& result) {
  const std::string value =
      result ? scriptLiteral(*result)
             : scriptLiteral(nlohmann::ordered_json(result.error().error.message()));
  evaluate(fmt::format("window.{0} && window.{0}.answer({1}, {2}, {3});", kWindowReceiver, id,
                       result.has_value(), value));
}

// The script is built on the caller's thread, so the posted task owns its text and does not refer
// to name or payload.
void WindowShell::Emit(std::string_view name, const nlohmann::json& payload) {
  post([this, script = fmt::format("window.{0} && window.{0}.emit({1}, {2});", kWindowReceiver,
                                   scriptLiteral(nlohmann::json(name)), scriptLiteral(payload))] {
    evaluate(script);
  });
}

void WindowShell::OpenURL(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    base::Log("Warning: cannot open {} in the browser: {}", url, error->message);
    g_error_free(error);
  }
}

base::Result<std::string> WindowShell::ChooseDirectory(const std::string& title) {
  // The chooser runs on the GTK thread; waiting for it there would never end.
  if (g_main_context_is_owner(g_main_context_default()))
    return base::Fail("the folder chooser cannot be awaited on the window's own thread");
  // Shared by this caller, the posted task and the pickers_ entry, so none of them can outlive it.
  auto picked = std::make_shared<Picked>();
  post([this, title, picked] { openPicker(title, picked); });
  return picked->wait();
}

void WindowShell::openPicker(const std::string& title, const std::shared_ptr<Picked>& picked) {
  // Can also be reached from teardown's loop, where the waiting caller still needs an answer.
  if (!running_ || window_ == nullptr) {
    picked->deliver(base::Fail(kWindowClosed));
    return;
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // A native dialog is not owned by its parent window. Our reference goes with this entry, and
  // whoever removes the entry, pickerResponded or teardown, drops it.
  pickers_.emplace(dialog, picked);
  g_signal_connect(dialog, "response", G_CALLBACK(Callbacks::onPickerResponse), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void WindowShell::pickerResponded(GtkFileChooserNative* dialog, int response) {
  const auto it = pickers_.find(dialog);
  if (it == pickers_.end())
    return;
  // Copied before the erase, which destroys the map's own pointer.
  const std::shared_ptr<Picked> picked = it->second;
  pickers_.erase(it);
  std::string path;
  // Other responses, and a choice without a local file name, leave the path empty, which the
  // caller reads as cancelled.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  picked->deliver(std::move(path));
  g_object_unref(dialog);
}

// Asks the before-close hook on another thread, because the hook may take long or wait for a
// folder chooser, which needs the GTK thread free. Only one check runs at a time: a second Ctrl-C
// during the check is dropped.
void WindowShell::requestClose() {
  if (!running_ || checking_close_.exchange(true))
    return;
  const bool started = calls_.Start([this] {
    const bool keep_open = hooks_->OnBeforeClose(this);
    // Cleared whatever the hook decided, so a later request can ask again after a refusal.
    checking_close_ = false;
    if (!keep_open)
      post([this] { close(); });
  });
  // No thread means no verdict: the window stays open, and the next request may try again.
  if (!started)
    checking_close_ = false;
}

void WindowShell::close() {
  // The exchange lets only the first close end the loop, for example when ForceQuit follows a Quit
  // that was just allowed.
  if (running_.exchange(false))
    gtk_main_quit();
}

void WindowShell::Quit() {
  requestClose();
}

// Does not look at checking_close_, so it works even while the hook is still deciding.
void WindowShell::ForceQuit() {
  post([this] { close(); });
}

void WindowShell::Hide() {
  post([this] {
    // The window may be gone by the time the task runs.
    if (window_ != nullptr)
      gtk_widget_hide(window_);
  });
}

}  // namespace shell
