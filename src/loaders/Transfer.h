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

// Reads exactly length bytes within timeoutMs, waking every few dozen milliseconds to see
// whether the load was cancelled. *received (when given) gets how many arrived.
WireResult ReadBytes(CComPort& port, CLoadHost& host, void* buffer, size_t length, int timeoutMs,
                     size_t* received = nullptr);
// Skips text lines until one matches pattern (extended syntax, case ignored). Each line gets
// timeoutMs again, the whole wait at most REPLY_WAIT_CAP_FACTOR times that (CReplyWait); reads
// byte by byte, so whatever follows the matching line stays in the port.
WireResult WaitForReply(CComPort& port, CLoadHost& host, const wxString& pattern, int timeoutMs);
// One acknowledgement: "OK" is Ok, "NG" Refused, other bytes BadReply (logged escaped).
WireResult ReadAck(CComPort& port, CLoadHost& host, int timeoutMs);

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
// in order within ackTimeoutMs. Progress is the share of bytes handed to the port. The result's
// index is the 1-based block (in sending order) whose acknowledgement failed, or that was next
// when the load was cancelled.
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

// A 50 ms break, then 2 s for the unit to return to its firmware; ends every loading attempt.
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
