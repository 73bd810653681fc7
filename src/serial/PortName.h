// The one place where a port name, as the user sees and types it, becomes the path of its
// device. On Linux a name that begins with "/" is already a path and a bare name such as
// ttyUSB0 lives in /dev. (Windows would prefix "\\.\" so that COM10 and above open too.)
#pragma once

#include <wx/string.h>

wxString PortDevicePath(const wxString& portName);
