// The updater against the stand-in update service on loopback: the check,
// the download with its notifications, the signature check and the hand-over
// to a stand-in installer that records its arguments.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/base64.h"
#include "signing.h"
#include "support/temp_dir.h"
#include "support/update_service.h"
#include "support/zip_writer.h"
#include "updater/http.h"
#include "updater/minisign.h"
#include "updater/updater.h"

// The sanitizer's allocation hooks (present in the sanitizer build only).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace varnoke::updater {
namespace {

// The largest single allocation made while one is watched.
std::atomic<bool> g_watching{false};
// Atomic because allocations can come from several threads at once.
std::atomic<size_t> g_largest{0};

// Called from within the allocator, so it must not allocate; it touches nothing but the two
// atomics.
void on_malloc(const volatile void*, size_t size) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  size_t seen = g_largest.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
  // has recorded one at least as large.
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
  }
}
// Frees are ignored: the tests ask for the largest single request, not for the memory in use.
void on_free(const volatile void*) {}

// Answers false when allocations cannot be watched in this build.
bool watch_allocations() {
  // The hook function is a weak symbol, null when the sanitizer is not linked in, so its address
  // is tested before the call. The static makes sure the hooks are installed only once per
  // process, however many tests watch.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  // Cleared before watching begins, so that a size left by an earlier test does not count.
  g_largest = 0;
  g_watching = installed;
  return installed;
}
// Ends the watch before reading. Call it straight after the observed operation, or the allocations
// of assertions and messages would be counted too.
size_t largest_allocation() {
  g_watching = false;
  return g_largest;
}

namespace fs = std::filesystem;
using test::SigningKey;
using test::TempDir;

// Gives each test its own service, folder and settings, while the two signing keys are shared by
// the whole suite. Tests put documents and packages into the service, then call the updater's
// functions with settings_, which they may change freely.
class UpdaterService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = std::make_unique<SigningKey>();
    other_key_ = std::make_unique<SigningKey>();
  }
  static void TearDownTestSuite() {
    key_.reset();
    other_key_.reset();
  }

  void SetUp() override {
    service_ = std::make_unique<test::UpdateServiceStandIn>(fixtures_ / "service");
    // A fatal failure in SetUp keeps the test body from running, so no test starts without a
    // service address.
    ASSERT_FALSE(service_->url().empty());
    settings_.endpoints = {service_->url() + "/api/check-update"};
    settings_.pubkey = key_->public_key();
    // The baseline for the offers: 0.3.0 is newer, 0.2.5 is not.
    settings_.running = manifest::parse_semantic_version("0.2.5").value();
  }

  // Stored under the path that settings_ asks for; a later call replaces the earlier document.
  void offer(const Json& document) const { service_->put("api/check-update", document.dump()); }

  // Makes the service answer `path` with `status` from now on.
  void fail(const std::string& path, int status) const {
    // The service is controlled over http, through a path of its own. A failed ASSERT here leaves
    // only this helper, and the calling test goes on.
    Request r;
    r.url = service_->url() + "/__fail?path=" + path + "&status=" + std::to_string(status);
    r.accept = "application/json";
    ASSERT_TRUE(http_get(r));
  }

  // A stand-in installer: records its arguments, one a line, in `record`.
  static std::string installer_script(const fs::path& record) {
    // The arguments are written to a ".part" file that is then renamed, so once the record exists
    // it is complete, which the waiting loops rely on. The quoted "$@" keeps an argument with
    // blanks on one line. The path stands in single quotes and must not contain one.
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".part'\nmv '" +
           record.string() + ".part' '" + record.string() + "'\n";
  }

  // Builds the offer by hand, so download and installation can be tested without a check first.
  // The path may carry a query, as the streaming and cut-off cases do.
  FoundUpdate update_for(const std::string& path, const std::string& signature) const {
    FoundUpdate u;
    u.version = "0.3.0";
    u.current_version = "0.2.5";
    u.download_url = service_->url() + path;
    u.signature = signature;
    return u;
  }

  static std::unique_ptr<SigningKey> key_;
  static std::unique_ptr<SigningKey> other_key_;
  // Declared before service_ and therefore destroyed after it, so the folder object outlives the
  // service that uses it.
  TempDir fixtures_{"varnoke-updater"};
  std::unique_ptr<test::UpdateServiceStandIn> service_;
  UpdaterSettings settings_;
};
std::unique_ptr<SigningKey> UpdaterService::key_;
std::unique_ptr<SigningKey> UpdaterService::other_key_;

