#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/args.h"
#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

// The command layer: how one call of the page turns into a call of an
// implementation with typed arguments, and how its result turns into the
// answer that settles the page's pending call.
namespace varnoke::base {

// The settled outcome of one call: a value, or an error text.
struct Answer {
  bool ok = true;
  Json value;  // the value, or the error text as a JSON string

  static Answer success(Json v) { return Answer{true, std::move(v)}; }
  static Answer failure(std::string text) { return Answer{false, Json(std::move(text))}; }
  std::string error_text() const { return ok ? std::string() : value.get<std::string>(); }
};

// The one-shot channel back to the caller. Usable from any thread; only the
// first settlement counts. An answer that cannot be sent (too large to encode
// in the memory there is) is replaced by an error text: nothing thrown on the
// way back escapes to the caller's thread.
class Responder {
 public:
  using Fn = std::function<void(const Answer&)>;
  explicit Responder(Fn fn) : fn_(std::move(fn)) {}
  void settle(const Answer& answer) {
    if (done_.exchange(true)) return;
    try {
      fn_(answer);
    } catch (const std::exception& e) {
      try {
        fn_(Answer::failure(std::string("the answer could not be sent: ") + e.what()));
      } catch (const std::exception&) {
        // Not even the error text can be sent: the call stays unanswered
        // rather than ending the program.
      }
    }
  }
  void resolve(Json value) { settle(Answer::success(std::move(value))); }
  void reject(std::string text) { settle(Answer::failure(std::move(text))); }
  bool settled() const { return done_; }

