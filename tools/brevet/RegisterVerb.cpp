// brevet register: runs a module's self-registration (or unregistration) and reports it the way
// the system's registration tool does, result code included.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/com/TypeLib.h"
#include "platform/registry/Registry.h"
#include "tools/brevet/Cli.h"

namespace {

// The module installed beside this program: <prefix>/bin/brevet and <prefix>/lib/libbrevet.so.
std::string InstalledModule() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libbrevet.so";
  self[n] = '\0';
  return (std::filesystem::path(self).parent_path().parent_path() / "lib" / "libbrevet.so").string();
}

int RunRegister(const std::vector<std::string>& argv) {
  const cli::CArgs args = cli::ParseArgs(argv, {}, {"unregister"}, true);
  if (args.Positional().size() > 1) throw cli::CUsageError{"give at most one module"};
  // An absolute path, so that dlopen loads this file and never searches the library path.
  const std::string module =
      std::filesystem::absolute(args.Positional().empty() ? InstalledModule() : args.Positional().front())
          .lexically_normal()
          .string();
  const char* entry = args.Has("unregister") ? "DllUnregisterServer" : "DllRegisterServer";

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

const cli::CVerb kRegister("register", "[--unregister] [MODULE]", &RunRegister);

}  // namespace
