#include <wx/wx.h>

#include "steps/gui/DetectStep.h"

#include "serial/ComPort.h"
#include "serial/PortName.h"
#include "steps/gui/StepTable.h"
#include "wizard/UpgradeSetup.h"
#include "loaders/UnitDetection.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/StepLoadHost.h"
#include "wizard/gui/wxGaugeEx.h"

#include <vector>

wxIMPLEMENT_DYNAMIC_CLASS(CDetectStep, wxObject);

namespace
{
const int RECOVERY_SETTLE_MS = 2000;
const int QUERY_TIMEOUT_MS = 500;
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
    setup.m_port.reset();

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

    // 3. - 8. The recovery probe is left out when the run programs only modules other than the main one.
    UnitSearch search;
    search.probeRecovery = !setup.m_fromFile || setup.m_selected[MODULE_MAIN];
    CStepLoadHost host(*this, *m_page);
    std::vector<CFoundUnit> units = FindUnits(names, search, host);
    if (units.empty())
        return false;
    CFoundUnit& unit = units.front();
    setup.m_portName = unit.portName;
    if (unit.recoveryMode)
        setup.m_recoveryMode = true;
    else
        setup.m_detected.SetModel(unit.model);
    setup.m_port = std::move(unit.port);
    return true;
}

void CDetectStep::ReadUnitInfo()
{
    CUpgradeSetup& setup = *m_setup;
    if (setup.m_port == nullptr)
        return;
    CStepLoadHost host(*this, *m_page);
    ::ReadUnitInfo(*setup.m_port, host, setup.m_detected);
    // 11.
    setup.m_target.m_hardwareConfig = setup.m_detected.m_hardwareConfig;
}
