// Paths: the platform's folders and plain path arithmetic on texts.
#include <glib.h>

#include <filesystem>

#include "manifest/identity.h"
#include "platform/paths.h"
#include "shell/operations.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
namespace {

namespace fs = std::filesystem;

// Maps a folder name used by the page to a path. An unknown name and a folder the platform cannot
// give both come back as nullopt, which is why resolve_directory() has one message for the two.
std::optional<fs::path> base_directory(app::App& app, const std::string& name) {
  auto user_dir = [](GUserDirectory d) -> std::optional<fs::path> {
    const char* p = g_get_user_special_dir(d);
    // GLib returns null for a special folder that is not set up, and an fs::path must not be built
    // from a null pointer.
    if (p == nullptr) return std::nullopt;
    return fs::path(p);
  };
  auto data_home = platform::user_data_home();
  if (name == "appData" || name == "appLocalData" || name == "appConfig") return app.app_data_dir();
  // appCache is the application's own folder inside the user's cache folder; plain "cache" below
  // is the shared parent.
  if (name == "appCache") return fs::path(g_get_user_cache_dir()) / manifest::kIdentifier;
  if (name == "appLog") {
    auto d = app.app_data_dir();
    if (!d) return std::nullopt;
    return *d / "logs";
  }
  if (name == "home") return platform::home_dir();
  if (name == "data" || name == "localData") return data_home;
  if (name == "config") return fs::path(g_get_user_config_dir());
  if (name == "cache") return fs::path(g_get_user_cache_dir());
  if (name == "temp") return fs::path(g_get_tmp_dir());
  if (name == "runtime") return fs::path(g_get_user_runtime_dir());
  if (name == "resource" || name == "executable") return app.install_dir();
  if (name == "desktop") return user_dir(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return user_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return user_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return user_dir(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return user_dir(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return user_dir(G_USER_DIRECTORY_VIDEOS);
  if (name == "public") return user_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return user_dir(G_USER_DIRECTORY_TEMPLATES);
  if (name == "font") {
    // data_home is optional, so it has to be checked before the dereference; "data" above can pass
    // it on as it is.
    if (!data_home) return std::nullopt;
    return *data_home / "fonts";
  }
  return std::nullopt;
}

// Works on the text alone: the disk is not consulted and symbolic links are not followed.
// "a/./b/../c/" becomes "a/c/" and then, without the trailing slash, "a/c".
std::string normalize(const std::string& p) {
  if (p.empty()) return ".";
  std::string out = fs::path(p).lexically_normal().string();
  // The size check keeps the root "/" from being cut down to an empty text.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

void resolve_directory(Shell& s, Window&, OpArgs& in, const Reply& r) {
  std::string name = in.text_or("directory", "");
  std::string sub = in.text_or("path", "");
  if (in.refuse(r)) return;
  auto dir = base_directory(s.app(), name);
  if (!dir) return r->reject("unknown or unavailable directory: " + name);
  // Without a sub path the folder is returned as the platform spells it, not normalized.
  r->resolve(sub.empty() ? dir->string() : normalize((*dir / sub).string()));
}

void resolve(Shell&, Window&, OpArgs& in, const Reply& r) {
  auto parts = in.text_list("paths");
  if (in.refuse(r)) return;
  std::error_code ec;
  // The error code overload returns an empty path on failure instead of throwing; the result is
  // then built from the parts alone.
  fs::path p = fs::current_path(ec);
  // An absolute part replaces what was gathered before it: "a", "/b", "c" give "/b/c".
  for (const auto& part : parts) p /= part;
  r->resolve(normalize(p.string()));
}

// Unlike resolve(), starts from an empty path, so relative parts stay relative: "a", "../b" give
// "b". An empty list gives ".".
void join(Shell&, Window&, OpArgs& in, const Reply& r) {
  auto parts = in.text_list("paths");
  if (in.refuse(r)) return;
  fs::path p;
  for (const auto& part : parts) p /= part;
  r->resolve(normalize(p.string()));
}

// The operations on one `path` text.
template <class Fn>
void on_path(OpArgs& in, const Reply& r, Fn&& fn) {
  // An absent path is read as the empty text and still reaches fn; a path of the wrong kind
  // rejects the call and fn is not run.
  std::string path = in.text_or("path", "");
  if (in.refuse(r)) return;
  fn(fs::path(path));
}

// Named apart from normalize(), the text helper it calls.
void normalize_op(Shell&, Window&, OpArgs& in, const Reply& r) {
  on_path(in, r, [&](const fs::path& p) { r->resolve(normalize(p.string())); });
}

void dirname(Shell&, Window&, OpArgs& in, const Reply& r) {
  on_path(in, r, [&](const fs::path& p) {
    // A bare name such as "file.txt" has no parent and is rejected, while "/a/b" gives "/a" and
    // the root "/" gives itself.
    if (!p.has_parent_path()) return r->reject("path has no parent");
    r->resolve(p.parent_path().string());
  });
}

void extname(Shell&, Window&, OpArgs& in, const Reply& r) {
  on_path(in, r, [&](const fs::path& p) {
    std::string ext = p.extension().string();
    if (ext.empty()) return r->reject("path has no extension");
    // extension() includes the dot, which is dropped here: "a.tar.gz" gives "gz". A name like
    // ".profile" counts as having no extension and was rejected above.
    r->resolve(ext.substr(1));
  });
}

void basename(Shell&, Window&, OpArgs& in, const Reply& r) {
  // Read before on_path(), whose refuse() then also reports an error in ext.
  std::string ext = in.text_or("ext", "");
  on_path(in, r, [&](const fs::path& p) {
    std::string base = p.filename().string();
    // ext is compared as plain text, dot included: "photo.png" with ".png" gives "photo", but with
    // "png" it gives "photo.".
    if (!ext.empty() && base.ends_with(ext)) base.resize(base.size() - ext.size());
    r->resolve(base);
  });
}

void is_absolute(Shell&, Window&, OpArgs& in, const Reply& r) {
  on_path(in, r, [&](const fs::path& p) { r->resolve(p.is_absolute()); });
}

}  // namespace

// These names form the page's calls, as in "plugin:path|dirname", so renaming a row breaks the
// pages that use it.
Facility path_facility() {
  return {"path",
          {
              {"resolve_directory", resolve_directory},
              {"resolve", resolve},
              {"normalize", normalize_op},
              {"join", join},
              {"dirname", dirname},
              {"extname", extname},
              {"basename", basename},
              {"is_absolute", is_absolute},
          }};
}

}  // namespace varnoke::shell
