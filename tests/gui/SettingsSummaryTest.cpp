// The summary after a settings run (its "User settings" row) and after a main load that left the
// unit without its user settings (the note naming the snapshot file).
#include "OutcomeCases.h"
#include "RunStateForTests.h"
#include "StepTestSupport.h"
#include "wizard/gui/StepTable.h"
#include "run/RunDecisions.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Closes each expected list of the first test, which compares whole lists, so a changed word on
// the page fails every case there.
const wxString CLOSING = "Press Previous to restart or Exit to close the program.";
// Where the files are depends on the environment the tests set up: filled in when a case runs.
const wxString LOCATIONS = "<file locations>";
// Has to stand above NOTE, which is built from it while the file's constants are initialized in
// the order they are written.
const wxString SNAPSHOT = "/home/tech/settings-K3X0012345-20261215-101500.txt";
// The path occurs twice, once as the place of the saved settings and once as the argument of
// -restore-settings, and both must be the path the case put into the outcome.
const wxString NOTE = "Not all of the unit's user settings are back in it. They were saved before the load to " + SNAPSHOT
                      + ": run this program with -restore-settings " + SNAPSHOT
                      + " once the main firmware runs to bring them back.";

// The page's texts, a wrapped one joined again.
std::vector<wxString> PageTexts(wxWindow* wizard)
{
    // Keeps the order in which AllNamed returns the texts; the first test depends on it, the other
    // two only search the list.
    std::vector<wxString> texts;
    for (wxStaticText* text : AllNamed<wxStaticText>(PageOf(wizard), "staticText"))
    {
        wxString label = text->GetLabel();
        // Wrapping puts line breaks into a label, so a long note would not equal its one-line
        // constant without this.
        label.Replace("\n", " ");
        texts.push_back(label);
    }
    return texts;
}

// One finished run: the fields from action to snapshotKept are written into the wizard's state,
// and texts is what the page must then show.
struct SettingsSummaryCase
{
    const char* what;
    SettingsFileAction action;
    // Also decides the "User settings" row: the cases that leave it empty expect no such row.
    const char* settingsResult;
    bool recovery;
    // Kept apart from mainResult because the two can disagree: a recovered unit that gives no
    // version has true here with NotRunning, and its page must report a problem.
    bool mainLoaded;
    // With None, as in the backup and restore cases, no "Main" row is expected.
    ModuleResult mainResult;
    bool snapshotKept; // the load did not bring every setting back
    // The complete page from top to bottom, with LOCATIONS standing where the file locations are
    // filled in later.
    std::vector<wxString> texts;
};

