// A look at the unit before a decision that depends on what it runs now: after a regained port,
// after a recovery through the boot ROM, before settings go back into a unit that may still be
// starting its new firmware.
#pragma once

#include "loaders/LoadHost.h"

#include <wx/string.h>

class CComPort;

struct UnitLook
{
    wxString serialNumber; // empty: the unit gave none
    wxString model;
    wxString mainVersion;

    // The running firmware answered (a unit in its boot ROM or still starting does not).
    bool Answered() const { return !serialNumber.empty() || !model.empty(); }
};

// Asks the running firmware for its serial number, model and main version, again and again until
// it answers or waitMs has passed (or the load is cancelled, or the port is lost).
UnitLook LookAtUnit(CComPort& port, CLoadHost& host, unsigned waitMs);
// The same for as long as a unit that is starting its firmware takes (UnitTimings::unitStart).
UnitLook LookAtUnit(CComPort& port, CLoadHost& host);
