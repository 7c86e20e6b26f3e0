#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/tasks.h"
#include "manifest/config.h"

namespace varnoke::shell {

class Shell;

// One window of the application: a GTK top-level holding one web view. Each
// view has a content manager of its own, so the native side knows which
// window a call comes from, and each window a command worker of its own, so
// its page's synchronous calls run in the order it sent them and never wait
// for another window's.
struct Window {
  Shell* shell = nullptr;
  std::string label;
  uint64_t number = 0;  // the shell's own for this window, never another's in this run
  GtkWindow* gtk_window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  gulong message_handler = 0;
  bool resizable = true;
  bool maximizable = true;
  std::string pending_uri;  // loaded by load_page()
  std::string token;        // proves a message comes from this window's top frame
  // The page's synchronous commands, one at a time. Closed with the window:
  // what its page sent before still runs, and the shell keeps the worker
  // until that has finished.
  std::unique_ptr<base::SerialWorker> commands = std::make_unique<base::SerialWorker>();
};

// A window label the shell accepts: letters, digits, "-", "/", ":", "_".
bool valid_label(const std::string& label);

struct ViewOptions {
  WebKitWebContext* context = nullptr;
  std::string update_url;              // handed to the page by the bridge
  std::string ip_echo_url;             // likewise (empty: the page asks nothing)
  bool automation = false;             // the view may be driven by WebKitWebDriver
  bool native_script_dialogs = false;  // the page's alert/confirm/prompt as GTK dialogs
};

// Builds the window for `settings` (already checked) showing `uri`, with the
// page bridge in its view. Its page loads at load_page(); its destruction is
// reported to `shell`.
std::unique_ptr<Window> build_window(Shell& shell, const manifest::WindowSettings& settings,
                                     const std::string& uri, const ViewOptions& options);

void load_page(Window& window);

}  // namespace varnoke::shell
