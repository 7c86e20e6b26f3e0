/*
 * Shows GTK dialogs for the page's commands and for its own alert, confirm and prompt. The show
 * functions build the dialog, attach the pending answer to its "response" signal and return
 * without waiting; the answer is given later in the callback. What the callback needs is therefore
 * kept on the heap or by reference, and is released once the dialog is done.
 */
#include "shell/dialogs.h"

#include "manifest/identity.h"

namespace varnoke::shell {
namespace {

// An explicit level decides the icon. With Default the kind does: Ask and Confirm give a question
// mark, Message gives the information icon.
GtkMessageType message_type(const MessageDialog& d) {
  switch (d.level) {
    case MessageLevel::Info:
      return GTK_MESSAGE_INFO;
    case MessageLevel::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageLevel::Error:
      return GTK_MESSAGE_ERROR;
    case MessageLevel::Default:
      break;
  }
  return d.kind == MessageDialogKind::Message ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
}

GtkButtonsType buttons(MessageDialogKind kind) {
  switch (kind) {
    case MessageDialogKind::Ask:
      return GTK_BUTTONS_YES_NO;
    case MessageDialogKind::Confirm:
      return GTK_BUTTONS_OK_CANCEL;
    case MessageDialogKind::Message:
      break;
  }
  return GTK_BUTTONS_OK;
}

GtkFileChooserAction action(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::OpenFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case FileDialogKind::Save:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case FileDialogKind::OpenFile:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Handed to the signal connection as raw data and freed by the connection's destroy notifier.
struct MessageAnswer {
  std::shared_ptr<base::Responder> responder;
  // Chooses the form of the answer: true or false for a question, null for a plain message.
  bool question = false;
};

// Owned by the response callback, which frees it when it returns.
struct FileAnswer {
  std::shared_ptr<base::Responder> responder;
  bool multiple = false;
  // Holds the reference from gtk_file_chooser_native_new. No widget tree owns a native chooser, so
  // the callback has to drop it.
  GtkFileChooserNative* chooser = nullptr;
};

std::string filename_to_utf8(const char* name) {
  gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
  // The conversion gives null when it fails, and then the name is used as it stands.
  std::string out = utf8 ? utf8 : name;
  g_free(utf8);
  return out;
}

void add_filter(GtkFileChooser* chooser, const FileFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, f.name.c_str());
  for (const std::string& e : f.extensions) {
    // The joined string is a temporary that lives to the end of this statement, so its c_str() is
    // valid during the call.
    gtk_file_filter_add_pattern(filter, e == "*" ? "*" : ("*." + e).c_str());
    // Patterns are case-sensitive, so "png" adds "*.png" and "*.PNG", though not "*.Png". "PNG"
    // and "*" are unchanged by upper-casing and add one pattern.
    std::string upper = e;
    for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
    if (upper != e) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
}

// An existing folder is opened. When saving, "/srv/site.zip" opens /srv and suggests "site.zip";
// when opening, the file itself is selected. An empty path leaves GTK's own choice.
void set_default_path(GtkFileChooser* fc, const std::string& path, bool save) {
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(fc, path.c_str());
  } else if (save) {
    gchar* dir = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    // A bare "site.zip" has "." as its folder, which would mean the process's working directory,
    // so just the name is suggested.
    if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_current_folder(fc, dir);
    gtk_file_chooser_set_current_name(fc, base);
    g_free(dir);
    g_free(base);
  } else {
    gtk_file_chooser_set_filename(fc, path.c_str());
  }
}

}  // namespace

void show_message_dialog(Window& parent, const MessageDialog& d,
                         std::shared_ptr<base::Responder> responder) {
  // The message is passed as an argument to "%s", so a percent sign in it is shown and not read as
  // a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent.gtk_window,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(d), buttons(d.kind), "%s", d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       d.title.empty() ? manifest::kWindowTitle : d.title.c_str());
  bool question = d.kind != MessageDialogKind::Message;
  // Owned here until release() hands it to the connection below.
  auto answer = std::make_unique<MessageAnswer>(MessageAnswer{std::move(responder), question});
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* a = static_cast<MessageAnswer*>(data);
        // Yes and OK count as agreement. Any other response, including closing the dialog by its
        // title bar, answers false.
        if (a->question)
          a->responder->resolve(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
        else
          a->responder->resolve(nullptr);
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      answer.release(),
      +[](gpointer data, GClosure*) {
        // Takes the answer back and frees it on return. This also runs after a normal response,
        // where settled() is already true and nothing is answered twice.
        std::unique_ptr<MessageAnswer> a(static_cast<MessageAnswer*>(data));
        // Destroyed without an answer (its window went away): answer "no".
        if (!a->responder->settled()) {
          if (a->question)
            a->responder->resolve(false);
          else
            a->responder->resolve(nullptr);
        }
      },
      static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

void show_file_dialog(Window& parent, const FileDialog& d,
                      std::shared_ptr<base::Responder> responder) {
  bool save = d.kind == FileDialogKind::Save;
  // Saving names a single path, so `multiple` is ignored for it and the answer is a string or
  // null, not a list.
  bool multiple = !save && d.multiple;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(d.title.empty() ? nullptr : d.title.c_str(), parent.gtk_window,
                                  action(d.kind), nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple ? TRUE : FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const FileFilter& f : d.filters) add_filter(fc, f);
  set_default_path(fc, d.default_path, save);
  auto answer = std::make_unique<FileAnswer>(FileAnswer{std::move(responder), multiple, chooser});
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
                     // Takes ownership, so the answer is freed on each path through the callback.
                     std::unique_ptr<FileAnswer> a(static_cast<FileAnswer*>(data));
                     GtkFileChooser* picker = GTK_FILE_CHOOSER(self);
                     if (response != GTK_RESPONSE_ACCEPT) {
                       a->responder->resolve(nullptr);
                     } else if (a->multiple) {
                       // One chosen file still gives a list of one, so the page can rely on the
                       // form it asked for.
                       Json list = Json::array();
                       GSList* names = gtk_file_chooser_get_filenames(picker);
                       for (GSList* n = names; n != nullptr; n = n->next) {
                         list.push_back(filename_to_utf8(static_cast<char*>(n->data)));
                         // GTK hands over both the strings and the list, so each name is freed
                         // here and the list nodes after the loop.
                         g_free(n->data);
                       }
                       g_slist_free(names);
                       a->responder->resolve(list);
                     } else {
                       gchar* name = gtk_file_chooser_get_filename(picker);
                       // The name is null when the choice has no local path; the page then gets
                       // null, as if cancelled.
                       a->responder->resolve(name ? Json(filename_to_utf8(name)) : Json(nullptr));
                       g_free(name);
                     }
                     g_object_unref(a->chooser);
                   }),
                   answer.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void show_script_dialog(Window& parent, WebKitScriptDialog* script_dialog) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script_dialog);
  const char* message = webkit_script_dialog_get_message(script_dialog);
  // Everything but an alert offers Cancel: confirm, prompt and the question before leaving a page.
  bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent.gtk_window,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message ? message : "");
  gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(parent.gtk_window));
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    const char* initial = webkit_script_dialog_prompt_get_default_text(script_dialog);
    gtk_entry_set_text(GTK_ENTRY(entry), initial ? initial : "");
    // Enter presses the default button, which is set to OK below; both settings are needed for
    // that.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), entry, FALSE, FALSE,
                     6);
    gtk_widget_show(entry);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  // Stored without a reference, since the dialog owns the entry as its child. It is null for
  // dialogs other than a prompt.
  g_object_set_data(G_OBJECT(dialog), "varnoke-entry", entry);
  // The connection holds its own reference to the script dialog, dropped by the notifier, so the
  // answer can still be given after this function has returned.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* sd = static_cast<WebKitScriptDialog*>(data);
        bool ok = response == GTK_RESPONSE_OK;
        switch (webkit_script_dialog_get_dialog_type(sd)) {
          case WEBKIT_SCRIPT_DIALOG_CONFIRM:
          case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(sd, ok ? TRUE : FALSE);
            break;
          case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // On Cancel no text is set, so the page's prompt() returns null, which differs from OK
            // with an empty entry.
            if (ok) {
              auto* e = static_cast<GtkEntry*>(g_object_get_data(G_OBJECT(d), "varnoke-entry"));
              webkit_script_dialog_prompt_set_text(sd, e ? gtk_entry_get_text(e) : "");
            }
            break;
          default:
            break;
        }
        // Closing lets the page's script go on, so the result has to be set before it. The dialog
        // is destroyed last because the entry's text is read from it.
        webkit_script_dialog_close(sd);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      webkit_script_dialog_ref(script_dialog),
      +[](gpointer data, GClosure*) {
        webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(data));
      },
      static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

}  // namespace varnoke::shell
