// The control as the preview and print verbs drive it: created, given its texts and numbers through
// its dispatch interface exactly as a page script would, with the messages it shows counted. A
// message that refuses the template or the data is followed by where and why (see Diagnosis.h).

#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/codepage/MessageService.h"
#include "platform/com/Dispatch.h"
#include "platform/draw/Trace.h"
#include "tools/brevet/Cli.h"

namespace cli {

class CControlSession {
 public:
  CControlSession();
  ~CControlSession();
  CControlSession(const CControlSession&) = delete;
  CControlSession& operator=(const CControlSession&) = delete;

  // Reads --template and --data, opens --trace, creates the control (from the module this program
  // came with, or through the registry with --progid ID or --clsid {...}). False (after a host error) when a
  // file cannot be read or written or the control cannot be created.
  bool Start(const CArgs& args);
  // The texts given to the control (code page), for a host that prepares the ticket itself as
  // well, and for saying where a text the control refused is wrong.
  const std::string& TemplateText() const { return m_templateText; }
  const std::string& DataText() const { return m_dataText; }
  // Sets a property; a value the property refuses is a usage error.
  void Put(platform::DISPID id, const platform::CVariant& value, std::string_view option);
  void Call(platform::DISPID id);
  int MessagesShown() const { return m_messages; }
  // True when --trace was not given or its file holds every line; otherwise says why (a full disk).
  bool TraceWritten();
  platform::IDispatch* Control() const { return m_control.Get(); }

 private:
  bool CreateControl(const CArgs& args);

  platform::CRefPtr<platform::IDispatch> m_control;
  platform::MessageHandler m_previousHandler;
  std::ofstream m_trace;
  std::string m_tracePath;
  int m_traceError = 0;  // of the first write that failed
  int m_messages = 0;
  std::string m_templatePath, m_dataPath;
  std::string m_templateText, m_dataText;
};

// "--name N" as a 16-bit number for a numeric property, or a usage error.
platform::CVariant ShortOption(const CArgs& args, std::string_view name);

}  // namespace cli
