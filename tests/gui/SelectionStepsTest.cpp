// The pages after detection, from a detected unit set up by the test: the hardware page and
// its redetect decision, the H450 options with their configuration bits, the firmware page
// with its rows and default ticks, the summary, and the port page.
#include "RunStateForTests.h"
#include "LogCapture.h"
#include "StepTestSupport.h"
#include "ModuleResultPrinting.h"

#include "wizard/gui/StepTable.h"

#include <wx/combobox.h>

#include "DetectedUnit.h"

#include <gtest/gtest.h>

namespace
{
// Drives the wizard's pages without a unit: a test writes what a detection or a run would leave
// into the CUpgradeSetup behind StateOf, enters a step with GoToStep and works the page with Press
// and Choose. What comes out is read from the page's controls, from the plan, session and outcome
// in that setup, and from the captured log. State has to be planted before the step is entered,
// because the page is built from it. A step change replaces the page, so PageOf is asked again and
// a control found earlier must not be used after it.
wxChoice* ChoiceNamed(WizardFixture& wizard, const char* name)
{
    return Named<wxChoice>(PageOf(wizard.Get()), name);
}

// The labels of a page's texts named "staticText", in order.
std::vector<wxString> Texts(WizardFixture& wizard)
{
    std::vector<wxString> texts;
    // "staticText" is the name wxWidgets gives a static text created without one, so labels with a
    // name of their own, such as ID_STATICTEXT1, are left out of the list.
    for (wxStaticText* text : AllNamed<wxStaticText>(PageOf(wizard.Get()), "staticText"))
        texts.push_back(Flat(text->GetLabel()));
    return texts;
}
} // namespace

TEST(HardwarePage, ABuildChangeAsksForTheMainFirmwareAndChangingItBackDoesNot)
{
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    // The 1 in the top four bits of 0x10000000 makes the preselected board an H420, so choosing
    // the H400 below is a real change: the build goes from GX40B to GX40.
    Detected(StateOf(wizard), {"K310", "K310_GX40B_DAB", "10000000", "v1.38", "v1.05b", "v1.05"});
    wizard->GoToStep(RunStep::SelectHardware);
    EXPECT_EQ(Names({"H400", "H420", "H450"}), Items(ChoiceNamed(wizard, "ID_VIDEO_CHOICE")));
    EXPECT_EQ("H420", ChoiceNamed(wizard, "ID_VIDEO_CHOICE")->GetStringSelection()) << "word 0x1nnnnnnn is an H420";

    ASSERT_TRUE(Choose(ChoiceNamed(wizard, "ID_VIDEO_CHOICE"), "H400"));
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    EXPECT_TRUE(log.InOrder({"user selection: DSP=SB70, Video=H400, Tuner=DAB",
                             "required main build does not match detected build"}))
        << log.All();
    EXPECT_EQ("K310_GX40_DAB", StateOf(wizard).m_plan.m_target.m_build);
    EXPECT_TRUE(StateOf(wizard).m_plan.m_redetect);
    // With the H400, 0x10000000 cut down to bits 0-7 leaves 0. The cut goes with the board and not
    // with the model alone, as the H420 chosen further down gets the whole word again.
    EXPECT_EQ(0u, StateOf(wizard).m_plan.m_target.m_hardwareConfig) << "a K310 keeps bits 0-7 only";
    EXPECT_EQ(RunStep::LoadMain, wizard->GetCurrentStep()) << "no options page, no firmware page";
    EXPECT_FALSE(log.Has("hardware config changed")) << "a GX40 build has no configuration to compare";

    // Back on the hardware page the user's own choice shows; choosing the detected board again
    // means the main firmware is not reloaded.
    wizard->GoToStep(RunStep::SelectHardware);
    EXPECT_EQ("H400", ChoiceNamed(wizard, "ID_VIDEO_CHOICE")->GetStringSelection());
    ASSERT_TRUE(Choose(ChoiceNamed(wizard, "ID_VIDEO_CHOICE"), "H420"));
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    // The flag was true after the first pass, so confirming the page has to clear it as well as
    // set it. A flag that was only ever set would load the main firmware for nothing.
    EXPECT_FALSE(StateOf(wizard).m_plan.m_redetect);
    // The first pass left 0 in the target. The full word can come back only if it is formed from
    // what the unit reported and not from the target of the pass before.
    EXPECT_EQ(0x10000000u, StateOf(wizard).m_plan.m_target.m_hardwareConfig);
    EXPECT_EQ(RunStep::SelectFirmware, wizard->GetCurrentStep());

    // Previous on the hardware page goes to the port step.
    wizard->GoToStep(RunStep::SelectHardware);
    ASSERT_TRUE(Press(wizard.Get(), "ID_PREV"));
    EXPECT_EQ(RunStep::ComPort, wizard->GetCurrentStep());
}