 private:
  Fn fn_;
  std::atomic<bool> done_{false};
};

// Where a command runs: in turn with the caller's other synchronous calls
// (in the shell on the calling window's command worker, in the runner on its
// own thread before the next line is read), or as a task on a thread of its
// own whose answer may come before or after later calls.
enum class Route { Sync, Task };

// Argument descriptions of the catalogue.
template <class T>
struct Key {
  std::string_view name;
};
// The application context, handed to the implementation.
struct ContextArg {};
inline constexpr ContextArg ctx{};

// The window the call came from (a `const Caller&`), handed to the
// implementation.
struct CallerArg {};
inline constexpr CallerArg calling_window{};

// The feature state of type T from the context's registry.
template <class T>
struct StateArg {};
template <class T>
inline constexpr StateArg<T> state{};
constexpr Key<std::string> text(std::string_view k) {
  return {k};
}
constexpr Key<std::optional<std::string>> optional_text(std::string_view k) {
  return {k};
}
constexpr Key<uint16_t> u16(std::string_view k) {
  return {k};
}
constexpr Key<uint32_t> u32(std::string_view k) {
  return {k};
}
constexpr Key<bool> flag(std::string_view k) {
  return {k};
}
constexpr Key<std::vector<std::string>> text_list(std::string_view k) {
  return {k};
}
constexpr Key<std::map<std::string, std::string>> text_map(std::string_view k) {
  return {k};
}
// A text naming a local file or folder: an absolute path without NUL (see
// decode_absolute_path); a relative one is refused before the command runs.
struct LocalPathKey {
  std::string_view name;
  bool empty_allowed = false;
};
constexpr LocalPathKey absolute_path(std::string_view k) {
  return {k};
}
// The same, where the empty text has a meaning of its own (a default folder).
constexpr LocalPathKey absolute_path_or_empty(std::string_view k) {
  return {k, true};
}
// A record (or list of records) of a feature's own type T; its decoder is
// the `decode_value(const Json&, T*)` declared beside T.
template <class T>
constexpr Key<T> record(std::string_view k) {
  return {k};
}

enum class ArgSource { Context, Caller, State, Key };

struct ArgInfo {
  ArgSource source = ArgSource::Key;
  std::string_view key;  // empty for injected arguments
  bool optional = false;
};

struct CommandEntry {
  std::string_view name;
  Route route;
  std::vector<ArgInfo> args;
  // Decode, call, encode. Runs on the thread that calls it.
  std::function<Answer(Context&, const Caller&, const Json&)> run;
};

// What a feature adds to the application: its table of commands, one row
// each, and the registration of its long-lived state.
struct Feature {
  std::vector<CommandEntry> commands;
  std::function<void(StateRegistry&, const Context&)> register_state;
  // What the feature ends when a window has closed (the terminal sessions it
  // opened). Runs on the main thread once the window is gone; never waits.
  std::function<void(Context&, const Caller&)> window_closed;
};

namespace detail {

inline Result<std::string> decode_value(const Json& v, std::string*) {
  return decode_text(v);
}
inline Result<std::optional<std::string>> decode_value(const Json& v, std::optional<std::string>*) {
  return decode_optional_text(v);
}
inline Result<uint16_t> decode_value(const Json& v, uint16_t*) {
  return decode_u16(v);
}
inline Result<uint32_t> decode_value(const Json& v, uint32_t*) {
  return decode_u32(v);
}
inline Result<bool> decode_value(const Json& v, bool*) {
  return decode_flag(v);
}
inline Result<std::vector<std::string>> decode_value(const Json& v, std::vector<std::string>*) {
  return decode_text_list(v);
}
inline Result<std::map<std::string, std::string>> decode_value(
    const Json& v, std::map<std::string, std::string>*) {
  return decode_text_map(v);
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class Key>
struct Slot;

template <class T>
struct Slot<Key<T>> {
  std::optional<T> value;
  T&& get() { return std::move(*value); }

  bool fill(const Key<T>& key, std::string_view command, Context&, const Caller&, const Json& args,
            std::string& error) {
    const Json* found = nullptr;
    if (args.is_object()) {
      auto it = args.find(key.name);
      if (it != args.end()) found = &*it;
    }
    if (found == nullptr) {
      if constexpr (is_optional<T>::value) {
        value.emplace();
        return true;
      } else {
        error = "invalid args `" + std::string(key.name) + "` for command `" +
                std::string(command) + "`: command " + std::string(command) +
                " missing required key " + std::string(key.name);
        return false;
      }
    }
    auto decoded = decode_value(*found, static_cast<T*>(nullptr));
    if (!decoded) {
      error = "invalid args `" + std::string(key.name) + "` for command `" + std::string(command) +
              "`: " + decoded.error();
      return false;
    }
    value.emplace(std::move(decoded).value());
    return true;
  }
};

template <>
struct Slot<LocalPathKey> {
  Slot<Key<std::string>> text;
  std::string&& get() { return text.get(); }

  bool fill(const LocalPathKey& key, std::string_view command, Context& c, const Caller& from,
            const Json& args, std::string& error) {
    if (!text.fill(Key<std::string>{key.name}, command, c, from, args, error)) return false;
    auto checked = decode_absolute_path(Json(*text.value), key.empty_allowed);
    if (!checked) {
      error = "invalid args `" + std::string(key.name) + "` for command `" + std::string(command) +
              "`: " + checked.error();
      return false;
    }
    return true;
  }
};

template <>
struct Slot<ContextArg> {
  Context* context = nullptr;
  Context& get() { return *context; }
  bool fill(ContextArg, std::string_view, Context& c, const Caller&, const Json&, std::string&) {
    context = &c;
    return true;
  }
};

template <>
struct Slot<CallerArg> {
  const Caller* from = nullptr;
  const Caller& get() { return *from; }
  bool fill(CallerArg, std::string_view, Context&, const Caller& c, const Json&, std::string&) {
    from = &c;
    return true;
  }
};

template <class T>
struct Slot<StateArg<T>> {
  T* object = nullptr;
  T& get() { return *object; }
  bool fill(StateArg<T>, std::string_view, Context& c, const Caller&, const Json&, std::string&) {
    object = &c.state<T>();
    return true;
  }
};

template <class T>
ArgInfo arg_info(const Key<T>& key) {
  return ArgInfo{ArgSource::Key, key.name, is_optional<T>::value};
}
inline ArgInfo arg_info(const LocalPathKey& key) {
  return ArgInfo{ArgSource::Key, key.name, false};
}
inline ArgInfo arg_info(ContextArg) {
  return {ArgSource::Context, {}, false};
}
inline ArgInfo arg_info(CallerArg) {
  return {ArgSource::Caller, {}, false};
}
template <class T>
ArgInfo arg_info(StateArg<T>) {
  return {ArgSource::State, {}, false};
}

template <class T>
Json encode_answer(const T& value) {
  if constexpr (std::is_same_v<T, Unit>) {
    return Json(nullptr);
  } else if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (is_optional<T>::value) {
    return value ? encode_answer(*value) : Json(nullptr);
  } else if constexpr (requires { to_json(value); }) {
    return to_json(value);
  } else if constexpr (is_vector<T>::value && requires { to_json(value.front()); }) {
    return list_json(value);
  } else {
    return Json(value);
  }
}

template <class R>
Answer to_answer(R&& result) {
  using Plain = std::decay_t<R>;
  if constexpr (is_result<Plain>::value) {
    if (!result.ok()) return Answer::failure(result.error());
    return Answer::success(encode_answer(result.value()));
  } else {
    return Answer::success(encode_answer(result));
  }
}

}  // namespace detail

// One catalogue entry: the arguments are obtained in the order given, the
// first one that fails rejects the call, then `fn` runs with the values.
template <class Fn, class... Keys>
CommandEntry command(std::string_view name, Route route, Fn fn, Keys... keys) {
  CommandEntry entry{name, route, {detail::arg_info(keys)...}, nullptr};
  entry.run = [name, fn, keys = std::tuple<Keys...>(keys...)](Context& app, const Caller& from,
                                                              const Json& args) -> Answer {
    std::tuple<detail::Slot<Keys>...> slots;
    std::string error;
    bool decoded = [&]<size_t... I>(std::index_sequence<I...>) {
      return (std::get<I>(slots).fill(std::get<I>(keys), name, app, from, args, error) && ...);
    }
    (std::index_sequence_for<Keys...>{});
    if (!decoded) return Answer::failure(error);
    return detail::to_answer(std::apply([&](auto&... slot) { return fn(slot.get()...); }, slots));
  };
  return entry;
}

}  // namespace varnoke::base