// Records the order of a download's notifications and adds up the bytes reported. The listener's
// callbacks hold a pointer to this object, so it must stay in place until the download is over.
struct Notifications {
  std::vector<std::string> seen;
  uint64_t received = 0;
  DownloadListener listener() {
    DownloadListener l;
    l.started = [this](std::optional<uint64_t> n) {
      // The announced size becomes part of the entry; a bare "started" means that none was
      // announced.
      seen.push_back(n ? "started " + std::to_string(*n) : "started");
    };
    l.progress = [this](uint64_t n) {
      // Consecutive progress calls become one entry, because the number of pieces the data arrives
      // in is not fixed. The byte count still adds up every call.
      if (seen.empty() || seen.back() != "progress") seen.push_back("progress");
      received += n;
    };
    l.finished = [this] { seen.push_back("finished"); };
    return l;
  }
};

TEST_F(UpdaterService, ChecksForANewerVersion) {
  const Json download = {{"url", service_->url() + "/pkg.run"}, {"signature", "SIG"}};
  offer({{"version", "v0.3.0"},
         {"notes", "Fixes"},
         {"pub_date", "2026-05-01T08:00:00+07:00"},
         {"platforms",
          {{"linux-x86_64", download},
           {"windows-x86_64", {{"url", "https://w.test/x"}, {"signature", "W"}}}}}});
  auto found = check_for_update(settings_);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.3.0");
  EXPECT_EQ((*found)->notes, "Fixes");
  // An offset other than zero survives the check unchanged.
  EXPECT_EQ((*found)->date, "2026-05-01T08:00:00+07:00");
  EXPECT_EQ((*found)->download_url, service_->url() + "/pkg.run");

  // The same version as the running one: the check succeeds but holds no update.
  offer({{"version", "0.2.5"}, {"url", service_->url() + "/pkg.run"}, {"signature", "SIG"}});
  found = check_for_update(settings_);
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(found->has_value());

  // Without a key the check refuses before it asks anyone.
  UpdaterSettings keyless = settings_;
  // Changes a copy, so the fixture's settings keep their key.
  keyless.pubkey.clear();
  auto refused = check_for_update(keyless);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNoPublicKey);
}

TEST_F(UpdaterService, RefusesBadAnswersOfTheCheck) {
  const std::string url = service_->url();
  // Returns a marker text on success, so an unexpected success shows up as a failed comparison. It
  // reads settings_ at each call and so follows the endpoint changes below.
  auto error_of = [&] {
    auto r = check_for_update(settings_);
    return r ? std::string("(no error)") : r.error();
  };
  // Newer, but with a package for Windows only.
  offer({{"version", "0.3.0"},
         {"platforms", {{"windows-x86_64", {{"url", url + "/x"}, {"signature", "S"}}}}}});
  EXPECT_NE(error_of().find("no package for this platform"), std::string::npos);
  service_->put("api/check-update", "<html>not json</html>");
  EXPECT_NE(error_of().find("not JSON"), std::string::npos);

  // Redirects: ten are followed, the eleventh is not; never to http:// elsewhere.
  offer({{"version", "0.3.0"}, {"url", url + "/x"}, {"signature", "S"}});
  // The target is a query value and therefore percent-encoded: %2Fapi%2Fcheck-update is
  // /api/check-update. The chain ends at the document offered above, so ten hops still have to
  // deliver an update.
  auto hops = [&](int n) {
    return url + "/__redirect?to=%2Fapi%2Fcheck-update&hops=" + std::to_string(n);
  };
  settings_.endpoints = {hops(10)};
  auto ten = check_for_update(settings_);
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_TRUE(ten->has_value());
  settings_.endpoints = {hops(11)};
  EXPECT_EQ(error_of(), "Maximum (10) redirects followed");
  // Names under .invalid never resolve; the expected message is about the address rule, so the
  // redirect has to be refused before a lookup can fail.
  settings_.endpoints = {url + "/__redirect?to=http%3A%2F%2Fupdate.example.invalid%2Fapi"};
  EXPECT_NE(error_of().find("plain http is allowed only to this machine"), std::string::npos);

  settings_.endpoints = {url + "/api/check-update"};
  fail("/api/check-update", 404);
  EXPECT_EQ(error_of(), "no valid release document could be fetched from the update service");
  // Status 204 means that there is no update, and unlike the 404 above it is not an error.
  fail("/api/check-update", 204);
  auto none = check_for_update(settings_);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());
}

