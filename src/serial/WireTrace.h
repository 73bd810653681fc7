// A plain-text record of everything that crosses the serial line during one run, for support:
// every byte both ways with its time, direction and bit rate, grouped in bursts, plus bit-rate
// changes, breaks, purges, writes that stopped short and a device that went away. A port given
// a trace (CComPort::SetTrace) reports to it; the run or front end owns the trace and outlives
// the ports that report to it. The format is told in README.md ("A wire trace for support");
// k3xx-sim --replay reads it back.
#pragma once

#include <wx/string.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Bursts and events of the trace, one per line.
//   time         microseconds since the trace was opened (the start of the run)
//   TX / RX      the loader sent / the loader received; then the bit rate, then up to 16 bytes
//                in hex and the same bytes as text ("." for a byte that does not print)
//   +            the next 16 bytes of the same burst, with the time of their first byte
//   TX ... BLOCK a write of WIRE_TRACE_BLOCK_MIN bytes or more, as its length and CRC-32 (of
//                the bytes that went out, when it stopped short)
//   TXFAIL       a write that stopped short: how many of its bytes went out (the TX lines
//                before it), and why the rest did not
//   LOST         the port's device went away (a hang-up, a USB adapter pulled); the port's
//                lines end here as at a CLOSE, which does not follow
//   PORT, OPEN, CLOSE, RATE, BREAK, PURGE   what happened to the port
// Format 2 added TXFAIL and LOST; before them a write was traced whole before it was made, and a
// lost port showed only as its CLOSE.
const int WIRE_TRACE_FORMAT = 2;
const int WIRE_TRACE_BYTES_PER_LINE = 16;
// Bytes of one direction that follow each other closer than this form one burst.
const long long WIRE_TRACE_BURST_GAP_US = 5000;
// A single write this long is image data: summarised unless every byte is asked for.
const int WIRE_TRACE_BLOCK_MIN = 256;

class CWireTrace
{
public:
    CWireTrace();
    // Writes the burst still open.
    ~CWireTrace();

    CWireTrace(const CWireTrace&) = delete;
    CWireTrace& operator=(const CWireTrace&) = delete;

    // Creates (or empties) the file and writes the header. allData: image blocks are written
    // byte by byte as well. False when the file cannot be written.
    bool Open(const wxString& path, bool allData);
    bool IsOpen() const { return m_file != nullptr; }

    // Each call may come from any thread; one lock keeps the lines whole.
    void PortOpened(const wxString& port, int bitRate);
    void PortClosed(const wxString& port);
    // The port's device went away under it.
    void PortLost(const wxString& port);
    // A write that went out whole.
    void Sent(const wxString& port, const void* data, int length, int bitRate);
    // A write of length bytes of which only the first written went out, and why (the system's
    // words, or that the time ran out).
    void WriteFailed(const wxString& port, const void* data, int length, int written, int bitRate,
                     const wxString& failure);
    void Received(const wxString& port, const void* data, int length, int bitRate);
    void BitRateChanged(const wxString& port, int bitRate);
    void Break(const wxString& port, bool on);
    // output: the bytes not yet sent were dropped too.
    void Purged(const wxString& port, bool output);

private:
    using Clock = std::chrono::steady_clock;

    struct Burst
    {
        char direction = 0; // 'T', 'R'; 0 when none is open
        int bitRate = 0;
        std::vector<unsigned char> bytes;
        std::vector<long long> times; // of each byte, microseconds
    };

    long long Now() const;
    void ToPort(const wxString& port);
    void Event(const wxString& port, const std::string& text);
    void Add(const wxString& port, char direction, const void* data, int length, int bitRate);
    // Under the lock: count bytes of a write (or a read) of length bytes; a write of
    // WIRE_TRACE_BLOCK_MIN or more is summarised unless every byte is asked for.
    void AddBytes(const wxString& port, char direction, const unsigned char* bytes, int count, int length,
                  int bitRate);
    void EndBurst();
    void Line(const std::string& text);

    std::mutex m_lock;
    std::unique_ptr<FILE, int (*)(FILE*)> m_file;
    bool m_allData = false;
    Clock::time_point m_start;
    wxString m_port; // the port of the last line
    bool m_anyPort = false;
    Burst m_burst;
};

// "k3xx-trace.txt" and ttyUSB0 give "k3xx-trace-ttyUSB0.txt": one file per port when several
// units work side by side. Characters that cannot stand in a file name become "_".
wxString WireTracePathForPort(const wxString& path, const wxString& port);
