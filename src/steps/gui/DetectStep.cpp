/*
 * Runs the search for a unit on a worker thread and shows its state on a simple page. Entry
 * prepares the shared setup, has FindUnit put a port into it, reads the unit's details and then
 * names the next step. CreatePanel must have run before, because Entry and FindUnit both use
 * m_page.
 */
#include <wx/wx.h>

#include "steps/gui/DetectStep.h"

#include "serial/ComPort.h"
#include "serial/PortDiagnosis.h"
#include "serial/PortName.h"
#include "steps/gui/StepTable.h"
#include "wizard/RunDecisions.h"
#include "wizard/UpgradeSetup.h"
#include "loaders/RunLoads.h"
#include "loaders/UnitDetection.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/StepLoadHost.h"
#include "wizard/gui/wxGaugeEx.h"

#include <vector>

wxIMPLEMENT_DYNAMIC_CLASS(CDetectStep, wxObject);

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
    StartDetection(setup);

    // 2. A re-detection keeps the port, if there still is one.
    if ((!setup.m_redetect || !setup.m_port) && !FindUnit())
    {
        // FindUnit also returns false when cancelled, so this test comes first; otherwise a
        // cancelled search would be reported as a missing unit.
        if (IsCancelled())
            return 0;
        wxLogMessage("no unit was found");
        // What the not-found page tells about the ports tried; checked here, off the window thread.
        setup.m_portsCheck = CheckPortsAfterSearch(setup.m_portName);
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
    // A re-detection outside recovery mode skips both "Found" texts and shows just this line.
    if (!setup.m_recoveryMode)
        text += _("Checking current versions...");
    text.Replace(wxS("<PORT>"), setup.m_portName);
    text.Replace(wxS("<MODEL>"), setup.m_detected.m_model);
    SetText(m_page->m_message, text);
    LayoutPanel(m_page);

    // 4. - 5.
    {
        // The inner block ends the host's life before the next step is chosen.
        CStepLoadHost host(*this, *m_page);
        ReadFoundUnit(setup, host);
    }
    if (IsCancelled())
        return 0;

    // 6.
    Finish(FinishDetection(setup) == AfterDetection::SelectUpgrade ? STEP_SELECT_UPGRADE : STEP_SELECT_HARDWARE);
    return 0;
}

// Lets go of the earlier port before searching, since a serial port still held open can refuse a
// second opening.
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
    search.probeRecovery = ProbesRecovery(setup);
    CStepLoadHost host(*this, *m_page);
    std::vector<CFoundUnit> units = FindUnits(names, search, host);
    if (units.empty())
        return false;
    // When several units answer, the first in the list is used; the empty check above makes
    // front() valid.
    TakeFoundUnit(setup, units.front());
    return true;
}