TEST_F(UpdaterService, InstallsASignedPackageThroughItsInstaller) {
  TempDir temp("varnoke-update-temp");
  const fs::path record = temp / "installer-args";
  const std::string package = installer_script(record);
  service_->put("pkg.run", package);
  Notifications n;
  // The signature covers the package's bytes, however many chunks the service streams them in.
  auto update = update_for("/__stream?path=/pkg.run&chunks=3", key_->sign(package));
  auto fetched = fetch_update_package(update, settings_, n.listener());
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(*fetched, package);
  EXPECT_EQ(n.seen, (std::vector<std::string>{"started " + std::to_string(package.size()),
                                              "progress", "finished"}));
  EXPECT_EQ(n.received, package.size());

  // The install folder and one argument contain a blank, to show that each arrives at the
  // installer as a single argument.
  HandOff hand_off{"/opt/var noke", {"--automation", "--root=/a b"}, temp.path()};
  auto pid = run_update_installer(update, *fetched, settings_, hand_off);
  ASSERT_TRUE(pid) << pid.error();
  // The installer is a process of its own, so its record is awaited, for at most 200 waits of 50
  // ms, about ten seconds.
  for (int i = 0; i < 200 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(test::read_file(record),
            "--passive\n--restart\n--update\n--install-dir\n/opt/var "
            "noke\n--args\n--automation\n--root=/a b\n");
  // The installer was written into a new private folder.
  std::vector<fs::path> folders;
  // The installer's record lies in the same folder, so only directories are counted.
  for (const auto& e : fs::directory_iterator(temp.path()))
    if (e.is_directory()) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].filename().string().starts_with("varnoke-0.3.0-updater-"));
  struct stat st {};
  ASSERT_EQ(::stat(folders[0].c_str(), &st), 0);
  // The mask leaves the permission bits; 0700 gives access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(folders[0] / "varnoke-0.3.0-installer.run"));
}

TEST_F(UpdaterService, AZipPackageStartsItsFirstTopLevelInstaller) {
  TempDir temp("varnoke-update-temp");
  const fs::path record = temp / "installer-args";
  // a-installer.run comes last in the archive but first by name, while b-installer.run exits
  // without a record. The record can therefore appear only if the choice goes by name and not by
  // archive order.
  const std::string zip =
      test::make_zip({test::unix_file("lib/payload.txt", "payload"),
                      test::unix_file("b-installer.run", "#!/bin/sh\nexit 1\n"),
                      test::unix_file("a-installer.run", installer_script(record))});
  // The address and signature play no part here, because the package is handed straight to
  // run_update_installer.
  auto update = update_for("/unused", "");
  auto pid = run_update_installer(update, zip, settings_, {"/opt/v", {}, temp.path()});
  ASSERT_TRUE(pid) << pid.error();
  for (int i = 0; i < 200 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(test::read_file(record),
            "--passive\n--restart\n--update\n--install-dir\n/opt/v\n--args\n");
  fs::path folder;
  for (const auto& e : fs::directory_iterator(temp.path()))
    if (e.is_directory()) folder = e.path();
  // The rest of the archive is unpacked as well, with its subfolders, so that an installer can
  // find its files beside it.
  EXPECT_EQ(test::read_file(folder / "lib" / "payload.txt"), "payload");
}

TEST_F(UpdaterService, MemoryFollowsTheBytesNotTheAnnouncedLength) {
  if (!watch_allocations()) GTEST_SKIP() << "allocations are watched in the sanitizer build";
  // A server that announces 1.5 GB and sends 100 bytes.
  auto fetched =
      fetch_update_package(update_for("/__cut?length=1500000000&send=100", "SIG"), settings_, {});
  // Read before the assertions, whose own allocations must not count.
  const size_t largest = largest_allocation();
  // The body ends after 100 of the 1500000000 announced bytes, so the download has to fail.
  EXPECT_FALSE(fetched);
  // The limit is 4 MiB; reserving the announced length up front would exceed it several hundred
  // times.
  EXPECT_LT(largest, size_t(4) << 20);
}

TEST_F(UpdaterService, AZipPackageIsReadWhereItLies) {
  TempDir temp("varnoke-update-temp");
  const fs::path record = temp / "installer-args";
  // The payload of 6 MiB makes a copy of the package stand out against the small allocations of
  // unpacking.
  const std::string zip = test::make_zip(
      {test::unix_file("payload.bin", test::sample_content(size_t(6) << 20, 3), false, 0),
       test::unix_file("setup.run", installer_script(record))});
  // Watching starts only after the archive has been built, since building it needs an allocation
  // of its full size.
  if (!watch_allocations()) GTEST_SKIP() << "allocations are watched in the sanitizer build";
  auto pid =
      run_update_installer(update_for("/unused", ""), zip, settings_, {"/opt/v", {}, temp.path()});
  const size_t largest = largest_allocation();
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_LT(largest, zip.size() / 2);  // never a second copy of the package
  for (int i = 0; i < 200 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(record));
}

TEST_F(UpdaterService, AnInstallerThatCannotStartIsAnError) {
  TempDir temp("varnoke-update-temp");
  // The "#!" line lets this pass as an installer script, but its interpreter does not exist. The
  // failure to start therefore has to come back from run_update_installer itself, not get lost in
  // the child process.
  auto started = run_update_installer(update_for("/unused", ""), "#!/nonexistent/interpreter\n",
                                      settings_, {"/opt/v", {}, temp.path()});
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("the installer could not be started"), std::string::npos)
      << started.error();
}

