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
        look.serialNumber = QueryUnit(port, "Main.Serial", QUERY_TIMEOUT_MS);
        if (!look.serialNumber.empty() || port.Lost() || host.IsCancelled() || Clock::now() >= end)
            break;
        // A unit that is still starting answers nothing; each query waited its own time already.
    }
    if (!look.serialNumber.empty())
    {
        look.model = QueryUnit(port, "Main.Model", QUERY_TIMEOUT_MS);
        look.mainVersion = QueryUnit(port, "Main.Version", QUERY_TIMEOUT_MS);
        wxLogMessage("the unit answers: serial %s, model %s, main version %s", look.serialNumber, look.model,
                     look.mainVersion);
    }
    else
        wxLogMessage("the unit gave no serial number within %u ms", waitMs);
    return look;
}
