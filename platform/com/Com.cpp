/*
 * Resolves class identifiers through HKEY_CLASSES_ROOT to a module path, loads the module with
 * dlopen and calls its DllGetClassObject. Loaded modules are cached by path in g_modules under
 * g_modulesMutex; CoFreeUnusedLibraries is the only place they are closed. Every failing path sets
 * ComLastErrorText, and the lookup entry points clear it first so that old text never leaks into a
 * new failure. The categories manager is a static built-in factory that needs no module.
 */
#include "platform/com/Com.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/com/ComCat.h"
#include "platform/com/ModuleFile.h"
#include "platform/com/TypeLib.h"
#include "platform/registry/RegistryKey.h"

namespace platform {

namespace {

// The entry kept for each loaded path; m_canUnloadNow may be null, and a module without it is
// never unloaded.
struct CLoadedModule {
  void* m_handle = nullptr;
  DllGetClassObjectFunction m_getClassObject = nullptr;
  DllCanUnloadNowFunction m_canUnloadNow = nullptr;
};

// Guards g_modules; LoadModule, CoFreeUnusedLibraries and CoLoadedModules each hold it for their
// whole run.
std::mutex g_modulesMutex;
std::map<std::string, CLoadedModule> g_modules;

// Records text as the reason and passes hr through, so each failing branch is a single return.
HRESULT Fail(HRESULT hr, std::string text) {
  SetComLastErrorText(std::move(text));
  return hr;
}

// The platform's own classes, served without any module.
class CBuiltinFactory : public IClassFactory {
 public:
  using Create = HRESULT (*)(const IID&, void**);
  explicit CBuiltinFactory(Create create) : m_create(create) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object =
        (iid == IUnknown::kIid || iid == IClassFactory::kIid) ? static_cast<IClassFactory*>(this) : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  // Fixed counts: the factory is a static object that no reference can free.
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    return outer ? CLASS_E_NOAGGREGATION : m_create(iid, object);
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  Create m_create;
};

// Answered by CoGetClassObject before any registry lookup.
CBuiltinFactory g_categoriesManager(&CreateComponentCategoriesManager);

// Keyed by the exact path string: a path seen before returns its cached entry without another
// dlopen.
HRESULT LoadModule(const std::string& path, CLoadedModule* out) {
  std::lock_guard lock(g_modulesMutex);
  auto it = g_modules.find(path);
  if (it != g_modules.end()) {
    *out = it->second;
    return S_OK;
  }
  if (const std::string problem = ModuleFileProblem(path); !problem.empty()) {
    return Fail(CO_E_DLLNOTFOUND, "cannot load " + path + ": " + problem);
  }
  // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and not in a later
  // call; RTLD_LOCAL keeps the module's symbols out of later symbol lookups.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return Fail(CO_E_DLLNOTFOUND, "cannot load " + path + ": " + (why ? why : "unknown reason"));
  }
  CLoadedModule module;
  module.m_handle = handle;
  module.m_getClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
  module.m_canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(handle, "DllCanUnloadNow"));
  // DllCanUnloadNow is optional but DllGetClassObject is not; without it the handle is closed and
  // nothing is cached.
  if (!module.m_getClassObject) {
    dlclose(handle);
    return Fail(CO_E_ERRORINDLL, path + " has no DllGetClassObject");
  }
  g_modules[path] = module;
  *out = module;
  return S_OK;
}

}  // namespace

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  CRegistryKey key;
  std::string text;
  // A backslash would make the lookup reach a deeper key than the name's own, so it is refused
  // along with the empty name.
  if (progId.empty() || progId.find('\\') != std::string_view::npos ||
      key.Open(HKEY_CLASSES_ROOT, std::string(progId) + "\\CLSID", KEY_READ) != ERROR_SUCCESS ||
      RegQueryStringValue(key, "", &text) != ERROR_SUCCESS || !ParseGuid(text)) {
    return Fail(CO_E_CLASSSTRING, "no class is registered as \"" + std::string(progId) + "\"");
  }
  *clsid = *ParseGuid(text);
  return S_OK;
}

HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId) {
  if (!progId) return E_POINTER;
  CRegistryKey key;
  if (key.Open(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(clsid) + "\\ProgID", KEY_READ) != ERROR_SUCCESS ||
      RegQueryStringValue(key, "", progId) != ERROR_SUCCESS) {
    return Fail(REGDB_E_CLASSNOTREG, "the class " + GuidToString(clsid) + " has no programmatic identifier");
  }
  return S_OK;
}