// Puts each outcome straight into the state and opens the last page, so no load or settings
// transfer has to run first.
TEST(SettingsSummary, RowOfASettingsRunAndNoteOfALoadThatLostTheSettings)
{
    const SettingsSummaryCase cases[] = {
        {"backup", SettingsFileAction::Backup, "Saved (612 of 615 reported)", false, false, ModuleResult::None, false,
         {"Summary of results:", "Module", "Result", "User settings", "Saved (612 of 615 reported)", LOCATIONS, CLOSING}},
        {"restore", SettingsFileAction::Restore, "Restored (600 of 615 echoed)", false, false, ModuleResult::None, false,
         {"Summary of results:", "Module", "Result", "User settings", "Restored (600 of 615 echoed)", LOCATIONS, CLOSING}},
        {"failed main load", SettingsFileAction::None, "", false, false, ModuleResult::ProgramError, true,
         {"Summary of results:", "Module", "Result", "Main", "Program Error", NOTE, LOCATIONS, CLOSING}},
        {"main load that wrote every setting back", SettingsFileAction::None, "Restored (615 of 615 echoed)", false,
         true, ModuleResult::ProgramOk, false,
         {"Summary of results:", "Module", "Result", "Main", "Program OK", "User settings",
          "Restored (615 of 615 echoed)", LOCATIONS, CLOSING}},
        {"main load whose retrieval was cut off", SettingsFileAction::None,
         "Incomplete (519 of 615 read, 615 of 615 echoed)", false, true, ModuleResult::ProgramOk, true,
         {"Summary of results:", "Module", "Result", "Main", "Program OK", "User settings",
          "Incomplete (519 of 615 read, 615 of 615 echoed)", NOTE, LOCATIONS, CLOSING}},
        {"main load with echoes missing", SettingsFileAction::None, "Restored (600 of 615 echoed)", false, true,
         ModuleResult::ProgramOk, true,
         {"Summary of results:", "Module", "Result", "Main", "Program OK", "User settings",
          "Restored (600 of 615 echoed)", NOTE, LOCATIONS, CLOSING}},
        // A recovery's summary has the rows of every other one, its sentence following the main row.
        {"recovery", SettingsFileAction::None, "", true, true, ModuleResult::ProgramOk, true,
         {"Main firmware recovered successfully. Please restart the process to load firmware for the other modules.",
          "Summary of results:", "Module", "Result", "Main", "Program OK", NOTE, LOCATIONS, CLOSING}},
        {"recovery whose snapshot was declined", SettingsFileAction::None, "Not restored (declined)", true, true,
         ModuleResult::ProgramOk, true,
         {"Main firmware recovered successfully. Please restart the process to load firmware for the other modules.",
          "Summary of results:", "Module", "Result", "Main", "Program OK", "User settings", "Not restored (declined)",
          NOTE, LOCATIONS, CLOSING}},
        {"recovered unit that then gave no version", SettingsFileAction::None, "", true, true,
         ModuleResult::NotRunning, false,
         {"A problem was encountered while attempting to recover the unit.", "Summary of results:", "Module", "Result",
          "Main", "Not Running (the unit reports no version)", LOCATIONS, CLOSING}},
        {"failed recovery", SettingsFileAction::None, "", true, false, ModuleResult::LoadError, true,
         {"A problem was encountered while attempting to recover the unit.", "Summary of results:", "Module", "Result",
          "Main", "Error", NOTE, LOCATIONS, CLOSING}},
    };
    for (const SettingsSummaryCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new wizard for each case keeps one case's results and snapshot path from showing up in
        // the next.
        WizardFixture wizard(StepsWithStandInLoaders());
        CUpgradeSetup& setup = StateOf(wizard);
        setup.m_options.m_settingsAction = c.action;
        // Both strings of the CUserText get the same wording, so the case does not depend on which
        // of them the page shows.
        setup.m_outcome.m_settingsResult = CUserText{c.settingsResult, c.settingsResult};
        setup.m_session.m_recoveryMode = c.recovery;
        setup.m_outcome.m_mainLoaded = c.mainLoaded;
        setup.m_outcome.m_results[MODULE_MAIN] = c.mainResult;
        // An empty path stands for nothing left to restore, and NOTE must then be missing from the
        // page.
        setup.m_outcome.m_snapshotPath = c.snapshotKept ? SNAPSHOT : wxString();
        // Comes after all the assignments above, so the state is complete when the page is
        // reached.
        wizard->GoToStep(RunStep::Finished);
        std::vector<wxString> texts = PageTexts(wizard.Get());
        // The recovery texts have two spaces after a full stop; wrapping may keep either.
        for (wxString& text : texts)
            text.Replace("  ", " ");
        // A copy, because the cases are const and the placeholder has to be replaced.
        std::vector<wxString> expected = c.texts;
        for (wxString& text : expected)
            if (text == LOCATIONS)
                text = FileLocationsText();
        // Comparing whole lists also catches a wrong order and surplus texts, such as a note after
        // a load that wrote all 615 settings back.
        EXPECT_EQ(expected, texts);
    }
}

