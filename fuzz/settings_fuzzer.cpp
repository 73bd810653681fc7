// The settings retrieval and restore on arbitrary replies: every line the unit sends is offered
// to the 615 known keys (with the old-firmware rule for Source10.VideoFormat); for one input in
// eight the values then go back with the rest of the input as their echoes.
#include "FakeSerialPlatform.h"
#include "TestLoadHost.h"
#include "TestTimings.h"

#include "serial/ComPort.h"
#include "settings/UnitSettings.h"

#include <wx/log.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxLogNull quiet;
    if (size == 0)
        return 0;
    fake_serial::Feed(data + 1, size - 1);
    CComPort port;
    // No wait for an echo: the echoes are in the input or not at all.
    port.SetTimings(WithWait(port.Timings(), &UnitTimings::settingsEcho, 0));
    if (!port.Open("ttyFUZZ", 115200))
        return 0;
    TestLoadHost host;
    CUnitSettings settings;
    // the first byte picks the firmware version the replies are read for, the log option, and
    // whether the values go back (615 writes and echo waits: slow, so for a share of the inputs)
    const wxString version = (data[0] & 1) ? "v1.36" : "v1.38";
    settings.Retrieve(port, host, version, (data[0] & 2) != 0);
    if ((data[0] & 0x1C) == 0x1C)
        settings.Restore(port, host, (data[0] & 2) != 0);
    return 0;
}
