#include "loaders/UnitLook.h"

#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"

#include <wx/log.h>

#include <chrono>

UnitLook LookAtUnit(CComPort& port, CLoadHost& host, unsigned waitMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(waitMs);
    UnitLook look;
    for (;;)
    {
        // What a starting firmware sent before it could listen is no answer to these questions.
        port.PurgeInput();
        look.serialNumber = QueryUnit(port, "Main.Serial");
        if (!look.serialNumber.empty() || port.Lost() || host.IsCancelled() || Clock::now() >= end)
            break;
        // A unit that is still starting answers nothing; each query waited its own time already.
    }
    // A unit that gives no serial number may still answer in its firmware.
    if (!port.Lost() && !host.IsCancelled())
    {
        look.model = QueryUnit(port, "Main.Model");
        if (!look.model.empty() || !look.serialNumber.empty())
            look.mainVersion = QueryUnit(port, "Main.Version");
    }
    if (look.Answered())
        wxLogMessage("the unit answers: serial %s, model %s, main version %s", look.serialNumber, look.model,
                     look.mainVersion);
    if (look.serialNumber.empty())
        wxLogMessage("the unit gave no serial number within %u ms", waitMs);
    return look;
}

UnitLook LookAtUnit(CComPort& port, CLoadHost& host)
{
    return LookAtUnit(port, host, port.Timings().unitStart.ms);
}
