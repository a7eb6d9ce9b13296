#pragma once
// The class library's errors. Each records where it was raised, so the error boxes can name the spot.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    // Out of line and not inlined: the return address is the raise site.
    explicit Exception(const std::string& message);
    // The raise site as an offset into the executable, when it lies in it.
    std::optional<std::uint32_t> Address() const { return address_; }

private:
    std::optional<std::uint32_t> address_;
};

class EIniFileError : public Exception {
    using Exception::Exception;
};
class EFOpenError : public Exception {
    using Exception::Exception;
};
class EInvalidBitmap : public Exception {
    using Exception::Exception;
};
class EConvertError : public Exception {
    using Exception::Exception;
};

// "$" and eight upper-case hexadecimal digits.
std::string FormatCodeAddress(std::uint32_t address);

// Turns any in-flight error into the message and address the boxes show.
struct ErrorReport {
    std::string message;
    std::optional<std::uint32_t> address;
};
ErrorReport DescribeCurrentException();