TEST(OptionsPage, TheCardsFittedArePreselectedAndFormTheWord)
{
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    // H450P (bits 24-31 = 1) and J500 (bits 16-23 = 1) fitted, over bits 0-7 of 0x5A
    Detected(StateOf(wizard), {"K330", "K330_GX40B_XM", "0101015A", "v1.39", "v1.05b", "v1.06"});
    wizard->GoToStep(RunStep::SelectHardware);
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_EQ(RunStep::SelectVideoOptions, wizard->GetCurrentStep());
    // Both controls carry the default name of a wxChoice, so order alone tells them apart: the
    // card in bits 24-31 comes first, the one in bits 16-23 second.
    std::vector<wxChoice*> choices = AllNamed<wxChoice>(PageOf(wizard.Get()), "choice");
    ASSERT_EQ(2u, choices.size());
    EXPECT_EQ(Names({"None", "H450P"}), Items(choices[0]));
    EXPECT_EQ(Names({"None", "J500"}), Items(choices[1]));
    EXPECT_EQ("H450P", choices[0]->GetStringSelection());
    EXPECT_EQ("J500", choices[1]->GetStringSelection());
    EXPECT_TRUE(Texts(wizard)[0].StartsWith("Please make sure the correct hardware options for the H450"));

    // Confirmed unchanged: the word is the detected one, and the firmware page follows.
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    EXPECT_TRUE(log.Has("user selection: Video Config = H450S,H450P,J500")) << log.All();
    // 0x0101015A is put together again from both cards and the low 16 bits, for which the page has
    // no choice. Being equal to the detected word, it needs no main load, and the firmware page
    // can follow.
    EXPECT_EQ(0x0101015Au, StateOf(wizard).m_plan.m_target.m_hardwareConfig);
    EXPECT_EQ(RunStep::SelectFirmware, wizard->GetCurrentStep());

    // Without the H450P card the word changes, so the main firmware is loaded first.
    wizard->GoToStep(RunStep::SelectVideoOptions);
    // GoToStep has built a new page, so the pointers taken from the page before are no longer
    // valid and the choices are looked up again.
    choices = AllNamed<wxChoice>(PageOf(wizard.Get()), "choice");
    ASSERT_TRUE(Choose(choices[0], "None"));
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    EXPECT_TRUE(log.Has("user selection: Video Config = H450S,J500")) << log.All();
    // Only bits 24-31 fall to 0: 0x0101015A becomes 0x0001015A, with the J500 bit and the low 16
    // bits untouched.
    EXPECT_EQ(0x0001015Au, StateOf(wizard).m_plan.m_target.m_hardwareConfig);
    EXPECT_TRUE(log.Has("hardware config changed"));
    EXPECT_EQ(RunStep::LoadMain, wizard->GetCurrentStep());

    // Put back as it was: the firmware page again, no main load.
    wizard->GoToStep(RunStep::SelectVideoOptions);
    choices = AllNamed<wxChoice>(PageOf(wizard.Get()), "choice");
    // The page is filled from the target the user confirmed last; the detected word would have
    // shown H450P here.
    EXPECT_EQ("None", choices[0]->GetStringSelection());
    ASSERT_TRUE(Choose(choices[0], "H450P"));
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    // The new word 0x0101015A differs from the last target, 0x0001015A, but equals the detected
    // one. The decision therefore has to compare with the detected word; compared with the last
    // target, it would ask for another main load.
    EXPECT_FALSE(StateOf(wizard).m_plan.m_redetect);
    EXPECT_EQ(RunStep::SelectFirmware, wizard->GetCurrentStep());
}

