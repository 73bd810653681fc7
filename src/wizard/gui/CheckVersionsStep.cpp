/*
 * Shows a load page and lets RunLoadStep drive the run on it from the worker thread; Entry needs
 * the panel that CreatePanel stored.
 */
#include <wx/wx.h>

#include "wizard/gui/CheckVersionsStep.h"

#include "wizard/gui/LoadStep.h"
#include "wizard/gui/SimplePanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(CCheckVersionsStep, wxObject);

wxWindow* CCheckVersionsStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, _("Checking the versions the unit runs..."));
    return m_panel;
}

wxThread::ExitCode CCheckVersionsStep::Entry()
{
    RunLoadStep(*this, *static_cast<SimplePanel*>(m_panel), *m_run);
    return 0;
}
