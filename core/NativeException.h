#pragma once

#include <cerrno>
#include <exception>
#include <string>

namespace orvant {

// Fails a bridge call with the system's text for the failing call's error.
class NativeException : public std::exception {
public:
    explicit NativeException(int error = errno);
    static NativeException withMessage(std::string message);

    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    struct WithText {};
    explicit NativeException(WithText) {}
    std::string message_;
};

} // namespace orvant
