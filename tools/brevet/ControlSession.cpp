/*
 * Drives the control through its dispatch interface for the preview and print verbs. The
 * constructor installs a message handler that counts each message, echoes it to stderr in UTF-8
 * and, for a ticket-preparation message, explains the refusal from the template's or the data's
 * stored path and text. The destructor releases the control, clears the trace sink and restores
 * the previous handler. Start comes first: it reads both texts, opens the trace, creates the
 * control and puts both texts, then keeps the paths and texts the handler consults. Put and Call
 * turn any result other than S_OK into exceptions.
 */
#include "tools/brevet/ControlSession.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "brevet/control/BrevetIds.h"
#include "brevet/output/Renderer.h"
#include "platform/codepage/CodePage.h"
#include "platform/com/Com.h"
#include "platform/com/TypeLib.h"
#include "platform/file/RegularFile.h"
#include "platform/gdi/CGdiContext.h"
#include "tools/brevet/Diagnosis.h"

namespace cli {

CControlSession::CControlSession() {
  // The handler captures this, so it is valid only while the session lives; copying is deleted and
  // the destructor puts the previous handler back.
  m_previousHandler = platform::SetMessageHandler([this](std::string_view caption, std::string_view text) {
    ++m_messages;
    std::string line = platform::CodePageToUtf8(caption) + ": " + platform::CodePageToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Only a text equal to one of the ticket messages gets a "FILE:LINE" explanation; any other
    // message is just echoed and counted.
    if (const auto message = TicketMessageOf(text)) {
      const bool ofTemplate = ConcernsTemplate(*message);
      ExplainRefusal(*message, ofTemplate ? m_templatePath : m_dataPath,
                     ofTemplate ? m_templateText : m_dataText);
    }
  });
}

bool CControlSession::TraceWritten() {
  if (!m_trace.is_open()) return true;
  // Cleared so that a stale errno from earlier work is not reported as the cause of this flush.
  errno = 0;
  m_trace.flush();
  if (m_trace.good()) return true;
  // The errno of the first failed trace write wins over the flush's; when both are 0, the message
  // says only that the trace is incomplete.
  const int error = m_traceError != 0 ? m_traceError : errno;
  ShowHostError("无法写入 " + m_tracePath + "：" +
                (error != 0 ? platform::FileErrorText(error) : std::string("绘图记录没有写完整")));
  return false;
}

CControlSession::~CControlSession() {
  // The control is released first, so anything it does while going still finds the trace sink and
  // the message handler in place.
  m_control.Reset();
  platform::gdi::SetTraceSink({});
  platform::SetMessageHandler(std::move(m_previousHandler));
}

bool CControlSession::Start(const CArgs& args) {
  const std::string templatePath = Require(args, "template");
  const std::string dataPath = Require(args, "data");
  std::string templateText, dataText;
  // Both files are read before the trace is opened or the control created, so an unreadable file
  // leaves neither behind.
  if (!ReadTicketTexts(templatePath, dataPath, templateText, dataText)) return false;
  if (auto trace = args.Get("trace")) {
    m_tracePath = *trace;
    m_trace.open(*trace, std::ios::binary | std::ios::trunc);
    if (!m_trace) {
      ShowHostError("无法写入 " + *trace + "：" + platform::FileErrorText(errno));
      return false;
    }
    platform::gdi::SetTraceSink([this](std::string_view line) {
      errno = 0;
      m_trace.write(line.data(), static_cast<std::streamsize>(line.size()));
      m_trace.put('\n');
      // Only the first failure's errno is kept; later failures leave m_traceError as it is.
      if (!m_trace && m_traceError == 0) m_traceError = errno;
    });
  }
  platform::gdi::EnsureGuiSession();
  if (!CreateControl(args)) return false;
  // Texts go in as UTF-16 converted from the code page; a refused value becomes a usage error
  // naming the option.
  Put(kDispTempletXml, platform::CVariant(platform::CodePageToUtf16(templateText)), "--template");
  Put(kDispTicketXmlData, platform::CVariant(platform::CodePageToUtf16(dataText)), "--data");
  m_templatePath = templatePath;
  m_dataPath = dataPath;
  m_templateText = std::move(templateText);
  m_dataText = std::move(dataText);
  return true;
}

bool CControlSession::CreateControl(const CArgs& args) {
  const auto progId = args.Get("progid");
  const auto clsid = args.Get("clsid");
  // Giving both options is a usage error; giving neither takes the shipped module below.
  if (progId && clsid) throw CUsageError{"give --progid or --clsid, not both"};
  if (!progId && !clsid) {
    // The module this program came with, loaded as pages load it, without asking the registry.
    const std::string module = ShippedModule();
    platform::CRefPtr<platform::IClassFactory> factory;
    // CreateInstance runs only when the class object was obtained; either failure is reported with
    // the HRESULT and, if any, COM's last error text.
    platform::HRESULT hr = platform::CoGetClassObjectFromModule(
        module, CLSID_BrevetCtrl, platform::IClassFactory::kIid, factory.Receive());
    if (platform::Succeeded(hr))
      hr = factory->CreateInstance(nullptr, platform::IDispatch::kIid, m_control.Receive());
    if (platform::Failed(hr)) {
      const std::string reason = platform::ComLastErrorText();
      ShowHostError("无法从 " + module + " 创建控件：" + platform::HResultToString(hr) +
                    (reason.empty() ? "" : ": " + reason));
      return false;
    }
    return true;
  }
  // Through the registry, as any host creates the control.
  platform::CLSID id;
  // Starts as a bad class string, so a --clsid that ParseGuid rejects fails here and gets the hint
  // to register.
  platform::HRESULT hr = platform::CO_E_CLASSSTRING;
  if (!clsid) {
    hr = platform::CLSIDFromProgID(*progId, &id);
  } else if (const auto parsed = platform::ParseGuid(*clsid)) {
    id = *parsed;
    hr = platform::S_OK;
  }
  if (platform::Succeeded(hr)) {
    hr = platform::CoCreateInstance(id, nullptr, platform::IDispatch::kIid, m_control.Receive());
  }
  if (platform::Failed(hr)) {
    std::string reason = platform::ComLastErrorText();
    const bool unregistered = hr == platform::REGDB_E_CLASSNOTREG || hr == platform::CO_E_CLASSSTRING;
    ShowHostError("无法创建控件 " + (progId ? *progId : *clsid) + "：" + platform::HResultToString(hr) +
                  (reason.empty() ? "" : ": " + reason) +
                  (unregistered ? "；请运行 `brevet register`（或安装软件包）" : ""));
    return false;
  }
  return true;
}

void CControlSession::Put(platform::DISPID id, const platform::CVariant& value, std::string_view option) {
  const platform::CVariant args[] = {value};
  const platform::HRESULT hr = m_control->Invoke(id, platform::DISPATCH_PROPERTYPUT, args, nullptr);
  // Any other result, including other success codes, counts as a refusal.
  if (hr != platform::S_OK) throw CUsageError{std::string(option) + ": the control refuses this value"};
}

void CControlSession::Call(platform::DISPID id) {
  const platform::HRESULT hr = m_control->Invoke(id, platform::DISPATCH_METHOD, {}, nullptr);
  // A failed method call is a runtime error, not a usage error, so main does not print the usage
  // line for it.
  if (hr != platform::S_OK) throw std::runtime_error("调用控件失败：" + platform::HResultToString(hr));
}

platform::CVariant ShortOption(const CArgs& args, std::string_view name) {
  // The option must be present; callers check Get first.
  const std::string text = *args.Get(name);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // "12x" fails on the trailing 'x', "" on emptiness, "40000" on range, and a number too large for
  // long on errno; "-5" passes.
  if (text.empty() || *end != '\0' || errno != 0 || value < -32768 || value > 32767) {
    throw CUsageError{"--" + std::string(name) + " takes a whole number from -32768 to 32767"};
  }
  return platform::CVariant(static_cast<std::int16_t>(value));
}

}  // namespace cli
