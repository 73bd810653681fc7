#include "serial/PortName.h"

wxString PortDevicePath(const wxString& portName)
{
    if (portName.StartsWith("/"))
        return portName;
    return "/dev/" + portName;
}
