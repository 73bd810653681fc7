// An open serial port to the unit: byte-level operations with a timeout per read, and the
// text-line operations of the unit's command protocol on top of them. The port keeps an account
// of what it has written and is still on its way out, from which every wait for the unit's answer
// takes its start (see SentBy).
#pragma once

#include "serial/PortDescription.h"
#include "serial/SerialPlatform.h"
#include "serial/UnitTimings.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <chrono>
#include <functional>

class wxRegEx;
class CWireTrace;

// The longest line of the unit's text protocol that is taken: a settings line (up to 64 KiB of
// key and value, SETTINGS_LINE_MAX) and the longest of the other replies fit; a unit that
// chatters without line ends cannot make a reply grow past it.
const size_t LINE_LENGTH_MAX = 65536;

class CComPort
{
public:
    CComPort();
    virtual ~CComPort();

    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // Closes any port held, then opens the named one exclusively and configures it. The name is
    // what the user sees (COM3, ttyUSB0) or a device path (PortDevicePath). On failure the port
    // is closed and the reason is logged.
    bool Open(const wxString& name, int bitRate);
    // From now on every byte, bit-rate change, break and purge is also told to trace, and so are
    // a write that stopped short and the loss of the device (nullptr: none). The trace must
    // outlive the port or be taken back first.
    void SetTrace(CWireTrace* trace) { m_trace = trace; }
    // The waits of the unit behind the port, which every exchange over it reads: the full table
    // unless a test shortened it. Kept across Close and Open (a regained port).
    void SetTimings(const UnitTimings& timings) { m_timings = timings; }
    const UnitTimings& Timings() const { return m_timings; }
    // Releases the port; does nothing on a closed one.
    bool Close();
    bool IsOpen() const;

    // The device went away under an open port (a USB adapter pulled; a read or write found it
    // hung up), as opposed to a read that timed out. The port stays open, failing every call at
    // once, until it is closed; only Open clears this.
    bool Lost() const { return m_lost; }
    // The name the port was last opened by, kept after Close and a loss.
    const wxString& Name() const { return m_name; }
    // The bit rate the port had when it was last open.
    int LastBitRate() const { return m_lastBitRate; }
    // What the system told about the port's device when it was opened (on Linux: a USB adapter's
    // serial number and bus position), by which the same adapter is found under another name.
    const PortDescription& Identity() const { return m_identity; }

    // 8N1, raw binary data, no flow control, DTR raised, RTS low, read timeout 1000 ms.
    bool Configure(int bitRate);
    bool SetBaudRate(int bitRate);
    // The bit rate the port was last set to (0 when closed).
    int GetBitRate() const { return IsOpen() ? m_bitRate : 0; }
    // Total time a following read may wait for all its bytes; 0 takes only what is there.
    bool SetReadTimeout(int ms);

    // True only if the driver took all length bytes before a deadline that follows from the
    // length and the bit rate, counted from when the bytes written before have left (with room for
    // a slow reader): a peer that stops reading without going away makes the write fail instead
    // of holding it for ever.
    bool Write(const void* data, int length);
    bool WriteByte(unsigned char value);

    // What was written and has not left the PC yet. A write returns once the driver has taken
    // the bytes, not once they are on the line: a UART's driver holds about 4 KB, a USB adapter's
    // driver and a pseudo-terminal far more than the line carries in the seconds a reply is
    // waited for. So every wait for the unit's answer to what was written (the reads below with a
    // timeout, and the loaders' waits built on AnswerDeadline) counts its time from SentBy, and so
    // does every write's deadline: a prescribed wait keeps its length, only its start moves to the
    // moment the bytes are on the line. The account is the port's own, of every byte the driver
    // took at the bit rate (10 bits a byte, 8N1), since a pseudo-terminal's driver reports no
    // queue; where the driver reports more still queued (TIOCOUTQ, cbOutQue), that counts.
    using Clock = std::chrono::steady_clock;
    // When the last byte written so far will have left the PC (in the past once all have).
    Clock::time_point SentBy() const;
    // Where a wait of timeoutMs for the unit's answer starts: now, or SentBy when that is later.
    Clock::time_point AnswerStart() const;
    // Where such a wait ends: timeoutMs after AnswerStart. A timeout of 0 is no wait and ends now.
    Clock::time_point AnswerDeadline(int timeoutMs) const;
    // The time until SentBy, rounded up to whole milliseconds; 0 once everything has left.
    int MillisecondsUntilSent() const;
    // Bytes the driver has taken since the port object was made (it counts on across Open), and
    // how many of them have not left the PC yet: their difference is what the line has carried.
    unsigned long long BytesWritten() const { return m_bytesWritten; }
    unsigned long long BytesInFlight() const;
    // The unit has answered what had been written when BytesWritten() gave mark: those bytes have
    // arrived, and what followed them is at most its own line time from now. A peer faster than
    // the line (a simulator on a pseudo-terminal at full speed) takes bytes long before the
    // account would have them leave; its answers bring the account back to what happened.
    void Answered(unsigned long long mark);