TEST_F(UpdaterService, ALegacySignatureAndAnUnannouncedSizeWorkToo) {
  // 17 bytes of script and 300000 of padding, 300017 in all, which the service sends in five
  // chunks.
  const std::string package = "#!/bin/sh\nexit 0\n" + std::string(300000, '#');
  service_->put("big.run", package);
  Notifications n;
  auto fetched = fetch_update_package(
      update_for("/__stream?path=/big.run&chunks=5&announce=0", key_->sign(package, true)),
      settings_, n.listener());
  ASSERT_TRUE(fetched) << fetched.error();
  // No size was announced, so the entry has no number; the bytes counted must still match the
  // package.
  EXPECT_EQ(n.seen.front(), "started");
  EXPECT_EQ(n.seen.back(), "finished");
  EXPECT_EQ(n.received, package.size());
}

TEST_F(UpdaterService, InstallsNothingUnlessEveryCheckHolds) {
  TempDir temp("varnoke-update-temp");
  const std::string package = installer_script(temp / "never");
  std::string altered = package;
  // Replaces the final newline, so the length stays the same and only the signature can tell the
  // two apart.
  altered.back() = ' ';
  service_->put("pkg.run", package);
  service_->put("altered.run", altered);
  // Correctly signed in the table below, so it gets past the signature check and has to be refused
  // for its content.
  const std::string random = "\x13\x37 random bytes that are no installer";
  service_->put("random.bin", random);
  const std::string nested =
      test::make_zip({test::unix_file("setup/varnoke-installer.run", package, true)});
  service_->put("nested.zip", nested);

  std::string sig_text = base::base64_decode(key_->sign(package)).value();
  std::string changed_comment = sig_text;
  // The search text is 18 characters long, so the replaced character is the first of the comment
  // itself. The leading newline keeps the search from matching inside "untrusted comment: " on the
  // first line.
  changed_comment.replace(changed_comment.find("\ntrusted comment: ") + 18, 1, "X");

  // An empty error accepts any message, as long as there is one. after_finish tells whether
  // "finished" must be the last notification.
  struct Case {
    const char* what;
    std::string path, signature, error;
    bool after_finish;
  };
  // "finished" reports the end of the download, not its acceptance: a bad signature is found after
  // it, whereas a 404 or a body cut short never gets that far. The last two packages are validly
  // signed and are turned down only by run_update_installer.
  const Case cases[] = {
      {"one byte altered", "/altered.run", key_->sign(package), kVerificationFailed, true},
      {"another key", "/pkg.run", other_key_->sign(package), kOtherKey, true},
      {"trusted comment altered", "/pkg.run", base::base64_encode(changed_comment),
       kVerificationFailed, true},
      {"404", "/missing.run", key_->sign(package),
       "`Download request failed with status: 404 Not Found`", false},
      {"cut short", "/__cut?length=5000&send=100", key_->sign(package), "", false},
      {"random bytes", "/random.bin", key_->sign(random), kInvalidPackage, true},
      {"installer only in a subfolder", "/nested.zip", key_->sign(nested), kNoBinaryInArchive,
       true},
  };
  for (const Case& c : cases) {
    Notifications n;
    auto update = update_for(c.path, c.signature);
    std::string error;
    // The installer step runs only when the download and its signature check have succeeded. If
    // both steps succeed the error stays empty, which fails the case in either branch below.
    if (auto fetched = fetch_update_package(update, settings_, n.listener()); !fetched) {
      error = fetched.error();
    } else if (auto started =
                   run_update_installer(update, *fetched, settings_, {"/opt/v", {}, temp.path()});
               !started) {
      error = started.error();
    }
    if (c.error.empty()) {
      EXPECT_FALSE(error.empty()) << c.what;
    } else {
      EXPECT_EQ(error, c.error) << c.what;
    }
    EXPECT_EQ(!n.seen.empty() && n.seen.back() == "finished", c.after_finish) << c.what;
  }
  // Nothing was handed over: no installer folder exists.
  bool any_folder = false;
  // An accepted package gets a folder of its own in here, as the installing tests show, so finding
  // none means that every case was refused before anything was unpacked.
  for (const auto& e : fs::directory_iterator(temp.path()))
    any_folder = any_folder || e.is_directory();
  EXPECT_FALSE(any_folder);
}

}  // namespace
}  // namespace varnoke::updater
