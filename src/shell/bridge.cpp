/*
 * Connects a page's script calls to the shell and carries answers and events back. Installing
 * makes a token, embeds it in the injected script and registers the handler whose messages reach
 * on_message. A call is checked there for origin, shape and token before the shell gets it
 * together with a responder, whose answer is posted to the main thread and returned through
 * PendingReply. The Window keeps the token, the signal id and the content manager from
 * installation to removal.
 */
#include "shell/bridge.h"

#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "base/command.h"
#include "base/json.h"
#include "base/log.h"
#include "shell/bridge_script.h"
#include "shell/main_loop.h"
#include "shell/scheme.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
namespace {

constexpr const char* kHandlerName = "varnoke";
constexpr const char* kRefused = "messages from this page are refused";

std::string js_literal(const Json& value) {
  // ASCII-only JSON is also a safe JavaScript literal (U+2028/U+2029 escaped).
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Gives 32 lowercase hex digits for 16 random bytes. GLib's generator fills the bytes when OpenSSL
// reports failure.
std::string random_token() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    for (auto& b : raw) b = static_cast<unsigned char>(g_random_int_range(0, 256));
  }
  std::string out;
  // Two digits and the terminating NUL; "%02x" keeps the leading zero, so byte 10 becomes "0a" and
  // the length stays fixed.
  char buf[3];
  for (unsigned char b : raw) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

std::string bridge_script(const std::string& label, const std::string& update_url,
                          const std::string& ip_echo_url, const std::string& token) {
  Json config = Json::object();
  config["label"] = label;
  config["updateUrl"] = update_url;
  config["ipEchoUrl"] = ip_echo_url;
  config["token"] = token;
  config["handler"] = kHandlerName;
  // The function wrapper is needed for more than scope: the script starts with a `return` when the
  // bridge already exists, which is legal only inside a function.
  return "(function(config){" + std::string(kBridgeScript) + "})(" + js_literal(config) + ");";
}

// Holds the page's pending reply until the answer is ready; the answer may be
// produced on any thread but is always returned on the main thread.
class PendingReply {
 public:
  // Takes its own references to the reply and the context, because both must outlive the signal
  // handler when a command answers later.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js, MainThread main)
      : reply_(webkit_script_message_reply_ref(reply)),
        js_(JSC_CONTEXT(g_object_ref(js))),
        main_(std::move(main)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_ == nullptr) return;
    // Never answered: release on the main thread with an error answer.
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* js = js_;
    // Captures the raw pointers rather than `this`, which is gone by the time the posted function
    // runs. The references move to that function, which releases them.
    main_.post([reply, js] {
      webkit_script_message_reply_return_error_message(reply, "no answer");
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  // Main thread only.
  void send(const std::string& envelope) {
    // A null reply means it was already sent. Clearing the pointers below makes a second send do
    // nothing and keeps the destructor from answering again.
    if (reply_ == nullptr) return;
    JSCValue* value = jsc_value_new_string(js_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
    reply_ = nullptr;
    js_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  MainThread main_;
};

std::atomic<bool> g_first_answer_logged{false};

std::string envelope(const base::Answer& answer) {
  Json env = Json::object();
  env["ok"] = answer.ok;
  // Exactly one of the two keys is present, for example {"ok":true,"value":5} or
  // {"ok":false,"error":"no answer"}.
  env[answer.ok ? "value" : "error"] = answer.value;
  return dump_compact(env);
}

// A call of the page: {"cmd": text, "args": any, "token": text}.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* window = static_cast<Window*>(data);
  Shell* shell = window->shell;
  MainThread main = shell->main_thread();
  // Shared, since the responder and the function it posts both hold it; the reply stays open until
  // the last of them lets go.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), main);
  auto responder = std::make_shared<base::Responder>([pending, main](const base::Answer& answer) {
    std::string text = envelope(answer);
    main.post([pending, text] {
      pending->send(text);
      // exchange returns the old value, so the line is logged once per process, even with several
      // windows.
      if (!g_first_answer_logged.exchange(true)) log::line("DEBUG: first command answered");
    });
  });

  // Only the application's own page, in the top frame that holds the
  // window's token, may call.
  if (!is_own_uri(webkit_web_view_get_uri(window->view)) || !jsc_value_is_string(value)) {
    responder->reject(kRefused);
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto parsed = parse_json(text);
  g_free(text);
  if (!parsed) {
    responder->reject("not a JSON call: " + parsed.error());
    return TRUE;
  }
  Json& message = *parsed;
  auto field = [&message](const char* key) -> const Json* {
    auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
  };
  const Json* token = message.is_object() ? field("token") : nullptr;
  const Json* cmd = message.is_object() ? field("cmd") : nullptr;
  // The tests run left to right: get_ref throws on a value that is not a string, so the type is
  // settled before the token is compared.
  if (token == nullptr || !token->is_string() || cmd == nullptr || !cmd->is_string() ||
      token->get_ref<const std::string&>() != window->token) {
    responder->reject(kRefused);
    return TRUE;
  }
  std::string name = cmd->get<std::string>();
  const Json* given = field("args");
  // Missing or null arguments become an empty object. Otherwise they are moved out of the message,
  // which is why `given` is not used after this.
  Json args = given == nullptr || given->is_null() ? Json::object() : std::move(message["args"]);
  shell->handle_call(*window, name, std::move(args), responder);
  return TRUE;
}

}  // namespace

void install_bridge(Window& window, const std::string& update_url, const std::string& ip_echo_url) {
  // Must come before the script is built: the script sends this token with its calls, and
  // on_message compares it with the window's copy.
  window.token = random_token();
  std::string script = bridge_script(window.label, update_url, ip_echo_url, window.token);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(window.content, user_script);
  webkit_user_script_unref(user_script);
  // The part after "::" limits the signal to this handler, so it must equal the name registered
  // below and the one given to the script.
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  // Connected before the handler is registered, so no message can arrive unheard. The window's
  // address is stored here, so the window must not move or go away before remove_bridge.
  window.message_handler =
      g_signal_connect(window.content, signal.c_str(), G_CALLBACK(&on_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content,
                                                                         kHandlerName, nullptr);
}

void dispatch_event(Window& window, const std::string& event, const Json& payload) {
  // The && makes this do nothing in a page without the bridge. Event "x" with {"n":1} ends in
  // dispatch("x",{"n":1}); and quotes inside the values stay escaped.
  std::string script = "window.__VARNOKE__&&window.__VARNOKE__.dispatch(" + js_literal(event) +
                       "," + js_literal(payload) + ");";
  webkit_web_view_evaluate_javascript(window.view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void remove_bridge(Window& window) {
  // A null content manager marks a bridge already removed, so a second call does nothing.
  if (window.content == nullptr) return;
  if (window.message_handler != 0)
    g_signal_handler_disconnect(window.content, window.message_handler);
  window.message_handler = 0;
  webkit_user_content_manager_unregister_script_message_handler(window.content, kHandlerName);
  g_object_unref(window.content);
  window.content = nullptr;
}

}  // namespace varnoke::shell
