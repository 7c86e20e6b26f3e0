#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "manifest/config.h"
#include "updater/offer.h"

// Self-update: ask the update service for a newer version, download its
// package, check the package's minisign signature against the public key the
// program was built with, and hand the package over to its installer.
namespace varnoke::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // the check addresses, asked in order
  std::string pubkey;                  // base64 of a minisign public-key file; empty: none
  std::string install_mode = "passive";
  manifest::SemanticVersion running;
};

// The updater's settings from the configuration record and the running
// version of the package identity.
UpdaterSettings settings_from(const manifest::AppContext& context);

inline constexpr const char* kNoPublicKey =
    "this build carries no key to check update packages with, so no update is accepted";

// Asks the service. Nothing when no newer version is offered.
Result<std::optional<FoundUpdate>> check_for_update(const UpdaterSettings& settings);

// An endpoint with its placeholders ("{{current_version}}", "{{target}}",
// "{{arch}}", "{{bundle_type}}", plain or percent-encoded) filled in.
std::string prepare_endpoint(const std::string& endpoint, const std::string& running_version);

// Notifications of a download, in the order they happen: `started` once
// before the first chunk (with the announced size, if any), `progress` for
// every chunk with its length, `finished` after the last one.
struct DownloadListener {
  std::function<void(std::optional<uint64_t> content_length)> started;
  std::function<void(uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Downloads the update's package and checks its signature. The package
// bytes when everything holds; nothing is written to disk.
Result<std::string> fetch_update_package(const FoundUpdate& update, const UpdaterSettings& settings,
                                         const DownloadListener& listener);

// Where and how the installer runs.
struct HandOff {
  std::filesystem::path install_dir;      // the folder the installer replaces
  std::vector<std::string> pass_through;  // our own arguments, for the restarted program
  std::filesystem::path temp_root;        // empty: the system's temporary folder
};

// The installer's arguments: the install mode ("--passive"), the restart and
// update requests, the install folder, then "--args" and the pass-through
// arguments, each one argument (no shell ever reads them).
std::vector<std::string> installer_arguments(const std::string& install_mode,
                                             const std::filesystem::path& install_dir,
                                             const std::vector<std::string>& pass_through);

inline constexpr const char* kInvalidPackage = "invalid updater binary format";
inline constexpr const char* kNoBinaryInArchive =
    "binary for the current target not found in the archive";

// Writes the verified package's installer into a new private folder in the
// temporary folder and starts it detached. Answers its PID; the caller then
// ends the program. An error when the package is not an installer or the
// installer cannot be written or started: nothing has been handed over then.
Result<pid_t> run_update_installer(const FoundUpdate& update, const std::string& package,
                                   const UpdaterSettings& settings, const HandOff& hand_off);

}  // namespace varnoke::updater
