/*
 * Exercises class registration, creation, type libraries and component categories against a test
 * module, inside a registry fixture. CallEntry opens the module with dlopen, runs a named entry
 * point such as DllRegisterServer and closes it again, as a registration tool would. KeyExists
 * checks for keys under HKEY_CLASSES_ROOT. Tests create objects by program id or class id, drive
 * them through dispatch calls, and check that failures leave their cause in ComLastErrorText.
 * Tests that register the module unregister it again at their end.
 */
#include <dlfcn.h>

#include <filesystem>

#include "../registry/RegistryFixture.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/Com.h"
#include "platform/com/ComCat.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"
#include "platform/registry/Registry.h"

using namespace platform;

namespace {

// The tests compare the test module's registered class and library against these ids.
constexpr CLSID kCounter = GuidLiteral("{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F01}");
constexpr GUID kLibid = GuidLiteral("{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F02}");

class ComTest : public CRegistryFixture {
 protected:
  // Runs an entry point of the test module as a registration tool does.
  static HRESULT CallEntry(const char* name) {
    // RTLD_LOCAL keeps the module's symbols out of the global namespace. Closing it after the call
    // means this helper never keeps the module loaded; CoLoadedModules tracks loads made by
    // creation.
    void* module = dlopen(COM_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(dlsym(module, name));
    // A module without the named entry point yields E_FAIL, the same as one that cannot be opened.
    const HRESULT hr = entry ? entry() : E_FAIL;
    dlclose(module);
    return hr;
  }
  static bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_CLASSES_ROOT, path, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
};

}  // namespace

TEST_F(ComTest, RegisteredClassIsCreatedByProgramIdScriptedAndUnloaded) {
  ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK) << ComLastErrorText();
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID("COMTEST.Counter.1", &clsid), S_OK);
  EXPECT_EQ(clsid, kCounter);
  std::string progId;
  EXPECT_EQ(ProgIDFromCLSID(kCounter, &progId), S_OK);
  EXPECT_EQ(progId, "COMTEST.Counter.1");
  {
    CRefPtr<IDispatch> counter;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, IDispatch::kIid, counter.Receive()), S_OK)
        << ComLastErrorText();
    // The name is matched regardless of case, so both calls reach the same method and Count ends
    // at 2.
    EXPECT_EQ(DispCall(counter.Get(), u"increment"), S_OK);
    EXPECT_EQ(DispCall(counter.Get(), u"Increment"), S_OK);
    CVariant count;
    EXPECT_EQ(DispGetProperty(counter.Get(), u"Count", &count), S_OK);
    EXPECT_TRUE(count == CVariant(std::int32_t{2}));

    CRefPtr<CTypeInfo> info;
    ASSERT_EQ(counter->GetTypeInfo(&info), S_OK) << ComLastErrorText();
    // The type info comes from the module's type library: _DCounter, with member 2 described as
    // "adds one".
    EXPECT_EQ(info->Desc().m_name, u"_DCounter");
    ASSERT_NE(info->FindMember(2), nullptr);
    EXPECT_EQ(info->FindMember(2)->m_helpString, u"adds one");

    CRefPtr<IUnknown> aggregated;
    CRefPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(clsid, IClassFactory::kIid, factory.Receive()), S_OK);
    // Passing an outer object asks for aggregation, which the counter's factory refuses.
    EXPECT_EQ(factory->CreateInstance(counter.Get(), IUnknown::kIid, aggregated.Receive()),
              CLASS_E_NOAGGREGATION);
    // The factory is released here so that, in the check below, only the counter object holds the
    // module.
    factory.Reset();

    CoFreeUnusedLibraries();  // an object lives: the module stays
    EXPECT_EQ(CoLoadedModules().size(), 1u);
  }
  // With every object released, the module is unloaded.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(CoLoadedModules().empty());

  ASSERT_EQ(CallEntry("DllUnregisterServer"), S_OK) << ComLastErrorText();
  EXPECT_FALSE(KeyExists("CLSID\\" + GuidToString(kCounter)));
  EXPECT_FALSE(KeyExists("COMTEST.Counter.1"));
  EXPECT_FALSE(KeyExists("TypeLib\\" + GuidToString(kLibid)));
  // Unregistering removes the class, program id and library, but the shared category key stays.
  EXPECT_TRUE(KeyExists("Component Categories\\" + GuidToString(CATID_SafeForScripting)));
  // A second unregister fails at the type library step, since nothing is registered.
  EXPECT_EQ(CallEntry("DllUnregisterServer"), SELFREG_E_TYPELIB);  // nothing left to unregister
  EXPECT_EQ(CLSIDFromProgID("COMTEST.Counter.1", &clsid), CO_E_CLASSSTRING);
}

