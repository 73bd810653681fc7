// Helpers of the window tests: pumping the GUI thread's queued events, and a wizard built on a
// test list of step classes that answers its questions from the test.
#pragma once

#include <wx/wx.h>

#include "wizard/gui/UpgradeStep.h"
#include "wizard/gui/upgradeDialog.h"
#include "TestTimings.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// Handles the events that workers queued until pred holds; false after the time limit, which
// only catches hangs.
inline bool PumpUntil(const std::function<bool()>& pred, int limitMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;)
    {
        wxTheApp->ProcessPendingEvents();
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline wxArrayString Names(std::initializer_list<const char*> names)
{
    wxArrayString result;
    for (const char* name : names)
        result.push_back(name);
    return result;
}

// A page table from class names by step id, as the tests list their own step classes; a step id
// beyond the list has no page.
inline StepFactories StepsByName(const wxArrayString& classes)
{
    StepFactories steps;
    for (size_t i = 0; i < classes.size() && i < steps.size(); ++i)
    {
        const wxString name = classes[i];
        steps[i] = [name]() -> std::unique_ptr<CUpgradeStep> {
            std::unique_ptr<wxObject> object(wxCreateDynamicObject(name));
            CUpgradeStep* step = dynamic_cast<CUpgradeStep*>(object.get());
            if (step)
                object.release();
            return std::unique_ptr<CUpgradeStep>(step);
        };
    }
    return steps;
}

// One question the wizard asked, and the answer the test gave.
struct AskedQuestion
{
    wxString text;
    wxString caption;
    long style;
    wxWindow* parent;
};

// Owns a wizard for one test; closes it at the end unless the test did.
class WizardFixture
{
public:
    explicit WizardFixture(const wxArrayString& classes, int answer = wxYES)
        : WizardFixture(StepsByName(classes), answer)
    {
    }

    explicit WizardFixture(const StepFactories& steps, int answer = wxYES)
        : m_answer(answer), m_dialog(new upgradeDialog(nullptr, steps))
    {
        // The wizard's pages are what these tests are about, not the unit's waits.
        m_dialog->m_run.UseUnitTimings(UnitTimingsForTests());
        m_dialog->SetMessageBox([this](const wxString& text, const wxString& caption, long style, wxWindow* parent) {
            m_asked.push_back({text, caption, style, parent});
            return m_answer;
        });
    }

    ~WizardFixture()
    {
        if (!IsClosed())
            m_dialog->Close(true);
        PumpUntil([] { return false; }, 0);
    }

    upgradeDialog* operator->() { return m_dialog.get(); }
    upgradeDialog* Get() { return m_dialog.get(); }

    bool IsClosed() const { return !m_dialog || wxTheApp->IsScheduledForDestruction(m_dialog.get()); }

    int m_answer;
    std::vector<AskedQuestion> m_asked;

private:
    wxWeakRef<upgradeDialog> m_dialog;
};
