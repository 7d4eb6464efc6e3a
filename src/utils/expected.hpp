// A value or an error, for operations that can fail for reasons outside the
// program (files, network, image data).
#pragma once

#include <utility>
#include <variant>

namespace hueloom {

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class Expected {
public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Expected(Unexpected<F> error) : state_(std::in_place_index<1>, std::move(error.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

private:
  std::variant<T, E> state_;
};

}  // namespace hueloom

/// Evaluates `expr`, an Expected; on error returns the error from the
/// calling function, otherwise declares `var` holding the value.
#define HUELOOM_TRY(var, expr)                                                        \
  auto var##_result_ = (expr);                                                        \
  if (!var##_result_) return ::hueloom::Unexpected{std::move(var##_result_).error()}; \
  auto var = std::move(var##_result_).value()

/// Evaluates `expr`, an Expected; on error returns the error from the
/// calling function. The value, when there is one, is discarded.
#define HUELOOM_TRY_VOID(expr)                                                      \
  do {                                                                              \
    auto try_result_ = (expr);                                                      \
    if (!try_result_) return ::hueloom::Unexpected{std::move(try_result_).error()}; \
  } while (false)
