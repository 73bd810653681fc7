// Detection's reading of the unit on arbitrary replies: the model, serial number, hardware
// configuration, build string and versions as the detection step asks for them, parsed into the
// detected build and compared with a carried version.
#include "FakeSerialPlatform.h"

#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "common/BuildInfo.h"

#include <wx/log.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxLogNull quiet;
    fake_serial::Feed(data, size);
    CComPort port;
    if (!port.Open("ttyFUZZ", 115200))
        return 0;
    CBuildInfo detected;
    wxString line;
    if (port.WaitForLine(line, "^Main\\.Model=", true, 0))
        detected.SetModel(line.AfterFirst('='));
    QueryUnit(port, "Main.Serial", 500);
    detected.ParseHardwareConfig(QueryUnit(port, "Video.Config", 500));
    detected.ParseBuildString(QueryUnit(port, "Main.Build", 500));
    detected.m_mainVersion = QueryUnit(port, "Main.Version", 500);
    detected.m_dspVersion = QueryUnit(port, "DSP.Version", 500);
    detected.m_videoVersion = QueryUnit(port, "Video.Version", 500);
    detected.DeduceAudioBoard();
    if (detected.m_build.empty())
    {
        wxString build = detected.m_model + "_" + (detected.m_model == "K310" ? "GX40" : "GX40B") + "_";
        build += QueryUnit(port, "Tuner.AMStep", 500) == "9" ? "DAB" : "XM";
        detected.ParseBuildString(build);
    }
    for (const wxString* version : {&detected.m_mainVersion, &detected.m_dspVersion, &detected.m_videoVersion})
    {
        int numbers[3];
        wxChar letter;
        ParseVersion(*version, numbers, letter);
        CompareVersions(*version, "v1.38");
        CompareVersions("v1.04d", *version);
    }
    for (int row = 0; row < 4; ++row)
        detected.GetChoiceName(row);
    return 0;
}
