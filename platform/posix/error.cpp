#include "platform/error.h"

#include <netdb.h>

#include <cstring>

#include "platform/posix/fd.h"
#include "platform/text.h"

namespace platform {

std::wstring ErrorText(int code) {
  if (code == posix::kNotARegularFile) return L"Not a regular file";
  return FromUtf8(code < 0 ? gai_strerror(code) : std::strerror(code));
}

}  // namespace platform
