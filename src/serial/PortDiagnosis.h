// Why a serial port cannot be used, and what the user can do about it. Most failed sessions with
// real hardware are about the port, not the unit: the user is not in the group that owns the
// device (or was added and has not logged in again), another program holds it (a terminal
// program, or ModemManager probing a new adapter), brltty took a CH340/CH341 adapter for a braille
// display, or the device went away. The wizard's not-found page and `k3xx-flash doctor` both show
// what this finds; neither decides anything of its own.
#pragma once

#include "serial/PortDescription.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

enum class PortVerdict
{
    Usable,       // this user can open it now
    Missing,      // no such device (unplugged, or a wrong name)
    NotSerial,    // the name is something other than a serial port
    NoPermission, // the device refuses this user
    InUse,        // another program holds it
    OpenFailed    // the system refused for another reason (see reason)
};

struct PortHolder
{
    long pid = 0;
    wxString program; // from /proc/PID/comm; outside text, cleaned
};

struct PortDiagnosis
{
    PortDescription port;
    PortVerdict verdict = PortVerdict::Usable;
    wxString reason; // the system's reason when it did not open, short lower-case English

    // NoPermission (Linux): who owns the device and where the user stands.
    wxString user;
    wxString group;
    wxString mode;              // "0660"
    bool userInGroup = false;   // in the group database
    bool sessionInGroup = false; // in this login session's groups

    // InUse: the programs that hold the device (Linux; none when they belong to another user).
    std::vector<PortHolder> holders;

    // A CH340/CH341 adapter on a machine with brltty installed: it may be taken from under us.
    bool brlttyRisk = false;

    // A usable USB adapter with a latency timer: the timer while the port is held as the loader
    // holds it (Linux: after the loader's low-latency request, which ftdi_sio turns into 1 ms;
    // Windows: as its driver is set, which the loader leaves alone); 0 where there is none.
    int latencyTimerHeldMs = 0;
};

struct PortsCheck
{
    bool listedAll = false; // the machine's whole list was checked (no port was named)
    std::vector<PortDiagnosis> ports;
    std::vector<AdapterWithoutPort> adaptersWithoutPort; // CH340/CH341 adapters with no port
    bool brlttyInstalled = false;

    // Every port checked can be used, and no adapter has lost its port.
    bool AllUsable() const;
};

#ifndef _WIN32
// Where the checks look on Linux; the tests point them at fixtures.
struct HostPaths
{
    wxString sysfs = "/sys";
    wxString proc = "/proc";
    std::vector<wxString> brlttyPrograms = {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty"};
};
PortsCheck CheckPortsOn(const HostPaths& paths, const wxArrayString& names);
#endif

// Checks the named ports, or every port of the machine when names is empty: opens each as the
// loader would (and closes it again), and finds out why one does not open. Ports are checked in
// the order given.
PortsCheck CheckPorts(const wxArrayString& names);

// After a search for the unit found none: the port the user chose, or every port of the machine
// when Auto Detect tried them all (chosenPort empty). The findings are logged.
PortsCheck CheckPortsAfterSearch(const wxString& chosenPort);

// Why the port cannot be used, in a few English words for a terminal line and JSON: the system's
// reason ("no such device", "not a serial port", "permission denied"), and for a port held by
// other programs who holds it ("in use by flock (pid 1234), sleep (pid 1235)"); empty for a port
// that can be used.
wxString PortProblemText(const PortDiagnosis& port);

// What the user reads about one port, in whole sentences through the translation lookup: whether
// it can be used, else why and the exact fix. One paragraph each.
wxArrayString ExplainPortDiagnosis(const PortDiagnosis& port);

// What the user reads, in whole sentences through the translation lookup: per port whether it
// can be used, else why and the exact fix; then the adapters without a port. One paragraph each.
wxArrayString ExplainPortsCheck(const PortsCheck& check);

// Short lower-case log lines, one per finding ("port %s: in use by %s (pid %ld)").
void LogPortsCheck(const PortsCheck& check);

// The latency timer an FTDI adapter can run at: 1 ms, its shortest.
const int LOW_LATENCY_TIMER_MS = 1;

// Whether the unit's short replies (each settings echo) wait in the port's USB adapter longer than
// LOW_LATENCY_TIMER_MS while the loader holds the port.
bool LatencyTimerSlowsReplies(const PortDiagnosis& port);

// How to set the adapter of port to LOW_LATENCY_TIMER_MS, in English for a terminal and the log:
// Linux the sysfs attribute and a udev rule, Windows the port's advanced settings in Device Manager.
wxString LatencyTimerRemedy(const PortDescription& port);

// For a port whose timer slows the replies, in English (k3xx-flash speaks nothing else): the
// timer, what it costs a main load with the settings kept (secondsSaved at LOW_LATENCY_TIMER_MS)
// and the fix; empty for any other port. One paragraph each.
wxArrayString ExplainLatencyTimer(const PortDiagnosis& port, double secondsSaved);

// The port's timer in one log line when it is not LOW_LATENCY_TIMER_MS, as found (latencyTimerMs)
// and while the loader holds it (heldMs), with what it costs and the fix when it slows the replies.
void LogLatencyTimer(const PortDescription& port, int heldMs, double secondsSaved);

// The udev rule that makes ModemManager leave this port alone: by the adapter's ids for a USB
// adapter (whatever name it gets next time), else by the port's kernel name.
wxString ModemManagerIgnoreRule(const PortDescription& port);

// The loopback check: with pins 2 and 3 of the cable joined, what is sent comes back.
enum class LoopbackOutcome
{
    Intact,   // every pattern came back unchanged
    Silent,   // nothing came back
    Garbled,  // something came back, not what was sent
    NotOpened // the port did not open (reason)
};

struct LoopbackRate
{
    int bitRate = 0;
    LoopbackOutcome outcome = LoopbackOutcome::Silent;
    int bytesSent = 0;
    int bytesBack = 0;
    int bytesWrong = 0; // among those back
};

struct LoopbackResult
{
    wxString port;
    wxString reason; // NotOpened: why
    std::vector<LoopbackRate> rates;

    bool Intact() const;
};

// Sends the test patterns at 9600 and 115200 bit/s and compares what comes back.
LoopbackResult CheckLoopback(const wxString& portName);

// Whole sentences about a loopback result, as ExplainPortsCheck.
wxArrayString ExplainLoopback(const LoopbackResult& result);
