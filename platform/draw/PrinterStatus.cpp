/*
 * Asks the CUPS spooler whether a job could reach a named queue. QueryPrinterStatus records where
 * the spooler is looked for, connects to it directly, and lists its queues. When the named queue
 * is among them, it reads that queue's state options. The state stays kReady unless the connection
 * fails, the queue is missing, or the queue is stopped or refusing jobs.
 */
#include "platform/draw/PrinterStatus.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>

namespace platform::gdi {

namespace {

// A queue's printer-state of 5: stopped.
constexpr const char* kStopped = "5";

std::string Option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  // A missing option reads as empty, so the comparisons below simply do not match.
  return value ? value : "";
}

}  // namespace

CPrinterStatus QueryPrinterStatus(const std::string& printer) {
  CPrinterStatus status;
  const char* server = cupsServer();
  status.m_spooler = server ? server : "";
  // A server name that starts with '/' is a local socket and gets no port; a host name gets the
  // IPP port appended, as host:port.
  if (!status.m_spooler.empty() && status.m_spooler.front() != '/') {
    status.m_spooler.append(":").append(std::to_string(ippPort()));
  }
  // Asking the spooler itself: a connection that fails is a spooler that is not running.
  http_t* http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
  if (http == nullptr) {
    status.m_state = EPrinterState::kNoSpooler;
    return status;
  }
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http, &dests);
  httpClose(http);
  const cups_dest_t* dest = nullptr;
  for (int i = 0; i < count; ++i) {
    // Instances are skipped, so each queue is listed once and the named queue is matched by its
    // plain name only.
    if (dests[i].instance == nullptr) status.m_queues.emplace_back(dests[i].name);
    if (dests[i].instance == nullptr && printer == dests[i].name) dest = &dests[i];
  }
  std::sort(status.m_queues.begin(), status.m_queues.end());
  if (dest == nullptr) {
    status.m_state = EPrinterState::kNoQueue;
  } else {
    // The list of queues is kept only for kNoQueue, to show which names do exist.
    status.m_queues.clear();
    status.m_reason = Option(*dest, "printer-state-message");
    // A stopped queue is reported as kDisabled even when it also refuses jobs.
    if (Option(*dest, "printer-state") == kStopped) {
      status.m_state = EPrinterState::kDisabled;
    } else if (Option(*dest, "printer-is-accepting-jobs") == "false") {
      status.m_state = EPrinterState::kNotAccepting;
    }
  }
  cupsFreeDests(count, dests);
  return status;
}

}  // namespace platform::gdi
