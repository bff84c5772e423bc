#pragma once
// A process-wide sink for drawing traces (one line of text per drawing operation). Hosts that
// want a trace install a sink; drawing code emits only while one is installed. The sink lives in
// the shared platform library, so a host also sees what a module it loaded draws.
#include <functional>
#include <string_view>

namespace platform::gdi {

using TraceSink = std::function<void(std::string_view line)>;

// Installs a sink (an empty one turns tracing off) and returns the previous one.
TraceSink SetTraceSink(TraceSink sink);
bool IsTracing();
void EmitTrace(std::string_view line);

}  // namespace platform::gdi