TEST(RecoveryHardwarePage, TheModelChosenStaysAcrossVisitsAndTheFirmwarePageIsPassed)
{
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    // In recovery mode no unit has told its model, so the user picks it on the page, and the log
    // line names the model where that of a detected unit names the DSP board.
    StateOf(wizard).m_session.m_recoveryMode = true;
    wizard->GoToStep(RunStep::SelectHardware);
    EXPECT_EQ("K310", ChoiceNamed(wizard, "ID_MODEL_CHOICE")->GetStringSelection());
    // The tuner is chosen before the model on purpose: a change of model refills the video list,
    // here down to the H450 alone, and must not reset a tuner already picked.
    ASSERT_TRUE(Choose(ChoiceNamed(wizard, "ID_TUNER_CHOICE"), "XM"));
    ASSERT_TRUE(Choose(ChoiceNamed(wizard, "ID_MODEL_CHOICE"), "K330"));
    EXPECT_EQ(Names({"H450"}), Items(ChoiceNamed(wizard, "ID_VIDEO_CHOICE")));
    EXPECT_EQ("XM", ChoiceNamed(wizard, "ID_TUNER_CHOICE")->GetStringSelection()) << "the tuner is kept";
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    EXPECT_TRUE(log.Has("user selection: Model=K330, Video=H450, Tuner=XM")) << log.All();
    ASSERT_EQ(RunStep::SelectVideoOptions, wizard->GetCurrentStep());

    ASSERT_TRUE(Press(wizard.Get(), "ID_PREV"));
    ASSERT_EQ(RunStep::SelectHardware, wizard->GetCurrentStep());
    EXPECT_EQ("K330", ChoiceNamed(wizard, "ID_MODEL_CHOICE")->GetStringSelection());

    // The first Next leaves the hardware page, the second the options page. With no versions read
    // from the unit there is nothing to compare on a firmware page, and the main load comes next.
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    EXPECT_EQ(RunStep::LoadMain, wizard->GetCurrentStep());
    EXPECT_FALSE(StateOf(wizard).m_plan.m_redetect) << "nothing to redetect for a unit in recovery mode";
    EXPECT_FALSE(log.Has("hardware config changed"));
    EXPECT_EQ("v1.39", StateOf(wizard).m_plan.m_mcuData.GetVersion()) << "the K330 image was chosen";

    // A model named on the command line is the first choice of a new detection.
    WizardFixture forced(StepsWithStandInLoaders());
    // Both values are set before the step is entered, since the page picks its first model as it
    // is built. Without the forced model that would be K310, as above.
    StateOf(forced).m_session.m_recoveryMode = true;
    StateOf(forced).m_options.m_forcedModel = "K340";
    forced->GoToStep(RunStep::SelectHardware);
    EXPECT_EQ("K340", ChoiceNamed(forced, "ID_MODEL_CHOICE")->GetStringSelection());
}

// A version is the unit's own text: a control character in it is shown written out, never raw.
TEST(FirmwarePage, AVersionWithControlCharactersIsShownEscaped)
{
    WizardFixture wizard(StepsWithStandInLoaders());
    Detected(StateOf(wizard), {"K330", "K330_GX40B_DAB", "01000100", "v1.3\x1b[2J", "v1.0\r4b", "v1.\u202e07"});
    wizard->GoToStep(RunStep::SelectHardware);
    // The word 01000100 belongs to an H450, so the options page lies between the hardware page and
    // the firmware page and Next is needed twice.
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_EQ(RunStep::SelectFirmware, wizard->GetCurrentStep());
    wxWindow* page = PageOf(wizard.Get());
    EXPECT_EQ("v1.3\\x1B[2J", Named(page, "ID_MAIN_DETECTED")->GetLabel());
    EXPECT_EQ("v1.0\\x0D4b", Named(page, "ID_DSP_DETECTED")->GetLabel());
    EXPECT_EQ("v1.\\u202E07", Named(page, "ID_VIDEO_DETECTED_1")->GetLabel());
}

