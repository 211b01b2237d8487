#include "framework/activex/site_lock.h"

#include <gtest/gtest.h>

namespace framework::activex {
namespace {

TEST(SiteLock, HostOfAUrl) {
  const std::pair<const wchar_t*, std::optional<std::wstring>> cases[] = {
      {L"http://lab.example.org/page.html", L"lab.example.org"},
      {L"HTTPS://LAB.Example.ORG:8443/x?y#z", L"lab.example.org"},
      {L"http://example.org.", L"example.org"},
      {L"http://example.org?q=1", L"example.org"},
      {L"http://example.org#f", L"example.org"},
      // User information is not the host, however it looks.
      {L"http://example.org@evil.test/", L"evil.test"},
      {L"http://example.org:80@evil.test/", L"evil.test"},
      {L"http://a@b@evil.test/", L"evil.test"},
      // A backslash ends the authority as it does in browsers.
      {L"http://evil.test\\@example.org/", L"evil.test"},
      {L"http://evil.test:80\\@example.org/", L"evil.test"},
      {L"http://example.org:x/", std::nullopt},
      {L"http://[::1]/", std::nullopt},
      {L"http:///path", std::nullopt},
      {L"http://exa%6dple.org/", std::nullopt},
      {L"http://example..org/", std::nullopt},
      {L"ftp://example.org/", std::nullopt},
      {L"file:///C:/page.html", std::nullopt},
      {L"javascript:alert(1)//http://example.org", std::nullopt},
      {L" http://example.org/", std::nullopt},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(HttpHost(url), host) << url;
}

TEST(SiteLock, AllowListEntriesMatchTheirHostAndSubdomains) {
  struct Case {
    const wchar_t* host;
    const wchar_t* entry;
    bool match;
  };
  const Case cases[] = {
      {L"example.org", L"example.org", true},
      {L"lab.example.org", L"example.org", true},
      {L"a.lab.example.org", L"example.org", true},
      {L"badexample.org", L"example.org", false},
      {L"example.org.evil.test", L"example.org", false},
      {L"example.org", L"*.example.org", false},
      {L"lab.example.org", L"*.example.org", true},
      {L"labexample.org", L"*.example.org", false},
      {L"org", L"example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HostMatches(c.host, c.entry), c.match) << c.host << L" " << c.entry;
}

TEST(SiteLock, AllowListValueIsParsedStrictly) {
  EXPECT_EQ(ParseAllowList(L" Lab.Example.ORG ; *.Hospital.local;;bad host;http://x.org;x.org:80;*;*.;a@b;.x.org"),
            (std::vector<std::wstring>{L"lab.example.org", L"*.hospital.local"}));
  EXPECT_TRUE(ParseAllowList(L"").empty());
}

TEST(SiteLock, Decision) {
  const std::vector<std::wstring> allow = ParseAllowList(L"lis.hospital.local;*.example.org");
  struct Case {
    const wchar_t* url;
    UrlZone zone;
    bool allowed;
  };
  const Case cases[] = {
      {L"", UrlZone::Unknown, true},  // not a web page
      {L"file:///C:/lab/page.html", UrlZone::LocalMachine, true},
      {L"http://lis/", UrlZone::Intranet, true},
      {L"http://anything.test/", UrlZone::Trusted, true},
      {L"http://evil.test/", UrlZone::Internet, false},
      {L"http://evil.test/", UrlZone::Untrusted, false},
      {L"http://evil.test/", UrlZone::Unknown, false},
      {L"http://LIS.hospital.local:8080/order", UrlZone::Internet, true},
      {L"https://ward.lis.hospital.local/", UrlZone::Internet, true},
      {L"http://hospital.local/", UrlZone::Internet, false},
      {L"http://www.example.org/", UrlZone::Internet, true},
      {L"http://example.org/", UrlZone::Internet, false},
      {L"http://lis.hospital.local@evil.test/", UrlZone::Internet, false},
      {L"ftp://lis.hospital.local/", UrlZone::Internet, false},
      {L"http://www.example.org/", UrlZone::Untrusted, false},
  };
  for (const auto& c : cases) EXPECT_EQ(SiteAllowed(c.url, c.zone, allow), c.allowed) << c.url;
}

}  // namespace
}  // namespace framework::activex