TEST_F(ComTest, CreationFailuresNameTheirCause) {
  CRefPtr<IUnknown> object;
  // Nothing is registered yet, so creation fails before any module is looked for.
  EXPECT_EQ(CoCreateInstance(kCounter, nullptr, IUnknown::kIid, object.Receive()), REGDB_E_CLASSNOTREG);

  struct Case {
    std::string path;
    HRESULT hr;
  };
  const Case cases[] = {
      {"libcom_test_module.so", CO_E_DLLNOTFOUND},  // relative: refused
      {(m_root / "missing.so").string(), CO_E_DLLNOTFOUND},
      {PLATFORM_LIBRARY, CO_E_ERRORINDLL},  // a library without the entry point
  };
  for (const auto& c : cases) {
    CClassRegistration entry;
    entry.m_clsid = kCounter;
    entry.m_userTypeName = "Counter";
    entry.m_modulePath = c.path;
    // Each round re-registers the same class id with a different module path, and creation fails
    // with that case's code.
    ASSERT_TRUE(RegisterClass(entry));
    EXPECT_EQ(CoCreateInstance(kCounter, nullptr, IUnknown::kIid, object.Receive()), c.hr) << c.path;
    // The error text must name the path that failed, and the out pointer must stay empty.
    EXPECT_NE(ComLastErrorText().find(c.path), std::string::npos) << ComLastErrorText();
    EXPECT_FALSE(object);
  }
  CLSID clsid;
  EXPECT_EQ(CLSIDFromString("{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F01}", &clsid), S_OK);
  // Only the full braced form parses; a short id or a program id is refused with CO_E_CLASSSTRING.
  EXPECT_EQ(CLSIDFromString("{9A1E0C42}", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString("No.Such.1", &clsid), CO_E_CLASSSTRING);
}

TEST_F(ComTest, AFailureTheModuleAnswersCarriesNoReasonOfAnEarlierLookup) {
  ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK) << ComLastErrorText();
  CLSID clsid;
  // This failed lookup leaves a reason in ComLastErrorText for the next check to clear.
  ASSERT_EQ(CLSIDFromProgID("No.Such.1", &clsid), CO_E_CLASSSTRING);
  ASSERT_FALSE(ComLastErrorText().empty());
  // The module refuses an interface it lacks and says nothing: no reason is better than another's.
  constexpr IID kUnknownInterface = GuidLiteral("{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F0E}");
  CRefPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(kCounter, nullptr, kUnknownInterface, object.Receive()), E_NOINTERFACE);
  // The module's E_NOINTERFACE comes with no text, and the earlier lookup's reason must not carry
  // over to it.
  EXPECT_EQ(ComLastErrorText(), "");
  // Frees the module before unregistering it.
  CoFreeUnusedLibraries();
  ASSERT_EQ(CallEntry("DllUnregisterServer"), S_OK) << ComLastErrorText();
}

