/*
 * Builds device paths by testing and adding prefixes only; no device is touched.
 */
#include "serial/PortName.h"

wxString PortDevicePath(const wxString& portName)
{
#ifdef _WIN32
    if (portName.StartsWith("\\\\"))
        return portName;
    return "\\\\.\\" + portName;
#else
    if (portName.StartsWith("/"))
        return portName;
    // An empty name gives "/dev/", a directory.
    return "/dev/" + portName;
#endif
}

int ComparePortNames(const wxString& first, const wxString& second)
{
    return first.Cmp(second);
}
