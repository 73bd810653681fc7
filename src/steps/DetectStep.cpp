#include <wx/wx.h>

#include "steps/DetectStep.h"

#include "serial/ComPort.h"
#include "serial/PortName.h"
#include "steps/StepTable.h"
#include "wizard/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/wxGaugeEx.h"

#include <memory>
#include <vector>

wxIMPLEMENT_DYNAMIC_CLASS(CDetectStep, wxObject);

namespace
{
// The boot ROM of a unit in recovery mode listens at 9600 bit/s; the running unit at 115200.
const int BOOT_ROM_BIT_RATE = 9600;
const int UNIT_BIT_RATE = 115200;

const int OPEN_SETTLE_MS = 100;
// Sixteen zero bytes, 20 ms apart, let the boot ROM find the bit rate.
const int SYNC_BYTE_COUNT = 16;
const int SYNC_BYTE_GAP_MS = 20;
const unsigned char BOOT_SYNC = 0x00;
// The boot ROM echoes the bit rate command; the status command gets two status bytes, the
// first with its top bit set.
const unsigned char BOOT_BIT_RATE_9600 = 0xB0;
const unsigned char BOOT_STATUS = 0x70;
const unsigned char BOOT_STATUS_READY = 0x80;
const int BOOT_ECHO_WAIT_MS = 100;
const int BOOT_STATUS_TIMEOUT_MS = 1000;
const int BOOT_STATUS_BUFFER = 256;
const int BOOT_STATUS_LENGTH = 2;
const int RECOVERY_SETTLE_MS = 2000;

const int BREAK_MS = 50;
const int BEFORE_MODEL_QUERY_MS = 500;
const int MODEL_ANSWER_WAIT_MS = 100;

const int QUERY_TIMEOUT_MS = 500;
// "Main.Power=On" gets no answer; the unit takes about ten seconds to bring its boards up.
const int POWER_ON_STEPS = 101;
const int POWER_ON_STEP_MS = 100;

struct Candidate
{
    wxString name;
    std::unique_ptr<CComPort> port;
};
} // namespace

wxWindow* CDetectStep::CreatePanel(wxWindow* parent)
{
    m_page = new SimplePanel(parent);
    m_dialog = parent;
    wxString text = _("Looking for <MODEL>...");
    text.Replace(wxS("<MODEL>"), wxS("K3XX"));
    m_page->m_message->SetLabel(text);
    m_page->m_message->Show();
    m_page->m_gauge->Show();
    m_panel = m_page;
    return m_page;
}

wxThread::ExitCode CDetectStep::Entry()
{
    CUpgradeSetup& setup = *m_setup;

    // 1. What this detection starts from.
    if (setup.m_redetect)
    {
        // After a main load that changed the build: same unit, same port, new identity.
        const wxString model = setup.m_detected.m_model;
        setup.m_detected.Reset();
        setup.m_detected.SetModel(model);
    }
    else if (!setup.m_fromFile)
    {
        setup.Reset();
    }
    else
    {
        // The command line's selections, target and images stay; what a run before found does not.
        setup.m_recoveryMode = false;
        setup.m_mainLoaded = false;
        for (wxString& result : setup.m_results)
            result.clear();
        setup.m_settingsResult.clear();
        setup.m_settingsOk = false;
    }

    // 2. A re-detection keeps the port, if there still is one.
    if ((!setup.m_redetect || !setup.m_port) && !FindUnit())
    {
        if (IsCancelled())
            return 0;
        wxLogMessage("no unit was found");
        Finish(STEP_NOT_FOUND);
        return 0;
    }
    if (IsCancelled())
        return 0;

    // 3.
    wxString text;
    if (setup.m_recoveryMode)
        text = _("Found unit on <PORT> in recovery mode.");
    else if (!setup.m_redetect)
        text = _("Found <MODEL> on <PORT>\n\n");
    if (!setup.m_recoveryMode)
        text += _("Checking current versions...");
    text.Replace(wxS("<PORT>"), setup.m_portName);
    text.Replace(wxS("<MODEL>"), setup.m_detected.m_model);
    SetText(m_page->m_message, text);
    LayoutPanel(m_page);

    // 4.
    if (setup.m_recoveryMode)
    {
        if (!Pause(RECOVERY_SETTLE_MS))
            return 0;
    }
    else if (setup.m_fromFile)
    {
        setup.m_detected.m_mainVersion = Query("Main.Version", QUERY_TIMEOUT_MS);
    }
    else
    {
        ReadUnitInfo();
        if (IsCancelled())
            return 0;
    }

    // 5. A model named on the command line wins over the one the unit reported.
    if (!setup.m_forcedModel.empty() && setup.m_forcedModel != setup.m_detected.m_model)
    {
        if (setup.m_detected.SetModel(setup.m_forcedModel))
            wxLogMessage("forcing model %s", setup.m_forcedModel);
    }

    // 6.
    if (setup.m_redetect)
    {
        setup.m_redetect = false;
        Finish(STEP_SELECT_UPGRADE);
    }
    else
    {
        Finish(STEP_SELECT_HARDWARE);
    }
    return 0;
}