TEST_F(ComTest, TypeLibraryTextIsChecked) {
  const std::string head =
      R"({"name": "L", "guid": "{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F02}", "version": "1.0", "types": [)";
  const std::string iface =
      R"({"kind": "dispinterface", "name": "I", "guid": "{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F03}", "members": [)";
  const struct {
    std::string text;
    const char* why;
  } bad[] = {
      {"not json", "not a JSON object"},
      {R"({"guid": "{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F02}", "version": "1.0", "types": []})",
       "missing \"name\""},
      {head + R"({"kind": "module", "name": "M", "guid": "{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F04}"}]})",
       "unknown type kind"},
      {head + iface +
           R"({"kind": "method", "name": "A", "id": 1, "type": "void"}, {"kind": "method", "name": "B", "id": 1, "type": "void"}]}]})",
       "two members with one dispatch id"},
      {head + iface + R"({"kind": "property", "name": "A", "id": 1, "type": "float"}]}]})", "unknown type"},
      {head +
           R"({"kind": "coclass", "name": "C", "guid": "{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F05}", "interfaces": [{"name": "Nope"}]}]})",
       "does not define"},
  };
  for (const auto& c : bad) {
    CRefPtr<CTypeLib> lib;
    // Each malformed text fails with one code; the reason text in the case table tells the cases
    // apart.
    EXPECT_EQ(ParseTypeLib(c.text, &lib), TYPE_E_CANTLOADLIBRARY) << c.why;
    EXPECT_NE(ComLastErrorText().find(c.why), std::string::npos) << ComLastErrorText();
  }
  CRefPtr<CTypeLib> lib;
  EXPECT_EQ(LoadTypeLib(PLATFORM_LIBRARY, &lib), TYPE_E_CANTLOADLIBRARY);  // a module without one
  // Module files cut short or not modules at all: refused, never read past their end.
  const std::string module = ReadAll(COM_TEST_MODULE);
  // Truncated copies: half the module, its first 64 bytes, only the four-byte magic, and 4096
  // bytes that are no module.
  for (const std::string& bytes : {module.substr(0, module.size() / 2), module.substr(0, 64),
                                   std::string("\x7f"
                                               "ELF"),
                                   std::string(4096, 'x')}) {
    WriteAll(m_root / "cut.so", bytes);
    EXPECT_EQ(LoadTypeLib((m_root / "cut.so").string(), &lib), TYPE_E_CANTLOADLIBRARY) << bytes.size();
    EXPECT_FALSE(ComLastErrorText().empty());
  }
  // Nothing is registered yet in this test, so the lookup fails.
  EXPECT_EQ(LoadRegTypeLib(kLibid, 1, 0, 0x804, &lib), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(ComTest, TypeLibraryIsFoundByVersionAndLocale) {
  CRefPtr<CTypeLib> lib;
  ASSERT_EQ(LoadTypeLib(COM_TEST_MODULE, &lib), S_OK) << ComLastErrorText();
  ASSERT_EQ(RegisterTypeLib(*lib, COM_TEST_MODULE), S_OK);
  CRefPtr<CTypeLib> loaded;
  // The library is registered without a locale, and that entry answers a request for 0x804.
  EXPECT_EQ(LoadRegTypeLib(kLibid, 1, 0, 0x804, &loaded), S_OK);  // neutral entry serves every locale
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Name(), u"ComTestLib");
  // A request for 1.1 is not served by a registered 1.0, and neither is one for 2.0.
  EXPECT_EQ(LoadRegTypeLib(kLibid, 1, 1, 0, &loaded), TYPE_E_LIBNOTREGISTERED);  // newer minor asked
  EXPECT_EQ(LoadRegTypeLib(kLibid, 2, 0, 0, &loaded), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(UnRegisterTypeLib(kLibid, 1, 0, 0), S_OK);
  // The registration is gone after the first call, so a second one fails.
  EXPECT_EQ(UnRegisterTypeLib(kLibid, 1, 0, 0), TYPE_E_REGISTRYACCESS);
}

// Checks that a category description is stored under the hex locale, where 2052 is 0x804 and is
// read back as "804", cut to at most 127 UTF-16 units.
TEST_F(ComTest, CategoryDescriptionIsCutTo127Characters) {
  const CATID catid = GuidLiteral("{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F10}");
  const std::string path = "Component Categories\\" + GuidToString(catid);
  struct Case {
    std::u16string description;
    std::size_t stored;
  };
  std::u16string pairs;
  // 100 copies of a character outside the basic plane make 200 units, each copy a surrogate pair.
  for (int i = 0; i < 100; ++i) pairs += u"\U0001F5A8";  // 200 units, surrogate pairs
  // 200 units are cut to 127, and 6 stay 6. For the pairs, unit 127 would be the high half of the
  // 64th pair, so the cut falls at 126.
  const Case cases[] = {
      {std::u16string(200, u'票'), 127},
      {std::u16string(127, u'x'), 127},
      {u"初始化安全！", 6},
      {pairs, 126},  // never half a pair
  };
  for (const auto& c : cases) {
    ASSERT_EQ(CreateComponentCategory(catid, 2052, c.description), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, path, KEY_READ, &key), ERROR_SUCCESS);
    std::u16string stored;
    EXPECT_EQ(RegQueryStringValue(key, "804", &stored), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(stored, c.description.substr(0, c.stored));
  }
  const CLSID clsid = kCounter;
  EXPECT_EQ(RegisterCLSIDInCategory(clsid, catid), S_OK);
  EXPECT_TRUE(
      KeyExists("CLSID\\" + GuidToString(clsid) + "\\Implemented Categories\\" + GuidToString(catid)));
  EXPECT_EQ(UnRegisterCLSIDInCategory(clsid, catid), S_OK);
  // Removing the only category also removes the Implemented Categories key, while the category
  // itself stays registered.
  EXPECT_FALSE(KeyExists("CLSID\\" + GuidToString(clsid) + "\\Implemented Categories"));
  EXPECT_TRUE(KeyExists(path));
}
