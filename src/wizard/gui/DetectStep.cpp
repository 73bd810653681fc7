/*
 * Shows a page while a unit is looked for and runs that search. CreatePanel builds the page with a
 * message and a gauge and must run first, since Entry, the thread's body, dereferences m_page.
 * Entry hands the run a host made from that page; when the host is told that work starts, it
 * replaces the message with what is known of the unit by then.
 */
#include <wx/wx.h>

#include "wizard/gui/DetectStep.h"

#include "common/OutsideText.h"

#include "run/UnitRun.h"
#include "run/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/StepLoadHost.h"
#include "wizard/gui/wxGaugeEx.h"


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

namespace
{
// The detection page as the run's host: what was found, said before the unit is read.
class CDetectionHost : public CStepLoadHost
{
public:
    CDetectionHost(CUpgradeStep& step, SimplePanel& page, const CUpgradeSetup& setup)
        : CStepLoadHost(step, page), m_setup(setup)
    {
    }

    void WorkStarted(RunStep) override
    {
        // One of three texts results: in recovery mode the port alone; otherwise model and port, a
        // blank line and the versions line; on a redetection just the versions line, which has no
        // placeholder for the replacements below to fill.
        const CUpgradeSetup& setup = m_setup;
        wxString text;
        if (setup.m_session.m_recoveryMode)
            text = _("Found unit on <PORT> in recovery mode.");
        else if (!setup.m_plan.m_redetect)
            text = _("Found <MODEL> on <PORT>\n\n");
        if (!setup.m_session.m_recoveryMode)
            text += _("Checking current versions...");
        text.Replace(wxS("<PORT>"), EscapeOutsideText(setup.m_session.m_portName));
        text.Replace(wxS("<MODEL>"), EscapeOutsideText(setup.m_session.m_detected.m_model));
        m_step.SetText(m_page.m_message, text);
        m_step.LayoutPanel(&m_page);
    }

private:
    const CUpgradeSetup& m_setup;
};
} // namespace

wxThread::ExitCode CDetectStep::Entry()
{
    CDetectionHost host(*this, *m_page, *m_setup);
    const StepMove move = m_run->Detect(host);
    // Once the step is cancelled, the move Detect returned is dropped.
    if (!IsCancelled())
        Finish(move);
    return 0;
}
