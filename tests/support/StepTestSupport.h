// Helpers of the tests of the wizard's real steps (and of the detection benchmark): page controls
// by window name, the summary page's table, the user's clicks and choices, and a unit simulator on a
// pseudo-terminal.
#pragma once

#include "SimHarness.h"
#include "GuiTestSupport.h"
#include "settings/SettingsSnapshot.h"

#include <wx/wx.h>

#include <string>
#include <vector>

// A text with every run of white space made one blank: wrapped labels compare with their source.
inline wxString Flat(const wxString& text)
{
    wxString flat;
    bool blank = false;
    for (wxUniChar c : text)
    {
        if (c == ' ' || c == '\n' || c == '\t')
        {
            blank = true;
            continue;
        }
        if (blank && !flat.empty())
            flat += ' ';
        blank = false;
        flat += c;
    }
    return flat;
}

// The summary's line before the closing one: where log.txt and the settings snapshots of this run
// are, in full (the folder the tests run in, the user's own folder), flattened as Flat does.
inline wxString FileLocationsText()
{
    return Flat("Log: " + wxGetCwd() + "/log.txt Settings snapshots: " + wxGetCwd() + " and " + UserSnapshotFolder());
}

// The wizard's current page (the header above it has window names of its own).
inline wxWindow* PageOf(wxWindow* wizard)
{
    return wizard->GetSizer()->GetItem(static_cast<size_t>(2))->GetWindow();
}

template <typename T = wxWindow>
T* Named(wxWindow* parent, const char* name)
{
    return dynamic_cast<T*>(wxWindow::FindWindowByName(name, parent));
}

// Every window of that name below parent, in creation order.
template <typename T = wxWindow>
std::vector<T*> AllNamed(wxWindow* parent, const wxString& name)
{
    std::vector<T*> found;
    for (wxWindow* child : parent->GetChildren())
    {
        if (child->GetName() == name)
            if (T* t = dynamic_cast<T*>(child))
                found.push_back(t);
        for (T* t : AllNamed<T>(child, name))
            found.push_back(t);
    }
    return found;
}

// The summary's texts in page order: module names and results alternate in its table.
inline std::vector<wxString> SummaryTexts(wxWindow* wizard)
{
    std::vector<wxString> texts;
    for (wxStaticText* text : AllNamed<wxStaticText>(PageOf(wizard), "staticText"))
        texts.push_back(text->GetLabel());
    return texts;
}

// Whether the summary's table has the row module, result.
// The summary's row of a module that went in, as the unit reported its version afterwards.
inline wxString RunningRow(const CUpgradeSetup& setup, int module)
{
    return "Program OK, now running " + setup.m_outcome.m_versionsAfter[module];
}

inline bool HasRow(const std::vector<wxString>& texts, const wxString& module, const wxString& result)
{
    for (size_t i = 0; i + 1 < texts.size(); ++i)
        if (texts[i] == module && texts[i + 1] == result)
            return true;
    return false;
}

// A unit on a pseudo-terminal, with the build's firmware manifest so that its versions are the
// simulator's defaults.
struct SimulatedUnit
{
    simtest::Sim sim;

    explicit SimulatedUnit(std::vector<std::string> args)
        : sim([&] {
              args.insert(args.end(), {"--firmware", std::string(K3XX_BINARY_DIR) + "/firmware", "--loader-idle-ms",
                                       "300"});
              return args;
          }())
    {
    }

    wxString Port() const { return wxString::FromUTF8(sim.PortPath().c_str()); }
};

// Step lists of the tests: the program's own steps up to the firmware selection, stand-ins
// for the loaders (they apply and wait for Next), and the real summary.
inline wxArrayString StepsWithStandInLoaders()
{
    return Names({"CWelcomeStep", "CComPortStep", "CDetectStep", "CNotFoundStep", "CSelectHardwareStep",
                  "CSelectGX40BConfigStep", "CSelectUpgradeStep", "CStandInLoaderStep", "CStandInLoaderStep",
                  "CStandInLoaderStep", "CStandInLoaderStep", "CSettingsFileStep", "CCheckVersionsStep",
                  "CFinishedStep"});
}

// Detection needs about 11 s against a running unit (ten of them for the unit to power its boards).
const int DETECTION_LIMIT_MS = 40000;

// Presses one of the wizard's buttons ("ID_NEXT", "ID_PREV") as the user would; false when the
// button is disabled.
inline bool Press(wxWindow* wizard, const char* name)
{
    wxButton* button = Named<wxButton>(wizard, name);
    if (!button || !button->IsEnabled())
        return false;
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    return true;
}

// Chooses an item of a choice as the user would, with its selection event.
inline bool Choose(wxChoice* choice, const wxString& item)
{
    const int index = choice->FindString(item, true);
    if (index == wxNOT_FOUND)
        return false;
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(index);
    event.SetString(item);
    choice->GetEventHandler()->ProcessEvent(event);
    return true;
}

inline wxArrayString Items(const wxItemContainerImmutable* control)
{
    return control->GetStrings();
}
