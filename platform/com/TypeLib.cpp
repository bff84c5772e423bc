/*
 * Parses a type library from its JSON text into a CTypeLib, reads that text from a module's
 * resource, and writes, removes and looks up its registration under HKEY_CLASSES_ROOT. ParseDesc
 * throws CBadLibrary for each rule the text breaks, and ParseTypeLib turns that, or any other
 * standard exception, into TYPE_E_CANTLOADLIBRARY. Each failing public call leaves its reason in a
 * thread-local text through Fail, which ComLastErrorText returns. LoadRegTypeLib finds the module
 * path that RegisterTypeLib stored under TypeLib\{libid}\major.minor\lcid\linux and hands it to
 * LoadTypeLib.
 */
#include "platform/com/TypeLib.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/codepage/CodePage.h"
#include "platform/com/ModuleResource.h"
#include "platform/registry/RegistryKey.h"

namespace platform {

namespace {

// Per thread, so a failure on one thread does not overwrite the reason another thread reads; only
// the latest Fail or SetComLastErrorText text is kept.
thread_local std::string t_comError;

// Records the reason and passes the code through, so a caller can write return Fail(code, text) in
// one step.
HRESULT Fail(HRESULT hr, std::string text) {
  t_comError = std::move(text);
  return hr;
}

// Inverse of VarTypeName over the tags a library may name; "empty", "null" and "?" are not in the
// list, so a member or parameter of those types is rejected. Example: "long" gives VT_I4.
bool TypeFromName(const std::string& name, VARTYPE* vt) {
  for (VARTYPE t : {VT_I2, VT_I4, VT_R8, VT_BSTR, VT_DISPATCH, VT_BOOL, VT_VARIANT, VT_VOID, VT_HRESULT}) {
    if (name == VarTypeName(t)) {
      *vt = t;
      return true;
    }
  }
  return false;
}

// Lowercase hex without leading zeros, as locale subkeys are named: 0x409 gives "409", 0 gives
// "0".
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
  return text;
}

// Decimal subkey name of a version: major 1 and minor 10 give "1.10".
std::string VersionKey(std::uint16_t major, std::uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// Thrown inside the parser only; turned into a result code at its edge.
struct CBadLibrary {
  std::string m_what;
};

// An absent optional field comes back as an empty string, so an empty and a missing help text look
// the same; a present field of any other JSON kind is an error even when optional.
std::string Text(const nlohmann::json& object, const char* field, bool required) {
  if (!object.contains(field)) {
    if (required) throw CBadLibrary{std::string("missing \"") + field + "\""};
    return {};
  }
  if (!object[field].is_string()) throw CBadLibrary{std::string("\"") + field + "\" is not a text"};
  return object[field].get<std::string>();
}

GUID GuidField(const nlohmann::json& object) {
  const auto g = ParseGuid(Text(object, "guid", true));
  if (!g) throw CBadLibrary{"malformed \"guid\""};
  return *g;
}

std::u16string U16(const std::string& utf8) { return Utf8ToUtf16(utf8); }

CTypeLibDesc ParseDesc(std::string_view text) {
  // Parsing with exceptions off yields a discarded value on bad JSON, which is not an object, so
  // syntax errors end in the next line's message.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) throw CBadLibrary{"not a JSON object"};
  CTypeLibDesc lib;
  lib.m_name = U16(Text(json, "name", true));
  lib.m_guid = GuidField(json);
  lib.m_helpString = U16(Text(json, "help", false));
  unsigned major = 0, minor = 0;
  char end = 0;
  const std::string version = Text(json, "version", true);
  // The version must be exactly two unsigned numbers joined by a dot: sscanf returns 3 when
  // anything follows, as in "1.0b", and fewer than 2 for "1".
  if (std::sscanf(version.c_str(), "%u.%u%c", &major, &minor, &end) != 2 || major > 0xFFFF ||
      minor > 0xFFFF) {
    throw CBadLibrary{"malformed \"version\""};
  }
  lib.m_majorVersion = static_cast<std::uint16_t>(major);
  lib.m_minorVersion = static_cast<std::uint16_t>(minor);
  if (json.contains("lcid")) {
    if (!json["lcid"].is_number_unsigned()) throw CBadLibrary{"malformed \"lcid\""};
    lib.m_lcid = json["lcid"].get<std::uint32_t>();
  }
  if (!json.contains("types") || !json["types"].is_array()) throw CBadLibrary{"missing \"types\""};
  // Type identifiers must be unique across the whole library, dispatch interfaces and classes
  // alike.
  std::set<GUID> guids;
  for (const auto& t : json["types"]) {
    if (!t.is_object()) throw CBadLibrary{"a type that is not an object"};
    CTypeDesc type;
    type.m_name = U16(Text(t, "name", true));
    type.m_guid = GuidField(t);
    if (!guids.insert(type.m_guid).second) throw CBadLibrary{"two types with one identifier"};
    type.m_helpString = U16(Text(t, "help", false));
    const std::string kind = Text(t, "kind", true);
    if (kind == "dispinterface") {
      type.m_kind = TypeKind::Dispatch;
      // Dispatch ids must be unique within one interface only; another interface may reuse them.
      std::set<std::pair<DISPID, bool>> ids;
      // Absent members, params, flags or interfaces count as empty arrays; absent readonly,
      // default and source count as false.
      for (const auto& m : t.value("members", nlohmann::json::array())) {
        CTypeMember member;
        member.m_name = U16(Text(m, "name", true));
        const std::string memberKind = Text(m, "kind", true);
        if (memberKind != "property" && memberKind != "method")
          throw CBadLibrary{"unknown member kind " + memberKind};
        member.m_kind = memberKind == "property" ? MemberKind::Property : MemberKind::Method;
        // Only a JSON integer is accepted; 1.5 or the text "1" is rejected.
        if (!m.contains("id") || !m["id"].is_number_integer()) throw CBadLibrary{"a member without \"id\""};
        member.m_dispId = m["id"].get<DISPID>();
        if (!ids.insert({member.m_dispId, true}).second)
          throw CBadLibrary{"two members with one dispatch id"};
        if (!TypeFromName(Text(m, "type", true), &member.m_type))
          throw CBadLibrary{"unknown type in a member"};
        for (const auto& p : m.value("params", nlohmann::json::array())) {
          VARTYPE vt = VT_EMPTY;
          if (!p.is_string() || !TypeFromName(p.get<std::string>(), &vt))
            throw CBadLibrary{"unknown parameter type"};
          member.m_params.push_back(vt);
        }
        // A readonly value that is not a boolean makes nlohmann throw a type error, which
        // ParseTypeLib reports like any other damage.
        member.m_readOnly = m.value("readonly", false);
        member.m_helpString = U16(Text(m, "help", false));
        type.m_members.push_back(std::move(member));
      }
    } else if (kind == "coclass") {
      type.m_kind = TypeKind::CoClass;
      for (const auto& f : t.value("flags", nlohmann::json::array())) {
        if (f == "cancreate")
          type.m_flags |= TYPEFLAG_FCANCREATE;
        else if (f == "control")
          type.m_flags |= TYPEFLAG_FCONTROL;
        else
          throw CBadLibrary{"unknown class flag"};
      }
      for (const auto& i : t.value("interfaces", nlohmann::json::array())) {
        CImplementedType impl;
        const std::u16string name = U16(Text(i, "name", true));
        bool found = false;
        // Resolves the interface by exact name among the types already parsed, so it must come
        // before the class in "types"; the loop does not stop at a match, so of several dispatch
        // interfaces with one name the last wins.
        for (const auto& other : lib.m_types) {
          if (other.m_kind == TypeKind::Dispatch && other.m_name == name) {
            impl.m_iid = other.m_guid;
            found = true;
          }
        }
        if (!found) throw CBadLibrary{"a class names an interface the library does not define first"};
        impl.m_default = i.value("default", false);
        impl.m_source = i.value("source", false);
        type.m_implTypes.push_back(impl);
      }
    } else {
      throw CBadLibrary{"unknown type kind " + kind};
    }
    lib.m_types.push_back(std::move(type));
  }
  return lib;
}

// Deletes HKCR\parent\name with its tree; a missing key is no failure.
LSTATUS DeleteClassesTree(const std::string& path) {
  const LSTATUS s = RegDeleteTree(HKEY_CLASSES_ROOT, path);
  return s == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : s;
}

}  // namespace

std::string ComLastErrorText() { return t_comError; }
void SetComLastErrorText(std::string text) { t_comError = std::move(text); }

HRESULT ParseTypeLib(std::string_view json, CRefPtr<CTypeLib>* lib) {
  if (!lib) return E_POINTER;
  try {
    *lib = CTypeLib::Create(ParseDesc(json));
    return S_OK;
  } catch (const CBadLibrary& bad) {
    return Fail(TYPE_E_CANTLOADLIBRARY, "damaged type library: " + bad.m_what);
  } catch (const std::exception& e) {
    return Fail(TYPE_E_CANTLOADLIBRARY, std::string("damaged type library: ") + e.what());
  }
}

HRESULT LoadTypeLib(const std::string& modulePath, CRefPtr<CTypeLib>* lib) {
  if (!lib) return E_POINTER;
  std::string text, error;
  // Only resource number 1 is read; the reader's own error text becomes the reason.
  if (!ReadModuleResource(modulePath, "typelib", 1, &text, &error))
    return Fail(TYPE_E_CANTLOADLIBRARY, error);
  const HRESULT hr = ParseTypeLib(text, lib);
  // Prefixes the module path to the reason ParseTypeLib stored, so the text names which module was
  // damaged.
  if (Failed(hr)) t_comError = modulePath + ": " + t_comError;
  return hr;
}

HRESULT RegisterTypeLib(const CTypeLib& lib, const std::string& modulePath, const std::string& helpDir) {
  const std::string libid = GuidToString(lib.Guid());
  const std::string base = "TypeLib\\" + libid + "\\" + VersionKey(lib.MajorVersion(), lib.MinorVersion());
  // The library key's default value is its help string, or its name when the help string is empty.
  const std::u16string& title = lib.HelpString().empty() ? lib.Name() : lib.HelpString();
  const std::string dir =
      helpDir.empty() ? std::filesystem::path(modulePath).parent_path().string() : helpDir;
  CRegistryKey key;
  // Each step runs only while the previous one succeeded, so the first failing status is the one
  // reported and no later key is written.
  LSTATUS s = key.Create(HKEY_CLASSES_ROOT, base);
  if (s == ERROR_SUCCESS) s = RegSetStringValue(key, "", std::u16string_view(title));
  if (s == ERROR_SUCCESS) s = key.SetText(base + "\\FLAGS", "0");
  if (s == ERROR_SUCCESS) s = key.SetText(base + "\\HELPDIR", dir);
  // The module path goes under the library's locale in hex, the first key LoadRegTypeLib tries.
  if (s == ERROR_SUCCESS) s = key.SetText(base + "\\" + Hex(lib.Lcid()) + "\\linux", modulePath);
  for (std::size_t i = 0; s == ERROR_SUCCESS && i < lib.TypeCount(); ++i) {
    const CTypeDesc& type = lib.TypeAt(i)->Desc();
    // Only dispatch interfaces get an Interface entry; classes are skipped here.
    if (type.m_kind != TypeKind::Dispatch) continue;
    const std::string iface = "Interface\\" + GuidToString(type.m_guid);
    CRegistryKey k;
    s = k.Create(HKEY_CLASSES_ROOT, iface);
    if (s == ERROR_SUCCESS) s = RegSetStringValue(k, "", std::u16string_view(type.m_name));
    if (s == ERROR_SUCCESS) s = k.SetText(iface + "\\TypeLib", libid);
    if (s == ERROR_SUCCESS) {
      CRegistryKey t;
      s = t.Open(HKEY_CLASSES_ROOT, iface + "\\TypeLib", KEY_ALL_ACCESS);
      if (s == ERROR_SUCCESS)
        s = RegSetStringValue(t, "Version", VersionKey(lib.MajorVersion(), lib.MinorVersion()));
    }
  }
  if (s != ERROR_SUCCESS)
    return Fail(TYPE_E_REGISTRYACCESS, "cannot register the type library: " + RegLastErrorText());
  return S_OK;
}

// The locale argument is ignored: the whole version key is deleted with every locale under it.
HRESULT UnRegisterTypeLib(const GUID& libid, std::uint16_t major, std::uint16_t minor, std::uint32_t) {
  const std::string libKey = "TypeLib\\" + GuidToString(libid);
  const std::string versionKey = libKey + "\\" + VersionKey(major, minor);
  CRegistryKey key;
  if (key.Open(HKEY_CLASSES_ROOT, versionKey, KEY_READ) != ERROR_SUCCESS) {
    return Fail(TYPE_E_REGISTRYACCESS, "the type library " + GuidToString(libid) + " " +
                                           VersionKey(major, minor) + " is not registered");
  }
  key.Close();
  // The interfaces that name this library go with it.
  std::vector<std::string> interfaces;
  // Matching interfaces are collected first and deleted afterwards, because deleting subkeys while
  // enumerating by index would shift the indices and skip entries. They are matched on the library
  // identifier alone, whatever Version value they hold.
  CRegistryKey all;
  if (all.Open(HKEY_CLASSES_ROOT, "Interface", KEY_READ) == ERROR_SUCCESS) {
    std::string name;
    for (std::uint32_t i = 0; RegEnumKey(all, i, &name) == ERROR_SUCCESS; ++i) {
      CRegistryKey t;
      std::string owner;
      if (t.Open(all, name + "\\TypeLib", KEY_READ) == ERROR_SUCCESS &&
          RegQueryStringValue(t, "", &owner) == ERROR_SUCCESS && ParseGuid(owner) == libid) {
        interfaces.push_back(name);
      }
    }
  }
  LSTATUS s = ERROR_SUCCESS;
  for (const auto& name : interfaces) {
    if (s == ERROR_SUCCESS) s = DeleteClassesTree("Interface\\" + name);
  }
  if (s == ERROR_SUCCESS) s = DeleteClassesTree(versionKey);
  // The library key goes only when no version remains: RegEnumKey at index 0 returning
  // ERROR_NO_MORE_ITEMS means it has no subkeys.
  if (s == ERROR_SUCCESS) {
    CRegistryKey lib;
    std::string other;
    if (lib.Open(HKEY_CLASSES_ROOT, libKey, KEY_READ) == ERROR_SUCCESS &&
        RegEnumKey(lib, 0, &other) == ERROR_NO_MORE_ITEMS) {
      lib.Close();
      s = DeleteClassesTree(libKey);
    }
  }
  if (s != ERROR_SUCCESS)
    return Fail(TYPE_E_REGISTRYACCESS, "cannot unregister the type library: " + RegLastErrorText());
  return S_OK;
}

HRESULT LoadRegTypeLib(const GUID& libid, std::uint16_t major, std::uint16_t minor, std::uint32_t lcid,
                       CRefPtr<CTypeLib>* lib) {
  if (!lib) return E_POINTER;
  const std::string libKey = "TypeLib\\" + GuidToString(libid);
  const auto notRegistered = [&] {
    return Fail(TYPE_E_LIBNOTREGISTERED, "the type library " + GuidToString(libid) + " " +
                                             VersionKey(major, minor) + " is not registered");
  };
  CRegistryKey versions;
  if (versions.Open(HKEY_CLASSES_ROOT, libKey, KEY_READ) != ERROR_SUCCESS) return notRegistered();
  std::string name, best;
  unsigned bestMinor = 0;
  for (std::uint32_t i = 0; RegEnumKey(versions, i, &name) == ERROR_SUCCESS; ++i) {
    unsigned ma = 0, mi = 0;
    char end = 0;
    // Skips subkeys that are not plain major.minor, of another major version, or of a lower minor.
    // Example: with 1.0, 1.2 and 2.0 registered, asking for 1.1 picks 1.2 and asking for 1.3 finds
    // nothing.
    if (std::sscanf(name.c_str(), "%u.%u%c", &ma, &mi, &end) != 2 || ma != major || mi < minor) continue;
    if (best.empty() || mi > bestMinor) {
      best = name;
      bestMinor = mi;
    }
  }
  if (best.empty()) return notRegistered();
  std::string path;
  // Tries the exact locale, then its primary language, then neutral: lcid 0x409 tries "409", "9",
  // then "0". path is cleared after each miss so a partial read never counts as found.
  for (const std::string& locale : {Hex(lcid), Hex(lcid & 0x3FF), std::string("0")}) {
    CRegistryKey k;
    if (k.Open(versions, best + "\\" + locale + "\\linux", KEY_READ) == ERROR_SUCCESS &&
        RegQueryStringValue(k, "", &path) == ERROR_SUCCESS) {
      break;
    }
    path.clear();
  }
  if (path.empty()) return notRegistered();
  return LoadTypeLib(path, lib);
}

}  // namespace platform
