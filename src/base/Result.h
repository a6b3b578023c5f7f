#pragma once
// A value or an error: how every expected failure below the windows is returned. The message
// is meant for the user and names the file or label it concerns; the kind lets a caller that
// must react differently (a label already taken, say) tell one failure from another without
// reading the words.

#include <QString>

#include <optional>
#include <utility>

namespace velorin {

enum class ErrorKind {
    kFailed,          // anything without a reaction of its own
    kDuplicateLabel,  // a disc with this label is catalogued already
    kOutputClosed,    // the reader of standard output went away (a pipe closed early)
    kNoSuchDisc,      // no disc with this label is catalogued
    kRefusedLabel,    // a label a user typed that cannot name a disc (empty, or holding \)
    kNotFound,        // no such folder or file where one was looked for
    kDamaged,         // a medium damaged or cut short as a whole: nothing read from it can be trusted
    kNotThisKind,     // a reader asked to open a medium of a kind it does not read
};

struct Error {
    QString message;
    ErrorKind kind = ErrorKind::kFailed;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }

    const QString& error() const { return error_.message; }
    ErrorKind kind() const { return error_.kind; }
    // The failure as it is, to hand on from a function of another result type.
    const Error& failure() const { return error_; }

private:
    std::optional<T> value_;
    Error error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : failed_(true), error_(std::move(error)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return error_.message; }
    ErrorKind kind() const { return error_.kind; }
    const Error& failure() const { return error_; }

private:
    bool failed_ = false;
    Error error_;
};

}  // namespace velorin
