// Error values: a message with an optional wrapped cause, returned beside
// results in std::expected. Immutable once built; safe to copy across threads.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace sv {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // "context: cause" — the cause stays attached so callers can inspect it.
  static Error Wrap(std::string context, Error cause) {
    Error e(std::move(context));
    e.cause_ = std::make_shared<Error>(std::move(cause));
    return e;
  }

  // An operating-system failure, keeping errno for the callers that need
  // to tell a missing file from other failures.
  static Error System(std::string message, int sys_errno) {
    Error e(std::move(message));
    e.errno_ = sys_errno;
    return e;
  }

  // The full text: the message, then ": " and the cause's text when wrapped.
  std::string Text() const {
    return cause_ ? message_ + ": " + cause_->Text() : message_;
  }
  const std::string& Message() const { return message_; }
  const Error* Cause() const { return cause_.get(); }
  // The errno of the nearest error in the chain that has one, 0 when none:
  // "open /x" wrapping the system's reason reports the reason's.
  int Errno() const { return errno_ != 0 || !cause_ ? errno_ : cause_->Errno(); }
  // Innermost error of the chain (itself when nothing is wrapped).
  const Error& Root() const { return cause_ ? cause_->Root() : *this; }

 private:
  std::string message_;
  std::shared_ptr<Error> cause_;
  int errno_ = 0;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> Wrap(std::string context, Error cause) {
  return std::unexpected(Error::Wrap(std::move(context), std::move(cause)));
}

}  // namespace sv

// Propagates an error in one line: SV_TRY(status_expr);
#define SV_TRY(expr)                                   \
  do {                                                 \
    auto sv_try_result_ = (expr);                      \
    if (!sv_try_result_) {                             \
      return std::unexpected(sv_try_result_.error());  \
    }                                                  \
  } while (0)

// Declares VAR from a Result, returning its error: SV_ASSIGN(auto v, expr);
#define SV_CONCAT_INNER(a, b) a##b
#define SV_CONCAT(a, b) SV_CONCAT_INNER(a, b)
#define SV_ASSIGN(decl, expr) SV_ASSIGN_IMPL(SV_CONCAT(sv_assign_, __LINE__), decl, expr)
#define SV_ASSIGN_IMPL(tmp, decl, expr)          \
  auto tmp = (expr);                             \
  if (!tmp) return std::unexpected(tmp.error()); \
  decl = std::move(*tmp)
