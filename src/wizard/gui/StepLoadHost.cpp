/*
 * Carries a loader's calls over to the step and its page. Bar and message changes go through the
 * step's setters, which post them to the wizard when called on the worker. Questions are put
 * together by replacing placeholders in the translated text, so a translation can place them
 * freely, and then wait in AskUser. A cancelled step gets wxCANCEL from there, which every
 * question here turns into its refusing answer.
 */
#include <wx/wx.h>

#include "wizard/gui/StepLoadHost.h"

#include "common/OutsideText.h"

#include "run/RunSteps.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/UpgradeStep.h"

CStepLoadHost::CStepLoadHost(CUpgradeStep& step, SimplePanel& page) : m_step(step), m_page(page)
{
}

void CStepLoadHost::SetMessage(const wxString& text)
{
    m_step.SetText(m_page.m_message, text);
    // The new text may need another height, so the layout follows the label; posted events keep
    // this order.
    m_step.LayoutPanel(&m_page);
}

void CStepLoadHost::SetSegments(const double* weights, int count)
{
    m_step.SetSegments(m_page.m_gauge, weights, count);
}

void CStepLoadHost::SetSegment(int index)
{
    m_step.SetSegment(m_page.m_gauge, index);
}

void CStepLoadHost::SetProgress(int percent)
{
    m_step.SetProgress(m_page.m_gauge, percent);
}

void CStepLoadHost::StartProgress(int percent, int milliseconds)
{
    m_step.StartProgress(m_page.m_gauge, percent, milliseconds);
}

// Keeps the line for the next failure question; a second note before that replaces the first.
void CStepLoadHost::NoteFailure(const wxString& line)
{
    m_failure = line;
}

// Copies the note before clearing it, so it is shown once. With the note "No answer" and the
// question "Retry?" the result is "No answer", a blank line and "Retry?"; a second call gives
// "Retry?" alone.
wxString CStepLoadHost::WithFailure(const wxString& question)
{
    const wxString failure = m_failure;
    m_failure.clear();
    return failure.empty() ? question : failure + "\n\n" + question;
}

// No skips this module, Cancel ends the remaining steps, and Yes falls to the default and retries.
// A step cancelled while the box is open also yields wxCANCEL, so the loader stops instead of
// trying again.
RetryChoice CStepLoadHost::AskRetry(const wxString& moduleName)
{
    wxString text = _("An error has occured loading the <MODULE> firmware.  Do you want to retry?\n\n"
                      "Press Yes to retry.\nPress No to proceed to the next step.\n"
                      "Press Cancel to terminate remaining steps.");
    text.Replace("<MODULE>", moduleName);
    switch (m_step.AskUser(WithFailure(text), _("Firmware Load Error - Retry?"), wxYES_NO | wxCANCEL | wxICON_ERROR))
    {
    case wxNO:
        return RetryChoice::Skip;
    case wxCANCEL:
        return RetryChoice::Terminate;
    default:
        return RetryChoice::Retry;
    }
}

// Only OK means retry; Cancel, or a cancelled step, returns false.
bool CStepLoadHost::AskPowerCycle()
{
    const wxString text = _("An error has occured loading the Main firmware.\n\n"
                            "Using the power switch at the back of the unit, turn off the power, wait at least "
                            "5 seconds, turn the power back on, and then wait at least another 5 seconds.  "
                            "Press OK to retry.");
    return m_step.AskUser(WithFailure(text), _("Firmware Load Error - Retry?"), wxOK | wxCANCEL | wxICON_ERROR) ==
           wxOK;
}

bool CStepLoadHost::AskRestoreSettings(const wxString& file, const wxString& taken)
{
    wxString text = _("The user settings of this unit were saved on <DATE> before an earlier firmware load, in "
                      "<FILE>.\n\nDo you want to write them back to the unit now? No keeps the factory settings.");
    // The file name goes in last, so that text in it which looks like a placeholder is not
    // replaced.
    text.Replace(wxS("<DATE>"), taken);
    text.Replace(wxS("<FILE>"), EscapeOutsideText(file));
    return m_step.AskUser(text, _("Restore User Settings"), wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION) == wxYES;
}

