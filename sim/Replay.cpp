#include "Replay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Crc32.h"

namespace {

using Clock = std::chrono::steady_clock;

// Where the port was lost matters to the loader: the adapter goes once the loader here is where
// the trace's loader was. One that found it gone on a write has read the unit's bytes before and
// is writing again; one that found it gone on a read has read them all and waits for more (the
// PC's end empty for kQuietBeforeLossMs, far less than any wait of the loader's). A loader that
// does neither within kBeforeLossMs loses its port all the same.
constexpr int kBeforeLossMs = 5000;
constexpr int kQuietBeforeLossMs = 50;

// Printable ASCII is shown as a character too: 41h gives "41h 'A'", while a carriage return gives
// just "0Dh".
std::string Describe(uint8_t byte)
{
    char text[16];
    if (byte >= 0x20 && byte < 0x7F)
        std::snprintf(text, sizeof text, "%02Xh '%c'", byte, byte);
    else
        std::snprintf(text, sizeof text, "%02Xh", byte);
    return text;
}

void Tell(Link& link, const std::string& text)
{
    link.Log().Note("replay: " + text);
    std::fprintf(stderr, "k3xx-sim: replay: %s\n", text.c_str());
}

std::string Where(const ReplayStep& burst)
{
    return "the loader's burst at " + std::to_string(burst.startUs) + " us (trace line " +
           std::to_string(burst.line) + ")";
}

} // namespace

ReplayEnd Replay(Link& link, const ReplayTrace& trace)
{
    link.FollowLoaderRate(true);
    if (trace.cutLine > 0)
        Tell(link, "the trace is cut off in line " + std::to_string(trace.cutLine) + "; it is played up to the cut");
    // The time of the step before, in the trace and here.
    long long anchorUs = 0;
    Clock::time_point anchor = Clock::now();
    std::vector<uint8_t> block;
    for (const ReplayStep& step : trace.steps) {
        switch (step.kind) {
        case ReplayStep::Kind::PortLost:
            Tell(link, "the loader's port was lost at " + std::to_string(step.startUs) + " us (trace line " +
                           std::to_string(step.line) + "): the adapter is pulled");
            if (!(step.onWrite ? link.WaitForInput(kBeforeLossMs)
                               : link.WaitUntilRead(kQuietBeforeLossMs, kBeforeLossMs)) &&
                link.Interrupted())
                return ReplayEnd::Interrupted;
            link.PullAdapterNow("as in the trace");
            continue;
        case ReplayStep::Kind::PortBack:
            Tell(link, "the loader opened its port again at " + std::to_string(step.startUs) + " us (trace line " +
                           std::to_string(step.line) + "): the adapter is plugged back");
            link.PlugBackNow();
            anchorUs = step.startUs;
            anchor = Clock::now();
            continue;
        case ReplayStep::Kind::Say: {
            long long delayUs = 0;
            if (step.purgeUs >= anchorUs)
                delayUs = step.purgeUs - anchorUs + (step.startUs - step.purgeUs) / 2;
            const auto due = anchor + std::chrono::microseconds(delayUs);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if ((wait > 0 && !link.Sleep(static_cast<int>(wait))) || !link.Write(step.bytes.data(), step.bytes.size()))
                return ReplayEnd::Interrupted;
            anchorUs = step.startUs;
            anchor = std::max(due, Clock::now());
            continue;
        }
        case ReplayStep::Kind::Hear:
            break;
        }
        if (step.summary) {
            // The reader bounds the length by the longest piece a unit takes.
            block.resize(step.length);
            if (!link.Read(block.data(), block.size(), -1))
                return ReplayEnd::Interrupted;
            const uint32_t crc = Crc32(block.data(), block.size());
            if (crc != step.crc) {
                char text[96];
                std::snprintf(text, sizeof text, "its %zu bytes have CRC-32 %08x, the trace has %08x", step.length,
                              crc, step.crc);
                Tell(link, Where(step) + " differs: " + text + "; the replay stops here");
                return ReplayEnd::Differs;
            }
        } else {
            for (size_t i = 0; i < step.bytes.size(); ++i) {
                uint8_t byte = 0;
                if (!link.ReadByte(byte, -1))
                    return ReplayEnd::Interrupted;
                if (byte != step.bytes[i]) {
                    Tell(link, Where(step) + " differs at byte " + std::to_string(i + 1) + " of " +
                                   std::to_string(step.bytes.size()) + ": the loader sent " + Describe(byte) +
                                   ", the trace has " + Describe(step.bytes[i]) + "; the replay stops here");
                    return ReplayEnd::Differs;
                }
            }
        }
        anchorUs = step.endUs;
        anchor = Clock::now();
    }
    Tell(link, trace.cutLine > 0 ? "the trace has ended where it was cut off; the unit answers nothing more"
                                 : "the trace has ended; the unit answers nothing more");
    return ReplayEnd::Complete;
}
