// A value or an error text. Fallible operations across the program return this
// instead of throwing, so that every failure is a value the caller must look at.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace cuspira {

struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

// Result of an operation that produces nothing but may fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace cuspira

// Forwards a failure: declares `name` as the Result of `expr` and, when it failed, returns
// its error from the enclosing function (whose Result type is built from an Error).
//   CUSPIRA_TRY(rid, resource_id_arg(call, "rid"));   // from here on *rid is the value
// clang-format off
#define CUSPIRA_TRY(name, expr) \
  auto name = (expr);           \
  if (!name) return ::cuspira::Error{name.error()}
// clang-format on