    // True only if all length bytes arrived within timeoutMs, counted from AnswerStart. A short
    // read still leaves the bytes in the buffer and their number in *received (when given; 0 on
    // failure).
    bool Read(void* buffer, int length, int* received, int timeoutMs);
    // Reads up to length bytes, waiting at most timeoutMs from the call for all of them: how many
    // arrived, or -1 when the port failed or went away (which a plain Read cannot tell from a
    // timeout). One slice of a wait: a caller waiting for an answer takes its deadline from
    // AnswerDeadline.
    int ReadAvailable(void* buffer, int length, int timeoutMs);
    // How many received bytes wait to be read, 0 when the port is closed.
    int BytesWaiting() const;
    bool Expect(const void* expected, int length, int timeoutMs);
    bool ExpectByte(unsigned char value, int timeoutMs);
    // Drops what was received and not yet read, and what was written and not yet sent (nothing
    // is then in flight).
    bool Purge();
    // Drops only what was received and not yet read: bytes written before still go out.
    bool PurgeInput();
    bool SetBreak();
    bool ClearBreak();
    // SetBreak, a pause of ms, ClearBreak; both are tried whatever the first one gave.
    bool SendBreak(int ms);

    // Text lines. Outgoing text is 7-bit ASCII (any other character goes out as "_") and is
    // written in one piece, framed by CR as asked. Incoming lines end at CR or LF and empty
    // lines are skipped; a received byte of 0x80 or above becomes the character of the same
    // code (ISO 8859-1), so a line keeps one character per byte.
    bool SendCommand(const wxString& text, bool leadingCr = true, bool trailingCr = true);
    // The timeout bounds the whole line from AnswerStart. On timeout the result is false and
    // line holds what arrived of an unfinished line. A line longer than LINE_LENGTH_MAX is refused
    // whole: its bytes are read up to its end (within the timeout) and dropped past the bound, the
    // result is false with line holding its first LINE_LENGTH_MAX characters, and the log says so.
    bool ReadLine(wxString& line, int timeoutMs);
    // Skips lines until one matches the extended regular expression (anywhere in the line
    // unless anchored); every line gets the full timeout, within the cap of CReplyWait, counted
    // from AnswerStart. A timeout of 0 looks only at the lines already received. Each skipped
    // line goes to otherLine when one is given. A matching line answers what was written before
    // the call (Answered).
    bool WaitForLine(wxString& line, const wxString& pattern, bool ignoreCase, int timeoutMs,
                     const std::function<void(const wxString&)>& otherLine = {});
    bool WaitFor(const wxString& pattern, bool ignoreCase, int timeoutMs);

private:
    // A failed read or write: when the device has gone, the port becomes Lost.
    void CheckDeviceGone();
    // Read and ReadLine with a timeout from the call, the answer's start already taken.
    bool ReadFromNow(void* buffer, int length, int* received, int timeoutMs);
    bool ReadLineFromNow(wxString& line, int timeoutMs);

    serial_platform::Handle m_handle;
    // The driver's latency setting as the port was found, put back when it is closed.
    serial_platform::LatencySetting m_latency;
    // What the driver's timeout setting is on other systems; every read sets it anew.
    int m_readTimeout;
    // The line's bit rate, which sets how long a write may take.
    int m_bitRate;
    // The account of what is on its way out: when the last byte the driver took leaves the PC at
    // the line's pace, and the bytes taken so far.
    Clock::time_point m_lineFreeAt;
    unsigned long long m_bytesWritten = 0;
    // The name the port was opened by, as the trace names it.
    wxString m_name;
    CWireTrace* m_trace = nullptr;
    UnitTimings m_timings;
    bool m_lost = false;
    int m_lastBitRate = 0;
    PortDescription m_identity;
};

// How long a wait for a reply line may go on. The unit sends echoes and status lines of its own
// before it answers, so every line that is not the answer gives the next line the whole per-line
// time again; the wait as a whole still ends REPLY_WAIT_CAP_FACTOR per-line times after it began,
// so that a unit that never stops talking cannot hold it for ever.
const int REPLY_WAIT_CAP_FACTOR = 4;

class CReplyWait
{
public:
    using Clock = std::chrono::steady_clock;

    // start: where the wait begins (CComPort::AnswerStart: once what was written is on the line).
    explicit CReplyWait(int lineTimeoutMs, Clock::time_point start = Clock::now());

    // A whole line came that was not the answer: the next one gets the per-line time again, from
    // now or from the start when that is still to come.
    void NextLine();
    // What the current line may still take, never past the cap; 0 once either is used up.
    int MillisecondsLeft() const;
    // The wait as a whole is over. Never for a per-line time of 0, which takes only what has
    // already been received.
    bool CapReached() const;

private:
    int m_lineTimeoutMs;
    Clock::time_point m_start;
    Clock::time_point m_lineDeadline;
    Clock::time_point m_cap;
};

// Compiles a reply pattern the way every wait does: extended syntax, no sub-matches, case
// ignored when asked. A bad pattern gives false and no log line (a log error would pop up a
// message box from a worker thread).
bool CompileReplyPattern(wxRegEx& regex, const wxString& pattern, bool ignoreCase);

// Appends the machine's serial ports, in the system's order, to ports. Leaves ports as it
// was when the list cannot be read.
void EnumerateComPorts(wxArrayString& ports);
