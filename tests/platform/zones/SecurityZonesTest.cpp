// Which sites may create and script controls, from the zone settings in the user's registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/zones/SecurityZones.h"
#include "platform/zones/ZoneMap.h"
#include "tests/platform/registry/RegistryFixture.h"

using namespace platform;

namespace {

// One registry value to write below the Internet Settings key; Apply writes the string m_text when
// it is set and the DWORD m_value otherwise, so string rows pass 0 as an unused m_value.
struct CSetting {
  const char* m_key;  // below Internet Settings
  const char* m_name;
  std::uint32_t m_value;  // a DWORD, or with m_text a REG_SZ
  const char* m_text = nullptr;
};

// One site to decide for, with the policies expected for creating a control and scripting it;
// m_safe becomes the last argument of DecideControlPermissions.
struct CQuery {
  const char* m_scheme;
  const char* m_host;
  bool m_safe;
  UrlPolicy m_create;
  UrlPolicy m_script;
};

// One-letter aliases keep the expected-policy columns of the case tables narrow.
constexpr auto A = UrlPolicy::Allow;
constexpr auto P = UrlPolicy::Prompt;
constexpr auto D = UrlPolicy::Deny;

class SecurityZonesTest : public CRegistryFixture {
 protected:
  // The trusted zone as the settings dialog leaves it, in a user's registry that has its Internet
  // Settings already (the plan's new keys are volatile, the test's own are not).
  void ApplyTrustedZone() {
    // A failing ASSERT in this void helper returns only from the helper, so the test body goes on
    // with the failure already recorded.
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKey(HKEY_CURRENT_USER, kInternetSettingsKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(ApplyZonePlan(TrustedZoneActions()));
  }
  // Writes the rows in order, so a later row for the same key and name replaces an earlier one;
  // the key path is the literal prefix plus m_key, for example "ZoneMap\\Domains\\example.com"
  // becomes ...\Internet Settings\ZoneMap\Domains\example.com.
  void Apply(const std::vector<CSetting>& settings) {
    for (const CSetting& s : settings) {
      HKEY key = nullptr;
      const std::string path =
          std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\") + s.m_key;
      ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, path, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key),
                ERROR_SUCCESS);
      if (s.m_text != nullptr) {
        ASSERT_EQ(RegSetStringValue(key, s.m_name, std::string_view(s.m_text)), ERROR_SUCCESS);
      } else {
        ASSERT_EQ(RegSetDwordValue(key, s.m_name, s.m_value), ERROR_SUCCESS);
      }
      RegCloseKey(key);
    }
  }
};

// Policies are compared as words so a failure prints "allow", "prompt" or "deny" rather than enum
// values; anything other than A or P prints "deny".
const char* Name(UrlPolicy p) { return p == A ? "allow" : p == P ? "prompt" : "deny"; }

TEST_F(SecurityZonesTest, DecisionsFollowTheZoneMapAndTheZoneActions) {
  const struct {
    const char* m_why;
    std::vector<CSetting> m_settings;
    std::vector<CQuery> m_queries;
  } cases[] = {
      {"a domain key covers the host and its subdomains, for its scheme only, whatever the port or case",
       {{"ZoneMap\\Domains\\example.com", "http", 2}},
       {{"http", "example.com", true, A, A},
        {"http", "a.b.EXAMPLE.com", true, A, A},
        {"HTTP", "Example.COM", true, A, A},
        {"https", "example.com", true, D, D},
        {"http", "badexample.com", true, D, D},
        {"http", "example.com.evil.net", true, D, D}}},
      {"a www subkey narrows the domain",
       {{"ZoneMap\\Domains\\example.com\\www", "http", 2}},
       {{"http", "www.example.com", true, A, A},
        {"http", "x.www.example.com", true, A, A},
        {"http", "example.com", true, D, D},
        {"http", "mail.example.com", true, D, D}}},
      {"the more specific key wins",
       {{"ZoneMap\\Domains\\example.com", "http", 2}, {"ZoneMap\\Domains\\example.com\\www", "http", 4}},
       {{"http", "example.com", true, A, A}, {"http", "www.example.com", true, D, D}}},
      {"\"*\" stands for every scheme, a named scheme for itself",
       {{"ZoneMap\\Domains\\corp.example", "*", 2}, {"ZoneMap\\Domains\\corp.example", "https", 4}},
       {{"http", "erp.corp.example", true, A, A}, {"https", "erp.corp.example", true, D, D}}},
      {"a range holds an address; parts may be * or a-b; names never match a range",
       {{"ZoneMap\\Ranges\\Range99", "http", 2},
        {"ZoneMap\\Ranges\\Range99", ":Range", 0, "127.0.0.1"},
        {"ZoneMap\\Ranges\\Range1", "http", 2},
        {"ZoneMap\\Ranges\\Range1", ":Range", 0, "10.0.*.1-5"}},
       {{"http", "127.0.0.1", true, A, A},
        {"https", "127.0.0.1", true, D, D},
        {"http", "127.0.0.2", true, D, D},
        {"http", "10.0.7.3", true, A, A},
        {"http", "10.0.7.6", true, D, D},
        {"http", "10.0.7.3.example.com", true, D, D}}},
      {"a control not marked safe for scripting is never scripted, even where unsafe controls may be",
       {{"ZoneMap\\Domains\\example.com", "http", 2}, {"Zones\\2", "1201", 0}},
       {{"http", "example.com", false, A, D}, {"http", "example.com", true, A, A}}},
  };
  // Each case starts from a fresh registry, because TearDown then SetUp reset the fixture;
  // otherwise mappings from an earlier case would decide later queries.
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    ApplyTrustedZone();
    Apply(c.m_settings);
    // Read once after every write, so all queries of a case are decided against one snapshot and
    // not the live registry.
    const CZoneSettings settings = ReadZoneSettings();
    for (const CQuery& q : c.m_queries) {
      const CControlPermissions got = DecideControlPermissions(settings, q.m_scheme, q.m_host, q.m_safe);
      EXPECT_EQ(Name(got.m_create), std::string(Name(q.m_create)))
          << c.m_why << ": " << q.m_scheme << "://" << q.m_host;
      EXPECT_EQ(Name(got.m_script), std::string(Name(q.m_script)))
          << c.m_why << ": " << q.m_scheme << "://" << q.m_host;
    }
  }
}

