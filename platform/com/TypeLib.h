#pragma once
// Type libraries: read from a module's resources, registered in the registry under
// HKEY_CLASSES_ROOT\TypeLib and \Interface, and loaded again by identifier and version.
//
// A type library resource (".rsrc.typelib.<n>") is a JSON text:
//   {"name": "...", "guid": "{...}", "version": "1.0", "lcid": 0, "help": "...",
//    "types": [{"kind": "dispinterface", "name": "...", "guid": "{...}", "help": "...",
//               "members": [{"kind": "property" | "method", "name": "...", "id": 0,
//                            "type": "BSTR", "params": ["short"], "readonly": false, "help": "..."}]},
//              {"kind": "coclass", "name": "...", "guid": "{...}", "help": "...",
//               "flags": ["cancreate", "control"],
//               "interfaces": [{"name": "...", "default": true, "source": false}]}]}
// Type names are those VarTypeName gives ("short", "long", "double", "BSTR", "VARIANT_BOOL",
// "IDispatch*", "VARIANT", "void").
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/TypeInfo.h"

namespace platform {

// TYPE_E_CANTLOADLIBRARY with the reason in ComLastErrorText when the text is not a valid library.
HRESULT ParseTypeLib(std::string_view json, CRefPtr<CTypeLib>* lib);
// Type library resource 1 of the module at path.
HRESULT LoadTypeLib(const std::string& modulePath, CRefPtr<CTypeLib>* lib);

// Registers lib as found in modulePath; helpDir may be empty (the module's folder).
HRESULT RegisterTypeLib(const CTypeLib& lib, const std::string& modulePath, const std::string& helpDir = {});
// TYPE_E_REGISTRYACCESS when that version is not registered.
HRESULT UnRegisterTypeLib(const GUID& libid, std::uint16_t major, std::uint16_t minor, std::uint32_t lcid);
// The registered library of that major version with at least that minor version (the highest
// such); the locale's entry, else its primary language's, else the neutral one.
// TYPE_E_LIBNOTREGISTERED when there is none.
HRESULT LoadRegTypeLib(const GUID& libid, std::uint16_t major, std::uint16_t minor, std::uint32_t lcid,
                       CRefPtr<CTypeLib>* lib);

// Why the last failing call of the component layer on this thread failed, in words (UTF-8).
std::string ComLastErrorText();
void SetComLastErrorText(std::string text);

}  // namespace platform
