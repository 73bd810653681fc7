// The simulator's reader of wire traces (--replay): a trace comes from a user, so no input may
// throw, read out of bounds or make anything larger than the longest block a unit takes.
#include "TraceFile.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    ReplayTrace trace;
    std::string message;
    if (!ParseTrace(text, "trace", trace, message))
        return 0;
    for (const ReplayStep& step : trace.steps)
        if (step.summary && (step.length == 0 || step.length > kLongestTraceBlock))
            std::abort();
    return 0;
}