// Three rows cover three outcomes of the default tick: a version equal to the carried one is not
// ticked, a missing one is, and a newer one is not, so that confirming the page as it stands never
// replaces v1.07 with v1.06.
TEST(FirmwarePage, RowsShowDetectedAndLatestVersionsTickedByDefaultRule)
{
    WizardFixture wizard(StepsWithStandInLoaders());
    // main as carried, DSP not answered, video newer than carried
    Detected(StateOf(wizard), {"K330", "K330_GX40B_DAB", "01000100", "v1.39", "", "v1.07"});
    wizard->GoToStep(RunStep::SelectHardware);
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_EQ(RunStep::SelectFirmware, wizard->GetCurrentStep());
    wxWindow* page = PageOf(wizard.Get());
    // An ampersand that marks an access key is part of a label, so it is taken out before the
    // comparison. Both helpers look into the page found above and are of use only until Next
    // leaves it.
    auto text = [&](const char* name) { return wxControl::RemoveMnemonics(Named(page, name)->GetLabel()); };
    auto box = [&](const char* name) { return Named<wxCheckBox>(page, name); };

    EXPECT_EQ("v1.39", text("ID_MAIN_DETECTED"));
    EXPECT_EQ("v1.39", text("ID_MAIN_LATEST"));
    EXPECT_FALSE(box("ID_MAIN_LOAD")->GetValue());
    EXPECT_EQ("", text("ID_DSP_DETECTED"));
    EXPECT_EQ("v1.05b", text("ID_DSP_LATEST")) << "SB70 deduced from no version";
    EXPECT_TRUE(box("ID_DSP_LOAD")->GetValue());
    EXPECT_EQ("Video", text("ID_VIDEO_NAME_1"));
    EXPECT_EQ("v1.07", text("ID_VIDEO_DETECTED_1"));
    EXPECT_EQ("v1.06", text("ID_VIDEO_LATEST_1"));
    EXPECT_FALSE(box("ID_VIDEO_LOAD_1")->GetValue());
    // The rows are hidden and not removed, so their boxes can still be found by name. Their
    // modules must come out unselected too, which is checked after Next.
    for (const char* hidden : {"ID_VIDEO_NAME_2", "ID_VIDEO_LOAD_2", "ID_UART_NAME", "ID_UART_LOAD"})
        EXPECT_FALSE(Named(page, hidden)->IsShown()) << hidden;
    EXPECT_TRUE(Flat(text("ID_STATICTEXT1")).StartsWith("Please select the firmware components you wish to load."));

    // One tick is set by hand against the default and the DSP tick is left as proposed, so the
    // selection below shows that Next takes the boxes as they stand and does not apply the default
    // rule again.
    box("ID_MAIN_LOAD")->SetValue(true);
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    // This points into the wizard's own plan and is no copy, so it shows the values as they are
    // when each line reads them.
    const bool* selected = StateOf(wizard).m_plan.m_selected;
    EXPECT_TRUE(selected[MODULE_MAIN]);
    EXPECT_TRUE(selected[MODULE_DSP]);
    EXPECT_FALSE(selected[MODULE_VIDEO]);
    EXPECT_FALSE(selected[MODULE_VXP]);
    EXPECT_FALSE(selected[MODULE_UART]);

    // Through the loaders to the summary: modules chosen, none reported yet.
    while (wizard->GetCurrentStep() < RunStep::Finished)
        ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    EXPECT_EQ((std::vector<wxString>{"Summary of results:", "Module", "Result", FileLocationsText(),
                                     "Press Previous to restart or Exit to close the program."}),
              Texts(wizard));
}

