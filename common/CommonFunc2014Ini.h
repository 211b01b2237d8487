#pragma once
// The listener's settings: the INI file at IniPath.
#include <string>

// Never fails: a missing or unreadable file, section or key gives `default_value`.
std::wstring ReadIniString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& default_value);
// Throws SystemError "Unable to write to <IniPath>" when the write is refused.
void WriteIniString(const std::wstring& section, const std::wstring& key, const std::wstring& value);
