#pragma once
// Site lock: the control accepts a host's safety options (safe for untrusted
// callers and data) only where its TCP commands cannot be turned against the
// network by a foreign page. Allowed are containers that are not web pages,
// pages in the local machine, Local intranet or Trusted sites zone, and pages
// whose host the user allowed (unless it lies in the Restricted sites zone).
//
// The allow list is kept per user in the registry, under a key the control
// names (its ServerDescriptor), string value "AllowedSites", entries
// separated by ';'. An entry "example.org" allows that
// host and its subdomains, "*.example.org" only its subdomains; entries are
// host names without scheme, port or path, compared without letter case.
#include <optional>
#include <string>
#include <vector>

namespace framework::activex {

extern const wchar_t kSiteLockValue[];  // "AllowedSites"

// The security zones of a URL, numbered as the system numbers them.
enum class UrlZone { LocalMachine = 0, Intranet = 1, Trusted = 2, Internet = 3, Untrusted = 4, Unknown = -1 };

// The entries of the "AllowedSites" value: trimmed, lower case, empty ones and
// ones that are no host pattern dropped.
std::vector<std::wstring> ParseAllowList(const std::wstring& value);

// The host of an http or https URL, lower case, without user information,
// port or trailing dot; nothing for any other scheme or a malformed authority.
std::optional<std::wstring> HttpHost(const std::wstring& url);

// Whether `host` (lower case) matches the entry.
bool HostMatches(const std::wstring& host, const std::wstring& entry);

// The decision. `url` is empty when the container is not a web page.
bool SiteAllowed(const std::wstring& url, UrlZone zone, const std::vector<std::wstring>& allow_list);

}  // namespace framework::activex
