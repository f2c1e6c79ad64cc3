#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace quellvar {

// A value, or why there is none: for steps whose failures are part of their
// answer rather than a surprise. `Unexpected<E>` says "this is the error".
template <class E>
struct Unexpected {
    E error;
};
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return {std::forward<E>(error)};
}

template <class T, class E>
class Expected {
  public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> failed) : state_(std::in_place_index<1>, std::move(failed.error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    const E& error() const { return std::get<1>(state_); }

  private:
    std::variant<T, E> state_;
};

// A step that gives nothing back but may fail.
template <class E>
class Expected<void, E> {
  public:
    Expected() = default;
    Expected(Unexpected<E> failed) : error_(std::move(failed.error)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const E& error() const { return error_; }

  private:
    E error_{};
    bool failed_ = false;
};

}  // namespace quellvar
