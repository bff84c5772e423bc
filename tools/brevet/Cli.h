#pragma once
// The command-line host's common parts: verbs, arguments, input files and the message convention.
//
// A verb lives in a file of its own and registers itself with a static CVerb object:
//   static const CVerb kFill("fill", "--template T.xml --data D.xml [--summary]", &RunFill);
// Exit status: 0 success, 1 a message was shown ("Brevet: <text>" on stderr), 2 a usage error.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CTicketDocument;

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitMessage = 1;
constexpr int kExitUsage = 2;

// Parsed options of one verb: "--name value" pairs, "--flag" switches and positional arguments.
class CArgs {
 public:
  std::optional<std::string> Get(std::string_view name) const;
  bool Has(std::string_view flag) const;
  const std::vector<std::string>& Positional() const { return m_positional; }

  std::map<std::string, std::string, std::less<>> m_values;
  std::set<std::string, std::less<>> m_flags;
  std::vector<std::string> m_positional;
};

// Thrown by verbs for bad usage; main prints the message and the verb's usage line, exit 2.
struct CUsageError {
  std::string m_text;
};

// Parses args. valueOptions take a value ("--template T"), flagOptions do not; anything else
// starting with "--" is a usage error. Positional arguments are allowed only when allowPositional.
// Standard input can be read once: "-" for both --template and --data is a usage error.
CArgs ParseArgs(const std::vector<std::string>& args, const std::set<std::string, std::less<>>& valueOptions,
                const std::set<std::string, std::less<>>& flagOptions, bool allowPositional = false);
// The value of a required option, or a usage error.
std::string Require(const CArgs& args, std::string_view name);

// "-" names standard input where a file is read (--template, --data) and standard output where one
// is written (--pdf, --out).
bool IsStandardStream(std::string_view path);

// A file a verb writes, or standard output for "-": the verb writes to Path(), which for "-" is a
// file in a private temporary folder that Deliver copies to standard output. The folder goes with
// the object.
class COutputFile {
 public:
  explicit COutputFile(std::string path);
  ~COutputFile();
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  const std::string& Path() const { return m_path; }
  // The name to use in messages: the file's, or "standard output".
  const std::string& Name() const { return m_name; }
  bool ToStandardOutput() const { return !m_folder.empty(); }
  // For standard output, copies what was written to it; false after a host error. True for a file.
  bool Deliver();

 private:
  std::string m_path;
  std::string m_name;
  std::string m_folder;
};

// Writes bytes to standard output. A failure is remembered with its cause and reported once, when
// the program ends (see StandardOutputError).
void WriteStandardOutput(std::string_view bytes);
// The error of a failed write of standard output so far (an errno value), 0 when none was seen.
int StandardOutputError();

// Reads a template or data file: decoded by its byte-order mark or XML declaration (UTF-8 without
// either), converted to the code page. False when the file cannot be read or does not decode
// whole (errorText says why, UTF-8; undecodable tells the second).
bool ReadTextFile(const std::string& path, std::string& codePageText, std::string& errorText,
                  bool* undecodable = nullptr);

// Reads the template and the data file; after a failure the reason has been shown, and for a file
// that does not decode the control's format message too.
bool ReadTicketTexts(const std::string& templatePath, const std::string& dataPath, std::string& templateText,
                     std::string& dataText);

// Prepares document from a template file and a data file as the control prepares a ticket. False
// after the control's message or a host error (a file that cannot be read).
bool PrepareTicket(const std::string& templatePath, const std::string& dataPath, CTicketDocument& document);

// The same from texts already read (code page), the files' names given for the messages.
bool PrepareTicket(const std::string& templatePath, std::string templateText, const std::string& dataPath,
                   std::string dataText, CTicketDocument& document);

// Shows a code-page text through the platform's message service ("Brevet: <text>" on stderr by default).
void ShowMessage(std::string_view codePageText);
// Prints a UTF-8 failure of the host itself (a file that cannot be read, ...) as "brevet: <text>".
void ShowHostError(std::string_view utf8Text);

// The module that came with this program, by its absolute path: installed, <prefix>/bin/brevet
// with the module in its private library folder; in the build tree, bin/brevet and lib/libbrevet.so.
std::string ShippedModule();

using VerbFunction = int (*)(const std::vector<std::string>& args);

class CVerb {
 public:
  CVerb(const char* name, const char* usage, VerbFunction run);
  static const std::vector<const CVerb*>& All();
  static const CVerb* Find(std::string_view name);

  const char* m_name;
  const char* m_usage;
  VerbFunction m_run;
};

}  // namespace cli
