// The module: its class factories and the four entry points hosts call.
#include <new>

#include "brevet/control/BrevetIds.h"
#include "brevet/control/BrevetResources.h"
#include "brevet/control/CBrevetApp.h"
#include "brevet/control/CBrevetCtrl.h"
#include "brevet/control/CBrevetPropPage.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/ComCat.h"
#include "platform/com/PropertyPage.h"
#include "platform/com/TypeLib.h"

using namespace platform;

namespace {

// This one locale serves two calls: loading the registered type library and naming the two
// component categories that RegisterServer creates.
constexpr std::uint32_t kChineseLocale = 2052;

// The control as the module serves it: counted for DllCanUnloadNow, answering its dispatch
// interface's identifier, its type information from the registered type library, its one
// property page, and the Properties verb that opens it.
class CBrevetCtrlObject : public CBrevetCtrl, public ISpecifyPropertyPages, public IControlVerbs {
 public:
  // Raised here and lowered in the destructor, so DllCanUnloadNow, through m_usage.CanUnload, sees
  // every live control.
  CBrevetCtrlObject() { ++BrevetApp().m_usage.m_objects; }

  // These forward to CBrevetCtrl, so every interface of the object shares the control's single
  // reference count.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    return CBrevetCtrl::QueryInterface(iid, object);
  }
  std::uint32_t AddRef() override { return CBrevetCtrl::AddRef(); }
  std::uint32_t Release() override { return CBrevetCtrl::Release(); }

  // The type library is loaded on first use and cached. A failed load leaves m_typeLib null, so
  // the next call tries again.
  HRESULT GetTypeInfo(CRefPtr<CTypeInfo>* info) override {
    if (!info) return E_POINTER;
    if (!m_typeLib) {
      if (const HRESULT hr =
              LoadRegTypeLib(LIBID_BrevetLib, kBrevetLibMajor, kBrevetLibMinor, kChineseLocale, &m_typeLib);
          Failed(hr)) {
        return hr;
      }
    }
    return m_typeLib->FindType(DIID__DBrevet, info);
  }

  HRESULT GetPages(std::vector<CLSID>* pages) override {
    if (!pages) return E_POINTER;
    *pages = {CLSID_BrevetPropPage};
    return S_OK;
  }

  // Only the Properties verb is handled. Each call builds a new page, held by the reference
  // pointer until Show returns.
  HRESULT DoVerb(long verb) override {
    if (verb != OLEIVERB_PROPERTIES) return OLEOBJ_E_INVALIDVERB;
    CRefPtr<IPropertyPage> page(new CBrevetPropPage());
    return page->Show();
  }

 protected:
  ~CBrevetCtrlObject() override { --BrevetApp().m_usage.m_objects; }

  // The dispatch interface's identifier maps to the IDispatch base. Anything not listed here falls
  // through to the control's own table.
  void* FindInterface(const IID& iid) override {
    if (iid == DIID__DBrevet) return static_cast<IDispatch*>(this);
    if (iid == ISpecifyPropertyPages::kIid) return static_cast<ISpecifyPropertyPages*>(this);
    if (iid == IControlVerbs::kIid) return static_cast<IControlVerbs*>(this);
    return CBrevetCtrl::FindInterface(iid);
  }

 private:
  CRefPtr<CTypeLib> m_typeLib;  // the module's type library cache
};

// Builds its base from the application's factory list, the list that DllGetClassObject and both
// registration routines walk. The creation lambda casts through IDispatch so there is one
// unambiguous path to IUnknown, since the object has several interface bases.
class CBrevetCtrlFactory : public CObjectFactory {
 public:
  CBrevetCtrlFactory()
      : CObjectFactory(BrevetApp().m_factories, BrevetApp().m_usage, CLSID_BrevetCtrl, kBrevetCtrlProgId,
                       [] { return CRefPtr<IUnknown>(static_cast<IDispatch*>(new CBrevetCtrlObject())); }) {}

  // On registration the control entry carries the control flag, toolbox bitmap 1, the misc status
  // bits and the type library version. On unregistration the class and its programmatic identifier
  // are removed together.
  bool UpdateRegistry(bool doRegister) override {
    if (!doRegister) return UnregisterClass(Clsid(), ProgId());
    CClassRegistration entry;
    entry.m_clsid = Clsid();
    entry.m_progId = ProgId();
    entry.m_userTypeName = BrevetString(IDS_BREVET);
    entry.m_modulePath = BrevetApp().ModulePath();
    entry.m_control = true;
    entry.m_toolboxBitmapId = IDB_BREVET;
    entry.m_miscStatus = kBrevetMiscStatus;
    entry.m_typeLib = LIBID_BrevetLib;
    entry.m_typeLibMajor = kBrevetLibMajor;
    entry.m_typeLibMinor = kBrevetLibMinor;
    return RegisterClass(entry);
  }
};

