// Finding the unit: on a given port against the simulator, running or in recovery mode, none
// at all, a forced model, a unit without a usable build string; the log lines in order, and a
// close during the power-on wait that does not wait for it; the not-found page telling why the
// port would not open.
#include "RunStateForTests.h"
#include "LogCapture.h"
#include "StepTestSupport.h"

#include "serial/ComPort.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/wxGaugeEx.h"

#include "PortHolderProcess.h"

#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A run that starts on its own at the port named on the command line.
void StartAt(WizardFixture& wizard, const wxString& port)
{
    // Both options have to be in the run state before the first step is entered, because entering
    // Welcome is what moves on to detection. A test that needs further options sets them before
    // calling this.
    StateOf(wizard).m_options.m_auto = true;
    StateOf(wizard).m_options.m_commandLinePort = port;
    wizard->GoToStep(RunStep::Welcome);
}

wxString PageMessage(wxWindow* wizard)
{
    // Gives an empty string when the text is not there, so it can be polled while the wizard
    // changes pages. The search covers the whole wizard and therefore reads whichever page holds
    // the text.
    wxWindow* message = Named(wizard, "ID_STATICTEXT2");
    return message ? message->GetLabel() : wxString();
}
} // namespace

// Follows one detection from the port to the firmware page. The simulator's answers are checked
// four times: in the log, in the session, on the hardware page and as the versions on the firmware
// page.
TEST(Detection, FindsARunningUnitReadsItsIdentityAndShowsItsBoards)
{
    SimulatedUnit unit({"--model", "K330", "--serial", "K3X0099887"});
    ASSERT_FALSE(unit.Port().empty());
    // Created before the wizard, so that the first lines about the port are captured too.
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    StartAt(wizard, unit.Port());
    ASSERT_EQ(RunStep::Detect, wizard->GetCurrentStep()) << "welcome and port pages are skipped";
    // Neither button may be used while detection is running; the wizard moves on by itself.
    EXPECT_FALSE(Named<wxButton>(wizard.Get(), "ID_NEXT")->IsEnabled());
    EXPECT_FALSE(Named<wxButton>(wizard.Get(), "ID_PREV")->IsEnabled());

    // The unit is switched on and given its ten seconds while the bar fills.
    ASSERT_TRUE(PumpUntil([&] { return PageMessage(wizard.Get()).Contains("Checking current versions..."); },
                          DETECTION_LIMIT_MS));
    EXPECT_EQ("Found K330 on " + unit.Port() + "\n\nChecking current versions...", PageMessage(wizard.Get()));
    // The gauge belongs to the detection page, so it is looked up and polled before the wait for
    // the next step.
    wxGaugeEx* gauge = Named<wxGaugeEx>(wizard.Get(), "ID_GAUGE1");
    ASSERT_TRUE(PumpUntil([&] { return gauge->GetValue() >= 300; }, DETECTION_LIMIT_MS)) << gauge->GetValue();

    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::SelectHardware; }, DETECTION_LIMIT_MS)) << log.All();
    wxString missing;
    // The order matters: the port is first tried for a unit in recovery mode, and only after that
    // finds nothing is a running unit asked for its identity. The first line that fails to match
    // comes back in missing.
    EXPECT_TRUE(log.InOrder({unit.Port() + " selected", unit.Port() + " opened", "no units found in recovery mode",
                             "found K330 on " + unit.Port(), "serial number: K3X0099887", "hardware config: 01000100",
                             "build string: K330_GX40B_DAB", "main version: v1.38", "DSP version: v1.04b",
                             "video version: v1.05"},
                            &missing))
        << "missing or out of order: " << missing << "\n"
        << log.All();
    EXPECT_FALSE(log.Has("forcing model K330"));

    const CBuildInfo& detected = StateOf(wizard).m_session.m_detected;
    EXPECT_EQ("K330", detected.m_model);
    EXPECT_EQ("K330_GX40B_DAB", detected.m_build);
    // The log writes this value in hexadecimal without a prefix, so its 01000100 is 0x01000100
    // here. The plan's target starts out equal to what was detected.
    EXPECT_EQ(0x01000100u, detected.m_hardwareConfig);
    EXPECT_EQ(0x01000100u, StateOf(wizard).m_plan.m_target.m_hardwareConfig);
    EXPECT_EQ(2, detected.m_audioBoard) << "v1.04b is an SB70";
    EXPECT_FALSE(StateOf(wizard).m_session.m_recoveryMode);
    // Detection leaves the port open in the session for the steps that follow. The pointer is
    // checked first, as the next line uses it.
    ASSERT_NE(nullptr, StateOf(wizard).m_session.m_port.get());
    EXPECT_TRUE(StateOf(wizard).m_session.m_port->IsOpen());

    // The hardware page shows what the unit reported, for a K330.
    wxWindow* page = PageOf(wizard.Get());
    EXPECT_TRUE(Flat(Named(page, "ID_STATICTEXT1")->GetLabel())
                    .StartsWith("Please make sure the correct hardware components of your K330 are selected"));
    // The model is known from the unit, so it is not asked for. In recovery mode it is the other
    // way round: the model is shown and the DSP choice is hidden.
    EXPECT_FALSE(Named(page, "ID_MODEL_CHOICE")->IsShown());
    EXPECT_FALSE(Named(page, "ID_AUDIO_CHOICE")->IsShown());
    EXPECT_EQ("SB70", Named<wxChoice>(page, "ID_DSP_CHOICE")->GetStringSelection());
    EXPECT_EQ(Names({"SB60", "SB60q", "SB70", "SB70q"}), Items(Named<wxChoice>(page, "ID_DSP_CHOICE")));
    // The video list depends on the model: a K330 gets only the H450, where a K310 gets three
    // boards.
    EXPECT_EQ(Names({"H450"}), Items(Named<wxChoice>(page, "ID_VIDEO_CHOICE")));
    EXPECT_EQ("DAB", Named<wxChoice>(page, "ID_TUNER_CHOICE")->GetStringSelection());

    // On through the H450 options to the firmware page, with the versions the unit reported.
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    EXPECT_TRUE(log.Has("user selection: DSP=SB70, Video=H450, Tuner=DAB"));
    // Going on with the choices as detected must not ask for another detection.
    EXPECT_FALSE(StateOf(wizard).m_plan.m_redetect);
    ASSERT_EQ(RunStep::SelectVideoOptions, wizard->GetCurrentStep());
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_EQ(RunStep::SelectFirmware, wizard->GetCurrentStep()) << log.All();
    page = PageOf(wizard.Get());
    const std::vector<std::pair<const char*, const char*>> shown = {
        {"ID_MAIN_DETECTED", "v1.38"},     {"ID_MAIN_LATEST", "v1.39"},    {"ID_DSP_DETECTED", "v1.04b"},
        {"ID_DSP_LATEST", "v1.05b"},       {"ID_VIDEO_NAME_1", "Video"},   {"ID_VIDEO_DETECTED_1", "v1.05"},
        {"ID_VIDEO_LATEST_1", "v1.06"},
    };
    // The labels may carry an ampersand for their Alt+letter, which is removed before the
    // comparison.
    for (const auto& text : shown)
        EXPECT_EQ(text.second, wxControl::RemoveMnemonics(Named(page, text.first)->GetLabel())) << text.first;
    // Each detected version is behind the latest one, such as v1.38 against v1.39, and all three
    // boxes start ticked.
    for (const char* box : {"ID_MAIN_LOAD", "ID_DSP_LOAD", "ID_VIDEO_LOAD_1"})
        EXPECT_TRUE(Named<wxCheckBox>(page, box)->GetValue()) << box;
}

