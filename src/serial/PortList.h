// The machine's serial ports: on Linux as the kernel lists them under sysfs, on Windows as the
// registry lists them for Device Manager.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#ifdef _WIN32
#include <windows.h>

// EnumerateComPorts reading the key subKey under root (HARDWARE\DEVICEMAP\SERIALCOMM under the
// local machine on a running system). Appends the data of every string value, a port name such
// as COM3, in the order in which the registry gives them; values of other types are skipped.
void EnumerateComPortsInKey(HKEY root, const wxString& subKey, wxArrayString& ports);
#else
// EnumerateComPorts reading a sysfs tree mounted at sysfsRoot ("/sys" on a running system).
// Appends the name of every tty that has a device behind it, in directory order, except the
// on-board UART slots that the kernel creates whether or not a UART answers there.
void EnumerateComPortsIn(const wxString& sysfsRoot, wxArrayString& ports);
#endif
