// A small in-process server for the component layer's tests: one scriptable class with a type
// library resource, registered and unregistered by its own entry points.
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/ComCat.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ModuleResource.h"
#include "platform/com/TypeLib.h"

using namespace platform;

namespace {

// These identifiers must equal the guids in the type library text below: kLibid is the library's,
// kDiid the dispinterface's and kClsid the coclass's. GetTypeInfo finds the interface by kDiid in
// the registered library, so a mismatch makes the lookup fail.
constexpr CLSID kClsid = GuidLiteral("{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F01}");
constexpr GUID kLibid = GuidLiteral("{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F02}");
constexpr IID kDiid = GuidLiteral("{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F03}");

// Both DllRegisterServer and CCounterFactory pass kTypeLib's address to ModulePathOf, so the path
// they register is the path of the module that holds this text.
BREVET_RESOURCE(".rsrc.typelib.1")
const char kTypeLib[] = R"({
  "name": "ComTestLib", "guid": "{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F02}", "version": "1.0",
  "help": "Test library",
  "types": [
    {"kind": "dispinterface", "name": "_DCounter", "guid": "{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F03}",
     "help": "Counter interface",
     "members": [
       {"kind": "property", "name": "Count", "id": 1, "type": "long", "help": "the count"},
       {"kind": "method", "name": "Increment", "id": 2, "type": "void", "help": "adds one"}]},
    {"kind": "coclass", "name": "Counter", "guid": "{9A1E0C42-7B1D-4F35-8C7A-3E2D1B0A9F01}",
     "flags": ["cancreate"], "interfaces": [{"name": "_DCounter", "default": true}]}]})";

// CCounter's constructor and destructor adjust g_usage.m_objects, and DllCanUnloadNow asks
// g_usage. g_factories goes to each factory's constructor, and it is the list that
// DllGetClassObject searches and both registration entry points walk.
CModuleUsage g_usage;
std::vector<CObjectFactory*> g_factories;

class CCounter : public CUnknownImpl<IDispatch> {
 public:
  CCounter() { ++g_usage.m_objects; }
  ~CCounter() override { --g_usage.m_objects; }
  // The library is loaded through its registration, version 1.0, so this fails until
  // DllRegisterServer has run. That failure code is returned unchanged.
  HRESULT GetTypeInfo(CRefPtr<CTypeInfo>* info) override {
    CRefPtr<CTypeLib> lib;
    if (const HRESULT hr = LoadRegTypeLib(kLibid, 1, 0, 0, &lib); Failed(hr)) return hr;
    return lib->FindType(kDiid, info);
  }
  // The ids returned here must match the "id" members of the type library: Count is 1 and
  // Increment is 2.
  HRESULT GetIDOfName(std::u16string_view name, DISPID* id) override {
    if (NamesEqual(name, u"Count")) return *id = 1, S_OK;
    if (NamesEqual(name, u"Increment")) return *id = 2, S_OK;
    return DISP_E_UNKNOWNNAME;
  }
  // Count can only be read: id 1 with the property-get bit and no arguments. Increment needs flags
  // exactly equal to DISPATCH_METHOD, so a call that also sets the property-get bit gets
  // DISP_E_MEMBERNOTFOUND. A null result drops the value but still returns S_OK.
  HRESULT Invoke(DISPID id, std::uint16_t flags, std::span<const CVariant> args, CVariant* result) override {
    if (id == 1 && (flags & DISPATCH_PROPERTYGET) && args.empty()) {
      if (result) *result = CVariant(m_count);
      return S_OK;
    }
    if (id == 2 && flags == DISPATCH_METHOD) {
      ++m_count;
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 protected:
  // A client asking for kDiid gets the IDispatch pointer, because the object implements the
  // dispinterface through IDispatch. Any other IID goes to the base class.
  void* FindInterface(const IID& iid) override {
    return iid == kDiid ? static_cast<IDispatch*>(this) : CUnknownImpl::FindInterface(iid);
  }

 private:
  std::int32_t m_count = 0;
};

class CCounterFactory : public CObjectFactory {
 public:
  // The creator casts through IDispatch so there is a single, unambiguous path to IUnknown.
  CCounterFactory()
      : CObjectFactory(g_factories, g_usage, kClsid, "COMTEST.Counter.1",
                       [] { return CRefPtr<IUnknown>(static_cast<IDispatch*>(new CCounter())); }) {}
  // Unregistering needs only the CLSID and ProgID. Registering also records the module that holds
  // the type library resource.
  bool UpdateRegistry(bool doRegister) override {
    if (!doRegister) return UnregisterClass(Clsid(), ProgId());
    CClassRegistration entry;
    entry.m_clsid = Clsid();
    entry.m_progId = ProgId();
    entry.m_userTypeName = "Counter";
    entry.m_modulePath = ModulePathOf(kTypeLib);
    return RegisterClass(entry);
  }
};
// This is the module's only factory. It is built during static initialisation, before any entry
// point can search g_factories.
CCounterFactory g_counterFactory;

}  // namespace

extern "C" HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  return GetClassObjectFrom(g_factories, clsid, iid, object);
}

extern "C" HRESULT DllCanUnloadNow() { return g_usage.CanUnload() ? S_OK : S_FALSE; }

// The steps run in order: type library, then each factory's class entry, then the scripting
// category. The first failure returns at once and leaves the earlier steps registered. Library
// failures report SELFREG_E_TYPELIB, class failures SELFREG_E_CLASS, and category failures their
// own HRESULT.
extern "C" HRESULT DllRegisterServer() {
  const std::string path = ModulePathOf(kTypeLib);
  CRefPtr<CTypeLib> lib;
  if (Failed(LoadTypeLib(path, &lib)) || Failed(RegisterTypeLib(*lib, path))) return SELFREG_E_TYPELIB;
  for (auto* f : g_factories) {
    if (!f->UpdateRegistry(true)) return SELFREG_E_CLASS;
  }
  // The category must exist before kClsid can be registered in it on the next step.
  if (const HRESULT hr = CreateComponentCategory(CATID_SafeForScripting, 0x804, u"脚本操作安全！");
      Failed(hr))
    return hr;
  return RegisterCLSIDInCategory(kClsid, CATID_SafeForScripting);
}

extern "C" HRESULT DllUnregisterServer() {
  // The library is unregistered by kLibid and version 1.0, without loading the resource from the
  // module path.
  if (Failed(UnRegisterTypeLib(kLibid, 1, 0, 0))) return SELFREG_E_TYPELIB;
  for (auto* f : g_factories) {
    if (!f->UpdateRegistry(false)) return SELFREG_E_CLASS;
  }
  return UnRegisterCLSIDInCategory(kClsid, CATID_SafeForScripting);
}
