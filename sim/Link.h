// The unit's end of the serial cable: the master side of a pseudo-terminal.
//
// The unit listens and talks at one bit rate at a time. The loader's end sets its rate on the
// slave, and on Linux master and slave share one termios, so the rate the loader set can be read
// here. Bytes that cross the line while the two rates differ are garbled, in both directions, the
// way a UART garbles them (see Garble). The unit's UART receives all the time, also while the
// unit is busy, so the loader's rate is checked when bytes arrive, not when the unit reads them.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Events.h"
#include "Transcript.h"

// What a UART listening at receiverRate makes of bytes sent back to back at senderRate.
std::vector<uint8_t> Garble(const uint8_t* data, size_t length, unsigned senderRate, unsigned receiverRate);

class Link {
public:
    using Clock = std::chrono::steady_clock;

    Link(int masterFd, Events& events, Transcript& transcript, bool lineRate);

    void SetRate(unsigned bitsPerSecond);
    unsigned Rate() const { return m_rate; }
    // How the firmware ends its lines (CR, LF or CR LF).
    void SetLineEnd(std::string lineEnd) { m_lineEnd = std::move(lineEnd); }
    // A USB serial adapter between the unit and the PC, as an FTDI chip is: what the unit sends
    // is handed on in packets of up to kUsbPacketBytes; a shorter rest waits in the adapter until
    // its latency timer next runs out. 0: the cable goes straight to the PC.
    void SetUsbLatency(int ms);

    // When a byte reached the unit, as closely as the simulator can tell: it was taken off the
    // line at `at` and came after `notBefore`, the last moment the line was seen empty before it.
    // While the simulator watches the line, the two are one short wait apart at most, unless the
    // simulator itself was held up (the machine did not run it): then the byte may have waited
    // in the pseudo-terminal for all that time, and `at` is later than its arrival.
    struct ArrivalTime {
        Clock::time_point at;
        Clock::time_point notBefore;
    };

    // One byte within timeoutMs (negative: no limit). False on timeout or when an event
    // (power cycle, end of run) is pending; the caller then unwinds. arrival, when given, is when
    // the byte reached the unit.
    bool ReadByte(uint8_t& byte, int timeoutMs, ArrivalTime* arrival = nullptr);
    // Watching: the simulator looks at the line every couple of milliseconds while it waits, so
    // that ArrivalTime is that close (the boot ROM measures the gaps of its 00h train by it).
    void Watch(bool on) { m_watch = on; }
    // n bytes, each within idleMs of the one before.
    bool Read(uint8_t* data, size_t length, int idleMs);

    // Writes are dropped while the unit is silent; false only when an event cut them short.
    bool Write(const uint8_t* data, size_t length);
    bool Write(const std::string& text);
    bool SendLine(const std::string& text); // text + the firmware's line end
    bool SendWord32(uint32_t value);        // most significant byte first

    bool Sleep(int ms);                     // false if an event is pending
    // The unit is busy for this long (programming flash, working out a checksum). Short pieces
    // add up: the unit sleeps once they come to a millisecond. False if an event is pending.
    bool Work(std::chrono::nanoseconds time);
    // A program starts: for ms from now (or from when the unit's last reply has crossed the
    // line) nothing listens, and the bytes that arrive meanwhile are lost.
    bool StartUp(int ms, const std::string& what);
    bool Interrupted();
    void DropInput();
    void SetSilent(bool silent) { m_silent = silent; }
    // Replaying a trace: the unit listens and talks at whatever rate the loader has set, so that
    // nothing is garbled (a trace records the loader's rate only).
    void FollowLoaderRate(bool on) { m_followLoader = on; }
    bool Silent() const { return m_silent; }

    Transcript& Log() { return m_transcript; }

