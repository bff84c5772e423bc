/*
 * Reads data that a module carries in specially named ELF sections without loading the module.
 * ReadModuleResource walks the section header table of a 64-bit little-endian file, looks up each
 * section's name in the section-name table, and returns the bytes of the first section named
 * .rsrc.<type>.<id>. ReadModuleVersion and LoadModuleString fetch fixed resources through it and
 * parse them as JSON objects. ModulePathOf asks the dynamic linker which loaded file holds an
 * address. Every file read is bounds-checked against the file size, and failures return false with
 * a reason in error.
 */
#include "platform/com/ModuleResource.h"

#include <dlfcn.h>
#include <elf.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

namespace platform {

namespace {

bool ReadAt(std::ifstream& in, std::uint64_t offset, std::size_t size, std::uint64_t fileSize, void* out) {
  // The test subtracts instead of adding, to avoid wraparound: offset 90 with size 20 in a
  // 100-byte file fails because 20 > 10.
  if (offset > fileSize || size > fileSize - offset) return false;
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  // gcount confirms that the read really delivered size bytes.
  return static_cast<std::size_t>(in.gcount()) == size;
}

}  // namespace

bool ReadModuleResource(const std::string& path, const std::string& type, int id, std::string* bytes,
                        std::string* error) {
  // Example: type "version" with id 1 gives ".rsrc.version.1".
  const std::string wanted = ".rsrc." + type + "." + std::to_string(id);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<std::uint64_t>(in.tellg());
  Elf64_Ehdr header{};
  // Only 64-bit little-endian files are accepted, and the section-name index must name an existing
  // section.
  if (!ReadAt(in, 0, sizeof header, fileSize, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
    *error = path + " is not a 64-bit module";
    return false;
  }
  auto section = [&](std::size_t index, Elf64_Shdr* out) {
    return ReadAt(in, header.e_shoff + index * sizeof(Elf64_Shdr), sizeof(Elf64_Shdr), fileSize, out);
  };
  Elf64_Shdr names{};
  // The name table is capped at 1 << 24 bytes (16 MiB) before allocation, so a damaged size cannot
  // request a huge buffer.
  if (!section(header.e_shstrndx, &names) || names.sh_size > (1u << 24)) {
    *error = path + ": damaged section table";
    return false;
  }
  std::string nameTable(names.sh_size, '\0');
  if (!ReadAt(in, names.sh_offset, nameTable.size(), fileSize, nameTable.data())) {
    *error = path + ": damaged section names";
    return false;
  }
  // A section header that cannot be read ends the search, which leads to the "no resource" error.
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr s{};
    if (!section(i, &s)) break;
    // sh_name must index inside the table. The std::string's own terminator bounds strcmp even
    // when the table lacks a final null.
    if (s.sh_name >= nameTable.size() || std::strcmp(nameTable.c_str() + s.sh_name, wanted.c_str()) != 0)
      continue;
    // A matching section that has no file bytes, or that exceeds the 16 MiB cap, stops the search;
    // later sections with the same name are not tried.
    if (s.sh_type == SHT_NOBITS || s.sh_size > (1u << 24)) break;
    bytes->assign(s.sh_size, '\0');
    // After the read, all trailing null bytes are trimmed, so a C-string resource comes back
    // without its terminator.
    if (!ReadAt(in, s.sh_offset, bytes->size(), fileSize, bytes->data())) break;
    while (!bytes->empty() && bytes->back() == '\0') bytes->pop_back();
    return true;
  }
  *error = path + " has no resource " + type + " " + std::to_string(id);
  return false;
}

bool ReadModuleVersion(const std::string& path, std::map<std::string, std::string>* fields,
                       std::string* error) {
  std::string text;
  if (!ReadModuleResource(path, "version", 1, &text, error)) return false;
  // With exceptions off, bad input yields a discarded value, which is_object rejects.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) {
    *error = path + ": the version resource is damaged";
    return false;
  }
  // fields is cleared only after a successful parse, so on failure it keeps its previous contents.
  fields->clear();
  for (const auto& [key, value] : json.items()) {
    // Values that are not strings are skipped, so numbers and nested objects do not appear in
    // fields.
    if (value.is_string()) (*fields)[key] = value.get<std::string>();
  }
  return true;
}

bool LoadModuleString(const std::string& path, int id, std::string* text, std::string* error) {
  std::string table;
  if (!ReadModuleResource(path, "strings", 1, &table, error)) return false;
  const auto json = nlohmann::json::parse(table, nullptr, false);
  const std::string key = std::to_string(id);
  // Keys are decimal ids: id 12 is looked up as "12".
  if (!json.is_object() || !json.contains(key) || !json[key].is_string()) {
    *error = path + " has no string " + key;
    return false;
  }
  *text = json[key].get<std::string>();
  return true;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  // dladdr returns 0 for an address in no loaded object, and the empty result then means unknown.
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  // When resolution fails, the name recorded by the loader is returned as it is.
  if (!realpath(info.dli_fname, resolved)) return info.dli_fname;
  return resolved;
}

}  // namespace platform
