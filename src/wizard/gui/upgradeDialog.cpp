#include <wx/wx.h>

#include "wizard/gui/upgradeDialog.h"

#include "run/ExitStatus.h"
#include "wizard/gui/Accessibility.h"

#include "wizard/gui/LoaderIcon.h"
#include "wizard/gui/StepEvents.h"
#include "wizard/gui/UpgradeStep.h"
#include "wizard/gui/wxGaugeEx.h"

#include <wx/statline.h>

wxDEFINE_EVENT(EVT_STEP_TEXT, CStepEvent);
wxDEFINE_EVENT(EVT_STEP_LAYOUT, CStepEvent);
wxDEFINE_EVENT(EVT_STEP_DONE, CStepEvent);
wxDEFINE_EVENT(EVT_STEP_PROGRESS, CStepEvent);
wxDEFINE_EVENT(EVT_STEP_SEGMENTS, CStepEvent);
wxDEFINE_EVENT(EVT_STEP_QUESTION, CStepEvent);

namespace
{
// The main sizer's item that holds the page; navigation swaps the window in this slot.
const size_t PAGE_ITEM = 2;
// Exit asks first on every step from the search for the unit up to the summary: leaving a step
// that works with the unit (a load, a settings restore) can leave it half programmed. The
// firmware loaders add a warning.
const RunStep FIRST_CONFIRMED_STEP = RunStep::Detect;
const RunStep LAST_CONFIRMED_STEP = RunStep::CheckVersions;
const RunStep FIRST_LOADING_STEP = RunStep::LoadMain;
const RunStep LAST_LOADING_STEP = RunStep::LoadGx40b;
const int HEADER_ICON_SIZE = 64;

wxString FamilyTitle()
{
    wxString title = _("<MODEL> Firmware Loader");
    title.Replace(wxS("<MODEL>"), wxS("K3XX"));
    return title;
}
} // namespace

