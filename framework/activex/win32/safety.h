#pragma once
// The container side of the site lock: the URL of the page a control sits on,
// its security zone, and the user's allow list, put together by the policy
// of framework/activex/site_lock.h.
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "framework/activex/site_lock.h"

namespace framework::activex {

// The URL of the page that holds the control: the container's moniker, or an
// HTML document's URL. Empty when the container is no web page.
std::wstring ContainerUrl(IOleClientSite* site);

// The URL's security zone as the system maps it; Unknown when it cannot.
UrlZone ZoneOf(const std::wstring& url);

// The entries of the "AllowedSites" value of `key` under HKEY_CURRENT_USER;
// none when missing.
std::vector<std::wstring> ReadAllowList(const wchar_t* key);

// Whether the control may accept the safety options in this container, with
// the user's allow list under `allow_list_key`.
bool SafetyAllowed(IOleClientSite* site, const wchar_t* allow_list_key);

}  // namespace framework::activex
