// The updater plugin (granted to the main window only): the check, the
// download with its progress notifications, and the hand-over to the
// installer, after which the program ends.
#include <deque>
#include <map>
#include <mutex>

#include "base/args.h"
#include "base/log.h"
#include "shell/operations.h"
#include "shell/shell_impl.h"
#include "updater/updater.h"

namespace varnoke::shell {
namespace {

// What the page holds by number: updates found by a check and packages
// downloaded and verified. Only the latest few are kept.
class Handles {
 public:
  template <class T>
  uint32_t put(std::map<uint32_t, std::shared_ptr<const T>>& into, T value) {
    std::lock_guard lock(mutex_);
    uint32_t id = next_++;
    into.emplace(id, std::make_shared<const T>(std::move(value)));
    while (into.size() > kKept) into.erase(into.begin());
    return id;
  }
  template <class T>
  std::shared_ptr<const T> get(const std::map<uint32_t, std::shared_ptr<const T>>& from,
                               uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = from.find(id);
    return it == from.end() ? nullptr : it->second;
  }

  std::map<uint32_t, std::shared_ptr<const updater::FoundUpdate>> updates;
  std::map<uint32_t, std::shared_ptr<const std::string>> packages;

 private:
  static constexpr size_t kKept = 4;
  std::mutex mutex_;
  uint32_t next_ = 1;
};

Handles& handles() {
  static Handles h;
  return h;
}

// Steps handed from a worker thread to the main thread, run there in the
// order they were queued (progress notifications, then the answer); dropped
// once the main loop has ended.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  explicit MainQueue(MainThread main) : main_(std::move(main)) {}

  void push(std::function<void()> step) {
    {
      std::lock_guard lock(mutex_);
      steps_.push_back(std::move(step));
    }
    main_.post([self = shared_from_this()] { self->drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> step;
      {
        std::lock_guard lock(mutex_);
        if (steps_.empty()) return;
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      step();
    }
  }

  MainThread main_;
  std::mutex mutex_;
  std::deque<std::function<void()>> steps_;
};

Json descriptor(uint32_t rid, const updater::FoundUpdate& u) {
  Json d = Json::object();
  d["rid"] = rid;
  d["currentVersion"] = u.current_version;
  d["version"] = u.version;
  d["date"] = u.date ? Json(*u.date) : Json(nullptr);
  d["body"] = u.notes ? Json(*u.notes) : Json(nullptr);
  d["rawJson"] = u.raw;
  return d;
}

// The download's notifications go to the calling window only, as the event
// "updater://progress/<channel>" with {"event": "Started"|"Progress"|
// "Finished", "data": …}.
updater::DownloadListener listener_for(Shell& shell, const std::string& label,
                                       const std::string& channel,
                                       const std::shared_ptr<MainQueue>& queue) {
  auto send = [&shell, label, channel, queue](Json message) {
    if (channel.empty()) return;
    queue->push([&shell, label, channel, message = std::move(message)] {
      if (Window* w = shell.find_window(label))
        shell.deliver_event_to(*w, "updater://progress/" + channel, message);
    });
  };
  updater::DownloadListener l;
  l.started = [send](std::optional<uint64_t> length) {
    send(Json{{"event", "Started"},
              {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
  };
  l.progress = [send](uint64_t chunk) {
    send(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
  };
  l.finished = [send] { send(Json{{"event", "Finished"}}); };
  return l;
}

// Where the installer runs and what it hands on to the restarted program,
// taken on the main thread.
Result<updater::HandOff> hand_off_for(Shell& shell) {
  updater::HandOff hand_off;
  auto dir = shell.app().install_dir_or_error();
  if (!dir) return dir.take_error();
  hand_off.install_dir = *dir;
  const auto& argv = shell.options().argv;
  if (argv.size() > 1) hand_off.pass_through.assign(argv.begin() + 1, argv.end());
  return hand_off;
}

void run_task(Shell& shell, const Reply& r, std::function<void()> work) {
  if (auto spawned = shell.app().tasks().spawn(std::move(work)); !spawned)
    r->reject(spawned.error());
}

void check(Shell& shell, Window&, OpArgs&, const Reply& r) {
  auto settings = updater::settings_from(shell.context());
  run_task(shell, r, [settings, r] {
    auto found = updater::check_for_update(settings);
    if (!found) {
      log::line("DEBUG: update check failed: " + found.error());
      return r->reject(found.error());
    }
    if (!*found) return r->resolve(nullptr);
    updater::FoundUpdate update = std::move(**found);
    uint32_t rid = handles().put(handles().updates, update);
    r->resolve(descriptor(rid, update));
  });
}

enum class Step { Download, Install, DownloadAndInstall };

// download {rid, channel} → package rid; install {rid, packageRid};
// download_and_install {rid, channel}.
template <Step S>
void download_or_install(Shell& shell, Window& caller, OpArgs& in, const Reply& r) {
  constexpr bool download = S != Step::Install;
  constexpr bool install = S != Step::Download;
  auto rid = in.decoded<uint32_t>("rid", base::decode_u32);
  auto package_rid = in.decoded<uint32_t>("packageRid", base::decode_u32);
  std::string channel = in.text_or("channel", "");
  if (in.refuse(r)) return;
  auto update = rid ? handles().get(handles().updates, *rid) : nullptr;
  if (!update) return r->reject("no update is known by this handle");
  std::shared_ptr<const std::string> package;
  if (!download) {
    package = package_rid ? handles().get(handles().packages, *package_rid) : nullptr;
    if (!package) return r->reject("no downloaded package is known by this handle");
  }
  if (!channel.empty() && !valid_label(channel)) return r->reject("invalid progress channel");
  updater::HandOff hand_off;
  if (install) {
    auto prepared = hand_off_for(shell);
    if (!prepared) return r->reject(prepared.error());
    hand_off = std::move(*prepared);
  }
  auto settings = updater::settings_from(shell.context());
  auto queue = std::make_shared<MainQueue>(shell.main_thread());
  auto listener = listener_for(shell, caller.label, channel, queue);
  Shell* owner = &shell;
  run_task(shell, r, [=] {
    std::shared_ptr<const std::string> bytes = package;
    if (download) {
      auto fetched = updater::fetch_update_package(*update, settings, listener);
      if (!fetched) {
        log::line("DEBUG: update download failed: " + fetched.error());
        return queue->push([r, e = fetched.error()] { r->reject(e); });
      }
      if (!install) {
        uint32_t id = handles().put(handles().packages, std::move(*fetched));
        return queue->push([r, id] { r->resolve(Json{{"rid", id}}); });
      }
      bytes = std::make_shared<const std::string>(std::move(*fetched));
    }
    auto started = updater::run_update_installer(*update, *bytes, settings, hand_off);
    if (!started) {
      log::line("DEBUG: update not installed: " + started.error());
      return queue->push([r, e = started.error()] { r->reject(e); });
    }
    // The installer replaces the program and starts it again: we end now,
    // after the notifications already queued.
    queue->push([owner] { owner->quit(0); });
  });
}

}  // namespace

Facility updater_facility() {
  return {"updater",
          {
              {"check", check},
              {"download", download_or_install<Step::Download>},
              {"install", download_or_install<Step::Install>},
              {"download_and_install", download_or_install<Step::DownloadAndInstall>},
          }};
}

}  // namespace varnoke::shell
