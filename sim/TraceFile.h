// Reading a loader's wire trace for --replay: the loader's plain-text record (README.md, "A wire
// trace for support"), one line each:
//   <us> TX|RX <bit/s> <hex bytes> |text|      a burst, continued by <us> + <hex bytes> |text|
//   <us> TX <bit/s> BLOCK <n> bytes, CRC-32 <hex8>   a summarised write
//   <us> TXFAIL <n> of <m> bytes written: <why>      a write that stopped short
//   <us> PORT <name>, OPEN <bit/s>, CLOSE, LOST, RATE <bit/s>, BREAK on|off,
//        PURGE input [output]                         what happened to the port
// A trace comes from a user: every line is read whole or refused with its number, and every
// length in it is bounded before anything is made of that size.
//
// Which lines are played: the session whose unit sent the most bytes. A session is a port's
// lines from its OPEN, and it goes on across the port's end: after a LOST (the device went away)
// at the next OPEN of any port, which is the same adapter back, perhaps under another name; after
// a CLOSE at the next OPEN of the same port, or of a port not seen before when no port is open
// then. Ports open side by side (a detection on several ports) are sessions of their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// The longest piece a unit takes in one go is a loader program: its 4-byte header counts the bytes
// after it in two bytes. No write of a loader is longer, so no block of a trace can be.
constexpr size_t kLongestTraceBlock = 4 + 0xFFFF;
// The newest trace format read here (2 added TXFAIL and LOST).
constexpr int kTraceFormat = 2;

struct ReplayStep {
    enum class Kind {
        Hear,     // TX in the trace: what the unit must hear
        Say,      // RX: what the unit sends
        PortLost, // LOST: the adapter goes
        PortBack, // the OPEN after it: the adapter is back
    };
    Kind kind = Kind::Hear;
    long long startUs = 0; // the time of its first byte (of its line, for the port's events)
    long long endUs = 0;   // the time of its last line
    std::vector<uint8_t> bytes;
    // A summarised block: only its length and CRC-32 are known.
    bool summary = false;
    size_t length = 0;
    uint32_t crc = 0;
    int line = 0; // where it starts in the trace file
    // The last time the loader dropped its input since the step before (-1: it did not).
    long long purgeUs = -1;
    // PortLost: the loader found the port gone on a write (a TXFAIL line since the last burst),
    // rather than on a read.
    bool onWrite = false;
};

struct ReplayTrace {
    std::vector<ReplayStep> steps;
    // The number of the last line when the file ends in the middle of it (a trace whose writer
    // was stopped): what that line holds whole is played, the rest is not. 0: no line is cut.
    int cutLine = 0;
};

// Reads the session to play from text; name is how messages call the file. False with message
// ("name:line: what cannot be read") when the trace cannot be used.
bool ParseTrace(std::istream& text, const std::string& name, ReplayTrace& trace, std::string& message);
bool ReadTrace(const std::string& path, ReplayTrace& trace, std::string& message);
