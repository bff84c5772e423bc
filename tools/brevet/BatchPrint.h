#pragma once
// brevet print --all / --range A-B: every ticket of the data in one job.

#include "tools/brevet/Cli.h"

namespace cli {

// Prints the tickets of the range as one job on --printer or one PDF (--pdf), streaming: one record
// read, filled, drawn and freed at a time. Returns the exit status.
int RunBatchPrint(const CArgs& args);

}  // namespace cli
