/*
 * Holds one process-wide sink in a function-local static, so it is built on first use whatever the
 * order of static initialisation.
 */
#include "platform/draw/Trace.h"

#include <utility>

namespace platform::gdi {

namespace {
TraceSink& Sink() {
  static TraceSink sink;
  return sink;
}
}  // namespace

TraceSink SetTraceSink(TraceSink sink) { return std::exchange(Sink(), std::move(sink)); }
bool IsTracing() { return static_cast<bool>(Sink()); }
void EmitTrace(std::string_view line) {
  if (Sink()) Sink()(line);
}

}  // namespace platform::gdi
