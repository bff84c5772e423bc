/*
 * Holds what every brevet verb shares: option parsing, reading input files or standard input
 * within the XML size limit, preparing a ticket and showing why it was refused, writing to
 * standard output while keeping its first error, locating the shipped module, and the table of
 * registered verbs. Each CVerb adds itself to the table when it is constructed, and CVerb::Find
 * later looks a verb up by name. When standard input is given as "-", its bytes are read once and
 * kept, because it cannot be read a second time to explain a refusal.
 */
#include "tools/brevet/Cli.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "brevet/fill/CTicketDocument.h"
#include "brevet/fill/PrepareTicket.h"
#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/MessageService.h"
#include "platform/file/RegularFile.h"
#include "platform/xml/XmlDocument.h"
#include "tools/brevet/Diagnosis.h"
#include "tools/common/TextFile.h"

namespace cli {

std::optional<std::string> CArgs::Get(std::string_view name) const {
  auto it = m_values.find(name);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

bool CArgs::Has(std::string_view flag) const { return m_flags.count(flag) != 0; }

// Options are compared without their "--"; the transparent std::less<> lets Get and Has look up a
// string_view without building a string.
CArgs ParseArgs(const std::vector<std::string>& args, const std::set<std::string, std::less<>>& valueOptions,
                const std::set<std::string, std::less<>>& flagOptions, bool allowPositional) {
  CArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) == 0) {
      std::string name = arg.substr(2);
      if (valueOptions.count(name) != 0) {
        if (i + 1 >= args.size()) throw CUsageError{"option " + arg + " needs a value"};
        if (parsed.m_values.count(name) != 0) throw CUsageError{"option " + arg + " given twice"};
        // The next argument is always taken as the value, even when it starts with "--", so a
        // negative value such as "-3,2" also works.
        parsed.m_values.emplace(name, args[++i]);
      } else if (flagOptions.count(name) != 0) {
        // A flag given twice is simply recorded once.
        parsed.m_flags.insert(name);
      } else {
        throw CUsageError{"unknown option " + arg};
      }
    } else if (allowPositional) {
      parsed.m_positional.push_back(arg);
    } else {
      throw CUsageError{"unexpected argument " + arg};
    }
  }
  // Standard input can be read only once, so at most one of --template and --data may be "-".
  const auto in = [&](std::string_view name) {
    const auto value = parsed.Get(name);
    return value && IsStandardStream(*value);
  };
  if (in("template") && in("data")) {
    throw CUsageError{"standard input holds one file: give - to --template or --data, not both"};
  }
  return parsed;
}

bool IsStandardStream(std::string_view path) { return path == "-"; }

