// Native dialogs: message boxes, questions and file choosers, answered
// through the page's pending call once the user has chosen.
#include "manifest/identity.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
namespace {

std::string text_arg(const Json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string())
    return args[key].get<std::string>();
  return {};
}

GtkMessageType message_type(const std::string& kind, bool question) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  if (kind == "info") return GTK_MESSAGE_INFO;
  return question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
}

struct DialogAnswer {
  std::shared_ptr<base::Responder> responder;
  bool question = false;
};

struct FileAnswer {
  std::shared_ptr<base::Responder> responder;
  bool multiple = false;
  GtkFileChooserNative* chooser = nullptr;
};

std::string filename_to_utf8(const char* name) {
  gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
  std::string out = utf8 ? utf8 : name;
  g_free(utf8);
  return out;
}

}  // namespace

void show_message_dialog(Window& parent, const Json& args, bool question, bool ok_cancel,
                         std::shared_ptr<base::Responder> responder) {
  std::string message = text_arg(args, "message");
  std::string title = text_arg(args, "title");
  std::string kind = text_arg(args, "kind");
  GtkButtonsType buttons =
      !question ? GTK_BUTTONS_OK : (ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_YES_NO);
  // The text is shown as it is, never read as markup.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent.gtk_window,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(kind, question), buttons, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? manifest::kWindowTitle : title.c_str());
  auto answer = std::make_unique<DialogAnswer>(DialogAnswer{std::move(responder), question});
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* a = static_cast<DialogAnswer*>(data);
        if (a->question)
          a->responder->resolve(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
        else
          a->responder->resolve(nullptr);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      answer.release(),
      +[](gpointer data, GClosure*) {
        auto* a = static_cast<DialogAnswer*>(data);
        // Destroyed without an answer (its window went away): answer "no".
        if (!a->responder->settled()) {
          if (a->question)
            a->responder->resolve(false);
          else
            a->responder->resolve(nullptr);
        }
        delete a;
      },
      static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

void show_file_dialog(Window& parent, const Json& args, bool save,
                      std::shared_ptr<base::Responder> responder) {
  bool directory = args.is_object() && args.value("directory", false);
  bool multiple = !save && args.is_object() && args.value("multiple", false);
  GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE
           : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  std::string title = text_arg(args, "title");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent.gtk_window, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple ? TRUE : FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
    for (const auto& f : args["filters"]) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
      if (f.contains("extensions") && f["extensions"].is_array()) {
        for (const auto& ext : f["extensions"]) {
          if (!ext.is_string()) continue;
          std::string e = ext.get<std::string>();
          gtk_file_filter_add_pattern(filter, e == "*" ? "*" : ("*." + e).c_str());
          std::string upper = e;
          for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
          if (upper != e) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
        }
      }
      gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    }
  }
  std::string default_path = text_arg(args, "defaultPath");
  if (!default_path.empty()) {
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, default_path.c_str());
    } else if (save) {
      gchar* dir = g_path_get_dirname(default_path.c_str());
      gchar* base = g_path_get_basename(default_path.c_str());
      if (g_path_is_absolute(default_path.c_str())) gtk_file_chooser_set_current_folder(fc, dir);
      gtk_file_chooser_set_current_name(fc, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_filename(fc, default_path.c_str());
    }
  }
  auto answer = std::make_unique<FileAnswer>(FileAnswer{std::move(responder), multiple, chooser});
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<FileAnswer> a(static_cast<FileAnswer*>(data));
                     GtkFileChooser* picker = GTK_FILE_CHOOSER(d);
                     if (response != GTK_RESPONSE_ACCEPT) {
                       a->responder->resolve(nullptr);
                     } else if (a->multiple) {
                       Json list = Json::array();
                       GSList* names = gtk_file_chooser_get_filenames(picker);
                       for (GSList* n = names; n != nullptr; n = n->next) {
                         list.push_back(filename_to_utf8(static_cast<char*>(n->data)));
                         g_free(n->data);
                       }
                       g_slist_free(names);
                       a->responder->resolve(list);
                     } else {
                       gchar* name = gtk_file_chooser_get_filename(picker);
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
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), entry, FALSE, FALSE,
                     6);
    gtk_widget_show(entry);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  g_object_set_data(G_OBJECT(dialog), "varnoke-entry", entry);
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
            if (ok) {
              auto* e = static_cast<GtkEntry*>(g_object_get_data(G_OBJECT(d), "varnoke-entry"));
              webkit_script_dialog_prompt_set_text(sd, e ? gtk_entry_get_text(e) : "");
            }
            break;
          default:
            break;
        }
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
