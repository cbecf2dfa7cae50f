#pragma once
// Failures travel as values across module boundaries: a Result holds either a value or an Error
// whose message is the text a user or the panel will see.
#include <string>
#include <utility>
#include <variant>

namespace velkarin::common {

struct Error {
    std::string message;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(data_); }
    const std::string& message() const { return error().message; }

  private:
    std::variant<T, Error> data_;
};

//! A Result that carries no value on success.
struct Ok {};
using Status = Result<Ok>;

inline Error fail(std::string message) {
    return Error{std::move(message)};
}

}  // namespace velkarin::common
