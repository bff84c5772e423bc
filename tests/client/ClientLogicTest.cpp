/*
 * Tests the client logic that turns a start-page URL into a server host, scheme and marked URL,
 * that registers that server as a trusted site, and that stores the start page in an ini file.
 * TrustedSiteTest gives every case its own registry through environment variables that point at a
 * new numbered folder in a temporary directory. Content flattens the whole HKEY_CURRENT_USER tree
 * into a map, so a registration is checked key for key against ExpectedWith. StartPageTest runs in
 * a temporary current directory, where halwick.ini is written and read.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <map>
#include <string>

#include "client/StartPage.h"
#include "client/TrustedSite.h"
#include "platform/registry/Registry.h"
#include "platform/zones/SecurityZones.h"

namespace {

TEST(ServerHostFromUrl, TakesTheLowerCasedHostWithoutSchemePathOrPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://Server01.Corvane.Example:8080/bpm/portal/login.jsp?t=client", "server01.corvane.example"},
      {"HTTP://WWW.Corvane.Example/", "www.corvane.example"},
      {"http://192.168.10.20:8080/bpm", "192.168.10.20"},
      {"erp.corvane.example:8080", "erp.corvane.example"},
      {"http://host/path/with:colon", "host"},
      {"http://http://host/", "host"},
      {"https://Secure.Corvane.Example:8443/bpm", "secure.corvane.example"},
      {"http://", ""},
      {"", ""},
      {"   ", "   "},
  };
  // The URL is streamed into the failure message, so a failing case names itself.
  for (const auto& [url, host] : cases)
    EXPECT_EQ(ServerHostFromUrl(QString::fromUtf8(url)).toStdString(), host) << url;
}

TEST(ServerSchemeFromUrl, HttpsOnlyForHttpsPages) {
  EXPECT_EQ(ServerSchemeFromUrl("HTTPS://h/"), "https");
  EXPECT_EQ(ServerSchemeFromUrl("http://h/"), "http");
  // With no scheme at all the page counts as plain http.
  EXPECT_EQ(ServerSchemeFromUrl("h:8080/x"), "http");
}

TEST(AddClientMark, AppendsTheMarkToTheQuery) {
  EXPECT_EQ(AddClientMark("http://h/bpm/portal/login.jsp?t=client"),
            "http://h/bpm/portal/login.jsp?t=clientt=csclient");
  EXPECT_EQ(AddClientMark("http://h/bpm/"), "http://h/bpm/?t=csclient");
  // A trailing "?" with nothing after it is reused rather than doubled.
  EXPECT_EQ(AddClientMark("http://h/?"), "http://h/?t=csclient");
  EXPECT_EQ(AddClientMark("   "), "   ?t=csclient");
}

// Each test gets a registry of its own.
class TrustedSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    FreshRegistry();
  }
  // Persistent and volatile parts in folders of their own.
  void FreshRegistry() {
    // The pre-incremented counter gives every call a folder not used before, so a fresh registry
    // needs no deletion of the old one.
    m_root = m_dir.filePath(QString::number(++m_count));
    QDir().mkpath(m_root + "/run");
    // The XDG base directory rules expect the runtime directory to be reachable by its owner only.
    QFile::setPermissions(m_root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The last argument 1 overwrites the value set for the previous folder, so the following
    // registry calls use the new one.
    setenv("PLATFORM_REGISTRY", (m_root + "/registry").toUtf8().constData(), 1);
    setenv("XDG_RUNTIME_DIR", (m_root + "/run").toUtf8().constData(), 1);
  }
  // The temporary directory goes away with the fixture, so neither variable may outlive the test
  // pointing into it.
  void TearDown() override {
    unsetenv("PLATFORM_REGISTRY");
    unsetenv("XDG_RUNTIME_DIR");
  }

  // Every value under a key, as "path\name" -> "dword:N" or "sz:text".
  static void Collect(platform::HKEY key, const std::string& path, std::map<std::string, std::string>& out) {
    std::string name;
    // Enumeration ends at the first index that does not return ERROR_SUCCESS.
    for (std::uint32_t i = 0; platform::RegEnumValue(key, i, &name) == platform::ERROR_SUCCESS; ++i) {
      std::uint32_t dword = 0;
      std::string text;
      if (platform::RegQueryDwordValue(key, name, &dword) == platform::ERROR_SUCCESS) {
        out[path + "\\" + name] = "dword:" + std::to_string(dword);
      } else if (platform::RegQueryStringValue(key, name, &text) == platform::ERROR_SUCCESS) {
        out[path + "\\" + name] = "sz:" + text;
      }
    }
    for (std::uint32_t i = 0; platform::RegEnumKey(key, i, &name) == platform::ERROR_SUCCESS; ++i) {
      platform::HKEY sub = nullptr;
      if (platform::RegOpenKey(key, name, platform::KEY_READ, &sub) != platform::ERROR_SUCCESS) continue;
      // At the top level the path is empty, so the subkey name stands alone without a leading
      // backslash.
      Collect(sub, path.empty() ? name : path + "\\" + name, out);
      platform::RegCloseKey(sub);
    }
  }
  static std::map<std::string, std::string> Content() {
    std::map<std::string, std::string> out;
    Collect(platform::HKEY_CURRENT_USER, "", out);
    return out;
  }

  QTemporaryDir m_dir;
  QString m_root;
  int m_count = 0;
};

// The trailing backslash lets a subpath such as "Zones\\2" be appended directly.
const std::string kSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\";

// Every registration writes these six trusted-zone URL actions and the PopupMgr "no", even when
// the host is refused. Only the zone map entries depend on the page.
std::map<std::string, std::string> ExpectedWith(std::map<std::string, std::string> zoneMap) {
  std::map<std::string, std::string> expected{
      {kSettings + "Zones\\2\\1001", "dword:0"},
      {kSettings + "Zones\\2\\1004", "dword:3"},
      {kSettings + "Zones\\2\\1200", "dword:0"},
      {kSettings + "Zones\\2\\1201", "dword:3"},
      {kSettings + "Zones\\2\\1405", "dword:0"},
      {kSettings + "Zones\\2\\2201", "dword:0"},
      {"Software\\Microsoft\\Internet Explorer\\New Windows\\PopupMgr", "sz:no"},
  };
  // Each zone map path is placed under ZoneMap, next to the fixed values.
  for (auto& [path, value] : zoneMap) expected[kSettings + "ZoneMap\\" + path] = value;
  return expected;
}

TEST_F(TrustedSiteTest, RegistryAfterRegistration) {
  const struct {
    const char* startPage;
    std::map<std::string, std::string> zoneMap;
  } cases[] = {
      {"http://Server01.Corvane.Example:8080/bpm/portal/login.jsp?t=client",
       {{"Domains\\server01.corvane.example\\http", "dword:2"}}},
      {"http://www.Corvane.Example/bpm", {{"Domains\\corvane.example\\www\\http", "dword:2"}}},
      {"http://192.168.10.20:8080/bpm",
       {{"Ranges\\Range99\\http", "dword:2"}, {"Ranges\\Range99\\:Range", "sz:192.168.10.20"}}},
      {"https://erp.corvane.example/bpm", {{"Domains\\erp.corvane.example\\https", "dword:2"}}},
      // Names are written as the engine names them: intranet names with "_", four labels that are
      // no address, IDNA for Unicode names, no trailing dot.
      {"http://erp_srv:8080/bpm", {{"Domains\\erp_srv\\http", "dword:2"}}},
      {"http://a.b.c.example/", {{"Domains\\a.b.c.example\\http", "dword:2"}}},
      {"http://Bücher.Example/", {{"Domains\\xn--bcher-kva.example\\http", "dword:2"}}},
      {"http://票据.中国/", {{"Domains\\xn--vxu120c.xn--fiqs8s\\http", "dword:2"}}},
      {"http://www./", {{"Domains\\www\\http", "dword:2"}}},
      {"http://a.www.example/", {{"Domains\\a.www.example\\http", "dword:2"}}},
      // Addresses however written are ranges of the address the engine loads from.
      {"http://10.0.1/bpm",
       {{"Ranges\\Range99\\http", "dword:2"}, {"Ranges\\Range99\\:Range", "sz:10.0.0.1"}}},
      {"http://192.168.010.1/",
       {{"Ranges\\Range99\\http", "dword:2"}, {"Ranges\\Range99\\:Range", "sz:192.168.8.1"}}},
      // Hosts that could name another key, or no key at all, or that no page comes from.
      {"http://evil\\..\\..\\Zones\\2/x", {}},
      {"http://a b/", {}},
      {"http://", {}},
      {"http://300.1.1.1/", {}},
  };
  for (const auto& c : cases) {
    // Content compares the whole tree, so each case starts from an empty registry.
    FreshRegistry();
    const bool added = RegisterTrustedSite(QString::fromUtf8(c.startPage));
    EXPECT_EQ(Content(), ExpectedWith(c.zoneMap)) << c.startPage;
    // The return value is true exactly when the host got a zone map entry.
    EXPECT_EQ(added, !c.zoneMap.empty()) << c.startPage;
  }
}

// What the dialog writes is what the browser decides by: the page's host as the engine gives it
// falls in the trusted zone, and hosts that only share a suffix with it do not.
TEST_F(TrustedSiteTest, TheEngineFindsTheSiteItWasGiven) {
  const struct {
    const char* startPage;
    const char* unrelated;
  } cases[] = {
      {"http://bücher.de/bpm", "xn--bcher-kva.de.example"},
      {"http://票据.中国/", "xn--fiqs8s"},
      {"http://Bücher.Example:8080/", "example"},
      {"http://10.0.1/", "192.10.0.1"},
      {"http://erp_srv/", "srv"},
      {"http://a.b.c.d/", "b.c.d"},
      {"http://www.erp.example/", "erp.example"},
  };
  for (const auto& c : cases) {
    FreshRegistry();
    ASSERT_TRUE(RegisterTrustedSite(QString::fromUtf8(c.startPage))) << c.startPage;
    const platform::CZoneSettings settings = platform::ReadZoneSettings();
    const QUrl page(QString::fromUtf8(c.startPage));
    // EncodeUnicode gives the IDNA form, for example xn--bcher-kva.example, which is the form the
    // registration stores.
    EXPECT_EQ(platform::ZoneOfSite(settings, "http", page.host(QUrl::EncodeUnicode).toStdString()),
              platform::kZoneTrusted)
        << c.startPage;
    // Each unrelated host shares a suffix, a label or part of the address with the page, yet must
    // fall to the Internet zone.
    EXPECT_EQ(platform::ZoneOfSite(settings, "http", c.unrelated), platform::kZoneInternet) << c.startPage;
  }
}

TEST_F(TrustedSiteTest, PlanKeepsItsOrder) {
  // Only the names are checked, so the test pins the order: zone actions, then the zone map value
  // and its ":Range", then PopupMgr.
  const std::vector<platform::CZoneWrite> plan = TrustedSitePlan("http://192.168.1.5/");
  std::vector<std::string> names;
  for (const platform::CZoneWrite& write : plan) names.push_back(write.m_name);
  EXPECT_EQ(names, (std::vector<std::string>{"1001", "1004", "1200", "1201", "1405", "2201", "http", ":Range",
                                             "PopupMgr"}));
}

// What the settings dialog registers, the browser's decision reads back: the server's pages may
// create and script safe controls, other sites may not.
TEST_F(TrustedSiteTest, TheRegisteredServerIsTrustedByTheZoneDecision) {
  const struct {
    const char* startPage;
    const char* scheme;
    const char* host;
  } cases[] = {
      {"http://Server01.Corvane.Example:8080/bpm/portal/login.jsp", "http", "server01.corvane.example"},
      {"http://www.Corvane.Example/bpm", "http", "www.corvane.example"},
      {"http://192.168.10.20:8080/bpm", "http", "192.168.10.20"},
      {"https://erp.corvane.example/bpm", "https", "erp.corvane.example"},
  };
  // Both policies Allow: the page may create the control and script it.
  const platform::CControlPermissions trusted{platform::UrlPolicy::Allow, platform::UrlPolicy::Allow};
  for (const auto& c : cases) {
    FreshRegistry();
    RegisterTrustedSite(QString::fromUtf8(c.startPage));
    const platform::CZoneSettings settings = platform::ReadZoneSettings();
    EXPECT_EQ(platform::DecideControlPermissions(settings, c.scheme, c.host, true), trusted) << c.startPage;
    // Another host must not get both permissions from the same settings.
    EXPECT_NE(platform::DecideControlPermissions(settings, c.scheme, "other.example", true), trusted)
        << c.startPage;
    EXPECT_TRUE(platform::PopupBlockerOff()) << c.startPage;
  }
}

// The Zones\2 key is created non-volatile beforehand, so the registration writes into a key that
// already exists.
TEST_F(TrustedSiteTest, NewKeysAreVolatileAndExistingZoneValuesStay) {
  platform::HKEY zones = nullptr;
  ASSERT_EQ(platform::RegCreateKey(platform::HKEY_CURRENT_USER, kSettings + "Zones\\2",
                                   platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS, &zones),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(zones);

  RegisterTrustedSite("http://erp.corvane.example/");
  const auto before = Content();
  RegisterTrustedSite("http://erp.corvane.example/");
  // A second registration of the same page changes nothing.
  EXPECT_EQ(Content(), before);

  // Log-off: the volatile part goes, the zone values in the key that existed stay.
  QDir(m_root + "/run").removeRecursively();
  // The runtime folder is recreated empty, as a new session would find it.
  QDir().mkpath(m_root + "/run");
  auto after = Content();
  // Values written into the pre-existing key survive, while the zone map and PopupMgr keys,
  // created by the registration, are gone.
  EXPECT_EQ(after.count(kSettings + "Zones\\2\\1405"), 1u);
  EXPECT_EQ(after.count(kSettings + "ZoneMap\\Domains\\erp.corvane.example\\http"), 0u);
  EXPECT_EQ(after.count("Software\\Microsoft\\Internet Explorer\\New Windows\\PopupMgr"), 0u);
}

class StartPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The old directory is kept so TearDown can restore it for the tests that follow.
    m_old = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
  }
  void TearDown() override { QDir::setCurrent(m_old); }
  void WriteIni(const QByteArray& text) {
    // The file is written into the current directory set in SetUp, where ReadStartPage looks for
    // it.
    QFile f(m_dir.filePath("halwick.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QTemporaryDir m_dir;
  QString m_old;
};

// The default is used in three cases: no file, an empty value, and the key found only in another
// section.
TEST_F(StartPageTest, DefaultWhenNothingIsStored) {
  const QString fallback = DefaultStartPage();
  EXPECT_TRUE(fallback.startsWith("http://"));
  EXPECT_TRUE(fallback.endsWith("/bpm/portal/login.jsp?t=client"));
  EXPECT_EQ(ReadStartPage(), fallback);
  WriteIni("[Halwick]\nStartPage=\n");
  EXPECT_EQ(ReadStartPage(), fallback);
  WriteIni("[Other]\nStartPage=http://x/\n");
  EXPECT_EQ(ReadStartPage(), fallback);
}

// Section and key names match in any case, while the value keeps its own case. The 2009-character
// value (9 + 2000) is read back as its first 1023 characters.
TEST_F(StartPageTest, StoredPageIsUsedAsStoredCutTo1023) {
  WriteIni("[halwick]\nstartpage=HTTP://Erp.Corvane.Example/Bpm?t=client\n");
  EXPECT_EQ(ReadStartPage(), "HTTP://Erp.Corvane.Example/Bpm?t=client");
  WriteIni("[Halwick]\nStartPage=http://h/" + QByteArray(2000, 'a') + "\n");
  EXPECT_EQ(ReadStartPage(), ("http://h/" + QByteArray(2000, 'a')).left(1023));
}

TEST_F(StartPageTest, WriteKeepsExactlyWhatWasTyped) {
  WriteIni("; kept\n[Halwick]\nStartPage=old\nOther=1\n");
  WriteStartPage("   ");
  EXPECT_EQ(ReadStartPage(), DefaultStartPage());  // blanks are stored, and read back as nothing
  QFile f(m_dir.filePath("halwick.ini"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Only the value changes: the comment line, the section and the other key keep their text and
  // order.
  EXPECT_EQ(f.readAll(), "; kept\n[Halwick]\nStartPage=   \nOther=1\n");
}

}  // namespace
