// The one place where a port name, as the user sees and types it, becomes the path of its
// device, and the order in which port names are shown.
#pragma once

#include <wx/string.h>

// On Windows "\\.\" goes before the name (COM10 and above open only in that form); a name that
// is already a device path ("\\.\COM3") is kept. On Linux a name that begins with "/" is already
// a path and a bare name such as ttyUSB0 lives in /dev.
wxString PortDevicePath(const wxString& portName);

// Orders port names as text, by plain comparison of their character codes: COM10 comes before
// COM2, ttyS10 before ttyS2, upper case before lower case. Auto Detect tries the ports in this
// order, so it decides which of two connected units is found. For wxArrayString::Sort.
int ComparePortNames(const wxString& first, const wxString& second);
