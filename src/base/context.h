#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>

#include "base/json.h"
#include "base/result.h"
#include "base/tasks.h"

// What a feature sees of the running application: its folders, its event
// channel to the windows, its task runtime, its exit, and the typed registry
// in which features keep their long-lived state. The composition root (App)
// implements it; features never see more than this.
//
// Threading: a command may run on any thread but the windows' main thread
// (each window's synchronous commands one at a time on that window's command
// worker, tasks each on a thread of its own, all at once), so every member is
// safe from any thread, a feature's state guards itself with its own lock,
// and a file that two commands may change at once is changed under its file
// lock. A command never waits for the main thread.
namespace varnoke::base {

// Long-lived feature state (running tunnels, terminal sessions, …), one object
// per type. Features register theirs when the catalogue is assembled; a
// command reaches it through `Context::state<T>()`. Registering and getting
// are locked; the object got is shared by every thread that gets it.
class StateRegistry {
 public:
  using Factory = std::function<std::shared_ptr<void>()>;

  // Registers how T is made; the object is made on first use. Registering a
  // type twice keeps the first registration.
  template <class T>
  void add(std::function<std::shared_ptr<T>()> make) {
    std::lock_guard lock(mutex_);
    factories_.emplace(std::type_index(typeid(T)),
                       [make = std::move(make)] { return std::static_pointer_cast<void>(make()); });
  }

  template <class T>
  void add() {
    add<T>([] { return std::make_shared<T>(); });
  }

  // The one object of type T. A type nobody registered is made with its
  // default constructor, so a missing registration is never a crash.
  template <class T>
  T& get() {
    std::lock_guard lock(mutex_);
    auto key = std::type_index(typeid(T));
    auto it = objects_.find(key);
    if (it == objects_.end()) {
      auto factory = factories_.find(key);
      std::shared_ptr<void> made = factory != factories_.end()
                                       ? factory->second()
                                       : std::static_pointer_cast<void>(std::make_shared<T>());
      it = objects_.emplace(key, std::move(made)).first;
    }
    return *static_cast<T*>(it->second.get());
  }

  // Drops every object (in no particular order); used when the application ends.
  void clear() {
    std::map<std::type_index, std::shared_ptr<void>> objects;
    {
      std::lock_guard lock(mutex_);
      objects.swap(objects_);
    }
  }

 private:
  std::mutex mutex_;
  std::map<std::type_index, Factory> factories_;
  std::map<std::type_index, std::shared_ptr<void>> objects_;
};

// Where a call comes from: the window whose page sent it, by its label and a
// number the shell gives no other window of the same run (a later window may
// take the label again). Number 0 is no window: the headless runner.
struct Caller {
  std::string window;
  uint64_t number = 0;
};

class Context {
 public:
  virtual ~Context() = default;

  // The folder of the installed program; nothing when it cannot be found.
  virtual const std::optional<std::filesystem::path>& install_dir() const = 0;

  // The install folder, or the one text every command answers without it.
  Result<std::filesystem::path> install_dir_or_error() const {
    if (!install_dir()) return make_error(kNoInstallDir);
    return *install_dir();
  }

  // The application data folder as the platform names it, not created.
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;

  // The application data folder, created (0700) with its parents when
  // missing. An error when no home can be found or it cannot be made.
  virtual Result<std::filesystem::path> ensure_data_dir() const = 0;

  // Sends an event to every window (or the runner's output). Any thread.
  virtual void emit(const std::string& event, const Json& payload) const = 0;

  // Ends the application with `code`: asks the main loop to end (any
  // thread) and returns; the caller's answer still reaches the page first.
  virtual void exit(int code) = 0;

  virtual TaskRunner& tasks() = 0;

  // Base address of the update service ($VARNOKE_UPDATE_URL or the built-in one).
  virtual std::string update_url() const = 0;

  virtual StateRegistry& registry() = 0;

  // True once the program has begun to end (its last window closed). A
  // command that waits on something outside the program without bound (an
  // administrator's password prompt) gives up when this turns true and puts
  // back what it changed, so the program never ends half-way through it.
  virtual bool ending() const { return false; }

  // True once the window `caller` names has closed; never for number 0.
  // What a command opens for its window and leaves open after it (a terminal
  // session) is ended at once when this holds, however late the command ran.
  virtual bool window_gone(const Caller& /*caller*/) const { return false; }

  template <class T>
  T& state() {
    return registry().get<T>();
  }

  static constexpr const char* kNoInstallDir = "Không thể xác định thư mục cài đặt của ứng dụng";
};

}  // namespace varnoke::base
