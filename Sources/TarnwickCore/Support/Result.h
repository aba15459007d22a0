// Result: a value or an error, for operations that can fail as a whole.
//
// C++20 has no std::expected; this small type stands in for it. A Result holds
// exactly one of a `T` or an `E`. Reading the wrong alternative (`value()` or
// `*` of a failure, `error()` of a success) is a programming error: std::get
// throws std::bad_variant_access, and since no such exception is caught
// anywhere (none may cross a thread or leave `main`), the program ends through
// std::terminate. Check `ok()` first.
#pragma once

#include <utility>
#include <variant>

namespace tarnwick {

// Wraps an error value so that Result<T, E> can be built from it unambiguously,
// even when T and E are the same type.
template <typename E>
struct Failure {
    E error;
};

template <typename E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<E> failure) : storage_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(storage_); }
    const T& value() const& { return std::get<0>(storage_); }
    T&& value() && { return std::get<0>(std::move(storage_)); }

    const E& error() const { return std::get<1>(storage_); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> storage_;
};

}  // namespace tarnwick
