#pragma once
// Resources of a module: data a shared library carries in sections named ".rsrc.<type>.<id>",
// readable from the file without loading (and so without running) the module.
//
// In a module:  BREVET_RESOURCE(".rsrc.version.1") const char kVersion[] = R"({...})";
#include <cstdint>
#include <map>
#include <string>

#define BREVET_RESOURCE(name) [[gnu::section(name), gnu::used]]

namespace platform {

// The bytes of resource type/id in the module file at path (a trailing null of a text resource
// dropped). False with a reason in error when the file is no readable module or lacks it.
bool ReadModuleResource(const std::string& path, const std::string& type, int id, std::string* bytes,
                        std::string* error);

// The version resource (a JSON object of texts: "FileVersion", "ProductVersion", "ProductName",
// "FileDescription", ...).
bool ReadModuleVersion(const std::string& path, std::map<std::string, std::string>* fields,
                       std::string* error);

// String resource id from the module's string table (".rsrc.strings.1", a JSON object by id), UTF-8.
bool LoadModuleString(const std::string& path, int id, std::string* text, std::string* error);

// The absolute path of the module that contains address (a function or object of that module).
std::string ModulePathOf(const void* address);

}  // namespace platform
