#pragma once
// The file of a PDF job: written beside its target under a name of its own and moved into place only
// when it has ended whole, so the target never holds a part of a job and two jobs never mix.
#include <string>

#include "platform/file/RegularFile.h"

namespace platform::gdi {

// Why a PDF file cannot be written at target, in the interface's language (UTF-8).
std::string CannotWritePdf(const std::string& target, int error);

// Starts the job's file beside target; false with why when it cannot.
bool BeginPdfJob(CFileReplacement& job, const std::string& target, std::string& why);

// Moves the job's file into place when the job ended and the file is whole; removes it otherwise
// (false, with why). The toolkit's own PDF writer counts offsets in 32 bits (repairWrapped); ours
// does not.
bool FinishPdfJob(CFileReplacement& job, bool ended, bool repairWrapped, std::string& why);

}  // namespace platform::gdi
