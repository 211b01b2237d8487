#include "framework/activex/site_lock.h"

#include <algorithm>

namespace framework::activex {

const wchar_t kSiteLockValue[] = L"AllowedSites";

namespace {

std::wstring Lower(std::wstring text) {
  for (auto& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

std::wstring Trim(const std::wstring& text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  auto end = std::find_if_not(text.rbegin(), std::wstring::const_reverse_iterator(begin), blank).base();
  return std::wstring(begin, end);
}

// Letters, digits, '-' and '.', not starting or ending with '.', no empty label.
bool IsHostName(const std::wstring& host) {
  if (host.empty() || host.front() == L'.' || host.back() == L'.' || host.find(L"..") != std::wstring::npos)
    return false;
  return std::all_of(host.begin(), host.end(), [](wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
  });
}

bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::wstring> ParseAllowList(const std::wstring& value) {
  std::vector<std::wstring> entries;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(L';', start);
    if (end == std::wstring::npos) end = value.size();
    std::wstring entry = Lower(Trim(value.substr(start, end - start)));
    const std::wstring name = entry.compare(0, 2, L"*.") == 0 ? entry.substr(2) : entry;
    if (IsHostName(name)) entries.push_back(entry);
    start = end + 1;
  }
  return entries;
}

std::optional<std::wstring> HttpHost(const std::wstring& url) {
  const std::wstring lower = Lower(url);
  size_t pos;
  if (lower.compare(0, 7, L"http://") == 0)
    pos = 7;
  else if (lower.compare(0, 8, L"https://") == 0)
    pos = 8;
  else
    return std::nullopt;
  // The authority ends at the path, query or fragment; browsers treat '\' as '/'.
  const size_t end = lower.find_first_of(L"/?#\\", pos);
  std::wstring authority = lower.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
  // User information ends at the last '@'; the host follows it.
  const size_t at = authority.rfind(L'@');
  if (at != std::wstring::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority.front() == L'[') return std::nullopt;  // IPv6 literals are never listed
  const size_t colon = authority.find(L':');
  std::wstring host = authority.substr(0, colon);
  if (colon != std::wstring::npos) {
    const std::wstring port = authority.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
      return std::nullopt;
  }
  if (!host.empty() && host.back() == L'.') host.pop_back();
  if (!IsHostName(host)) return std::nullopt;
  return host;
}

bool HostMatches(const std::wstring& host, const std::wstring& entry) {
  if (entry.compare(0, 2, L"*.") == 0) return host.size() > entry.size() - 1 && EndsWith(host, entry.substr(1));
  return host == entry || EndsWith(host, L"." + entry);
}

bool SiteAllowed(const std::wstring& url, UrlZone zone, const std::vector<std::wstring>& allow_list) {
  if (url.empty()) return true;
  if (zone == UrlZone::LocalMachine || zone == UrlZone::Intranet || zone == UrlZone::Trusted) return true;
  // A page the user put in Restricted sites stays refused whatever the list says.
  if (zone == UrlZone::Untrusted) return false;
  const auto host = HttpHost(url);
  if (!host) return false;
  return std::any_of(allow_list.begin(), allow_list.end(),
                     [&](const std::wstring& entry) { return HostMatches(*host, entry); });
}

}  // namespace framework::activex