namespace
{
// The state a run leaves behind and the complete text the summary must show for it. No loader runs
// in these cases.
struct SummaryCase
{
    const char* what;
    bool recovery;
    bool mainLoaded;
    // Module numbers to mark as selected; modules not listed keep the value of a new setup.
    std::vector<int> selected;
    // Pairs of module number and result. Their order is that of storing and need not be the order
    // of the rows on the page.
    std::vector<std::pair<int, ModuleResult>> results;
    int videoBoard;
    // Compared as a whole and in order, so a line too many fails a case just as a missing one
    // does.
    std::vector<wxString> texts;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SummaryCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SummaryCase& c, std::ostream* os)
{
    *os << c.what;
}

const wxString CLOSING = "Press Previous to restart or Exit to close the program.";
// Where the files are depends on the environment the tests set up: filled in when a case runs.
const wxString LOCATIONS = "<file locations>";

// Works on a copy, which leaves the shared parameter as it was. A text is replaced only if the
// whole of it equals the placeholder.
std::vector<wxString> WithLocations(std::vector<wxString> texts)
{
    for (wxString& text : texts)
        if (text == LOCATIONS)
            text = FileLocationsText();
    return texts;
}

class Summary : public testing::TestWithParam<SummaryCase>
{
};
} // namespace

TEST_P(Summary, TellsHowTheRunEnded)
{
    const SummaryCase& c = GetParam();
    WizardFixture wizard(StepsWithStandInLoaders());
    CUpgradeSetup& setup = StateOf(wizard);
    setup.m_session.m_recoveryMode = c.recovery;
    setup.m_outcome.m_mainLoaded = c.mainLoaded;
    for (int module : c.selected)
        setup.m_plan.m_selected[module] = true;
    for (const auto& result : c.results)
        setup.m_outcome.m_results[result.first] = result.second;
    setup.m_plan.m_target.m_videoBoard = c.videoBoard;
    // The page reads the setup when the step is entered, so everything above has to be in place
    // before this call.
    wizard->GoToStep(RunStep::Finished);
    EXPECT_EQ(WithLocations(c.texts), Texts(wizard));
    EXPECT_TRUE(Named<wxButton>(wizard.Get(), "ID_PREV")->IsEnabled());
    EXPECT_FALSE(Named<wxButton>(wizard.Get(), "ID_NEXT")->IsEnabled());
}

