// Keyboard and screen reader: on every page of the wizard and in every language each button,
// check box and labelled control has an Alt+letter of its own and each control a name a screen
// reader can say; the focus starts where the user most likely begins; Escape is Exit; the gauge
// says what it measures and how far it is; the licence and the versions can be read.
#include "RunStateForTests.h"
#include "GuiTestSupport.h"
#include "StepTestSupport.h"
#include "WizardPages.h"

#include "app/LicenseDialog.h"
#include "app/VersionsDialog.h"
#include "wizard/gui/Accessibility.h"
#include "wizard/gui/LoadStep.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/wxGaugeEx.h"

#include <wx/combobox.h>
#include <wx/html/htmlwin.h>
#include <wx/translation.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace
{
// The shown controls a user works with, below top.
void Controls(wxWindow* top, std::vector<wxWindow*>& found)
{
    // Walks depth first, so the list follows the window tree. IsShown tells only a window's own
    // flag and not that of its parents, which is why the walk has to stop at a hidden parent
    // rather than test each control alone.
    for (wxWindow* child : top->GetChildren())
    {
        // A hidden window takes everything below it out of the list, even children whose own flag
        // says shown. Dialogs and frames are children of their owner in wxWidgets too, and they
        // are left out because they are windows of their own.
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        // A control that is found is still descended into, since a combo box may hold child
        // windows. Static texts and HTML windows are not collected, so a test that needs them has
        // to look them up itself.
        if (dynamic_cast<wxButton*>(child) || dynamic_cast<wxCheckBox*>(child) || dynamic_cast<wxChoice*>(child) ||
            dynamic_cast<wxComboBox*>(child) || dynamic_cast<wxGauge*>(child))
            found.push_back(child);
        Controls(child, found);
    }
}

// What is wrong with the Alt+letters under top: a window without one, or a letter used twice.
std::vector<wxString> MnemonicFaults(wxWindow* top)
{
    // An empty result means no fault, but it is also what a window without any labelled controls
    // gives. Callers that need proof of a real check have to count the windows as well.
    std::vector<wxString> faults;
    std::map<wxUniChar, wxString> used;
    for (wxWindow* window : MnemonicWindows(top))
    {
        const wxString label = window->GetLabel();
        // MnemonicOf gives the letter in lower case, as its own test below shows, so "&Next" and
        // "E&nd" clash on n.
        const wxUniChar letter = MnemonicOf(label);
        // Leaving the loop here keeps the 0 out of the map; otherwise two windows without a letter
        // would also be reported as sharing one.
        if (letter == 0)
        {
            faults.push_back("no Alt+letter: " + label);
            continue;
        }
        // The first window with a letter stays in the map. Three labels on n therefore give two
        // faults, each naming the first label as the earlier one.
        const auto earlier = used.find(letter);
        if (earlier != used.end())
            faults.push_back(wxString::Format("Alt+%s twice: \"%s\" and \"%s\"", wxString(letter), earlier->second,
                                              label));
        else
            used[letter] = label;
    }
    return faults;
}

// Puts each fault on a line of its own for the failure message; no faults give an empty string.
wxString Joined(const std::vector<wxString>& texts)
{
    wxString all;
    for (const wxString& text : texts)
        all += text + "\n";
    return all;
}
} // namespace

// A doubled ampersand is a literal one in a wxWidgets label and marks nothing, so "Save && Load"
// has no letter while "Save && &Load" has l. An ampersand at the very end has nothing to mark, and
// both that and an empty label give 0.
TEST(Mnemonic, IsTheLetterAfterASingleAmpersand)
{
    const struct
    {
        const char* label;
        wxUniChar letter;
    } cases[] = {{"E&xit", 'x'}, {"&Next", 'n'}, {"Save && Load", 0}, {"Save && &Load", 'l'},
                 {"", 0},        {"Trailing&", 0}, {"Ich &stimme zu", 's'}};
    for (const auto& c : cases)
        EXPECT_EQ(c.letter, MnemonicOf(c.label)) << c.label;
}