upgradeDialog::upgradeDialog(wxWindow* parent, const StepFactories& steps)
    : wxDialog(parent, wxID_ANY, FamilyTitle(), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX, wxS("dialog")),
      m_steps(steps),
      m_current(RunStep::Welcome),
      m_hasStep(false),
      m_stepStarted(false),
      m_stepSerial(0),
      m_closing(false),
      m_messageBox(DefaultMessageBox())
{
    const wxWindowID idTitle = NewControlId();
    const wxWindowID idBitmap = NewControlId();
    const wxWindowID idLine1 = NewControlId();
    const wxWindowID idPanel = NewControlId();
    const wxWindowID idLine2 = NewControlId();
    const wxWindowID idPrev = NewControlId();
    const wxWindowID idNext = NewControlId();
    const wxWindowID idExit = NewControlId();

    m_mainSizer = new wxBoxSizer(wxVERTICAL);

    m_headerSizer = new wxBoxSizer(wxHORIZONTAL);
    m_headerTitle = new wxStaticText(this, idTitle, FamilyTitle(), wxDefaultPosition, wxDefaultSize, 0,
                                     wxS("ID_STATICTEXT1"));
    wxFont font = m_headerTitle->GetFont();
    font.SetPointSize(16);
    m_headerTitle->SetFont(font);
    m_headerSizer->Add(m_headerTitle, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_headerBitmap = new wxStaticBitmap(this, idBitmap, LoaderPicture(HEADER_ICON_SIZE), wxDefaultPosition,
                                        wxSize(HEADER_ICON_SIZE, HEADER_ICON_SIZE), 0, wxS("ID_STATICBITMAP1"));
    m_headerSizer->Add(m_headerBitmap, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_mainSizer->Add(m_headerSizer, 0, wxEXPAND, 0);

    m_line1 = new wxStaticLine(this, idLine1, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, wxS("ID_STATICLINE1"));
    m_mainSizer->Add(m_line1, 0, wxALL | wxEXPAND, 5);

    m_placeholder = new wxPanel(this, idPanel, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, wxS("ID_PANEL1"));
    m_mainSizer->Add(m_placeholder, 1, wxALL | wxEXPAND, 5);

    m_line2 = new wxStaticLine(this, idLine2, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, wxS("ID_STATICLINE2"));
    m_mainSizer->Add(m_line2, 0, wxALL | wxEXPAND, 5);

    m_buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    m_previous = new wxButton(this, idPrev, _("&Previous"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, wxS("ID_PREV"));
    m_next = new wxButton(this, idNext, _("&Next"), wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, wxS("ID_NEXT"));
    // Return presses Next, Escape presses Exit (which asks first wherever leaving is not safe).
    m_next->SetDefault();
    m_exit = new wxButton(this, idExit, _("E&xit"), wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, wxS("ID_BUTTON2"));
    m_buttonSizer->Add(m_previous, 1, wxALL | wxEXPAND, 5);
    m_buttonSizer->Add(m_next, 1, wxALL | wxEXPAND, 5);
    m_buttonSizer->Add(m_exit, 1, wxALL | wxEXPAND, 5);
    m_mainSizer->Add(m_buttonSizer, 0, wxEXPAND, 0);

    SetEscapeId(idExit);

    SetSizer(m_mainSizer);
    SetClientSize(ConvertDialogToPixels(wxSize(400, 300)));
    Layout();
    Centre();

    // Previous and Next are enabled only when a step changes, never from idle time.
    wxUpdateUIEvent::SetUpdateInterval(-1);

    Bind(wxEVT_BUTTON, &upgradeDialog::OnPrevious, this, idPrev);
    Bind(wxEVT_BUTTON, &upgradeDialog::OnNext, this, idNext);
    Bind(wxEVT_BUTTON, &upgradeDialog::OnExit, this, idExit);
    Bind(wxEVT_UPDATE_UI, &upgradeDialog::OnUpdatePrevious, this, idPrev);
    Bind(wxEVT_UPDATE_UI, &upgradeDialog::OnUpdateNext, this, idNext);
    Bind(wxEVT_CLOSE_WINDOW, &upgradeDialog::OnClose, this);
    Bind(EVT_STEP_TEXT, &upgradeDialog::OnStepText, this);
    Bind(EVT_STEP_LAYOUT, &upgradeDialog::OnStepLayout, this);
    Bind(EVT_STEP_DONE, &upgradeDialog::OnStepDone, this);
    Bind(EVT_STEP_PROGRESS, &upgradeDialog::OnStepProgress, this);
    Bind(EVT_STEP_SEGMENTS, &upgradeDialog::OnStepSegments, this);
    Bind(EVT_STEP_QUESTION, &upgradeDialog::OnStepQuestion, this);
}

upgradeDialog::~upgradeDialog()
{
    // m_setup dies with the dialog: the worker must be gone first.
    EndStep();
}

void upgradeDialog::SetMessageBox(MessageBoxFn messageBox)
{
    m_messageBox = std::move(messageBox);
    if (m_step)
        m_step->m_messageBox = m_messageBox;
}

std::unique_ptr<CUpgradeStep> upgradeDialog::CreateStep(RunStep id) const
{
    const StepFactory& factory = m_steps[static_cast<size_t>(id)];
    return factory ? factory() : nullptr;
}

void upgradeDialog::EndStep()
{
    if (!m_step)
        return;
    // A worker waiting for an answer, or still busy when the user leaves, is told to stop;
    // whatever it posts from now on is dropped.
    m_step->Cancel();
    if (m_stepStarted)
        m_step->Wait(wxTHREAD_WAIT_BLOCK);
    m_step.reset();
    m_stepStarted = false;
}

void upgradeDialog::GoToStep(const StepMove& move)
{
    EndStep();

    // Before the first step a move starts from the top of the list.
    const RunStep from = m_hasStep ? m_current : RunStep::Welcome;
    const StepMove start = m_hasStep || move.GetKind() == StepMove::Kind::To ? move : StepMove(RunStep::Welcome);
    std::unique_ptr<CUpgradeStep> step;
    RunStep reached = from;
    const bool found = WalkSteps(from, start,
                                 [this, &step](RunStep id) {
                                     step = CreateStep(id);
                                     if (!step)
                                     {
                                         wxLogMessage("no step class for %s", RunStepName(id));
                                         return false;
                                     }
                                     step->m_id = id;
                                     step->m_run = &m_run;
                                     step->m_setup = &m_run.Setup();
                                     step->Enter();
                                     if (step->IsApplicable())
                                         return true;
                                     step.reset();
                                     return false;
                                 },
                                 reached);
    if (!found || !step)
        return;

    m_step = std::move(step);
    m_current = reached;
    m_hasStep = true;
    m_step->m_serial = ++m_stepSerial;
    m_step->m_messageBox = m_messageBox;

    wxWindow* page = m_step->CreatePanel(this);
    ReplacePage(page);

    UpdateWindowUI(wxUPDATE_UI_RECURSE);
    AssignMnemonics(this);
    FocusStart(page);

    m_stepStarted = m_step->Run() == wxTHREAD_NO_ERROR;
}

void upgradeDialog::ReplacePage(wxWindow* page)
{
    if (!page)
        return;
    wxWindow* old = m_mainSizer->GetItem(PAGE_ITEM)->GetWindow();
    m_mainSizer->Replace(old, page);
    if (old)
        old->Destroy();
    // Shown first: the sizer leaves hidden windows out of the layout.
    page->Show();
    Layout();
}

void upgradeDialog::FocusStart(wxWindow* page)
{
    // The page's own choice first, else the button that moves on, else the one the page's text
    // names (Previous, to retry); a page that only works and waits keeps the focus itself, so that
    // Return cannot press Exit.
    wxWindow* target = m_step->GetInitialFocus();
    if (!target || !target->IsShown() || !target->IsEnabled())
        target = m_next->IsEnabled() ? m_next : m_previous->IsEnabled() ? m_previous : page;
    if (target)
        target->SetFocus();
}

bool upgradeDialog::IsCurrent(const CStepEvent& event) const
{
    return m_step && !m_closing && event.m_stepSerial == m_step->m_serial;
}

void upgradeDialog::OnPrevious(wxCommandEvent&)
{
    if (m_step)
        GoToStep(m_step->GetPreviousStep());
}

void upgradeDialog::OnNext(wxCommandEvent&)
{
    if (m_step)
        GoToStep(m_step->GetNextStep());
}

void upgradeDialog::OnExit(wxCommandEvent&)
{
    Close(false);
}

void upgradeDialog::OnClose(wxCloseEvent& event)
{
    if (m_closing)
        return;
    if (event.CanVeto() && m_hasStep && m_current >= FIRST_CONFIRMED_STEP && m_current <= LAST_CONFIRMED_STEP)
    {
        wxString text = _("Are you sure you want to exit?");
        if (m_current >= FIRST_LOADING_STEP && m_current <= LAST_LOADING_STEP)
            text += _("\n\nExiting during the firmware loading process could leave your unit inoperable.");
        if (m_messageBox(text, _("Confirm Exit"), wxYES_NO | wxICON_QUESTION, this) != wxYES)
        {
            event.Veto();
            return;
        }
    }
    m_closing = true;
    // The worker may still be running: stop it and wait for it, so that it never outlives the
    // setup and the windows it works on. The window goes away first so the user sees the close.
    Hide();
    EndStep();
    // Only now, with no step's work left, is the run's outcome final.
    m_run.EndRun();
    if (m_runOver)
        m_runOver(RunExitStatus(m_run.Setup()));
    Destroy();
}

void upgradeDialog::OnUpdatePrevious(wxUpdateUIEvent& event)
{
    if (m_step)
        event.Enable(m_step->IsPreviousEnabled());
}

void upgradeDialog::OnUpdateNext(wxUpdateUIEvent& event)
{
    if (m_step)
        event.Enable(m_step->IsNextEnabled());
}

void upgradeDialog::OnStepText(CStepEvent& event)
{
    if (!IsCurrent(event))
        return;
    static_cast<wxWindow*>(event.GetClientData())->SetLabel(event.GetString());
}

void upgradeDialog::OnStepLayout(CStepEvent& event)
{
    if (!IsCurrent(event))
        return;
    static_cast<wxWindow*>(event.GetClientData())->Layout();
}

void upgradeDialog::OnStepDone(CStepEvent& event)
{
    if (!IsCurrent(event))
        return;
    GoToStep(m_step->GetResult());
}

void upgradeDialog::OnStepProgress(CStepEvent& event)
{
    if (!IsCurrent(event))
        return;
    wxGaugeEx* gauge = static_cast<wxGaugeEx*>(event.GetClientData());
    if (event.GetExtraLong() != 0)
        gauge->AnimateTo(event.GetInt(), static_cast<int>(event.GetExtraLong()));
    else
        gauge->SetValue(event.GetInt());
}

void upgradeDialog::OnStepSegments(CStepEvent& event)
{
    if (!IsCurrent(event))
        return;
    wxGaugeEx* gauge = static_cast<wxGaugeEx*>(event.GetClientData());
    if (!event.m_weights.empty())
        gauge->SetSegments(event.m_weights.data(), static_cast<int>(event.m_weights.size()));
    else
        gauge->SetSegment(event.GetInt());
}

void upgradeDialog::OnStepQuestion(CStepEvent& event)
{
    // A question of a step already left has been answered with Cancel by leaving it.
    if (!IsCurrent(event) || !event.m_question)
        return;
    m_step->AnswerQuestion(*event.m_question);
}