// A recovery counts as successful only if the main image was loaded and its result is ProgramOk:
// loaded but NotRunning gives the problem text. The table appears once there is a selection or a
// result, so a failed main load with nothing selected shows its row and not the sentence about no
// modules. The last case stores the DSP result before the main one, yet expects Main, DSP, Video
// MCU.
INSTANTIATE_TEST_SUITE_P(
    Cases, Summary,
    testing::Values(
        SummaryCase{"recovered", true, true, {}, {{MODULE_MAIN, ModuleResult::ProgramOk}}, -1,
                    {"Main firmware recovered successfully. Please restart the process to load firmware for the "
                     "other modules.",
                     "Summary of results:", "Module", "Result", "Main", "Program OK", LOCATIONS, CLOSING}},
        SummaryCase{"recovered, then still its old firmware", true, true, {}, {{MODULE_MAIN, ModuleResult::NotRunning}}, -1,
                    {"A problem was encountered while attempting to recover the unit.", "Summary of results:", "Module",
                     "Result", "Main", "Not Running (the unit reports no version)", LOCATIONS, CLOSING}},
        SummaryCase{"recovery failed", true, false, {}, {}, -1,
                    {"A problem was encountered while attempting to recover the unit.", LOCATIONS, CLOSING}},
        SummaryCase{"nothing chosen", false, false, {}, {}, -1, {"No modules were selected to load.", LOCATIONS, CLOSING}},
        SummaryCase{"main load on the redetect path failed", false, false, {}, {{MODULE_MAIN, ModuleResult::ProgramError}}, -1,
                    {"Summary of results:", "Module", "Result", "Main", "Program Error", LOCATIONS, CLOSING}},
        SummaryCase{"rows by result text in module order", false, true, {MODULE_MAIN, MODULE_DSP, MODULE_VIDEO},
                    {{MODULE_DSP, ModuleResult::ChecksumError}, {MODULE_MAIN, ModuleResult::ProgramOk}, {MODULE_VIDEO, ModuleResult::LoadError}}, 5,
                    {"Summary of results:", "Module", "Result", "Main", "Program OK", "DSP", "Checksum Error",
                     "Video MCU", "Error", LOCATIONS, CLOSING}}),
    [](const testing::TestParamInfo<SummaryCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name and wants
        // each name once: "recovered, then still" becomes "recovered__then_still". Two
        // descriptions that differ only in punctuation would collide. The cast is needed because
        // isalnum is undefined for a negative char.
        std::string name = info.param.what;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// A plain TEST may share the suite name with the TEST_P above: it derives from testing::Test and
// not from the class Summary, and the parameterised cases run under the name Cases/Summary.
TEST(Summary, PreviousRestartsAndAScriptedFastRunClosesByItself)
{
    WizardFixture wizard(StepsWithStandInLoaders());
    wizard->GoToStep(RunStep::Finished);
    ASSERT_TRUE(Press(wizard.Get(), "ID_PREV"));
    EXPECT_EQ(RunStep::Welcome, wizard->GetCurrentStep());

    WizardFixture fromFile(StepsWithStandInLoaders());
    StateOf(fromFile).m_options.m_fromFile = true;
    fromFile->GoToStep(RunStep::Finished);
    // The condition is never true, so events are handled for the whole time limit. That gives a
    // window that wrongly closes itself the time to do so.
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(fromFile.IsClosed()) << "without -fast the summary waits for the user";

    WizardFixture fast(StepsWithStandInLoaders());
    StateOf(fast).m_options.m_fromFile = true;
    // Only the two options together close the window; the run before had m_fromFile alone and
    // stayed open.
    StateOf(fast).m_options.m_fast = true;
    fast->GoToStep(RunStep::Finished);
    EXPECT_TRUE(PumpUntil([&] { return fast.IsClosed(); }));
    EXPECT_TRUE(fast.m_asked.empty());
}

TEST(PortPage, ListsAutoDetectFirstAndTakesTheTypedText)
{
    WizardFixture wizard(StepsWithStandInLoaders());
    StateOf(wizard).m_plan.m_redetect = true; // left over from an earlier run
    wizard->GoToStep(RunStep::ComPort);
    // The flag was planted before the step was entered, so entering the page is what cleared it.
    EXPECT_FALSE(StateOf(wizard).m_plan.m_redetect);
    wxComboBox* ports = Named<wxComboBox>(PageOf(wizard.Get()), "ID_COMPORT");
    ASSERT_NE(nullptr, ports);
    EXPECT_EQ("Auto Detect", ports->GetString(0));
    EXPECT_EQ(0, ports->GetSelection());
    wxArrayString listed = ports->GetStrings();
    // "Auto Detect" is first by rule and not by sorting, so it is taken out before the order is
    // checked. On a machine without ports both lists are empty and the check holds.
    listed.RemoveAt(0);
    wxArrayString sorted = listed;
    sorted.Sort();
    EXPECT_EQ(sorted, listed);
    EXPECT_EQ("COM Port", wxControl::RemoveMnemonics(Named(PageOf(wizard.Get()), "ID_STATICTEXT2")->GetLabel()));

    // A name typed over "Auto Detect" is the port.
    ports->ChangeValue("ttyTYPED7");
    // Set a second time while the page is open, so that the check after detection covers leaving
    // the page with Next as well as entering it.
    StateOf(wizard).m_plan.m_redetect = true;
    // ChangeValue sends no text event, so the typed name can only be picked up by reading the box
    // when Next is pressed.
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    EXPECT_EQ(RunStep::Detect, wizard->GetCurrentStep());
    // The setup belongs to the detection's worker until it has ended (no unit answers there).
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::NotFound; }, DETECTION_LIMIT_MS));
    EXPECT_EQ("ttyTYPED7", StateOf(wizard).m_session.m_portName);
    EXPECT_FALSE(StateOf(wizard).m_plan.m_redetect) << "the port page ends a re-detection left over";

    // "Auto Detect" leaves the name empty: every port is tried.
    wizard->GoToStep(RunStep::ComPort);
    // The new page is confirmed untouched. An empty name afterwards shows that it did not offer
    // the name typed before, and that the old name in the session was overwritten.
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::NotFound; }, DETECTION_LIMIT_MS));
    EXPECT_EQ("", StateOf(wizard).m_session.m_portName);
}