TEST(Mnemonic, GoesOnTheFirstFreeLetterOrDigit)
{
    const struct
    {
        const char* label;
        // The taken letters are given in lower case, yet they also rule out capitals: 'm' stops
        // the M of "Main".
        std::vector<wxUniChar> taken;
        const char* expected;
    } cases[] = {
        {"Main", {}, "&Main"},
        {"Main", {'m'}, "M&ain"},
        {"Main", {'m', 'a', 'i', 'n'}, "Main"},
        {"I Disagree", {'i'}, "I &Disagree"},
        {"Video 1", {'v', 'i', 'd', 'e', 'o'}, "Video &1"},
        {"&Next", {'n'}, "&Next"},
        {"Save && Load", {'s'}, "S&ave && Load"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, WithMnemonic(c.label, c.taken)) << c.label;
}

TEST(Keyboard, EveryPageGivesEachButtonAndTickItsOwnAltLetterInEveryLanguage)
{
    for (const char* code : LANGUAGES)
    {
        // Declared outside the page loop, so each wizard is built after the language is in place
        // and is gone before the language is.
        Language language(code);
        // A language that did not load could let the loop pass on labels that were never
        // translated.
        ASSERT_TRUE(language.Loaded()) << code;
        for (const PageCase& page : Pages())
        {
            // A fresh wizard for each page keeps the choices and state one page needed from
            // reaching the next.
            WizardFixture wizard(StepsWithStandInLoaders());
            page.reach(wizard);
            // If the page was not reached, the checks below would judge some other page and might
            // pass, so the test ends here.
            ASSERT_EQ(page.step, wizard->GetCurrentStep()) << code << ", " << page.what;
            // The search starts at the wizard and not at its page, because the page's controls
            // share their Alt+letters with Previous, Next and Exit.
            const std::vector<wxString> faults = MnemonicFaults(wizard.Get());
            EXPECT_TRUE(faults.empty()) << code << ", " << page.what << ":\n" << Joined(faults);
            // Guards the check above, which would also pass if no windows were found at all.
            EXPECT_GE(MnemonicWindows(wizard.Get()).size(), 3u) << "Previous, Next and Exit at least";
        }
    }
}

TEST(ScreenReader, EveryControlOnEveryPageHasAName)
{
    if (!HasAccessibilityLayer())
        GTEST_SKIP() << "no accessibility layer in this build of the toolkit";
    for (const char* code : {"en", "de"})
    {
        Language language(code);
        for (const PageCase& page : Pages())
        {
            WizardFixture wizard(StepsWithStandInLoaders());
            page.reach(wizard);
            std::vector<wxWindow*> controls;
            // Collected only after the page is reached, as hidden pages are not walked. The
            // wizard's own buttons are included.
            Controls(wizard.Get(), controls);
            for (wxWindow* control : controls)
                EXPECT_FALSE(AccessibleName(control).empty())
                    << code << ", " << page.what << ": " << control->GetName() << " (" << AccessibleRole(control)
                    << ")";
        }
    }
}

TEST(ScreenReader, TicksAreNamedAfterTheirModuleAndChoicesAfterTheirLabel)
{
    if (!HasAccessibilityLayer())
        GTEST_SKIP() << "no accessibility layer in this build of the toolkit";
    WizardFixture wizard(StepsWithStandInLoaders());
    // The detected unit is put into the run state before the step is entered, so the hardware page
    // has its data without a detection run.
    DetectedK330(StateOf(wizard));
    wizard->GoToStep(RunStep::SelectHardware);
    wxWindow* page = PageOf(wizard.Get());
    EXPECT_EQ("Video Board", AccessibleName(Named(page, "ID_VIDEO_CHOICE")));
    EXPECT_EQ("Tuner", AccessibleName(Named(page, "ID_TUNER_CHOICE")));
    EXPECT_EQ("combo box", AccessibleRole(Named(page, "ID_VIDEO_CHOICE")));

    // One page lies between hardware and firmware, hence two presses. The page pointer has to be
    // fetched again afterwards, because the old one belongs to the hardware page.
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_EQ(RunStep::SelectFirmware, wizard->GetCurrentStep());
    page = PageOf(wizard.Get());
    const std::pair<const char*, const char*> ticks[] = {
        {"ID_MAIN_LOAD", "Main"}, {"ID_DSP_LOAD", "DSP"}, {"ID_VIDEO_LOAD_1", "Video"}};
    for (const auto& tick : ticks)
    {
        EXPECT_EQ(tick.second, AccessibleName(Named(page, tick.first))) << tick.first;
        EXPECT_EQ("check box", AccessibleRole(Named(page, tick.first))) << tick.first;
    }
}

TEST(Keyboard, FocusStartsWhereTheUserMostLikelyBegins)
{
    // Each case names the control by its window name. The steps with a detected unit fill the run
    // state first, and the firmware page is reached with Next, as a user would reach it.
    const struct
    {
        const char* what;
        std::function<void(WizardFixture&)> reach;
        const char* focused;
    } cases[] = {
        {"welcome", [](WizardFixture& w) { w->GoToStep(RunStep::Welcome); }, "ID_NEXT"},
        {"port", [](WizardFixture& w) { w->GoToStep(RunStep::ComPort); }, "ID_COMPORT"},
        {"not found", [](WizardFixture& w) { w->GoToStep(RunStep::NotFound); }, "ID_PREV"},
        {"hardware",
         [](WizardFixture& w) {
             DetectedK330(StateOf(w));
             w->GoToStep(RunStep::SelectHardware);
         },
         "ID_NEXT"},
        {"firmware",
         [](WizardFixture& w) {
             DetectedK330(StateOf(w));
             w->GoToStep(RunStep::SelectHardware);
             Press(w.Get(), "ID_NEXT");
             Press(w.Get(), "ID_NEXT");
         },
         "ID_MAIN_LOAD"},
    };
    for (const auto& c : cases)
    {
        WizardFixture wizard(StepsWithStandInLoaders());
        // Focus can only settle in a window that is shown, so this test shows the wizard before it
        // goes to the page.
        wizard->Show();
        c.reach(wizard);
        // The condition is never true, so this simply runs the event loop for 50 ms and lets
        // pending focus changes take effect.
        PumpUntil([] { return false; }, 50);
        wxWindow* focus = wxWindow::FindFocus();
        ASSERT_NE(nullptr, focus) << c.what;
        // A combo box's focus sits in its entry, a child window of its own on some platforms.
        wxWindow* expected = wxWindow::FindWindowByName(c.focused, wizard.Get());
        ASSERT_NE(nullptr, expected) << c.what;
        EXPECT_TRUE(focus == expected || focus->GetParent() == expected)
            << c.what << ": focus on " << focus->GetName() << ", not " << c.focused;
    }
}

TEST(Keyboard, EscapeIsExitWhichAsksFirstWhereLeavingIsNotSafe)
{
    // Sends the key as wxEVT_CHAR_HOOK straight to the dialog, the event wxWidgets offers a
    // top-level window before normal key handling. The test thus depends neither on a keyboard nor
    // on which control has the focus. The short pump lets work that the key has queued run.
    auto escape = [](wxWindow* dialog) {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(key);
        PumpUntil([] { return false; }, 20);
    };

    WizardFixture welcome(StepsWithStandInLoaders());
    welcome->GoToStep(RunStep::Welcome);
    escape(welcome.Get());
    EXPECT_TRUE(welcome.IsClosed()) << "leaving the welcome page is safe";
    EXPECT_TRUE(welcome.m_asked.empty());

    // wxNO is the answer the fixture gives to the exit question, so the wizard has to stay open.
    WizardFixture loading(StepsWithStandInLoaders(), wxNO);
    DetectedK330(StateOf(loading));
    loading->GoToStep(RunStep::SelectHardware);
    // Three presses lead from the hardware page over two more pages to the main loader, the step
    // where leaving needs a question.
    for (int page = 0; page < 3; ++page)
        Press(loading.Get(), "ID_NEXT");
    ASSERT_EQ(RunStep::LoadMain, loading->GetCurrentStep());
    escape(loading.Get());
    ASSERT_EQ(1u, loading.m_asked.size()) << "a load asks before it is left";
    EXPECT_TRUE(loading.m_asked[0].text.StartsWith("Are you sure you want to exit?"));
    EXPECT_FALSE(loading.IsClosed()) << "No keeps the wizard";
}

TEST(ScreenReader, TheGaugeSaysWhatItMeasuresAndHowFar)
{
    for (const char* code : {"en", "de"})
    {
        Language language(code);
        wxFrame frame(nullptr, wxID_ANY, "gauge");
        SimplePanel* page = CreateLoadPage(&frame, "Loading Main Firmware...");
        wxGaugeEx* gauge = page->m_gauge;
        gauge->SetValue(45);
        // Only the word for percent changes with the language. The message is passed to the page
        // as finished text and stays as it is in German too.
        const wxString expected45 = wxString(code) == "de" ? "Loading Main Firmware..., 45 Prozent"
                                                           : "Loading Main Firmware..., 45 percent";
        EXPECT_EQ(expected45, gauge->GetAccessibleText()) << code;

        // The message of the next stage, and the bar at the end of its segment.
        page->m_message->SetLabel("Restoring user settings...");
        gauge->SetValue(100);
        const wxString expected100 = wxString(code) == "de" ? "Restoring user settings..., 100 Prozent"
                                                            : "Restoring user settings..., 100 percent";
        EXPECT_EQ(expected100, gauge->GetAccessibleText()) << code;
        // The text of the gauge itself is checked in every build, and only what the accessibility
        // layer passes on depends on that layer, so the test is not skipped as a whole.
        if (HasAccessibilityLayer())
        {
            EXPECT_EQ(expected100, AccessibleName(gauge)) << code;
            EXPECT_EQ("progress bar", AccessibleRole(gauge));
        }
    }
}

TEST(ScreenReader, TheLicenceAndTheVersionsCanBeRead)
{
    for (const char* code : LANGUAGES)
    {
        Language language(code);
        LicenseDialog dialog(nullptr, wxID_ANY);
        FillLicenseDialog(dialog);
        const std::vector<wxString> faults = MnemonicFaults(&dialog);
        EXPECT_TRUE(faults.empty()) << code << ":\n" << Joined(faults);
        if (HasAccessibilityLayer())
        {
            const wxString text = AccessibleDescription(dialog.m_html);
            EXPECT_TRUE(text.Contains("K3XX FIRMWARE LOADER - USER AGREEMENT")) << code;
            // Text from the end of the agreement shows that the description is not cut off after
            // its first part.
            EXPECT_TRUE(text.Contains("the rest remains in force")) << code << ": the last section too";
            EXPECT_FALSE(AccessibleName(dialog.m_html).empty()) << code;
        }
    }
    // A plain return and not a skip, because the Alt+letters of the licence dialog have already
    // been checked above.
    if (!HasAccessibilityLayer())
        return;
    wxDialog* versions = CreateVersionsDialog(nullptr);
    wxHtmlWindow* html = dynamic_cast<wxHtmlWindow*>(wxWindow::FindWindowByName("htmlWindow", versions));
    // The text is copied out before Destroy, since the HTML window goes with its dialog. A window
    // that is not found gives an empty text, which fails the two checks below instead of using a
    // null pointer.
    const wxString text = html ? AccessibleDescription(html) : wxString();
    versions->Destroy();
    EXPECT_TRUE(text.Contains("Video Versions")) << text;
    EXPECT_TRUE(text.Contains("H420/H450")) << text;
}
