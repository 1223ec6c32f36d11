#pragma once

#include <exception>
#include <string>
#include <utility>

namespace veltrane {

// The root of every failure the system raises. what() is a finished English sentence, shown to
// the user unchanged; each error enumeration of the system is one subclass holding its case.
class Error : public std::exception {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// A stored or outside JSON value that does not have the form its reader needs: a missing key, a
// value of the wrong type, or a value the type refuses (data corrupted).
class JSONDecodingError : public Error {
public:
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };
    JSONDecodingError(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// A wait or task that stopped because its stop token was requested, before it could finish.
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}
};

} // namespace veltrane
