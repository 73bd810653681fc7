// Playing back the unit's side of a loader's wire trace: the unit answers each burst the loader
// sends with the bursts it sent after that burst in the trace, and stops at the first byte from
// the loader that differs from the trace.
//
// When to answer: the trace times received bytes when the loader read them, which can be long
// after they came (a detection reads its ports after a pause), so an answer sent that late may
// miss the loader's deadline. The unit answers at once, unless the loader dropped its input
// between its burst and the answer: then the answer waits until after that drop, half-way from
// the drop to the moment the loader read it.
//
// The trace is the loader's plain-text record (README.md, "A wire trace for support"): lines of
// "<microseconds> TX|RX <bit/s> <hex bytes> |text|", continued by "<microseconds> + <hex> |text|",
// "<microseconds> TX <bit/s> BLOCK <n> bytes, CRC-32 <hex8>" for a summarised block, and event
// lines (PORT, OPEN, CLOSE, RATE, BREAK, PURGE) of which only PORT matters here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Link.h"

struct ReplayBurst {
    bool fromLoader = false;   // TX in the trace: what the unit must hear
    long long startUs = 0;     // the time of its first byte
    long long endUs = 0;       // the time of its last line
    std::vector<uint8_t> bytes;
    // A summarised block: only its length and CRC-32 are known.
    bool summary = false;
    size_t length = 0;
    uint32_t crc = 0;
    int line = 0;              // where it starts in the trace file
    // The last time the loader dropped its input since the burst before (-1: it did not).
    long long purgeUs = -1;
};

// Reads the bursts of one port: the one whose unit sent the most bytes (a trace of a detection
// on several ports holds them all). False with message telling why the file cannot be used.
bool ReadTrace(const std::string& path, std::vector<ReplayBurst>& bursts, std::string& message);

enum class ReplayEnd { Complete, Differs, Interrupted };

// Plays bursts on link; every note goes to the link's transcript and to standard error.
ReplayEnd Replay(Link& link, const std::vector<ReplayBurst>& bursts);
