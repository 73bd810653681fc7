/*
 * Builds a page from the text a derived class passes in plus a fixed notice, with Previous and
 * Next enabled unless that class overrides them.
 */
#include <wx/wx.h>

#include "steps/PendingStep.h"

#include "wizard/gui/SimplePanel.h"

CPendingStep::CPendingStep(const wxString& what) : m_what(what)
{
}

wxWindow* CPendingStep::CreatePanel(wxWindow* parent)
{
    SimplePanel* panel = new SimplePanel(parent);
    panel->m_title->SetLabel(m_what + _("\n\nThis part of the loader is not built yet: nothing is done on this page."));
    panel->m_title->Show();
    m_panel = panel;
    return panel;
}

bool CPendingStep::IsPreviousEnabled()
{
    return true;
}

bool CPendingStep::IsNextEnabled()
{
    return true;
}
