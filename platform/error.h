#pragma once
// The one exception type for failures of the system: a message and, where the
// failure has one, a result code and a help context; and the system's text
// for its error codes.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class SystemError : public std::runtime_error {
 public:
  explicit SystemError(std::wstring message, int32_t code = 0, int32_t help_context = 0);

  const std::wstring& Message() const { return message_; }
  // A result code carried by the error (a COM host gets it when it is a
  // failure code), or 0 when it has none.
  int32_t Code() const { return code_; }
  int32_t HelpContext() const { return help_context_; }

 private:
  std::wstring message_;
  int32_t code_;
  int32_t help_context_;
};

// The message of any exception, as text.
std::wstring MessageOf(const std::exception& e);

// The system's text for one of its error codes: errno's (and getaddrinfo's,
// which are negative) on POSIX; GetLastError's, the registry's and Winsock's
// on Windows, without the line break the system ends it with.
std::wstring ErrorText(int code);

}  // namespace platform
