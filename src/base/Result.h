#pragma once
// A value or an error: how every expected failure below the windows is returned. The message
// is meant for the user and names the file or label it concerns; the kind and the parts let a
// caller that must react differently (a label already taken, say) or word it its own way tell
// one failure from another without reading the words.

#include <QString>
#include <QtGlobal>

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
    kNotEmpty,        // a catalogue that must be empty (the target of a copy) holds discs
    kStopped,         // work stopped because its asker no longer wants the answer
};

struct Error {
    QString message;  // the whole failure as the user reads it
    ErrorKind kind = ErrorKind::kFailed;
    QString reason{};  // why, on its own (the system's or SQLite's words), where the message adds to it
    QString file{};    // the file or folder it concerns, as the message shows it, where there is one
    int sqliteCode = 0;  // SQLite's extended result code, where SQLite failed
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // The value; asking a failure for it is a fault in the caller, caught in debug builds.
    T& value() & { return Held(); }
    const T& value() const& { return Held(); }
    T&& value() && { return std::move(Held()); }
    T* operator->() { return &Held(); }
    const T* operator->() const { return &Held(); }
    T& operator*() & { return Held(); }
    const T& operator*() const& { return Held(); }

    const QString& error() const { return error_.message; }
    ErrorKind kind() const { return error_.kind; }
    // The failure as it is, to hand on from a function of another result type.
    const Error& failure() const { return error_; }

private:
    T& Held()
    {
        Q_ASSERT_X(value_.has_value(), "Result", "the value of a failure was asked for");
        return *value_;
    }
    const T& Held() const
    {
        Q_ASSERT_X(value_.has_value(), "Result", "the value of a failure was asked for");
        return *value_;
    }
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
