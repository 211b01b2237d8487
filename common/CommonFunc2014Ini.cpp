#include "common/CommonFunc2014Ini.h"

#include "common/CommonFunc2014.h"
#include "platform/profile.h"

std::wstring ReadIniString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& default_value) {
  return platform::ProfileReadString(IniPath, section, key, default_value);
}

void WriteIniString(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  platform::ProfileWriteString(IniPath, section, key, value);
}