TEST(Detection, ARunFromFilesReadsOnlyTheMainVersionAndSkipsEveryChoicePage)
{
    SimulatedUnit unit({});
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    // Set by hand and not through StartAt, which would also turn on the automatic run. The checks
    // below thus show that a run from files skips the pages without it.
    StateOf(wizard).m_options.m_fromFile = true;
    StateOf(wizard).m_plan.m_selected[MODULE_DSP] = true;
    StateOf(wizard).m_options.m_commandLinePort = unit.Port();
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_EQ(RunStep::Detect, wizard->GetCurrentStep()) << "no welcome page";
    // Waits for any step other than detection. A wrong turn then fails at once on the next line,
    // with the step it led to, instead of running into the time limit.
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() != RunStep::Detect; }, DETECTION_LIMIT_MS)) << log.All();
    EXPECT_EQ(RunStep::LoadDsp, wizard->GetCurrentStep()) << "straight to the loader of the module from the file";
    EXPECT_TRUE(log.Has("found K330 on " + unit.Port()));
    EXPECT_FALSE(log.Has("serial number: K3X0012345"));
    // The main version is still read in a run from files, although the serial number is not
    // logged.
    EXPECT_EQ("v1.38", StateOf(wizard).m_session.m_detected.m_mainVersion);
    EXPECT_TRUE(StateOf(wizard).m_plan.m_selected[MODULE_DSP]) << "the command line's choice stays";
}

