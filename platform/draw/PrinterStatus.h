#pragma once
// Whether a print job could reach a printer queue now, as the print spooler answers: the spooler
// itself may not be running, the queue may not exist, or it may be stopped or refusing jobs.
#include <string>
#include <vector>

namespace platform::gdi {

enum class EPrinterState {
  kReady,        // the queue exists, is enabled and accepts jobs
  kNoSpooler,    // the spooler does not answer
  kNoQueue,      // the spooler has no queue of that name
  kDisabled,     // the queue holds its jobs (stopped)
  kNotAccepting  // the queue refuses new jobs
};

struct CPrinterStatus {
  EPrinterState m_state = EPrinterState::kReady;
  std::string m_spooler;              // where the spooler is looked for (a socket or host:port)
  std::vector<std::string> m_queues;  // the queues there are, for kNoQueue
  std::string m_reason;               // what the queue says of its state, when it says anything
};

CPrinterStatus QueryPrinterStatus(const std::string& printer);

}  // namespace platform::gdi
