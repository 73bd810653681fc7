// The unit's text command protocol above CComPort's line operations.
#pragma once

#include "serial/ComPort.h"

#include <wx/string.h>

// A running unit's text protocol listens at this bit rate.
const int UNIT_BIT_RATE = 115200;
// Asks a running unit for its model; it answers with a line Main.Model=<model>.
const char* const MODEL_QUERY = "Main.Model?";

// Sends key followed by "?" and returns the value of the reply line key=value (key matched
// without regard to case), or an empty string when the unit gave none in time.
wxString QueryUnit(CComPort& port, const wxString& key, int timeoutMs);
// The same within the port's query wait (UnitTimings::query).
wxString QueryUnit(CComPort& port, const wxString& key);
// The same for a port that may not exist yet (no unit detected): no port, no answer.
wxString QueryUnit(CComPort* port, const wxString& key, int timeoutMs);
wxString QueryUnit(CComPort* port, const wxString& key);