class CBrevetPropPageFactory : public CObjectFactory {
 public:
  CBrevetPropPageFactory()
      : CObjectFactory(BrevetApp().m_factories, BrevetApp().m_usage, CLSID_BrevetPropPage,
                       kBrevetPropPageProgId,
                       [] { return CRefPtr<IUnknown>(static_cast<IPropertyPage*>(new CBrevetPropPage())); }) {
  }

  // The page is a plain class: it has no control flag, no bitmap and no type library.
  bool UpdateRegistry(bool doRegister) override {
    // The page's programmatic identifier goes with its class, so no key is left naming a class
    // that is no longer registered.
    if (!doRegister) return UnregisterClass(Clsid(), ProgId());
    CClassRegistration entry;
    entry.m_clsid = Clsid();
    entry.m_progId = ProgId();
    entry.m_userTypeName = BrevetString(IDS_BREVET_PPG);
    entry.m_modulePath = BrevetApp().ModulePath();
    return RegisterClass(entry);
  }
};

// These objects are built during static initialisation and reach BrevetApp(), whose function-local
// instance exists from its first call, so the list they use is ready in time.
CBrevetCtrlFactory g_controlFactory;
CBrevetPropPageFactory g_propPageFactory;

// No exception leaves the module.
template <class Body>
HRESULT Guarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The order is type library, then classes, then categories. The first failure returns at once and
// leaves the earlier steps registered. The type library is read from the module's own file.
HRESULT RegisterServer() {
  CRefPtr<CTypeLib> lib;
  const std::string& path = BrevetApp().ModulePath();
  if (Failed(LoadTypeLib(path, &lib)) || Failed(RegisterTypeLib(*lib, path))) return SELFREG_E_TYPELIB;
  for (CObjectFactory* factory : BrevetApp().m_factories) {
    if (!factory->UpdateRegistry(true)) return SELFREG_E_CLASS;
  }
  // Each category is created before the control is put into it.
  HRESULT hr = CreateComponentCategory(CATID_SafeForInitializing, kChineseLocale, u"初始化安全！");
  if (Failed(hr)) return hr;
  hr = RegisterCLSIDInCategory(CLSID_BrevetCtrl, CATID_SafeForInitializing);
  if (Failed(hr)) return hr;
  hr = CreateComponentCategory(CATID_SafeForScripting, kChineseLocale, u"脚本操作安全！");
  if (Failed(hr)) return hr;
  hr = RegisterCLSIDInCategory(CLSID_BrevetCtrl, CATID_SafeForScripting);
  if (Failed(hr)) return hr;
  return S_OK;
}

HRESULT UnregisterServer() {
  // Locale 0 matches the "lcid" declared in the module's type library resource.
  if (Failed(UnRegisterTypeLib(LIBID_BrevetLib, kBrevetLibMajor, kBrevetLibMinor, 0)))
    return SELFREG_E_TYPELIB;
  for (CObjectFactory* factory : BrevetApp().m_factories) {
    if (!factory->UpdateRegistry(false)) return SELFREG_E_CLASS;
  }
  HRESULT hr = UnRegisterCLSIDInCategory(CLSID_BrevetCtrl, CATID_SafeForInitializing);
  if (Failed(hr)) return hr;
  hr = UnRegisterCLSIDInCategory(CLSID_BrevetCtrl, CATID_SafeForScripting);
  if (Failed(hr)) return hr;
  return S_OK;  // the two categories stay registered
}

}  // namespace

// Initialises the application first, so the GUI session exists before any control or page is
// created.
extern "C" HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  return Guarded([&] {
    BrevetApp().EnsureInitialized();
    return GetClassObjectFrom(BrevetApp().m_factories, clsid, iid, object);
  });
}

// The value is S_OK only while m_usage reports nothing in use.
extern "C" HRESULT DllCanUnloadNow() { return BrevetApp().m_usage.CanUnload() ? S_OK : S_FALSE; }

extern "C" HRESULT DllRegisterServer() { return Guarded(RegisterServer); }

extern "C" HRESULT DllUnregisterServer() { return Guarded(UnregisterServer); }