TEST(Detection, AStaleRedetectDoesNotSkipTheSearchAndARunFromFilesForgetsTheRunBefore)
{
    TempDir dir;
    // A path in an empty temporary directory names a port that cannot be opened, whatever hardware
    // the machine has, so the search is bound to end at NotFound.
    const wxString missingPort = wxString::FromUTF8((dir / "ttyNOTHING").c_str());
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    CUpgradeSetup& setup = StateOf(wizard);
    // With a port and m_fromFile set, the wizard goes from Welcome to the search by itself; no
    // button is pressed in this test.
    setup.m_options.m_commandLinePort = missingPort;
    setup.m_options.m_fromFile = true;
    setup.m_plan.m_selected[MODULE_MAIN] = true;
    // what the run before left behind
    setup.m_plan.m_redetect = true;
    setup.m_session.m_recoveryMode = true;
    setup.m_outcome.m_mainLoaded = true;
    setup.m_outcome.m_results[MODULE_MAIN] = ModuleResult::ProgramOk;
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::NotFound; }, DETECTION_LIMIT_MS))
        << log.All();
    EXPECT_TRUE(log.Has(missingPort + " selected")) << "the unit is looked for again";
    // The start of a new run clears what was learnt about the last unit, its session and its
    // results. The selection is in the plan and came with the command line, so it has to survive.
    EXPECT_FALSE(setup.m_session.m_recoveryMode);
    EXPECT_FALSE(setup.m_outcome.m_mainLoaded);
    EXPECT_EQ(ModuleResult::None, setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_TRUE(setup.m_plan.m_selected[MODULE_MAIN]) << "the command line's choice stays";
}

TEST(Pages, EachPageTakesThePageAreaBetweenHeaderAndButtons)
{
    WizardFixture wizard(StepsWithStandInLoaders());
    Detected(StateOf(wizard), {"K330", "K330_GX40B_DAB", "01000100", "v1.38", "v1.04b", "v1.05"});
    // Shown before any rectangle is read, because the layout may not have been carried out on a
    // window that is still hidden.
    wizard->Show();
    wxWindow* line1 = Named(wizard.Get(), "ID_STATICLINE1");
    wxWindow* line2 = Named(wizard.Get(), "ID_STATICLINE2");
    // An ASSERT inside a lambda leaves only the lambda: a wrong step is reported and its
    // rectangles are skipped, but the test goes on to the next page.
    auto check = [&](RunStep step) {
        ASSERT_EQ(step, wizard->GetCurrentStep());
        // GetRect is relative to the parent window, so these comparisons hold only while the page
        // and both lines are children of the same window.
        const wxRect page = PageOf(wizard.Get())->GetRect();
        EXPECT_GT(page.GetTop(), line1->GetRect().GetBottom()) << "step " << RunStepName(step);
        EXPECT_LT(page.GetBottom(), line2->GetRect().GetTop()) << "step " << RunStepName(step);
        // A page left at a small default size could also lie between the lines; the height check
        // catches that.
        EXPECT_GT(page.GetHeight(), wizard->GetClientSize().GetHeight() / 2) << "step " << RunStepName(step);
    };
    for (RunStep step : {RunStep::Welcome, RunStep::ComPort, RunStep::SelectHardware})
    {
        wizard->GoToStep(step);
        check(step);
    }
    // The options and firmware pages are reached with Next and not by a jump, so that the hardware
    // page has set the target they are built from.
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    check(RunStep::SelectVideoOptions);
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    check(RunStep::SelectFirmware);
    wizard->GoToStep(RunStep::Finished);
    check(RunStep::Finished);
}
