#pragma once
// Internal to the drawing layer: a printer job's pages go to a spool file that no name reaches
// (it goes when its descriptor is closed, whatever ends the process), and from there to the
// queue through the print system's own API.
#include <string>
#include <utility>
#include <vector>

namespace platform::gdi {

// A spool file in the temporary folder (TMPDIR), open for reading and writing, with no name; -1
// with errno set when it cannot be made.
int OpenSpoolFile();
// The folder OpenSpoolFile makes its files in.
std::string SpoolFolder();

using CJobOptions = std::vector<std::pair<std::string, std::string>>;

// Sends the file on fd, from its start, to the queue as one job named title with the options.
// False, with why in the interface's language (UTF-8), when the job cannot be made or sent; a job
// that was made and then failed is cancelled, so nothing half-sent prints.
bool SubmitPrintJob(const std::string& queue, const std::string& title, int fd, const CJobOptions& options,
                    std::string& why);

}  // namespace platform::gdi
