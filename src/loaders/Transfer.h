// The exchanges that every module loader shares: switching the running unit into upgrade mode
// and handing it a loader program, sending an image in acknowledged blocks, reading the unit's
// 32-bit checksums, the line break that ends each attempt, and the retry loop around one attempt.
#pragma once

#include "common/Crc32.h"
#include "loaders/LoadHost.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CComPort;

// What a wire exchange came to.
enum class WireStatus
{
    Ok,
    Timeout,   // nothing, or not enough, arrived in time
    Refused,   // the unit answered "NG"
    BadReply,  // other bytes than the expected ones, or a checksum that differs
    PortLost,  // the port failed or went away (a USB adapter pulled)
    Cancelled  // the load was cancelled while waiting
};

struct WireResult
{
    WireStatus status = WireStatus::Ok;
    // The 1-based block (or image) the result is about, 0 where none applies.
    unsigned index = 0;
    // A reply wait that failed: the last whole line the unit sent that was not the reply (an echo,
    // a status line, another answer), as wire text; empty when it sent none.
    wxString lastLine;

    bool Ok() const { return status == WireStatus::Ok; }
};

// Bytes from the wire as log text: printable ASCII as it is, every other byte as \xNN.
wxString EscapeWireBytes(const void* data, size_t length);

// What a failed reply wait heard instead, for the log: "the unit sent <line>" or "the unit sent no
// line".
wxString HeardText(const WireResult& result);

// The line that says what went wrong in a load: logged, and noted by the host for the question
// that follows (CLoadHost::NoteFailure).
void LogFailure(CLoadHost& host, const wxString& line);

// A short lower-case name of the status for log lines ("timeout", "refused", ...).
const char* DescribeWireStatus(WireStatus status);

// What an answer tells has arrived at the unit, as a count of the port's bytes written
// (CComPort::BytesWritten): by default everything written before its wait began.
const unsigned long long WRITTEN_BEFORE_THE_WAIT = ~0ULL;

// Every wait below for the unit's answer counts its timeout from the moment what was written
// before it has left the PC (CComPort::AnswerDeadline), not from the call; an answer that came
// tells the port that what it answers has arrived (CComPort::Answered).

// Reads exactly length bytes within timeoutMs, waking every few dozen milliseconds to see
// whether the load was cancelled. *received (when given) gets how many arrived. answers: the
// written bytes the answer is to.
WireResult ReadBytes(CComPort& port, CLoadHost& host, void* buffer, size_t length, int timeoutMs,
                     size_t* received = nullptr, unsigned long long answers = WRITTEN_BEFORE_THE_WAIT);
// Skips text lines until one matches pattern (extended syntax, case ignored). Each line gets
// timeoutMs again, the whole wait at most REPLY_WAIT_CAP_FACTOR times that (CReplyWait); reads
// byte by byte, so whatever follows the matching line stays in the port.
WireResult WaitForReply(CComPort& port, CLoadHost& host, const wxString& pattern, int timeoutMs);
// One acknowledgement: "OK" is Ok, "NG" Refused, other bytes BadReply (logged escaped).
WireResult ReadAck(CComPort& port, CLoadHost& host, int timeoutMs, unsigned long long answers = WRITTEN_BEFORE_THE_WAIT);

// A pause the protocol prescribes after a write (the unit starts a program once its last byte
// has come): first the time until the bytes have left the PC, then ms. False once cancelled.
bool PauseOnceSent(CComPort& port, CLoadHost& host, unsigned ms);
// The same after writes to several ports side by side: from the moment all have sent theirs.
bool PauseOnceSent(const std::vector<CComPort*>& ports, CLoadHost& host, unsigned ms);

// The bar of one run of image bytes, and the bytes it tells the host (BytesSent) for the transfer
// rate, as they leave the PC rather than as the port takes them: a pseudo-terminal or a USB
// adapter's driver takes far more at once than the line carries in seconds.
class CLineProgress
{
public:
    // total: the bytes of the run, written to the port from now on.
    CLineProgress(CComPort& port, CLoadHost& host, size_t total);
    // The bar at the share of the run that has left the PC, and the host told the bytes that have
    // left since the last call. Never moves back.
    void Update();
    // The unit has answered what only the whole run brings: every byte is across, whatever the
    // estimate of the bytes still in flight says.
    void Finish();

private:
    CComPort& m_port;
    CLoadHost& m_host;
    const unsigned long long m_start;
    const size_t m_total;
    size_t m_reported = 0;
};

// After the last bytes of a run that the unit does not acknowledge (the DSP images): waits until
// they have left the PC, moving the bar with them, or until the unit has begun to answer (a peer
// faster than the line has taken them long before). Cancelled and PortLost as a read has them.
WireResult WaitUntilOnLine(CComPort& port, CLoadHost& host, CLineProgress& progress);

// Whatever an earlier exchange left unread cleared, "Main.Upgrade=Boot", the unit's
// "Main.Upgrade=OK" within 3 s, the program, and its announcement (a line matching pattern, case
// ignored) within 3 s. Logs "download boot loader OK" or "download boot loader error".
bool DownloadLoader(CComPort& port, CLoadHost& host, const uint8_t* program, size_t length, const wxString& pattern);

// The order in which SendBlocks hands the blocks over. Either way a short block (when length is
// not a multiple of the block size) is the last one, at the far end from the first.
enum class BlockOrder
{
    FromStart, // the first blockSize bytes first, upwards
    FromTop    // the last blockSize bytes first, downwards (the main image, top of memory first)
};

// Sends length bytes in blocks of blockSize in the given order, keeping at most
// windowBytes / blockSize blocks unacknowledged (at least one); each block is acknowledged "OK"
// in order within ackTimeoutMs. Progress (before each block, and once all are acknowledged) is
// the share of bytes that has left the PC (CLineProgress). The result's index is the 1-based block
// (in sending order) whose acknowledgement failed, or that was next when the load was cancelled.
WireResult SendBlocks(CComPort& port, CLoadHost& host, const uint8_t* data, size_t length, size_t blockSize,
                      size_t windowBytes, int ackTimeoutMs, BlockOrder order);

// How SendBlocks ended, in the log as every image load tells it: "program OK", or the block it
// ended at with its status and "programming error". True when every block was taken.
bool LogBlocksSent(CLoadHost& host, const WireResult& sent);

// A 32-bit value from the unit, most significant byte first.
WireResult ReadWord32(CComPort& port, CLoadHost& host, uint32_t& value, int timeoutMs);
// Reads a checksum and compares it. Logs "timeout reading checksum" when it does not arrive and,
// on a mismatch, both values in hex; the caller logs its own "checksum error" line.
WireResult VerifyChecksum(CComPort& port, CLoadHost& host, uint32_t expected, int timeoutMs);

// Once what was written has left the PC, a 50 ms break, then 2 s for the unit to return to its
// firmware; ends every loading attempt.
void ResetLink(CComPort& port, CLoadHost& host);

enum class LoadOutcome
{
    Loaded,     // an attempt succeeded
    Skipped,    // the user chose to go on without this module
    Terminated  // the user chose to load nothing more (or the load was cancelled)
};

// Runs loadOnce until it succeeds or the user gives up: every attempt ends with ResetLink (on a
// port that was lost, once it is regained: a port that is not ends the load as Terminated), and a
// failed one asks host.AskRetry(moduleName) (logged "retry selected", "skip step selected" or
// "terminate selected"). A cancelled load ends as Terminated without asking.
LoadOutcome LoadWithRetry(CComPort& port, CLoadHost& host, const wxString& moduleName,
                          const std::function<bool()>& loadOnce);