// True only on an explicit Yes. No is the default button, so a stray Enter does not start a load
// that would lose settings. With 180 read of 200, the text begins "Only 180 of the unit's 200 user
// settings".
bool CStepLoadHost::AskLoadWithIncompleteSettings(size_t read, size_t total, const wxString& silentGroups)
{
    wxString text = _("Only <READ> of the unit's <TOTAL> user settings could be read; no answer came for: "
                      "<GROUPS>.\n\nIf the main firmware is loaded now, the unit starts from its factory settings "
                      "and only the settings read are written back. Load it anyway?");
    text.Replace(wxS("<READ>"), wxString::Format("%zu", read));
    text.Replace(wxS("<TOTAL>"), wxString::Format("%zu", total));
    text.Replace(wxS("<GROUPS>"), silentGroups);
    return m_step.AskUser(text, _("User Settings Incomplete"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING) == wxYES;
}

// Yes is the default here, since writing back finishes the interrupted work. Anything else returns
// false.
bool CStepLoadHost::AskFinishSettingsJournal(const wxString& file, const wxString& taken, size_t count)
{
    wxString text = _("An earlier firmware load did not write all of this unit's user settings back. The <COUNT> "
                      "settings read on <DATE> are kept in <FILE>.\n\nDo you want to write them back to the unit "
                      "now? Until they are, the file is kept and no new read replaces it.");
    text.Replace(wxS("<COUNT>"), wxString::Format("%zu", count));
    text.Replace(wxS("<DATE>"), taken);
    text.Replace(wxS("<FILE>"), EscapeOutsideText(file));
    return m_step.AskUser(text, _("Restore User Settings"), wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION) == wxYES;
}

// Asked before anything is erased, as the text promises, so a caller must not erase first. No is
// the default button.
bool CStepLoadHost::AskLoadMismatchedImage(const MainImageMismatch& mismatch)
{
    wxString text = _("The file <FILE> holds the main firmware of <FOR>, but this unit is <UNIT>.\n\n"
                      "Firmware meant for another unit can leave this one without its tuner, video board or "
                      "other functions. Nothing has been erased yet. Load the file anyway?");
    text.Replace(wxS("<FILE>"), mismatch.file);
    text.Replace(wxS("<FOR>"), mismatch.fileFor.shown);
    text.Replace(wxS("<UNIT>"), mismatch.unit);
    return m_step.AskUser(text, _("Firmware For Another Unit"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING) == wxYES;
}

// Only puts up the message and returns at once; the waiting is the caller's. False tells it that
// the step is cancelled and the wait should end.
bool CStepLoadHost::AwaitPort(const wxString& portName)
{
    if (IsCancelled())
        return false;
    wxString text = _("The serial adapter on <PORT> was disconnected: plug it back in.\n\n"
                      "The load goes on once it is back. Press Cancel to give up.");
    text.Replace(wxS("<PORT>"), portName);
    SetMessage(text);
    return true;
}

// Replaces the request to plug the adapter in, and stays until the next SetMessage.
void CStepLoadHost::PortBack(const wxString& portName)
{
    wxString text = _("The serial adapter on <PORT> is back.");
    text.Replace(wxS("<PORT>"), portName);
    SetMessage(text);
}

bool CStepLoadHost::IsCancelled() const
{
    return m_step.IsCancelled();
}

// True when the whole time has passed, false as soon as the step is cancelled.
bool CStepLoadHost::Pause(unsigned milliseconds)
{
    return m_step.Pause(milliseconds);
}

// Gives an empty string for a step that has no work entry or no shown name. The name is translated
// at each call.
wxString CStepLoadHost::ModuleName(RunStep step) const
{
    const StepWork* work = WorkOfStep(step);
    return work && work->shownName ? wxGetTranslation(work->shownName) : wxString();
}