COutputFile::COutputFile(std::string path) : m_path(std::move(path)), m_name(m_path) {
  if (!IsStandardStream(m_path)) return;
  // For standard output, the writer gets a file in a fresh temporary folder instead, and Deliver
  // copies that file to standard output once it has been written.
  m_name = "标准输出";
  std::string folder = (std::filesystem::temp_directory_path() / "brevet-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the folder text is passed as a writable
  // buffer.
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  m_folder = folder;
  m_path = folder + "/out";
}

COutputFile::~COutputFile() {
  if (m_folder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(m_folder, ec);
}

bool COutputFile::Deliver() {
  // A real path was written directly, so there is nothing to copy.
  if (m_folder.empty()) return true;
  std::string bytes;
  if (const int error = platform::ReadRegularFile(m_path, SIZE_MAX, bytes); error != 0) {
    ShowHostError("无法读取写给标准输出的内容：" + platform::FileErrorText(error));
    return false;
  }
  WriteStandardOutput(bytes);
  return true;
}

namespace {
int g_standardOutputError = 0;
}  // namespace

void WriteStandardOutput(std::string_view bytes) {
  // errno is cleared first so that a stale value is never reported; when fwrite fails without
  // setting it, EIO stands in. Only the first error is kept.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() && g_standardOutputError == 0) {
    g_standardOutputError = errno != 0 ? errno : EIO;
  }
}

int StandardOutputError() {
  errno = 0;
  // Flushing can bring out errors from earlier buffered writes; ferror catches a failure that set
  // no errno.
  if (std::fflush(stdout) != 0 && g_standardOutputError == 0)
    g_standardOutputError = errno != 0 ? errno : EIO;
  if (std::ferror(stdout) && g_standardOutputError == 0) g_standardOutputError = EIO;
  return g_standardOutputError;
}

namespace {

// All of standard input, a pipe or a file, up to maxBytes.
int ReadStandardInput(std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // A read interrupted by a signal is retried instead of being reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // Going one byte over maxBytes is refused, while exactly maxBytes is accepted; the partial
    // text is cleared so that no truncated file is used.
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      bytes.clear();
      return EFBIG;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string Require(const CArgs& args, std::string_view name) {
  std::optional<std::string> value = args.Get(name);
  if (!value) throw CUsageError{"option --" + std::string(name) + " is required"};
  return *value;
}

bool ReadTextFile(const std::string& path, std::string& codePageText, std::string& errorText,
                  bool* undecodable) {
  // undecodable is set only when the bytes were read but did not decode, so callers can tell a bad
  // format from a failed read.
  if (undecodable) *undecodable = false;
  // A text longer than this cannot be parsed anyway.
  constexpr std::size_t kMaxBytes = platform::kMaxXmlTextBytes;
  std::string bytes;
  const bool standardInput = IsStandardStream(path);
  if (const int error = standardInput ? ReadStandardInput(kMaxBytes, bytes)
                                      : platform::ReadRegularFile(path, kMaxBytes, bytes);
      error != 0) {
    // EFBIG, whether from standard input or from a file, is reported in the words of the XML text
    // limit.
    errorText = "无法读取 " + (standardInput ? std::string("标准输入") : path) + "：" +
                (error == EFBIG ? platform::XmlLimitWords(platform::EXmlLimit::kText)
                                : platform::FileErrorText(error));
    return false;
  }
  std::string why;
  if (!tools::DecodeTextFile(bytes, codePageText, why)) {
    errorText = (standardInput ? std::string("标准输入") : path) + "：" + why;
    if (undecodable) *undecodable = true;
    return false;
  }
  return true;
}

bool ReadTicketTexts(const std::string& templatePath, const std::string& dataPath, std::string& templateText,
                     std::string& dataText) {
  std::string error;
  bool undecodable = false;
  // A file that does not decode is one of the wrong format, said as the control says it.
  if (!ReadTextFile(templatePath, templateText, error, &undecodable)) {
    ShowHostError(error);
    if (undecodable) ShowMessage(TicketMessageText(ETicketMessage::kTemplateFormat));
    return false;
  }
  if (!ReadTextFile(dataPath, dataText, error, &undecodable)) {
    ShowHostError(error);
    if (undecodable) ShowMessage(TicketMessageText(ETicketMessage::kDataFormat));
    return false;
  }
  return true;
}

namespace {

// The text of a refused file again, for saying where it is wrong: read anew, or the copy kept of
// standard input, which cannot be read twice.
void ExplainRefusalOf(ETicketMessage message, const std::string& path, const std::string& standardInput) {
  if (IsStandardStream(path)) {
    ExplainRefusal(message, path, standardInput);
    return;
  }
  std::string text, error;
  // When the file cannot be read again, no explanation is given; the message has already been
  // shown.
  if (ReadTextFile(path, text, error)) ExplainRefusal(message, path, text);
}

}  // namespace

bool PrepareTicket(const std::string& templatePath, const std::string& dataPath, CTicketDocument& document) {
  std::string templateText, dataText;
  if (!ReadTicketTexts(templatePath, dataPath, templateText, dataText)) return false;
  return PrepareTicket(templatePath, std::move(templateText), dataPath, std::move(dataText), document);
}

bool PrepareTicket(const std::string& templatePath, std::string templateText, const std::string& dataPath,
                   std::string dataText, CTicketDocument& document) {
  // The copy is made before the texts are moved away. ParseArgs allows only one of the two paths
  // to be "-", so the template is checked first.
  const std::string standardInput = IsStandardStream(templatePath) ? templateText
                                    : IsStandardStream(dataPath)   ? dataText
                                                                   : std::string();
  // The texts are read for this ticket only: the step frees each once it has been read.
  std::unique_ptr<CLayout> layout;
  // ::PrepareTicket returns a message only on refusal; ConcernsTemplate then picks which file the
  // explanation points into.
  if (const auto message = ::PrepareTicket(std::move(templateText), std::move(dataText), layout, document)) {
    ShowMessage(TicketMessageText(*message));
    const bool ofTemplate = ConcernsTemplate(*message);
    ExplainRefusalOf(*message, ofTemplate ? templatePath : dataPath, standardInput);
    return false;
  }
  return true;
}

void ShowMessage(std::string_view codePageText) { platform::ShowMessage(codePageText); }

void ShowHostError(std::string_view utf8Text) {
  std::string line = "brevet: ";
  line.append(utf8Text);
  line += '\n';
  // The whole line goes out in one write, so it is not split by other output to stderr.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string ShippedModule() {
  namespace fs = std::filesystem;
  char self[PATH_MAX];
  // readlink does not add a terminating null byte, hence the room kept for one and the assignment
  // below; when it fails, only the bare library name is returned.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libbrevet.so";
  self[n] = '\0';
  const fs::path bin = fs::path(self).parent_path();
  const fs::path installed = bin / BREVET_MODULE_DIR_FROM_BIN / "libbrevet.so";
  std::error_code ec;
  if (fs::exists(installed, ec)) return installed.lexically_normal().string();
  // With the executable at prefix/bin/brevet and no installed module found, this gives
  // prefix/lib/libbrevet.so.
  return (bin.parent_path() / "lib" / "libbrevet.so").lexically_normal().string();
}

namespace {
// A function-local static is built on first use, so verbs constructed during static initialization
// in other files always find it ready.
std::vector<const CVerb*>& Registry() {
  static std::vector<const CVerb*> verbs;
  return verbs;
}
}  // namespace

CVerb::CVerb(const char* name, const char* usage, VerbFunction run)
    : m_name(name), m_usage(usage), m_run(run) {
  Registry().push_back(this);
}

const std::vector<const CVerb*>& CVerb::All() { return Registry(); }

// A linear search; when two verbs share a name, the one registered first wins.
const CVerb* CVerb::Find(std::string_view name) {
  for (const CVerb* verb : Registry()) {
    if (name == verb->m_name) return verb;
  }
  return nullptr;
}

}  // namespace cli