HRESULT CLSIDFromString(std::string_view text, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  // Only text starting with a brace is read as a GUID; everything else, including empty text, goes
  // to the programmatic identifier lookup, which refuses empty text.
  if (!text.empty() && text.front() == '{') {
    const auto g = ParseGuid(text);
    if (!g) return Fail(CO_E_CLASSSTRING, "\"" + std::string(text) + "\" is not a class identifier");
    *clsid = *g;
    return S_OK;
  }
  return CLSIDFromProgID(text, clsid);
}

HRESULT InprocServerOf(const CLSID& clsid, std::string* path) {
  if (!path) return E_POINTER;
  path->clear();
  const std::string name = GuidToString(clsid);
  CRegistryKey key;
  if (key.Open(HKEY_CLASSES_ROOT, "CLSID\\" + name + "\\InprocServer32", KEY_READ) != ERROR_SUCCESS ||
      RegQueryStringValue(key, "", path) != ERROR_SUCCESS || path->empty()) {
    return Fail(REGDB_E_CLASSNOTREG, "the class " + name + " is not registered");
  }
  return S_OK;
}

HRESULT UserTypeNameOf(const CLSID& clsid, std::string* name) {
  if (!name) return E_POINTER;
  name->clear();
  const std::string key = GuidToString(clsid);
  CRegistryKey classKey;
  if (classKey.Open(HKEY_CLASSES_ROOT, "CLSID\\" + key, KEY_READ) != ERROR_SUCCESS ||
      RegQueryStringValue(classKey, "", name) != ERROR_SUCCESS || name->empty()) {
    return Fail(REGDB_E_CLASSNOTREG, "the class " + key + " has no name");
  }
  return S_OK;
}

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  // The reason of a failure is this call's or none: a module that fails without one must not
  // show the reason of an earlier lookup.
  SetComLastErrorText(std::string());
  if (!object) return E_POINTER;
  *object = nullptr;
  // The built-in manager is checked first, so it works even with no CLSID key in the registry.
  if (clsid == CLSID_StdComponentCategoriesMgr) return g_categoriesManager.QueryInterface(iid, object);

  const std::string name = GuidToString(clsid);
  std::string path;
  if (const HRESULT hr = InprocServerOf(clsid, &path); Failed(hr)) return hr;
  // A relative path would load whatever module the current folder holds.
  if (path.front() != '/')
    return Fail(CO_E_DLLNOTFOUND, "the class " + name + " names a module by a relative path: " + path);
  // The path is checked again there, and the error text is cleared again, which is harmless.
  return CoGetClassObjectFromModule(path, clsid, iid, object);
}

HRESULT CoGetClassObjectFromModule(const std::string& path, const CLSID& clsid, const IID& iid,
                                   void** object) {
  SetComLastErrorText(std::string());
  if (!object) return E_POINTER;
  *object = nullptr;
  if (path.empty() || path.front() != '/') return Fail(CO_E_DLLNOTFOUND, "not an absolute path: " + path);
  CLoadedModule module;
  if (const HRESULT hr = LoadModule(path, &module); Failed(hr)) return hr;
  // An exception thrown out of the module's entry point becomes E_UNEXPECTED and does not reach
  // the caller.
  try {
    return module.m_getClassObject(clsid, iid, object);
  } catch (...) {
    return Fail(E_UNEXPECTED, path + " let an exception out of DllGetClassObject");
  }
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The factory reference is released when this returns; the created object keeps its own
  // references.
  CRefPtr<IClassFactory> factory;
  if (const HRESULT hr = CoGetClassObject(clsid, IClassFactory::kIid, factory.Receive()); Failed(hr))
    return hr;
  // outer is passed through, so refusing aggregation is left to the factory.
  return factory->CreateInstance(outer, iid, object);
}

// Asks each module that exports DllCanUnloadNow; erase returns the following iterator, so the walk
// goes on after a removal.
void CoFreeUnusedLibraries() {
  std::lock_guard lock(g_modulesMutex);
  for (auto it = g_modules.begin(); it != g_modules.end();) {
    const CLoadedModule& module = it->second;
    if (module.m_canUnloadNow && module.m_canUnloadNow() == S_OK) {
      dlclose(module.m_handle);
      it = g_modules.erase(it);
    } else {
      ++it;
    }
  }
}

// The paths come out in map order, sorted as strings.
std::vector<std::string> CoLoadedModules() {
  std::lock_guard lock(g_modulesMutex);
  std::vector<std::string> paths;
  for (const auto& [path, module] : g_modules) paths.push_back(path);
  return paths;
}

}  // namespace platform
