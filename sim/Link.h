// The unit's end of the serial cable: the master side of a pseudo-terminal.
//
// The unit listens at one bit rate at a time. The loader's end sets the rate on the slave, and
// on Linux master and slave share one termios, so the rate the loader set can be read here:
// bytes that arrive while the loader's rate differs from the unit's are line noise and dropped.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Events.h"
#include "Transcript.h"

class Link {
public:
    Link(int masterFd, Events& events, Transcript& transcript, bool lineRate);

    void SetRate(unsigned bitsPerSecond);
    unsigned Rate() const { return m_rate; }

    // One byte within timeoutMs (negative: no limit). False on timeout or when an event
    // (power cycle, end of run) is pending; the caller then unwinds.
    bool ReadByte(uint8_t& byte, int timeoutMs);
    // n bytes, each within idleMs of the one before.
    bool Read(uint8_t* data, size_t length, int idleMs);

    // Writes are dropped while the unit is silent; false only when an event cut them short.
    bool Write(const uint8_t* data, size_t length);
    bool Write(const std::string& text);
    bool SendLine(const std::string& text); // text + CR
    bool SendWord32(uint32_t value);        // most significant byte first

    bool Sleep(int ms);                     // false if an event is pending
    bool Interrupted();
    void DropInput();
    void SetSilent(bool silent) { m_silent = silent; }
    bool Silent() const { return m_silent; }

    Transcript& Log() { return m_transcript; }

private:
    using Clock = std::chrono::steady_clock;
    struct PendingReply {
        Clock::time_point due; // when its last byte has crossed the line
        std::vector<uint8_t> bytes;
    };

    bool Fill(int timeoutMs);
    bool CatchUpWithReceiver();
    bool WaitUntil(Clock::time_point until);
    int WaitOnPort(Clock::time_point until, bool forInput);
    Clock::time_point NextDue() const;
    bool DeliverDue();
    bool WriteNow(const uint8_t* data, size_t length);
    bool RateMatches() const;
    std::chrono::nanoseconds ByteTime(size_t count) const;

    int m_fd;
    Events& m_events;
    Transcript& m_transcript;
    bool m_lineRate;
    bool m_silent = false;
    unsigned m_rate = 115200;
    std::deque<uint8_t> m_input;
    std::deque<PendingReply> m_output;
    std::chrono::steady_clock::time_point m_rxClock{};
    std::chrono::steady_clock::time_point m_txClock{};
};