bool CDetectStep::FindUnit()
{
    CUpgradeSetup& setup = *m_setup;

    // 1.
    delete setup.m_port;
    setup.m_port = nullptr;

    // 2.
    wxArrayString names;
    if (!setup.m_portName.empty())
    {
        wxLogMessage("%s selected", setup.m_portName);
        names.push_back(setup.m_portName);
    }
    else
    {
        wxLogMessage("Auto Detect selected");
        EnumerateComPorts(names);
        names.Sort(ComparePortNames);
    }

    // 3. A port that does not open stays in the list; its operations simply fail.
    std::vector<Candidate> candidates;
    for (const wxString& name : names)
    {
        Candidate candidate{name, std::make_unique<CComPort>()};
        if (candidate.port->Open(name, BOOT_ROM_BIT_RATE))
            wxLogMessage("%s opened", name);
        else
            wxLogMessage("error opening %s", name);
        candidates.push_back(std::move(candidate));
    }

    // 4.
    if (!Pause(OPEN_SETTLE_MS))
        return false;

    int chosen = -1;

    // 5. The recovery probe, unless the run programs only modules other than the main one.
    const bool probeRecovery = !setup.m_fromFile || setup.m_selected[MODULE_MAIN];
    if (probeRecovery)
    {
        const auto syncStart = std::chrono::steady_clock::now();
        for (int i = 0; i < SYNC_BYTE_COUNT; ++i)
        {
            for (Candidate& candidate : candidates)
                candidate.port->WriteByte(BOOT_SYNC);
            if (!PauseUntil(syncStart + std::chrono::milliseconds((i + 1) * SYNC_BYTE_GAP_MS)))
                return false;
        }
        for (Candidate& candidate : candidates)
            candidate.port->WriteByte(BOOT_BIT_RATE_9600);
        if (!Pause(BOOT_ECHO_WAIT_MS))
            return false;
        for (size_t i = 0; i < candidates.size() && chosen < 0; ++i)
        {
            CComPort& port = *candidates[i].port;
            if (!port.ExpectByte(BOOT_BIT_RATE_9600, 0))
                continue;
            port.WriteByte(BOOT_STATUS);
            unsigned char status[BOOT_STATUS_BUFFER];
            int received = 0;
            port.Read(status, sizeof status, &received, BOOT_STATUS_TIMEOUT_MS);
            if (received == BOOT_STATUS_LENGTH && (status[0] & BOOT_STATUS_READY))
            {
                wxLogMessage("found unit in recovery mode on %s", candidates[i].name);
                setup.m_portName = candidates[i].name;
                setup.m_recoveryMode = true;
                chosen = static_cast<int>(i);
            }
            if (IsCancelled())
                return false;
        }
    }

    // 6., 7.
    if (chosen < 0)
    {
        wxLogMessage("no units found in recovery mode");

        for (Candidate& candidate : candidates)
        {
            candidate.port->SetBaudRate(UNIT_BIT_RATE);
            candidate.port->SendBreak(BREAK_MS);
        }
        if (!Pause(BEFORE_MODEL_QUERY_MS))
            return false;
        for (Candidate& candidate : candidates)
            candidate.port->SendCommand("Main.Model?", true, true);
        if (!Pause(MODEL_ANSWER_WAIT_MS))
            return false;
        for (size_t i = 0; i < candidates.size() && chosen < 0; ++i)
        {
            // Only what has already arrived counts.
            wxString line;
            if (!candidates[i].port->WaitForLine(line, "^Main\\.Model=", true, 0))
                continue;
            const wxString model = line.AfterFirst('=');
            if (!setup.m_detected.SetModel(model))
                continue;
            wxLogMessage("found %s on %s", model, candidates[i].name);
            setup.m_portName = candidates[i].name;
            chosen = static_cast<int>(i);
        }
    }

    // 8. The other ports close as their objects go.
    if (chosen < 0)
        return false;
    setup.m_port = candidates[chosen].port.release();
    return true;
}

