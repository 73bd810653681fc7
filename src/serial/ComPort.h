// An open serial port to the unit: byte-level operations with a timeout per read, and the
// text-line operations of the unit's command protocol on top of them.
#pragma once

#include "serial/PortDescription.h"
#include "serial/SerialPlatform.h"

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
    // From now on every byte, bit-rate change, break and purge is also told to trace (nullptr:
    // none). The trace must outlive the port or be taken back first.
    void SetTrace(CWireTrace* trace) { m_trace = trace; }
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
    // length and the bit rate (with room for bytes queued ahead and a slow reader): a peer that
    // stops reading without going away makes the write fail instead of holding it for ever.
    bool Write(const void* data, int length);
    bool WriteByte(unsigned char value);
    // True only if all length bytes arrived within timeoutMs. A short read still leaves the
    // bytes in the buffer and their number in *received (when given; 0 on failure).
    bool Read(void* buffer, int length, int* received, int timeoutMs);
    // Reads up to length bytes, waiting at most timeoutMs for all of them: how many arrived, or -1
    // when the port failed or went away (which a plain Read cannot tell from a timeout).
    int ReadAvailable(void* buffer, int length, int timeoutMs);
    bool Expect(const void* expected, int length, int timeoutMs);
    bool ExpectByte(unsigned char value, int timeoutMs);
    // Drops what was received and not yet read, and what was written and not yet sent.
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
    // The timeout bounds the whole line from the call. On timeout the result is false and
    // line holds what arrived of an unfinished line. A line longer than LINE_LENGTH_MAX is refused
    // whole: its bytes are read up to its end (within the timeout) and dropped past the bound, the
    // result is false with line holding its first LINE_LENGTH_MAX characters, and the log says so.
    bool ReadLine(wxString& line, int timeoutMs);
    // Skips lines until one matches the extended regular expression (anywhere in the line
    // unless anchored); every line gets the full timeout, within the cap of CReplyWait. A
    // timeout of 0 looks only at the lines already received. Each skipped line goes to
    // otherLine when one is given.
    bool WaitForLine(wxString& line, const wxString& pattern, bool ignoreCase, int timeoutMs,
                     const std::function<void(const wxString&)>& otherLine = {});
    bool WaitFor(const wxString& pattern, bool ignoreCase, int timeoutMs);

private:
    // A failed read or write: when the device has gone, the port becomes Lost.
    void CheckDeviceGone();

    serial_platform::Handle m_handle;
    // The driver's latency setting as the port was found, put back when it is closed.
    serial_platform::LatencySetting m_latency;
    // What the driver's timeout setting is on other systems; every read sets it anew.
    int m_readTimeout;
    // The line's bit rate, which sets how long a write may take.
    int m_bitRate;
    // The name the port was opened by, as the trace names it.
    wxString m_name;
    CWireTrace* m_trace = nullptr;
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
    explicit CReplyWait(int lineTimeoutMs);

    // A whole line came that was not the answer: the next one gets the per-line time again.
    void NextLine();
    // What the current line may still take, never past the cap; 0 once either is used up.
    int MillisecondsLeft() const;
    // The wait as a whole is over. Never for a per-line time of 0, which takes only what has
    // already been received.
    bool CapReached() const;

private:
    using Clock = std::chrono::steady_clock;

    int m_lineTimeoutMs;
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