// Without the trusted plan or any mapping, only zone 3's values count: 0 allows, 1 prompts, 3 and
// any other value such as 7 deny, and scripting stays denied unless creation is allowed too.
TEST_F(SecurityZonesTest, MissingOrOtherValuesDenyAndOnePrompts) {
  const struct {
    const char* m_why;
    std::vector<CSetting> m_zone;
    UrlPolicy m_create;
    UrlPolicy m_script;
  } cases[] = {
      {"nothing set", {}, D, D},
      {"run, no scripting value", {{"Zones\\3", "1200", 0}}, A, D},
      {"script allowed but running not", {{"Zones\\3", "1405", 0}}, D, D},
      {"both allowed", {{"Zones\\3", "1200", 0}, {"Zones\\3", "1405", 0}}, A, A},
      {"prompt for both", {{"Zones\\3", "1200", 1}, {"Zones\\3", "1405", 1}}, P, P},
      {"disabled", {{"Zones\\3", "1200", 3}, {"Zones\\3", "1405", 3}}, D, D},
      {"an unknown value", {{"Zones\\3", "1200", 7}, {"Zones\\3", "1405", 0}}, D, D},
  };
  // Reset per case so that, for example, "nothing set" sees no values left by another case.
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    Apply(c.m_zone);
    // No zone-map entry: the Internet zone.
    const CControlPermissions got =
        DecideControlPermissions(ReadZoneSettings(), "http", "intranet.example", true);
    EXPECT_EQ(Name(got.m_create), std::string(Name(c.m_create))) << c.m_why;
    EXPECT_EQ(Name(got.m_script), std::string(Name(c.m_script))) << c.m_why;
  }
}

TEST_F(SecurityZonesTest, TheSettingsDialogsPlanMakesTheServerTrusted) {
  // The plan's pieces for "http://192.168.1.20:8080/bpm/..." and for "http://www.erp.example/...",
  // written by the plan's own writer and read back by the decision.
  std::vector<CZoneWrite> plan = TrustedZoneActions();
  // RangeInZone yields several writes, all appended so the range takes effect as one plan.
  for (CZoneWrite& write : RangeInZone("Range99", "192.168.1.20", "http", kZoneTrusted))
    plan.push_back(write);
  plan.push_back(DomainInZone("erp.example\\www", "http", kZoneTrusted));
  plan.push_back(PopupsAllowed());
  // False before the plan is applied, so the final check shows that PopupsAllowed in the plan is
  // what turns the blocker off.
  EXPECT_FALSE(PopupBlockerOff());
  ASSERT_TRUE(ApplyZonePlan(plan));
  const CZoneSettings settings = ReadZoneSettings();
  EXPECT_EQ(ZoneOfSite(settings, "http", "192.168.1.20"), kZoneTrusted);
  EXPECT_EQ(ZoneOfSite(settings, "http", "www.erp.example"), kZoneTrusted);
  // The mapping sits on the www subkey, so the bare domain and an empty host fall back to the
  // Internet zone.
  EXPECT_EQ(ZoneOfSite(settings, "http", "erp.example"), kZoneInternet);
  EXPECT_EQ(ZoneOfSite(settings, "http", ""), kZoneInternet);
  EXPECT_EQ(DecideControlPermissions(settings, "http", "www.erp.example", true), (CControlPermissions{A, A}));
  EXPECT_EQ(DecideControlPermissions(settings, "http", "www.erp.example", false),
            (CControlPermissions{A, D}));
  EXPECT_TRUE(PopupBlockerOff());
}

}  // namespace
