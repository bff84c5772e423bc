#include "brevet/control/CBrevetApp.h"

#include <filesystem>

#include "brevet/control/BrevetResources.h"
#include "platform/com/ModuleResource.h"
#include "platform/gdi/CGdiContext.h"

CBrevetApp& BrevetApp() {
  // Function-local, so that the factories of other units may register before any use.
  static CBrevetApp app;
  return app;
}

CBrevetApp::CBrevetApp() {
  m_modulePath = platform::ModulePathOf(BrevetResourceAnchor());
  std::string stem = std::filesystem::path(m_modulePath).stem().string();
  if (stem.rfind("lib", 0) == 0) stem.erase(0, 3);
  if (!stem.empty()) stem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(stem[0])));
  m_title = stem;
}

CBrevetApp::~CBrevetApp() {
  if (m_initialized) ExitInstance();
}

bool CBrevetApp::InitInstance() {
  // The common controls: the GUI session that dialogs, fonts and painting need.
  platform::gdi::EnsureGuiSession();
  return true;
}

int CBrevetApp::ExitInstance() {
  m_initialized = false;
  return 0;
}

void CBrevetApp::EnsureInitialized() {
  if (m_initialized) return;
  m_initialized = true;
  InitInstance();
}
