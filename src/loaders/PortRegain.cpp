#include "loaders/PortRegain.h"

#include "serial/ComPort.h"
#include "serial/PortDescription.h"

#include <wx/log.h>

namespace
{
// One attempt to open the port again under name; silent, since most attempts fail while the
// device is away (no such device, or not yet given to the user by the system).
bool TryOpen(CComPort& port, const wxString& name, int bitRate)
{
    wxLogNull quiet;
    return port.Open(name, bitRate);
}

// The lost adapter's new name, when it came back as another device; empty when it is not there.
wxString FindAdapterElsewhere(const PortDescription& lost)
{
    if (lost.kind != PortKind::UsbAdapter)
        return wxString();
    for (const PortDescription& candidate : DescribePorts())
    {
        if (candidate.name != lost.name && IsSameAdapter(lost, candidate))
            return candidate.name;
    }
    return wxString();
}
} // namespace

bool RegainPort(CComPort& port, CLoadHost& host)
{
    if (!port.Lost())
        return true;
    const wxString name = port.Name();
    const int bitRate = port.LastBitRate();
    // Copied: a successful open describes the port anew.
    const PortDescription identity = port.Identity();
    // While any program holds the dead device open, the system cannot give a returning USB adapter
    // its old name.
    port.Close();
    if (host.IsCancelled() || !host.AwaitPort(name))
    {
        wxLogMessage("not waiting for %s to come back", name);
        return false;
    }
    wxLogMessage("waiting for %s to come back", name);
    for (;;)
    {
        if (host.IsCancelled() || !host.KeepAwaitingPort())
        {
            wxLogMessage("gave up waiting for %s", name);
            return false;
        }
        wxString found = name;
        bool opened = TryOpen(port, found, bitRate);
        if (!opened)
        {
            found = FindAdapterElsewhere(identity);
            opened = !found.empty() && TryOpen(port, found, bitRate);
        }
        if (opened)
        {
            wxLogMessage("port back: %s", found);
            host.PortBack(found);
            return true;
        }
        if (!host.Pause(PORT_REGAIN_POLL_MS))
        {
            wxLogMessage("gave up waiting for %s", name);
            return false;
        }
    }
}
