/*
 * Carries a self-update from the check to a running installer. settings_from turns the
 * configuration into UpdaterSettings; check_for_update asks the endpoints and passes the answer to
 * read_offer; fetch_update_package downloads the package into memory and returns it once its
 * signature holds; run_update_installer writes it out and starts it. The stages share no state
 * here: each returns its result for the caller to pass on. The order matters, because
 * run_update_installer does no signature check of its own and relies on getting the bytes that
 * fetch_update_package returned.
 */
#include "updater/updater.h"

#include <cstdlib>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/log.h"
#include "installer/http_fetch.h"
#include "installer/version_archive.h"
#include "installer/zip_reader.h"
#include "manifest/identity.h"
#include "platform/process.h"
#include "updater/http.h"
#include "updater/minisign.h"

namespace varnoke::updater {
namespace fs = std::filesystem;
namespace {

// The check's answer is a small JSON document.
constexpr uint64_t kMaxOfferBytes = uint64_t(4) << 20;
// A package is held in memory whole; a larger answer is refused.
constexpr uint64_t kMaxPackageBytes = uint64_t(2) << 30;

// The search resumes after the inserted text, so a value containing `from` is not expanded again.
// `from` must not be empty: it would match everywhere and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Encodes control bytes, '+' and bytes outside ASCII, and leaves the rest, '%' included. A bare
// '+' in a query is commonly read as a space, so "1.2.0+5" becomes "1.2.0%2B5".
std::string percent_encode_version(const std::string& version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : version) {
    if (c < 0x20 || c == 0x7f || c == '+' || c > 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

enum class PackageKind { Program, Zip, Unknown };

// Goes by the leading bytes alone; an empty package matches no mark and is Unknown. The ELF mark
// is split into two literals because the 'E' would otherwise be read as part of the hex escape.
PackageKind package_kind(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("PK\x03\x04"sv) || bytes.starts_with("PK\x05\x06"sv) ||
      bytes.starts_with("PK\x07\x08"sv) || bytes.starts_with("PK00PK\x03\x04"sv))
    return PackageKind::Zip;
  // A self-contained installer: a script or an ELF program.
  if (bytes.starts_with("#!"sv) || bytes.starts_with("\x7f"
                                                     "ELF"sv))
    return PackageKind::Program;
  return PackageKind::Unknown;
}

// A new private (0700) folder "varnoke-VERSION-updater-XXXXXX".
Result<fs::path> make_update_folder(const fs::path& root, const std::string& version) {
  std::error_code ec;
  fs::path base = root.empty() ? fs::temp_directory_path(ec) : root;
  if (ec) return make_error(base::os_error_message(ec));
  const std::string prefix = std::string(manifest::kProductName) + "-" + version + "-updater-";
  return base::make_private_folder(base, prefix).to_result();
}

// The installer program of a ZIP package: the first top-level entry, by
// name, ending in ".run". The archive is unpacked whole (entries without a
// safe name and links are skipped) into a new private folder.
Result<fs::path> unpack_zip_package(const std::string& package, const FoundUpdate& update,
                                    const HandOff& hand_off) {
  // The archive reads the package where it lies: it lives only within this
  // call, so it shares the bytes without owning them and never copies them.
  auto archive = installer::ZipArchive::open(
      std::shared_ptr<const std::string>(std::shared_ptr<const std::string>(), &package));
  if (!archive) return archive.take_error();
  struct Item {
    const installer::ZipEntry* entry;
    std::vector<std::string> parts;
  };
  std::vector<Item> items;
  std::optional<std::string> chosen;
  // Chooses first and writes later: a package without a usable ".run" file is refused before a
  // folder is made.
  for (const auto& entry : archive->entries()) {
    auto safe = entry.safe_name();
    if (!safe || entry.is_symlink()) continue;
    auto parts = installer::resolve_components(installer::relative_name(*safe));
    if (!parts || parts->empty()) continue;
    // The length test rules out a file named just ".run". The smallest name wins whatever the
    // archive's order: of "b.run", "a.run" and "sub/0.run" it is "a.run", the last not being
    // top-level.
    if (!entry.is_dir() && parts->size() == 1 && parts->front().size() > 4 &&
        parts->front().ends_with(".run") && (!chosen || parts->front() < *chosen))
      chosen = parts->front();
    items.push_back({&entry, std::move(*parts)});
  }
  if (!chosen) return make_error(kNoBinaryInArchive);

  auto folder = make_update_folder(hand_off.temp_root, update.version);
  if (!folder) return folder.take_error();
  for (const Item& item : items) {
    fs::path target = installer::join(*folder, item.parts);
    std::error_code ec;
    // A file's parent is made too, because an archive need not list a folder before the files in
    // it, or at all.
    fs::create_directories(item.entry->is_dir() ? target : target.parent_path(), ec);
    if (ec) return make_error(base::os_error_message(ec));
    if (item.entry->is_dir()) continue;
    if (auto failed = installer::write_entry_file(*archive, *item.entry, target))
      return make_error(failed->cause);
  }
  fs::path program = *folder / *chosen;
  std::error_code ec;
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return make_error(base::os_error_message(ec));
  return program;
}

// The installer program of a verified package, written to disk.
Result<fs::path> write_installer(const std::string& package, const FoundUpdate& update,
                                 const HandOff& hand_off) {
  switch (package_kind(package)) {
    case PackageKind::Unknown:
      return make_error(kInvalidPackage);
    case PackageKind::Zip:
      return unpack_zip_package(package, update, hand_off);
    case PackageKind::Program:
      break;
  }
  auto folder = make_update_folder(hand_off.temp_root, update.version);
  if (!folder) return folder.take_error();
  fs::path program =
      *folder / (std::string(manifest::kProductName) + "-" + update.version + "-installer.run");
  // The folder is new and private to us, so nothing else can stand at this name.
  if (auto written = base::write_file_atomic(program, package, 0700); !written)
    return written.take_error();
  return program;
}

}  // namespace

// A missing or wrongly typed setting is passed over without an error, so the defaults stand: no
// endpoints, no key, mode "passive".
UpdaterSettings settings_from(const manifest::AppContext& context) {
  UpdaterSettings s;
  s.running = context.package.version;
  const Json& plugins = context.manifest.plugins;
  if (!plugins.is_object() || !plugins.contains("updater") || !plugins["updater"].is_object())
    return s;
  const Json& u = plugins["updater"];
  if (u.contains("endpoints") && u["endpoints"].is_array()) {
    for (const Json& e : u["endpoints"])
      if (e.is_string()) s.endpoints.push_back(e.get<std::string>());
  }
  if (u.contains("pubkey") && u["pubkey"].is_string()) s.pubkey = u["pubkey"].get<std::string>();
  // The first platform with a text installMode wins, so "windows" counts just when "linux" gives
  // none.
  for (const char* platform : {"linux", "windows"}) {
    if (u.contains(platform) && u[platform].is_object() && u[platform].contains("installMode") &&
        u[platform]["installMode"].is_string()) {
      s.install_mode = u[platform]["installMode"].get<std::string>();
      break;
    }
  }
  return s;
}

std::string prepare_endpoint(const std::string& endpoint, const std::string& running_version) {
  const std::string values[] = {percent_encode_version(running_version), std::string(kTarget),
                                std::string(kArch), "unknown"};
  const char* names[] = {"current_version", "target", "arch", "bundle_type"};
  std::string url = endpoint;
  // Both spellings of the braces are filled in, the encoded one first. With version 1.2.0+5,
  // "/{{target}}/{{arch}}/{{current_version}}" becomes "/linux/x86_64/1.2.0%2B5".
  for (int i = 0; i < 4; ++i)
    url = replace_all(url, std::string("%7B%7B") + names[i] + "%7D%7D", values[i]);
  for (int i = 0; i < 4; ++i)
    url = replace_all(url, std::string("{{") + names[i] + "}}", values[i]);
  return url;
}

Result<std::optional<FoundUpdate>> check_for_update(const UpdaterSettings& settings) {
  if (settings.pubkey.empty()) return make_error(kNoPublicKey);
  std::optional<std::string> last_error;
  std::optional<Json> document;
  // A failed request or a status outside 2xx moves on to the next endpoint. Any 2xx answer ends
  // the check, even when its body is not JSON. A failed request's error is kept for the end; a
  // refused status is logged and leaves that error as it was.
  for (const std::string& endpoint : settings.endpoints) {
    Request request;
    request.url = prepare_endpoint(endpoint, settings.running.text());
    request.accept = "application/json";
    request.max_body = kMaxOfferBytes;
    auto response = http_get(request);
    if (!response) {
      last_error = response.error();
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      log::line("DEBUG: update check: " + request.url + " answered " +
                installer::status_with_reason(response->status));
      continue;
    }
    // 204 comes without a body, so it has to be handled before the parse, which would fail on it.
    if (response->status == 204) return std::optional<FoundUpdate>();
    auto parsed = parse_json(response->body);
    if (!parsed) return make_error("the update service's answer is not JSON: " + parsed.error());
    document = std::move(*parsed);
    // Left set, an earlier endpoint's failure would be returned below in place of this answer.
    last_error.reset();
    break;
  }
  if (last_error) return make_error(*last_error);
  if (!document)
    return make_error("no valid release document could be fetched from the update service");
  auto keys = platform_keys();
  return read_offer(*document, settings.running, keys);
}

Result<std::string> fetch_update_package(const FoundUpdate& update, const UpdaterSettings& settings,
                                         const DownloadListener& listener) {
  if (settings.pubkey.empty()) return make_error(kNoPublicKey);
  std::string package;
  std::optional<uint64_t> announced;
  Request request;
  request.url = update.download_url;
  request.accept = "application/octet-stream";
  request.max_body = kMaxPackageBytes;
  // The callbacks refer to locals of this call, so they must not run after it returns. `announced`
  // carries the length from here to append_body in the chunk callback.
  request.begin = [&](std::optional<uint64_t> length) {
    announced = length;
    if (listener.started) listener.started(length);
  };
  request.chunk = [&](std::string_view bytes) {
    installer::append_body(package, bytes, announced);
    if (listener.progress) listener.progress(bytes.size());
  };
  auto response = http_get(request);
  if (!response) return response.take_error();
  if (response->status < 200 || response->status > 299) {
    return make_error("`Download request failed with status: " +
                      installer::status_with_reason(response->status) + "`");
  }
  // Tells the listener that the bytes are in, not that they are accepted: the signature covers the
  // whole package, so it is checked after this and can still fail the call.
  if (listener.finished) listener.finished();
  if (auto verified = verify_minisign(package, settings.pubkey, update.signature); !verified)
    return verified.take_error();
  return package;
}

std::vector<std::string> installer_arguments(const std::string& install_mode,
                                             const fs::path& install_dir,
                                             const std::vector<std::string>& pass_through) {
  std::vector<std::string> args;
  // "basicUi" adds no flag; any other mode but "quiet", an empty or unknown one included, counts
  // as passive.
  if (install_mode == "quiet") {
    args.push_back("--quiet");
  } else if (install_mode != "basicUi") {
    args.push_back("--passive");
  }
  // The pass-through arguments stay last, behind "--args", to keep them apart from the installer's
  // own. Mode "quiet", folder "/opt/app" and one argument "-x" give: --quiet --restart --update
  // --install-dir /opt/app --args -x.
  args.insert(args.end(),
              {"--restart", "--update", "--install-dir", install_dir.string(), "--args"});
  args.insert(args.end(), pass_through.begin(), pass_through.end());
  return args;
}

Result<pid_t> run_update_installer(const FoundUpdate& update, const std::string& package,
                                   const UpdaterSettings& settings, const HandOff& hand_off) {
  auto program = write_installer(package, update, hand_off);
  if (!program) return program.take_error();

  platform::Command command;
  command.program = program->string();
  command.args =
      installer_arguments(settings.install_mode, hand_off.install_dir, hand_off.pass_through);
  // The new private folder, where a ZIP's other files were unpacked too, so the installer can
  // reach them by relative path.
  command.cwd = program->parent_path();
  auto pid = platform::spawn_detached(std::move(command));
  if (!pid) return make_error("the installer could not be started: " + pid.error());
  log::line("DEBUG: update installer started from " + program->string());
  return *pid;
}

}  // namespace varnoke::updater
