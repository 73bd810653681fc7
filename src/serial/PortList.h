// The machine's serial ports as the kernel lists them under sysfs.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

// EnumerateComPorts reading a sysfs tree mounted at sysfsRoot ("/sys" on a running system).
// Appends the name of every tty that has a device behind it, in directory order, except the
// on-board UART slots that the kernel creates whether or not a UART answers there.
void EnumerateComPortsIn(const wxString& sysfsRoot, wxArrayString& ports);
