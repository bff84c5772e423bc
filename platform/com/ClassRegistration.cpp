/*
 * Writes and removes the HKEY_CLASSES_ROOT entries of an in-process class and leaves the reason
 * for any failure in ComLastErrorText. RegisterClass checks the module path before it writes
 * anything, stops at the first failed write and keeps the keys already written. UnregisterClass
 * deletes both trees and accepts trees that are already gone.
 */
#include "platform/com/ClassRegistration.h"

#include "platform/com/ModuleFile.h"
#include "platform/com/TypeLib.h"
#include "platform/registry/RegistryKey.h"

namespace platform {

namespace {

// Always returns false, so a caller can write return ok || Failure(...).
bool Failure(const std::string& what) {
  SetComLastErrorText(what + ": " + RegLastErrorText());
  return false;
}

}  // namespace

bool RegisterClass(const CClassRegistration& e) {
  const std::string clsid = GuidToString(e.m_clsid);
  const std::string base = "CLSID\\" + clsid;
  // A path stored mangled would name another file, or none.
  if (const std::string problem = ModulePathProblem(e.m_modulePath); !problem.empty()) {
    SetComLastErrorText("cannot register the class " + clsid + " of " + e.m_modulePath + ": " + problem);
    return false;
  }
  CRegistryKey key;
  // Each && skips the later writes once one fails, so ok is false from the first failure onward.
  bool ok = key.SetText(base, e.m_userTypeName) == ERROR_SUCCESS &&
            key.SetText(base + "\\InprocServer32", e.m_modulePath) == ERROR_SUCCESS &&
            RegSetStringValue(key, "ThreadingModel", e.m_threadingModel) == ERROR_SUCCESS;
  if (ok && !e.m_progId.empty()) ok = key.SetText(base + "\\ProgID", e.m_progId) == ERROR_SUCCESS;
  if (ok && e.m_control) {
    // Control gets no value: only its existence marks the class as a control.
    ok = key.Create(HKEY_CLASSES_ROOT, base + "\\Control") == ERROR_SUCCESS &&
         key.SetText(base + "\\ToolboxBitmap32",
                     e.m_modulePath + ", " + std::to_string(e.m_toolboxBitmapId)) == ERROR_SUCCESS &&
         key.SetText(base + "\\MiscStatus", "0") == ERROR_SUCCESS &&
         key.SetText(base + "\\MiscStatus\\1", std::to_string(e.m_miscStatus)) == ERROR_SUCCESS &&
         key.SetText(base + "\\TypeLib", GuidToString(e.m_typeLib)) == ERROR_SUCCESS &&
         key.SetText(base + "\\Version", std::to_string(e.m_typeLibMajor) + "." +
                                             std::to_string(e.m_typeLibMinor)) == ERROR_SUCCESS;
  }
  if (ok && !e.m_progId.empty()) {
    ok = key.SetText(e.m_progId, e.m_userTypeName) == ERROR_SUCCESS &&
         key.SetText(e.m_progId + "\\CLSID", clsid) == ERROR_SUCCESS;
  }
  // On success ok is true and the error text is left untouched.
  return ok || Failure("cannot register the class " + clsid);
}

bool UnregisterClass(const CLSID& clsid, const std::string& progId) {
  // The programmatic identifier in this list may be empty; such a path is skipped below.
  for (const std::string& path : {"CLSID\\" + GuidToString(clsid), progId}) {
    if (path.empty()) continue;
    // ERROR_FILE_NOT_FOUND means the key is already gone, which counts as success here.
    const LSTATUS s = RegDeleteTree(HKEY_CLASSES_ROOT, path);
    if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return Failure("cannot unregister " + path);
  }
  return true;
}

}  // namespace platform
