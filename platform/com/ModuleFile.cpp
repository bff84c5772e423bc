/*
 * Checks a module file before it goes to the dynamic loader. The file is opened as a regular file,
 * and sizes above kMaxModuleBytes are refused. The ELF header is then validated against this
 * build's word size, byte order and machine, and must describe a shared object. The program header
 * table, the section table when one is present, and every segment's file bytes must lie inside the
 * file. Each check returns its reason in words, and an empty string means the file passed. A
 * separate path check requires valid UTF-8 without control characters.
 */
#include "platform/com/ModuleFile.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/codepage/CodePage.h"
#include "platform/file/RegularFile.h"

namespace platform {

namespace {

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#else
// -1 switches the machine comparison off on architectures not listed above.
constexpr int kMachine = -1;  // any
#endif

#if __SIZEOF_POINTER__ == 8
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
// The class and byte-order checks compare against this process, chosen at compile time from the
// pointer size and byte order.
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Shdr = Elf32_Shdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

bool ReadAt(int fd, void* buffer, std::size_t size, unsigned long long offset) {
  // A short read and an error (-1) both differ from size, so both count as failure.
  return pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

std::string HeaderProblem(int fd, unsigned long long size) {
  Ehdr header{};
  // The size is tested first, so a file shorter than the header is refused without a partial read.
  if (size < sizeof header || !ReadAt(fd, &header, sizeof header, 0)) return "it is too short to be a module";
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "it is not a shared library (no ELF header)";
  if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kData ||
      (kMachine >= 0 && header.e_machine != kMachine)) {
    return "it is a library for another kind of machine";
  }
  if (header.e_type != ET_DYN) return "it is not a shared library";
  // The entry size must equal this build's Phdr so that the loop below reads at the right stride.
  // A file with no program headers is refused.
  if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 ||
      header.e_phoff + static_cast<unsigned long long>(header.e_phnum) * sizeof(Phdr) > size) {
    return "it is damaged or cut short (its program headers lie beyond its end)";
  }
  // The section table comes last: a file cut anywhere has lost it.
  if (header.e_shoff != 0 &&
      (header.e_shentsize != sizeof(Shdr) ||
       header.e_shoff + static_cast<unsigned long long>(header.e_shnum) * sizeof(Shdr) > size)) {
    return "it is damaged or cut short (its section table lies beyond its end)";
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Phdr program{};
    if (!ReadAt(fd, &program, sizeof program, header.e_phoff + i * sizeof(Phdr))) {
      return "it cannot be read";
    }
    // The test subtracts instead of adding, so p_offset + p_filesz cannot wrap. Example: with size
    // 1000, p_offset 900 and p_filesz 200, the check fails because 200 > 100.
    if (program.p_offset > size || program.p_filesz > size - program.p_offset) {
      return "it is damaged or cut short (a part of it lies beyond its end)";
    }
  }
  return {};
}

}  // namespace

std::string ModuleFileProblem(const std::string& path) {
  const int fd = OpenRegularFile(path);
  // errno from the failed open is turned into a reason in words.
  if (fd < 0) return FileErrorText(errno);
  struct stat st {};
  std::string problem;
  if (fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (st.st_size > kMaxModuleBytes) {
    problem = "it is too large to be a module";
  } else {
    problem = HeaderProblem(fd, static_cast<unsigned long long>(st.st_size));
  }
  // Each branch above only sets problem, so the descriptor is closed on every path after a
  // successful open.
  close(fd);
  return problem;
}

std::string ModulePathProblem(const std::string& path) {
  // The encoding is checked first, and then each byte. Bytes below 0x20 and 0x7F are refused,
  // while bytes of 0x80 and above are parts of UTF-8 sequences and pass.
  if (!IsUtf8(path)) return "the path is not valid in the file system's encoding (UTF-8)";
  for (const unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return "the path holds a control character";
  }
  return {};
}

}  // namespace platform
