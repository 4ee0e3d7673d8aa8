/*
 * Carries either a success value or an error, so fallible steps report failure by return instead
 * of by exception. A plain T converts implicitly to the success side. The error side is reached
 * only through err(), which wraps the error in Err. The two sides are told apart by variant index,
 * not by type, so Result<JsonText, JsonText> works. Reading the side that is not held aborts the
 * process, and Result<void, E> keeps only a flag and an error.
 */
#pragma once
// A value or an error. Fallible steps return this instead of throwing.

#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace orv {

template <class E>
struct Err {
  E error;
};

// Decays the argument, so err("text") builds Err<const char*>, which a Result<std::string,
// std::string> accepts as its error because std::string is constructible from it.
template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

struct Ok {};

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Asio's co_spawn needs a default-constructible result; it holds a default value.
  Result()
    requires std::is_default_constructible_v<T>
      : v_(std::in_place_index<0>) {}
  Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}  // NOLINT: implicit on purpose
  template <class G>
    requires std::is_constructible_v<E, G>
  Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}  // NOLINT

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return check_value(), std::get<0>(v_); }
  const T& value() const& { return check_value(), std::get<0>(v_); }
  T&& value() && { return check_value(), std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return check_error(), std::get<1>(v_); }
  const E& error() const& { return check_error(), std::get<1>(v_); }
  E&& error() && { return check_error(), std::get<1>(std::move(v_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  // Reading the wrong side is a broken invariant: end the process at once.
  void check_value() const { if (!ok()) std::abort(); }
  void check_error() const { if (ok()) std::abort(); }

  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(Ok) {}  // NOLINT
  template <class G>
    requires std::is_constructible_v<E, G>
  Result(Err<G> e) : has_error_(true), e_(std::move(e.error)) {}  // NOLINT

  bool ok() const noexcept { return !has_error_; }
  explicit operator bool() const noexcept { return ok(); }
  E& error() & { return check_error(), e_; }
  const E& error() const& { return check_error(), e_; }
  E&& error() && { return check_error(), std::move(e_); }

 private:
  void check_error() const { if (!has_error_) std::abort(); }

  bool has_error_ = false;
  // Stays default-constructed while no error is held, so E must be default-constructible.
  E e_{};
};

}  // namespace orv
