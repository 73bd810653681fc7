// The one place where a port name, as the user sees and types it, becomes the path of its
// device, and the order in which port names are shown.
#pragma once

#include <wx/string.h>

#include <vector>

// On Windows "\\.\" goes before the name (COM10 and above open only in that form); a name that
// is already a device path ("\\.\COM3") is kept. On Linux a name that begins with "/" is already
// a path and a bare name such as ttyUSB0 lives in /dev.
wxString PortDevicePath(const wxString& portName);

// The names under which the device a port name reaches is known now, for what is kept about a
// port between runs: on Linux the device path as given, every link on the way to the device
// (a link of one's own to /dev/serial/by-id/...), the device itself (/dev/ttyUSB0), and the
// /dev/serial/by-id and by-path links that lead to it, so that an adapter plugged back under
// another ttyUSB number is still known by its id; on Windows the device path in capitals (COM
// names are not case-sensitive).
std::vector<wxString> PortIdentities(const wxString& portName);
// Whether a name kept from an earlier run (one of its PortIdentities) reaches the device that
// portName reaches now: one of its names, or a link that leads to the same device today (the
// adapter's by-id link, a link of one's own, after the adapter came back under another number).
bool NamesSameDevice(const wxString& keptName, const std::vector<wxString>& identitiesNow);

// Orders port names as text, by plain comparison of their character codes: COM10 comes before
// COM2, ttyS10 before ttyS2, upper case before lower case. Auto Detect tries the ports in this
// order, so it decides which of two connected units is found. For wxArrayString::Sort.
int ComparePortNames(const wxString& first, const wxString& second);