TEST(Detection, FindsAUnitInRecoveryModeAndAsksForItsModel)
{
    // The simulator starts in recovery mode, so the first attempt on the port already finds it and
    // the search for a running unit is left out.
    SimulatedUnit unit({"--start-recovery"});
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    StartAt(wizard, unit.Port());
    ASSERT_TRUE(PumpUntil([&] { return PageMessage(wizard.Get()).Contains("recovery"); }, DETECTION_LIMIT_MS));
    EXPECT_EQ("Found unit on " + unit.Port() + " in recovery mode.", PageMessage(wizard.Get()));
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::SelectHardware; }, DETECTION_LIMIT_MS)) << log.All();

    EXPECT_TRUE(log.InOrder({unit.Port() + " selected", unit.Port() + " opened",
                             "found unit in recovery mode on " + unit.Port()}))
        << log.All();
    EXPECT_FALSE(log.Has("no units found in recovery mode"));
    EXPECT_FALSE(log.Has("serial number: ")) << "nothing is asked of a unit in recovery mode";
    // The later steps learn from this flag that no identity was read; the port name is the only
    // thing known about the unit.
    EXPECT_TRUE(StateOf(wizard).m_session.m_recoveryMode);
    EXPECT_EQ(unit.Port(), StateOf(wizard).m_session.m_portName);

    wxWindow* page = PageOf(wizard.Get());
    EXPECT_TRUE(Flat(Named(page, "ID_STATICTEXT1")->GetLabel()).StartsWith("A unit was found in recovery mode."));
    // The unit cannot say what it is, so the user picks the model. The list starts on K310, and
    // the video boards offered are those of that model.
    EXPECT_TRUE(Named(page, "ID_MODEL_CHOICE")->IsShown());
    EXPECT_FALSE(Named(page, "ID_DSP_CHOICE")->IsShown());
    EXPECT_EQ("K310", Named<wxChoice>(page, "ID_MODEL_CHOICE")->GetStringSelection());
    EXPECT_EQ(Names({"H400", "H420", "H450"}), Items(Named<wxChoice>(page, "ID_VIDEO_CHOICE")));
}

TEST(Detection, NoUnitLeadsToTheNotFoundPage)
{
    TempDir dir;
    // The directory is new and nothing is created in it, so the name is certain not to exist and
    // the open fails for a known reason.
    const wxString missingPort = wxString::FromUTF8((dir / "ttyNOTHING").c_str());
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    StartAt(wizard, missingPort);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::NotFound; }, DETECTION_LIMIT_MS)) << log.All();
    // A port that cannot be opened does not end the search early: the recovery result and the
    // final result are still logged, in that order.
    EXPECT_TRUE(log.InOrder({missingPort + " selected", "error opening " + missingPort, "no units found in recovery mode",
                             "no unit was found"}))
        << log.All();
    // The port that did not open is why, and the page says so first.
    const wxString page = Flat(Named(PageOf(wizard.Get()), "ID_STATICTEXT1")->GetLabel());
    EXPECT_TRUE(page.StartsWith(missingPort + " does not exist: the adapter was unplugged, or the name is wrong. No "
                                              "K3XX was found. Please double check the connection"))
        << page;
    EXPECT_TRUE(Named<wxButton>(wizard.Get(), "ID_PREV")->IsEnabled());
    EXPECT_FALSE(Named<wxButton>(wizard.Get(), "ID_NEXT")->IsEnabled());
    // No port object may remain in the session after a failed detection.
    EXPECT_EQ(nullptr, StateOf(wizard).m_session.m_port.get());

    // Previous goes back towards the port step; with the port on the command line and -auto,
    // that is detection again.
    ASSERT_TRUE(Press(wizard.Get(), "ID_PREV"));
    EXPECT_EQ(RunStep::Detect, wizard->GetCurrentStep());
}

