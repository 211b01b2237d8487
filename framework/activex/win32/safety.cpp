/*
 * Decides whether a control may accept its safety options on the page that hosts it. It finds the
 * page's URL, asks the system security manager for that URL's zone, and reads the user's allow
 * list from HKEY_CURRENT_USER. SafetyAllowed gathers these three and hands them to SiteAllowed,
 * which makes the decision.
 */
#include "framework/activex/win32/safety.h"

#include <mshtml.h>
#include <urlmon.h>

#include "platform/win32/handles.h"

namespace framework::activex {

using platform::win32::ComPtr;
using platform::win32::UniqueBstr;
using platform::win32::UniqueKey;

// The container's moniker is tried first. The HTML document is asked only when there is no moniker
// or its display name is empty.
std::wstring ContainerUrl(IOleClientSite* site) {
  if (!site) return {};
  ComPtr<IMoniker> moniker;
  // OLEGETMONIKER_ONLYIFTHERE asks for an existing moniker only, so a container without one goes
  // on to the document lookup.
  if (SUCCEEDED(site->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, moniker.put())) && moniker) {
    ComPtr<IBindCtx> context;
    platform::win32::UniqueCoTaskText name;
    if (SUCCEEDED(CreateBindCtx(0, context.put())) &&
        SUCCEEDED(moniker->GetDisplayName(context.get(), nullptr, name.put())) && name && *name.get())
      return name.get();
  }
  ComPtr<IOleContainer> container;
  if (FAILED(site->GetContainer(container.put())) || !container) return {};
  auto document = container.query<IHTMLDocument2>(IID_IHTMLDocument2);
  if (!document) return {};
  UniqueBstr url;
  // A document that cannot tell its URL is treated as a foreign page.
  if (FAILED(document->get_URL(url.put())) || !url.get()) return L"about:blank";
  return url.get();
}

UrlZone ZoneOf(const std::wstring& url) {
  ComPtr<IInternetSecurityManager> manager;
  // If the manager cannot be created, the result is Unknown, the same as a zone that is not
  // mapped.
  if (FAILED(CoInternetCreateSecurityManager(nullptr, manager.put(), 0))) return UrlZone::Unknown;
  DWORD zone = 0;
  if (FAILED(manager->MapUrlToZone(url.c_str(), &zone, 0))) return UrlZone::Unknown;
  switch (zone) {
    case URLZONE_LOCAL_MACHINE: return UrlZone::LocalMachine;
    case URLZONE_INTRANET: return UrlZone::Intranet;
    case URLZONE_TRUSTED: return UrlZone::Trusted;
    case URLZONE_INTERNET: return UrlZone::Internet;
    case URLZONE_UNTRUSTED: return UrlZone::Untrusted;
    default: return UrlZone::Unknown;
  }
}

std::vector<std::wstring> ReadAllowList(const wchar_t* key_name) {
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_name, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {};
  DWORD bytes = 0;
  if (RegGetValueW(key.get(), nullptr, kSiteLockValue, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return {};
  // The first query gives the size in bytes, including the terminator. One spare wchar_t is added,
  // so 20 bytes gives 11 characters, and the second query is told 22 bytes.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, kSiteLockValue, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS)
    return {};
  // The buffer can be longer than the stored text, so it is cut at the first NUL.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return ParseAllowList(value);
}

bool SafetyAllowed(IOleClientSite* site, const wchar_t* allow_list_key) {
  const std::wstring url = ContainerUrl(site);
  // An empty URL means the container is no web page, so it is allowed without checking the zone or
  // the list.
  if (url.empty()) return true;
  return SiteAllowed(url, ZoneOf(url), ReadAllowList(allow_list_key));
}

}  // namespace framework::activex