// A main load that erased the unit's flash and did not complete leaves it in its boot ROM: the page
// says what brings it back, the model and boards to choose again or the file to give again.
TEST(SettingsSummary, AUnitLeftInItsBootRomIsToldHowToBringItBack)
{
    const wxString LEFT = "The unit is left in its boot ROM without its main firmware. Switch it off and on, then ";
    const struct
    {
        const char* what;
        ModuleResult mainResult;
        // Not enough for the note by itself: "taken, but not running" has it true and expects
        // none, while the two cut-off images have it true and expect one.
        bool imageBegun;
        // Selects the advice: empty leads to choosing the hardware again, a path to running the
        // program with -mcu and that path.
        const char* file;
        wxString note; // empty: none
    } cases[] = {
        {"the image cut off", ModuleResult::ProgramError, true, "",
         LEFT + "press Previous to start again: the unit is found in recovery mode. Choose K330 with H450 and DAB on "
                "the hardware page, and K330_GX40B_DAB is loaded again."},
        {"the image from a file cut off", ModuleResult::ChecksumError, true, "/srv/main.s28",
         LEFT + "run this program again with -mcu /srv/main.s28: it finds the unit in recovery mode and loads the "
                "file through its boot ROM."},
        {"refused before anything was erased", ModuleResult::LoadError, false, "", ""},
        {"a file for another unit, not loaded", ModuleResult::NotLoaded, false, "/srv/main.s28", ""},
        {"taken, but not running", ModuleResult::NotRunning, true, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WizardFixture wizard(StepsWithStandInLoaders());
        CUpgradeSetup& setup = StateOf(wizard);
        // The first case's note names this model and configuration, so the test stops here if the
        // target refuses either.
        ASSERT_TRUE(setup.m_plan.m_target.SetModel("K330"));
        ASSERT_TRUE(setup.m_plan.m_target.SetConfiguration(VIDEO_H450, 1));
        setup.m_plan.m_selected[MODULE_MAIN] = true;
        setup.m_options.m_mainFile = c.file;
        setup.m_outcome.m_results[MODULE_MAIN] = c.mainResult;
        setup.m_outcome.m_mainImageBegun = c.imageBegun;
        wizard->GoToStep(RunStep::Finished);
        const std::vector<wxString> texts = PageTexts(wizard.Get());
        // Searches for the bare words, so that a case without a note also fails on a differently
        // worded one.
        const bool told = std::any_of(texts.begin(), texts.end(), [](const wxString& t) { return t.Contains("boot ROM"); });
        EXPECT_EQ(!c.note.empty(), told);
        // The search above only proves that some such text is there; this one requires the exact
        // wording.
        if (!c.note.empty())
            EXPECT_NE(std::find(texts.begin(), texts.end(), c.note), texts.end()) << c.note;
    }
}

// Takes its outcomes from the shared OutcomeCases and its expectations from SummarizeRun, so the
// page is held to the same summary rather than to texts written out here.
TEST(SettingsSummary, ThePageShowsTheRowsEveryFrontEndTells)
{
    // Written with single spaces, as the page's texts are reduced to those before the search.
    const wxString RECOVERED =
        "Main firmware recovered successfully. Please restart the process to load firmware for the other modules.";
    const wxString NOT_RECOVERED = "A problem was encountered while attempting to recover the unit.";
    for (const OutcomeCase& c : OutcomeCases())
    {
        SCOPED_TRACE(c.what);
        WizardFixture wizard(StepsWithStandInLoaders());
        CUpgradeSetup& setup = StateOf(wizard);
        MakeOutcome(c, setup);
        const RunSummary summary = SummarizeRun(setup);
        wizard->GoToStep(RunStep::Finished);
        std::vector<wxString> texts = PageTexts(wizard.Get());
        for (wxString& text : texts)
            text.Replace("  ", " ");
        // Finds a whole text anywhere on the page; unlike the first test, this one checks neither
        // order nor surplus texts.
        auto shown = [&texts](const wxString& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
        for (const SummaryRow& row : summary.modules)
            EXPECT_TRUE(shown(row.text.shown)) << row.text.shown;
        if (!summary.settings.empty())
        {
            EXPECT_TRUE(shown(summary.settings.shown)) << summary.settings.shown;
        }
        // Other runs skip both checks. In a recovery exactly one sentence may appear: status 0
        // requires the first and forbids the second, any other status the reverse.
        if (summary.recoveryMode)
        {
            // The sentence says what the main row says.
            EXPECT_EQ(c.status == 0, shown(RECOVERED));
            EXPECT_EQ(c.status != 0, shown(NOT_RECOVERED));
        }
    }
}
} // namespace

