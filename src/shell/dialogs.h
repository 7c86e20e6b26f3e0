#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "base/command.h"
#include "shell/window.h"

// Native dialogs: message boxes, questions and file choosers, modal to their
// window, answering the page's pending call once the user has chosen.
namespace varnoke::shell {

// What a message dialog asks, and so its buttons and its answer.
enum class MessageDialogKind {
  Message,  // OK; answers null
  Ask,      // Yes / No; answers true for Yes
  Confirm,  // OK / Cancel; answers true for OK
};

// The icon of a message dialog; Default is a question for the asking kinds.
enum class MessageLevel { Default, Info, Warning, Error };

struct MessageDialog {
  MessageDialogKind kind = MessageDialogKind::Message;
  MessageLevel level = MessageLevel::Default;
  std::string message;  // shown as it is, never read as markup
  std::string title;    // the product's name when empty
};

enum class FileDialogKind {
  OpenFile,    // one file, or several with `multiple`
  OpenFolder,  // one folder, or several with `multiple`
  Save,        // one path, confirming an overwrite
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" matches every name
};

struct FileDialog {
  FileDialogKind kind = FileDialogKind::OpenFile;
  bool multiple = false;  // answers a list of paths (open kinds only)
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
};

// A message dialog destroyed without a choice (its window closed) answers as
// if dismissed: false for a question, null for a message. A file dialog
// answers null when cancelled.
void show_message_dialog(Window& parent, const MessageDialog& dialog,
                         std::shared_ptr<base::Responder> responder);
void show_file_dialog(Window& parent, const FileDialog& dialog,
                      std::shared_ptr<base::Responder> responder);

// The page's alert, confirm and prompt as native dialogs.
void show_script_dialog(Window& parent, WebKitScriptDialog* dialog);

}  // namespace varnoke::shell
