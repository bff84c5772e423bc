#pragma once
// The registry entries of an in-process class, as hosts look for them:
//   HKCR\CLSID\{clsid}          default: user type name; InprocServer32 (module path, ThreadingModel),
//                               ProgID, and for controls Control, ToolboxBitmap32, MiscStatus\1,
//                               TypeLib, Version
//   HKCR\<progid>               default: user type name; CLSID
#include <cstdint>
#include <string>

#include "platform/com/Guid.h"

namespace platform {

struct CClassRegistration {
  CLSID m_clsid;
  std::string m_progId;        // may be empty
  std::string m_userTypeName;  // UTF-8
  std::string m_modulePath;    // absolute
  std::string m_threadingModel = "Apartment";
  // Controls only (m_control true):
  bool m_control = false;
  int m_toolboxBitmapId = 1;
  std::uint32_t m_miscStatus = 0;
  GUID m_typeLib;
  std::uint16_t m_typeLibMajor = 1;
  std::uint16_t m_typeLibMinor = 0;
};

// False with the reason in ComLastErrorText when a registry write fails.
bool RegisterClass(const CClassRegistration& entry);
// Removes the class's key and its programmatic identifier's key; missing keys are no failure.
bool UnregisterClass(const CLSID& clsid, const std::string& progId);

}  // namespace platform
