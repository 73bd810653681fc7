// Finding a unit on the serial ports and reading what it is, without windows: the recovery probe
// for the boot ROM of a unit in recovery mode, then "Main.Model?" on every port side by side, then
// the identity and version queries. The wizard's detection step and the terminal front end both
// run it; log lines go to the application log, waits and cancellation through the host.
#pragma once

#include "loaders/LoadHost.h"
#include "serial/ComPort.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <memory>
#include <vector>

class CBuildInfo;
class CWireTrace;

// A port on which a unit answered.
struct CFoundUnit
{
    wxString portName;
    std::unique_ptr<CComPort> port; // open: 9600 bit/s in recovery mode, else 115200 bit/s
    bool recoveryMode = false;
    wxString model; // the model the running unit named; empty in recovery mode
};

struct UnitSearch
{
    // Send the recovery probe first (the wizard leaves it out when only boards are programmed
    // from files).
    bool probeRecovery = true;
    // Stop at the first unit, as the wizard does; otherwise every port that answers is kept.
    bool firstOnly = true;
    // Every port opened reports to it (none: nullptr); it outlives the ports found.
    CWireTrace* trace = nullptr;
    // The waits of the unit, carried by every port opened.
    UnitTimings timings;
};

// Asks a running unit for its model: the port to the unit's 115200 bit/s, whatever arrived before
// cleared (a status line heard at the boot ROM's rate is junk that would stand before the answer
// on the same line), then "Main.Model?". Detection and the recovery attempt after a power cycle
// both ask this way; the answer is the caller's to read.
void AskModel(CComPort& port);

// Opens every named port at 9600 bit/s (logging "%s opened" or "error opening %s"), probes them
// side by side for a boot ROM, then for a running unit of the family, and returns the units found
// in the order of names: with firstOnly, a unit in recovery mode on any port before a running one.
// The open ports where nothing answered are probed again, up to BOOT_ROM_SYNC_TRAINS rounds in
// all (with firstOnly, only while nothing was found). Ports without a unit are closed. Empty when
// nothing answered or the host was cancelled.
std::vector<CFoundUnit> FindUnits(const wxArrayString& names, const UnitSearch& search, CLoadHost& host);

// Serial number (returned, not stored), configuration word, build string and main version; then
// "Main.Power=On" and about ten seconds (the host's bar counts them) before the DSP and video
// versions; the version log lines, the audio board, and a build composed from the model and the
// tuner when the unit gave none.
wxString ReadUnitInfo(CComPort& port, CLoadHost& host, CBuildInfo& detected);

// What a unit that has just taken firmware reports of the modules it took.
struct VersionsAfterLoad
{
    wxString main;
    wxString dsp;
    wxString video;
};

// Asks the unit for the versions of the modules it was loaded with (those flagged): the main
// version at once; the boards' versions after "Main.Power=On" and the same wait a detection gives them (the host's bar
// counts it), since a board that has just restarted answers only once it runs. Logs each version
// read ("main version after the load: %s"). Empty where the unit gave none, or once cancelled.
VersionsAfterLoad ReadVersionsAfterLoad(CComPort& port, CLoadHost& host, bool main, bool dsp, bool video);
