// brevet register: runs a module's self-registration (or unregistration) and reports it the way
// the system's registration tool does, result code included. With --machine the module registers
// for every user of the machine: its classes go to the machine's part of the registry.

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/com/ModuleFile.h"
#include "platform/com/TypeLib.h"
#include "platform/registry/Registry.h"
#include "tools/brevet/Cli.h"

namespace {

// Makes HKEY_CLASSES_ROOT stand for the machine's classes while it lives, so that the module's
// own registration code writes there.
class CMachineClasses {
 public:
  CMachineClasses(const CMachineClasses&) = delete;
  CMachineClasses& operator=(const CMachineClasses&) = delete;
  CMachineClasses() = default;
  ~CMachineClasses() {
    if (m_active) platform::RegOverridePredefKey(platform::HKEY_CLASSES_ROOT, nullptr);
  }
  // False, with the message shown, when this user cannot change the machine's part.
  bool Begin() {
    platform::HKEY key = nullptr;
    const platform::LSTATUS s =
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, "Software\\Classes",
                               platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS, &key);
    if (s == platform::ERROR_ACCESS_DENIED) {
      cli::ShowHostError("registering for every user of the machine needs root (run it with sudo): " +
                         platform::RegLastErrorText());
      return false;
    }
    if (s != platform::ERROR_SUCCESS) {
      cli::ShowHostError("cannot open the machine's part of the registry: " + platform::RegLastErrorText());
      return false;
    }
    m_active = platform::RegOverridePredefKey(platform::HKEY_CLASSES_ROOT, key) == platform::ERROR_SUCCESS;
    platform::RegCloseKey(key);
    if (!m_active) cli::ShowHostError("cannot register for the machine: " + platform::RegLastErrorText());
    return m_active;
  }

 private:
  bool m_active = false;
};

int RunRegister(const std::vector<std::string>& argv) {
  const cli::CArgs args = cli::ParseArgs(argv, {}, {"unregister", "machine"}, true);
  if (args.Positional().size() > 1) throw cli::CUsageError{"give at most one module"};
  // An absolute path, so that dlopen loads this file and never searches the library path.
  const std::string module =
      std::filesystem::absolute(args.Positional().empty() ? cli::ShippedModule() : args.Positional().front())
          .lexically_normal()
          .string();
  const char* entry = args.Has("unregister") ? "DllUnregisterServer" : "DllRegisterServer";

  CMachineClasses machine;
  if (args.Has("machine") && !machine.Begin()) return cli::kExitMessage;

  // Checked before the loader maps it: a file cut short would kill the program, a FIFO hang it.
  std::string problem = platform::ModulePathProblem(module);
  if (problem.empty()) problem = platform::ModuleFileProblem(module);
  if (!problem.empty()) {
    cli::ShowHostError("the module \"" + module + "\" failed to load: " + problem);
    return cli::kExitMessage;
  }
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    cli::ShowHostError("the module \"" + module + "\" failed to load: " + (why ? why : "unknown reason"));
    return cli::kExitMessage;
  }
  auto function = reinterpret_cast<platform::HRESULT (*)()>(dlsym(handle, entry));
  if (!function) {
    dlclose(handle);
    cli::ShowHostError("the module \"" + module + "\" was loaded but the entry point " + entry +
                       " was not found");
    return cli::kExitMessage;
  }
  platform::SetComLastErrorText({});
  const platform::HRESULT hr = function();
  const std::string reason = platform::ComLastErrorText();
  dlclose(handle);
  if (platform::Failed(hr)) {
    std::string text = "the module \"" + module + "\" was loaded but the call to " + entry +
                       " failed with error code " + platform::HResultToString(hr);
    if (!reason.empty()) text += ": " + reason;
    cli::ShowHostError(text);
    return cli::kExitMessage;
  }
  std::printf("%s in %s succeeded.\n", entry, module.c_str());
  return cli::kExitOk;
}

const cli::CVerb kRegister("register", "[--machine] [--unregister] [MODULE]", &RunRegister);

}  // namespace
