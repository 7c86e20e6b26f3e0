// The dialog plugin: message boxes, questions and file choosers.
#include "shell/dialogs.h"
#include "shell/operations.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
namespace {

// "kind": "info", "warning" or "error"; any other text keeps the default.
MessageLevel level_of(const std::string& kind) {
  // The match is exact, so "Info" gives Default. An absent kind arrives here as the empty text and
  // ends there too, without an error.
  if (kind == "info") return MessageLevel::Info;
  if (kind == "warning") return MessageLevel::Warning;
  if (kind == "error") return MessageLevel::Error;
  return MessageLevel::Default;
}

// The kind is a template argument rather than a parameter, so that each instance keeps the plain
// signature an OperationRow's function pointer needs.
template <MessageDialogKind Kind>
void message_dialog(Shell&, Window& w, OpArgs& in, const Reply& r) {
  MessageDialog d;
  d.kind = Kind;
  d.message = in.text_or("message", "");
  d.title = in.text_or("title", "");
  d.level = level_of(in.text_or("kind", ""));
  // A wrong value in the reads above was merely recorded and replaced by its default, so this
  // check must come before the dialog opens.
  if (in.refuse(r)) return;
  show_message_dialog(w, d, r);
}

// "filters": [{name, extensions: [text]}].
Result<std::vector<FileFilter>> decode_filters(const Json& value) {
  return base::decode_list<FileFilter>(value, [](const Json& f) -> Result<FileFilter> {
    if (!f.is_object()) return make_error(base::invalid_type(f, "a map"));
    FileFilter filter;
    // A missing or null name leaves the field as FileFilter sets it up, and the same goes for
    // extensions below; a value of the wrong kind fails the filter.
    if (auto name = f.find("name"); name != f.end() && !name->is_null()) {
      auto text = base::decode_text(*name);
      if (!text) return text.take_error();
      filter.name = *text;
    }
    if (auto ext = f.find("extensions"); ext != f.end() && !ext->is_null()) {
      auto list = base::decode_text_list(*ext);
      if (!list) return list.take_error();
      filter.extensions = *list;
    }
    return filter;
  });
}

// Reads the fields that open and save share. Errors stay in `in`, so the caller has to call
// refuse() before it uses `d`.
void read_file_dialog(OpArgs& in, FileDialog& d) {
  d.title = in.text_or("title", "");
  d.default_path = in.text_or("defaultPath", "");
  d.filters = in.decoded<std::vector<FileFilter>>("filters", decode_filters)
                  .value_or(std::vector<FileFilter>{});
}

void open(Shell&, Window& w, OpArgs& in, const Reply& r) {
  FileDialog d;
  // The two flags are independent: directory picks the kind, and multiple is passed on for folders
  // as well as files.
  d.kind = in.flag_or("directory", false) ? FileDialogKind::OpenFolder : FileDialogKind::OpenFile;
  d.multiple = in.flag_or("multiple", false);
  read_file_dialog(in, d);
  if (in.refuse(r)) return;
  show_file_dialog(w, d, r);
}

// directory and multiple are not read here, so a page that sends them gets no error and no effect.
void save(Shell&, Window& w, OpArgs& in, const Reply& r) {
  FileDialog d;
  d.kind = FileDialogKind::Save;
  read_file_dialog(in, d);
  if (in.refuse(r)) return;
  show_file_dialog(w, d, r);
}

}  // namespace

Facility dialog_facility() {
  return {"dialog",
          {
              {"ask", message_dialog<MessageDialogKind::Ask>},
              {"confirm", message_dialog<MessageDialogKind::Confirm>},
              {"message", message_dialog<MessageDialogKind::Message>},
              {"open", open},
              {"save", save},
          }};
}

}  // namespace varnoke::shell
