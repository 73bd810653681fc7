// Finding out why a port does not open on Windows: what the system's refusal says. Windows names
// no program that holds a port to an ordinary user, so "in use" is said without one.
#include "serial/PortDiagnosis.h"

#include "serial/ComPort.h"
#include "serial/PortName.h"
#include "serial/SerialWin32.h"

#include <windows.h>

namespace
{
PortDiagnosis CheckPort(const wxString& name)
{
    PortDiagnosis port;
    port.port = DescribePort(name);
    const HANDLE handle = CreateFileW(port.port.devicePath.wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
    {
        CloseHandle(handle);
        // The loader leaves the driver's timer as it is set.
        port.latencyTimerHeldMs = port.port.latencyTimerMs;
        return port;
    }
    const DWORD error = GetLastError();
    // A device that went away since it was listed is as missing as one that never was.
    if (serial_win32::IsNoSuchPortError(error) || error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_DEVICE_REMOVED)
    {
        port.verdict = PortVerdict::Missing;
        port.reason = "no such port";
    }
    else if (serial_win32::IsPortInUseError(error))
    {
        port.verdict = PortVerdict::InUse;
        port.reason = "the port is in use by another program";
    }
    else
    {
        port.verdict = PortVerdict::OpenFailed;
        port.reason = wxString::Format("system error %lu", static_cast<unsigned long>(error));
    }
    return port;
}
}

wxString LatencyTimerRemedy(const PortDescription& port)
{
    const wxString shown = port.friendlyName.empty() ? port.name : port.friendlyName;
    return wxString::Format("To set it to %d ms: in Device Manager open Ports (COM & LPT), then the Properties of "
                            "%s; on the Port Settings tab choose Advanced..., set Latency Timer (msec) to %d and "
                            "press OK. It holds until it is changed again.",
                            LOW_LATENCY_TIMER_MS, shown, LOW_LATENCY_TIMER_MS);
}

PortsCheck CheckPorts(const wxArrayString& names)
{
    PortsCheck check;
    wxArrayString checked = names;
    if (checked.empty())
    {
        check.listedAll = true;
        EnumerateComPorts(checked);
        checked.Sort(ComparePortNames);
    }
    for (const wxString& name : checked)
        check.ports.push_back(CheckPort(name));
    return check;
}
