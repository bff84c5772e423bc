#pragma once
// The module's application object: one static instance, initialised when a host first asks the
// module for a class object and cleaned up when the module is unloaded.
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"

class CBrevetApp {
 public:
  CBrevetApp();  // no name given: the title comes from the module's file
  ~CBrevetApp();
  CBrevetApp(const CBrevetApp&) = delete;
  CBrevetApp& operator=(const CBrevetApp&) = delete;

  // Base initialisation, then the common controls (the GUI session). Returns the base result.
  bool InitInstance();
  int ExitInstance();
  // Runs InitInstance once.
  void EnsureInitialized();

  const std::string& ModulePath() const { return m_modulePath; }
  const std::string& Title() const { return m_title; }

  platform::CModuleUsage m_usage;
  std::vector<platform::CObjectFactory*> m_factories;

 private:
  bool m_initialized = false;
  std::string m_modulePath;
  std::string m_title;
};

CBrevetApp& BrevetApp();