bool CDetectStep::PauseUntil(std::chrono::steady_clock::time_point due)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    return Pause(left.count() > 0 ? static_cast<unsigned>(left.count()) : 0);
}

void CDetectStep::ReadUnitInfo()
{
    CUpgradeSetup& setup = *m_setup;
    CBuildInfo& detected = setup.m_detected;

    // 1. - 4.
    wxLogMessage("serial number: %s", Query("Main.Serial", QUERY_TIMEOUT_MS));
    const wxString config = Query("Video.Config", QUERY_TIMEOUT_MS);
    wxLogMessage("hardware config: %s", config);
    detected.ParseHardwareConfig(config);
    detected.ParseBuildString(Query("Main.Build", QUERY_TIMEOUT_MS));
    detected.m_mainVersion = Query("Main.Version", QUERY_TIMEOUT_MS);

    // 5.
    if (setup.m_port)
        setup.m_port->SendCommand("Main.Power=On", true, true);
    const auto powerOnStart = std::chrono::steady_clock::now();
    for (int step = 0; step < POWER_ON_STEPS; ++step)
    {
        if (!PauseUntil(powerOnStart + std::chrono::milliseconds((step + 1) * POWER_ON_STEP_MS)))
            return;
        SetProgress(m_page->m_gauge, step);
    }

    // 6. - 8.
    detected.m_dspVersion = Query("DSP.Version", QUERY_TIMEOUT_MS);
    detected.m_videoVersion = Query("Video.Version", QUERY_TIMEOUT_MS);
    const struct
    {
        const char* format;
        const wxString& value;
    } versions[] = {
        {"build string: %s", detected.m_build},
        {"main version: %s", detected.m_mainVersion},
        {"DSP version: %s", detected.m_dspVersion},
        {"video version: %s", detected.m_videoVersion},
        {"video MCU version: %s", detected.m_videoMcuVersion},
        {"video VXP version: %s", detected.m_videoVxpVersion},
        {"UART version: %s", detected.m_uartVersion},
    };
    for (const auto& version : versions)
    {
        if (!version.value.empty())
            wxLogMessage(version.format, version.value);
    }

    // 9.
    detected.DeduceAudioBoard();

    // 10. A unit that gave no usable build string: the model's usual video board, and the
    // tuner told by its AM step (9 kHz is a DAB region).
    if (detected.m_build.empty())
    {
        wxString build = detected.m_model + "_" + (detected.m_model == "K310" ? "GX40" : "GX40B") + "_";
        build += Query("Tuner.AMStep", QUERY_TIMEOUT_MS) == "9" ? "DAB" : "XM";
        detected.ParseBuildString(build);
        wxLogMessage("build string: %s", detected.m_build);
    }

    // 11.
    setup.m_target.m_hardwareConfig = detected.m_hardwareConfig;
}