    // The USB serial adapter at the PC's end of the cable, pulled once the unit has received
    // atByte bytes in all (the bytes after them never reach it) and, unless plugBackMs is negative,
    // plugged back that long after. pull closes the loader's port (the PC sees its device go);
    // plugBack opens a new one and gives its master, or -1. Meanwhile the unit goes on as it was,
    // hearing nothing, and what it sends is lost.
    void PullAdapter(long long atByte, int plugBackMs, std::function<void()> pull, std::function<int()> plugBack);
    // The adapter pulled now, right after the last byte the unit has read (what had come after it
    // never reaches the unit), as atByte pulls it and plugged back as it would be; why goes to the
    // transcript. Nothing happens while it is out already.
    void PullAdapterNow(const std::string& why);
    // The adapter pulled by PullAdapterNow plugged back now, whatever plugBackMs says. Nothing
    // happens while it is in.
    void PlugBackNow();
    // How many bytes the unit sent wait unread at the PC's end (-1: cannot tell); given by whoever
    // holds that end.
    void WatchPcInput(std::function<int()> unread) { m_pcUnread = std::move(unread); }
    // Until the loader has read all the unit sent, replies still due included, and the PC's end
    // has stayed empty for quietMs (a byte written reaches it a moment later), at most timeoutMs.
    // False on timeout or when an event is pending.
    bool WaitUntilRead(int quietMs, int timeoutMs);
    // Until something from the loader has arrived that the unit has not read, at most timeoutMs.
    bool WaitForInput(int timeoutMs) { return Fill(timeoutMs); }

private:
    struct PendingReply {
        Clock::time_point due; // when its last byte has crossed the line
        unsigned rate;         // the rate it went out at
        std::vector<uint8_t> bytes;
    };
    // A run of received bytes that were taken off the line together.
    struct Arrival {
        ArrivalTime time;
        size_t count;
    };

    bool Fill(int timeoutMs);
    bool Receive();
    void Append(const uint8_t* data, size_t length, ArrivalTime time);
    void Consume(size_t count);
    bool CatchUpWithReceiver();
    bool WaitUntil(Clock::time_point until);
    void WaitOnPort(Clock::time_point until);
    Clock::time_point NextDue() const;
    bool DeliverDue();
    bool WriteNow(const uint8_t* data, size_t length, unsigned rate);
    bool ToAdapter(const uint8_t* data, size_t length);
    bool ToPc(const uint8_t* data, size_t length);
    bool FlushAdapter();
    unsigned LoaderRate() const;
    std::chrono::nanoseconds ByteTime(size_t count) const;

    int m_fd;
    Events& m_events;
    Transcript& m_transcript;
    bool m_lineRate;
    bool m_silent = false;
    bool m_watch = false;
    bool m_followLoader = false;
    Clock::time_point m_lineEmpty{}; // the last moment the line was seen empty
    unsigned m_rate = 115200;
    std::string m_lineEnd = "\r";
    std::deque<uint8_t> m_input;
    std::deque<Arrival> m_arrivals;
    std::deque<PendingReply> m_output;
    Clock::time_point m_rxClock{};
    Clock::time_point m_txClock{};
    Clock::time_point m_workClock{};
    // The USB adapter: its latency timer runs from its start, every m_usbLatency; bytes that
    // make no whole packet are sent to the PC at m_usbFlushAt, the timer's next run-out after the
    // first of them came.
    Clock::duration m_usbLatency{};
    Clock::time_point m_usbEpoch{};
    Clock::time_point m_usbFlushAt{};
    std::vector<uint8_t> m_usbPending;

    void Pull(const std::string& why);
    void PlugBackWhenDue();
    long long m_received = 0;     // bytes taken off the line since the start
    long long m_pullAtByte = -1;
    int m_plugBackMs = -1;
    bool m_pulled = false;        // the adapter was pulled at atByte (once)
    Clock::time_point m_plugBackAt = Clock::time_point::max();
    std::function<void()> m_pull;
    std::function<int()> m_plugBack;
    std::function<int()> m_pcUnread;
};
