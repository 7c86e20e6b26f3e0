#pragma once

#include <concepts>
#include <string>
#include <utility>
#include <variant>

// A text crosses the command boundary (`Result`); what a caller words or
// branches on is a `Failable` with its step.
namespace varnoke {

// The error side of every fallible operation: one human-readable text.
struct Error {
  std::string text;
};

inline Error make_error(std::string text) {
  return Error{std::move(text)};
}

// A value or an error of type E: what every result type of the program has
// in common. The result types say what their error is and how it is handed on.
template <class T, class E>
class [[nodiscard]] ValueOr {
 public:
  using value_type = T;

  ValueOr(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  ValueOr(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 protected:
  const E& failure() const& { return std::get<1>(state_); }
  E&& failure() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// A value or an error text. Commands answer one or the other; nothing else
// crosses the command boundary.
template <class T>
class [[nodiscard]] Result : public ValueOr<T, Error> {
 public:
  using ValueOr<T, Error>::ValueOr;

  const std::string& error() const { return this->failure().text; }

  // The error, for handing on to a caller of another result type:
  // `if (!r) return r.take_error();`
  Error take_error() const { return this->failure(); }
};

// A failure that can be told as a text.
template <class E>
concept HasText = requires(const E& e) {
  { e.text() } -> std::convertible_to<std::string>;
};

// A value or a failure that tells more than a text (the step at which it
// happened, say), handed on as it is.
template <class T, class E>
class [[nodiscard]] Failable : public ValueOr<T, E> {
 public:
  using ValueOr<T, E>::ValueOr;

  const E& error() const& { return this->failure(); }
  E error() && { return std::move(*this).failure(); }

  // The failure as the program's Error, for a failure that has a text of
  // its own: `if (!r) return r.take_error();`
  Error take_error() const requires HasText<E> { return make_error(error().text()); }
  // The same outcome as a Result, the failure as its text.
  Result<T> to_result() && requires HasText<E> {
    if (this->ok()) return std::move(this->value());
    return take_error();
  }
};

// Success without a value (answered to the page as null).
struct Unit {};
inline constexpr Unit unit{};
using Status = Result<Unit>;

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

}  // namespace varnoke
