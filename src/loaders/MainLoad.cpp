// The main microcontroller's firmware through the running firmware's main loader program, and
// the attempt after a power cycle.
#include "loaders/MainLoad.h"

#include "firmware/FirmwareData.h"
#include "loaders/BootMode.h"
#include "loaders/MainImageTransfer.h"
#include "loaders/Transfer.h"
#include "loaders/UnitDetection.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"

#include <wx/log.h>

namespace
{
// An earlier-family unit after a power cycle: its firmware still runs and takes the normal path.
const char* const EARLIER_FAMILY_MODEL = "^Main\\.Model=K2.0$";
} // namespace

ModuleResult LoadMainFirmware(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length)
{
    if (!DownloadLoader(port, host, MAIN_LOADER_PROGRAM, MAIN_LOADER_PROGRAM_SIZE, MAIN_LOADER_ANNOUNCEMENT))
        return ModuleResult::LoadError;
    return ProgramImage(port, host, image, length);
}

ModuleResult RecoverLoad(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length, wxString& mainVersion)
{
    if (SyncBootMode(port, host))
        return LoadViaBootMode(port, host, image, length);

    AskModel(port);
    const WireResult earlier = WaitForReply(port, host, EARLIER_FAMILY_MODEL, port.Timings().earlierFamilyModel.Ms());
    if (earlier.Ok())
    {
        mainVersion = QueryUnit(port, "Main.Version");
        wxLogMessage("main version found: %s", mainVersion);
        return LoadMainFirmware(port, host, image, length);
    }
    // Why the retry cannot go on, for whoever reads the log: the unit still runs its firmware (a
    // power cycle that did not bring up its boot ROM), or it is silent.
    if (earlier.status != WireStatus::Cancelled && earlier.status != WireStatus::PortLost)
        wxLogMessage("neither the boot ROM nor an earlier model answered: %s", HeardText(earlier));
    return ModuleResult::LoadError;
}