// The simulated unit keeps both ends of its pseudo-terminal open, as the unit at the far end of a
// cable would be: the page names the program that holds the port, not the simulator, and puts it
// before the general advice.
TEST(Detection, TheNotFoundPageSaysFirstWhichProgramHoldsThePort)
{
    SimulatedUnit unit({});
    const wxString port = unit.Port();
    // The holder is a process with a name of its own, so that name can be told apart from the
    // simulator's in the page and in the log.
    PortHolderProcess holder(std::string(port.utf8_str()), "k3xxholder");
    // Without the lock in place before the wizard starts, detection could open the port and find
    // the unit.
    ASSERT_TRUE(holder.Locked());
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    StartAt(wizard, port);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::NotFound; }, DETECTION_LIMIT_MS)) << log.All();
    const wxString page = Flat(Named(PageOf(wizard.Get()), "ID_STATICTEXT1")->GetLabel());
    // The process number is only known at run time, so the expected text is built here; the cast
    // makes it match %ld.
    const wxString held = wxString::Format("%s is in use by k3xxholder (process %ld). Close that program and try "
                                           "again. No K3XX was found. Please double check the connection",
                                           port, static_cast<long>(holder.Pid()));
    EXPECT_TRUE(page.StartsWith(held)) << page;
    EXPECT_FALSE(page.Contains("k3xx-sim")) << page;
    // The line about the holder comes after the search has ended, so the cause is logged once the
    // result is known.
    EXPECT_TRUE(log.InOrder({"error opening " + port, "no unit was found",
                             wxString::Format("port %s: held by k3xxholder (pid %ld)", port,
                                              static_cast<long>(holder.Pid()))}))
        << log.All();
    EXPECT_FALSE(log.Has("held by k3xx-sim")) << log.All();
}

TEST(Detection, AScriptedRunProgrammingFromFilesEndsByItselfWhenNoUnitIsFound)
{
    TempDir dir;
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    // All three have to be set before StartAt, which enters the first step and so begins the run.
    // StartAt adds the automatic run and the port.
    StateOf(wizard).m_options.m_fromFile = true;
    StateOf(wizard).m_options.m_fast = true;
    StateOf(wizard).m_plan.m_selected[MODULE_DSP] = true;
    StartAt(wizard, wxString::FromUTF8((dir / "ttyNOTHING").c_str()));
    // Waits for the wizard to close rather than for the not-found page, since nobody is there to
    // press Exit in a scripted run.
    ASSERT_TRUE(PumpUntil([&] { return wizard.IsClosed(); }, DETECTION_LIMIT_MS)) << log.All();
    EXPECT_TRUE(log.Has("no unit was found"));
    EXPECT_TRUE(wizard.m_asked.empty()) << "no question for a scripted run";
}

TEST(Detection, AForcedModelWinsAndABuildStringIsComposedWhenTheUnitGivesNone)
{
    // The simulator reports its model but gives no usable build string, so the string has to be
    // made from the other answers.
    SimulatedUnit unit({"--model", "K330", "--tuner", "XM", "--build", "none"});
    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    StateOf(wizard).m_options.m_forcedModel = "K310";
    StartAt(wizard, unit.Port());
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::SelectHardware; }, DETECTION_LIMIT_MS)) << log.All();
    // The build is composed from the model the unit reported and its AM step (10 kHz: XM).
    EXPECT_TRUE(log.InOrder({"found K330 on " + unit.Port(), "hardware config: 01000100", "build string: K330_GX40B_XM",
                             "forcing model K310"}))
        << log.All();
    EXPECT_EQ("K310", StateOf(wizard).m_session.m_detected.m_model);
    EXPECT_TRUE(Flat(Named(PageOf(wizard.Get()), "ID_STATICTEXT1")->GetLabel()).Contains("your K310 are selected"));
    // The K310 offers all three video boards.
    EXPECT_EQ(Names({"H400", "H420", "H450"}), Items(Named<wxChoice>(wizard.Get(), "ID_VIDEO_CHOICE")));
}

TEST(Detection, ClosingTheWizardDuringThePowerOnWaitDoesNotWaitForIt)
{
    SimulatedUnit unit({});
    WizardFixture wizard(StepsWithStandInLoaders());
    StartAt(wizard, unit.Port());
    // The message marks the start of the wait, so the close below falls inside it and not in the
    // search before.
    ASSERT_TRUE(PumpUntil([&] { return PageMessage(wizard.Get()).Contains("Checking current versions..."); },
                          DETECTION_LIMIT_MS));
    const auto start = std::chrono::steady_clock::now();
    // A forced close asks nothing. As it returns only when the worker has ended, the time taken
    // shows how soon the worker gives up its wait.
    wizard->Close(true); // joins the worker
    const auto took = std::chrono::steady_clock::now() - start;
    // A loose bound: the wait alone is ten seconds.
    EXPECT_LT(took, std::chrono::seconds(4));
}
