// The INI reader over any file: it never fails and never hands back more than
// 2047 characters; and a plain value written into any file reads back as it
// was written.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/error.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

std::string g_folder;
std::wstring g_path;

// Names and values the writer can put in a file unchanged.
bool Plain(const std::string& s, bool may_be_empty) {
  if (s.empty()) return may_be_empty;
  if (s.front() == ' ' || s.back() == ' ' || s.front() == '"' || s.front() == '\'') return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
          c == '.' || c == '-'))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/ini-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  g_folder = folder;
  std::atexit([] { std::filesystem::remove_all(g_folder); });
  g_path = platform::FromUtf8(g_folder + "/settings.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool write = input.ConsumeBool();
  const std::string section = input.ConsumeRandomLengthString(12);
  const std::string key = input.ConsumeRandomLengthString(12);
  const std::string value = input.ConsumeRandomLengthString(12);
  const std::string file = input.ConsumeRemainingBytesAsString();
  std::ofstream(platform::ToUtf8(g_path), std::ios::binary | std::ios::trunc) << file;

  const std::wstring read = platform::ProfileReadString(g_path, platform::FromUtf8(section),
                                                        platform::FromUtf8(key), L"(default)");
  if (read.size() > 2047) std::abort();

  if (write && Plain(section, false) && Plain(key, false) && Plain(value, true)) {
    platform::ProfileWriteString(g_path, platform::FromUtf8(section), platform::FromUtf8(key),
                                 platform::FromUtf8(value));
    if (platform::ProfileReadString(g_path, platform::FromUtf8(section), platform::FromUtf8(key), L"(default)") !=
        platform::FromUtf8(value))
      std::abort();
  }
  return 0;
}
