#pragma once
// Creating registered classes: a class identifier (or a programmatic identifier that names one)
// leads through HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 to a module, which is loaded with
// dlopen and asked for its class object. Loaded modules stay until CoFreeUnusedLibraries finds
// that they agree to go. One thread (apartment) only; nothing is marshalled.
#include <string>
#include <string_view>

#include "platform/com/ClassFactory.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

namespace platform {

// CO_E_CLASSSTRING when no class is registered under that name.
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId);
// Accepts "{...}" or a programmatic identifier.
HRESULT CLSIDFromString(std::string_view text, CLSID* clsid);

// The module registered for the class (InprocServer32), without loading it; REGDB_E_CLASSNOTREG
// when the class has none. Hosts ask before they ask the user about a class.
HRESULT InprocServerOf(const CLSID& clsid, std::string* path);
// The class's name for users (the default value of its key, UTF-8); REGDB_E_CLASSNOTREG when
// the class has none.
HRESULT UserTypeNameOf(const CLSID& clsid, std::string* name);

// REGDB_E_CLASSNOTREG (not registered), CO_E_DLLNOTFOUND (the module cannot be loaded, or its
// registered path is not absolute), CO_E_ERRORINDLL (no DllGetClassObject), or what the
// module answers. The reason, in words, is in ComLastErrorText (empty when the module gave none).
HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object);
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object);

// The class object of a module given by its absolute path, without the registry: for a host that
// drives the module it came with. Errors as CoGetClassObject.
HRESULT CoGetClassObjectFromModule(const std::string& path, const CLSID& clsid, const IID& iid,
                                   void** object);

// Unloads every loaded module whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
// Paths of the modules loaded now (for hosts that show them, and for tests).
std::vector<std::string> CoLoadedModules();

}  // namespace platform
