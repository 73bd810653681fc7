// The main firmware's load through the whole wizard against the unit simulator: a detected unit
// whose user ticks the main firmware, "-mcu FILE" with and without a configuration word, a unit
// found in recovery mode, a failed load answered by a power cycle, and the serial adapter pulled in
// the middle of the image and plugged back. What the simulator's flash
// holds afterwards is compared with the image byte for byte, and the user's settings with what
// was set on the unit before the run.
#include "RunStateForTests.h"
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "StepTestSupport.h"
#include "ModuleResultPrinting.h"
#include "CarriedImages.h"

#include "firmware/FirmwareData.h"
#include "wizard/gui/StepTable.h"
#include "run/ExitStatus.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/filename.h>

#include <csignal>
#include <map>
#include <sstream>

namespace
{
using simtest::Bytes;

// An upper bound for waits, not a delay: PumpUntil gets it along with a condition, and the step
// checks after it decide whether the load got anywhere.
const int LOAD_LIMIT_MS = 120000;

// Handed to the simulator as its starting settings and expected back after a load. The snapshot
// test also writes them to files, and its No case needs every value here to differ from the unit's
// factory value.
const std::vector<std::pair<std::string, std::string>> USER_SETTINGS = {
    {"Main.Volume", "-41"},
    {"Source3.Name", "Kino"},
    {"Zone3.Mode", "Zone"},
};

// A unit with its memories in a state file, the loader's working folder beside it (the log and
// the settings snapshot go there).
class MainUnit
{
public:
    // Arguments() runs while m_sim is being initialised and already reads m_dir. The old working
    // directory is noted here, before the body changes it.
    explicit MainUnit(std::vector<std::string> args) : m_sim(Arguments(args)), m_previousDir(wxGetCwd())
    {
        // The working directory belongs to the whole process, so two units alive at once would
        // share the folder of the later one.
        wxSetWorkingDirectory(wxString::FromUTF8(m_dir.Path().c_str()));
    }
    // The body runs before the members are destroyed, so the process has left the folder by the
    // time m_dir goes.
    ~MainUnit() { wxSetWorkingDirectory(m_previousDir); }

    wxString Port() const { return wxString::FromUTF8(m_sim.PortPath().c_str()); }
    simtest::Sim& Sim() { return m_sim; }
    const TempDir& Dir() const { return m_dir; }

    // Ends the simulator's life for the test: call it only when the wizard has no more to say to
    // the unit. Settings() may follow, as both stop the simulator and then read the same state
    // file.
    Bytes Flash()
    {
        m_sim.Stop();
        return simtest::StateSection(m_dir / "flash.state", "main");
    }
    // The settings in the state file by name. Each line is split at its first '=', so
    // "Main.Volume=-41" gives "Main.Volume" and "-41", and a value may itself hold a '='. Lines
    // without one are passed over, and a repeated name keeps its last value.
    std::map<std::string, std::string> Settings()
    {
        m_sim.Stop();
        const Bytes text = simtest::StateSection(m_dir / "flash.state", "settings");
        std::map<std::string, std::string> values;
        std::istringstream in(std::string(text.begin(), text.end()));
        for (std::string line; std::getline(in, line);)
            if (line.find('=') != std::string::npos)
                values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        return values;
    }

private:
    // Works on its own copy of the test's options and puts the common ones after them. Each user
    // setting becomes two arguments, for example "--setting" and "Main.Volume=-41".
    std::vector<std::string> Arguments(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--firmware", std::string(K3XX_BINARY_DIR) + "/firmware", "--state",
                                 m_dir / "flash.state", "--loader-idle-ms", "300", "--dsp-program-ms", "100",
                                 "--work-scale", "0.1"});
        for (const auto& setting : USER_SETTINGS)
            args.insert(args.end(), {"--setting", setting.first + "=" + setting.second});
        return args;
    }

    // Must stay declared before m_sim: members are initialised in this order, and the simulator's
    // arguments contain a path in this folder. Destruction runs the other way, so the simulator
    // goes before the folder.
    TempDir m_dir;
    simtest::Sim m_sim;
    wxString m_previousDir;
};

Bytes HandedOut(CUpgradeSetup& setup)
{
    const uint8_t* data = static_cast<const uint8_t*>(setup.m_plan.m_mcuData.GetImageData(0));
    return data ? Bytes(data, data + setup.m_plan.m_mcuData.GetImageSize(0)) : Bytes();
}

// An S-record file of a whole main image, as "-mcu" takes it.
std::string WriteMainFile(const TempDir& dir, const Bytes& content)
{
    const std::string records = "S00600004844521B\n" + MakeS2Lines(0xD0000, content);
    simtest::WriteFile(dir / "main.s28", Bytes(records.begin(), records.end()));
    return dir / "main.s28";
}

// Laid out like argv, with the program's name first. A configuration word, if a test wants one, is
// appended after the file.
wxArrayString MainFileArguments(const wxString& port, const std::string& file)
{
    wxArrayString args;
    args.push_back("k3xx-loader");
    args.push_back("-com");
    args.push_back(port);
    args.push_back("-mcu");
    args.push_back(wxString::FromUTF8(file.c_str()));
    return args;
}

// Stops the simulator through Settings(), so it belongs at the end of a test. A setting missing
// from the state file makes at() throw, which fails the test instead of comparing with an empty
// string.
void ExpectSettingsKept(MainUnit& unit)
{
    const auto settings = unit.Settings();
    for (const auto& setting : USER_SETTINGS)
        EXPECT_EQ(setting.second, settings.at(setting.first)) << setting.first;
}

// The unit takes the image and its checksum matches, but it keeps starting its old firmware: asked
// afterwards it reports the old version, and the summary says so.
TEST(MainLoadWizard, AUnitThatKeepsStartingItsOldFirmwareIsNotRunningIt)
{
    MainUnit unit({"--main-version", "v1.30", "--fault-keeps-old-version", "main"});
    ASSERT_FALSE(unit.Port().empty());
    LogCapture log;
    WizardFixture wizard(ProgramSteps());
    StateOf(wizard).m_options.m_auto = true;
    StateOf(wizard).m_options.m_commandLinePort = unit.Port();
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::SelectHardware; }, DETECTION_LIMIT_MS))
        << log.All();
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_EQ(RunStep::SelectFirmware, wizard->GetCurrentStep());
    Named<wxCheckBox>(wizard.Get(), "ID_DSP_LOAD")->SetValue(false);
    Named<wxCheckBox>(wizard.Get(), "ID_VIDEO_LOAD_1")->SetValue(false);
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished; }, LOAD_LIMIT_MS)) << log.All();

    EXPECT_TRUE(HasRow(SummaryTexts(wizard.Get()), "Main", "Not Running (the unit reports v1.30)")) << log.All();
    EXPECT_EQ(ModuleResult::NotRunning, StateOf(wizard).m_outcome.m_results[MODULE_MAIN]);
    EXPECT_FALSE(RunSucceeded(StateOf(wizard)));
}

TEST(MainLoadWizard, DetectedUnitGetsItsMainFirmwareAndKeepsItsSettings)
{
    MainUnit unit({"--main-version", "v1.30"});
    ASSERT_FALSE(unit.Port().empty());
    LogCapture log;
    WizardFixture wizard(ProgramSteps());
    StateOf(wizard).m_options.m_auto = true;
    StateOf(wizard).m_options.m_commandLinePort = unit.Port();
    wizard->GoToStep(RunStep::Welcome);

    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::SelectHardware; }, DETECTION_LIMIT_MS))
        << log.All();
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_EQ(RunStep::SelectFirmware, wizard->GetCurrentStep());
    Named<wxCheckBox>(wizard.Get(), "ID_MAIN_LOAD")->SetValue(true);
    Named<wxCheckBox>(wizard.Get(), "ID_DSP_LOAD")->SetValue(false);
    Named<wxCheckBox>(wizard.Get(), "ID_VIDEO_LOAD_1")->SetValue(false);
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished; }, LOAD_LIMIT_MS)) << log.All();

    EXPECT_TRUE(HasRow(SummaryTexts(wizard.Get()), "Main", "Program OK, now running " +
                                                            StateOf(wizard).m_plan.m_target.m_mainVersion))
        << log.All();
    EXPECT_TRUE(StateOf(wizard).m_outcome.m_mainLoaded);
    EXPECT_TRUE(log.InOrder({"start main upgrade", "retrieve current user settings", "unit reported 615 of 615 settings",
                             "download boot loader OK", "program OK", "checksum OK",
                             "main upgrade completed successfully", "restore user settings",
                             "restore user settings complete"}))
        << log.All();
    EXPECT_TRUE(wizard.m_asked.empty());
    const Bytes image = HandedOut(StateOf(wizard));
    ASSERT_EQ(MCU_IMAGE_SIZE, image.size());
    EXPECT_TRUE(unit.Flash() == image) << "the simulator's flash differs from the stamped image";
    ExpectSettingsKept(unit);
}

struct FileCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    const char* configWord; // the argument after the file, or nullptr
};

// GoogleTest finds this through the parameter's namespace and uses it in its messages; without it
// a failure would show the struct as raw bytes.
void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.name;
}

class MainFromFile : public testing::TestWithParam<FileCase>
{
};

TEST_P(MainFromFile, ProgramsTheFileAndEndsOnTheSummary)
{
    const FileCase& c = GetParam();
    MainUnit unit({});
    ASSERT_FALSE(unit.Port().empty());
    Bytes content = LoadableMainImage(21);
    wxArrayString args = MainFileArguments(unit.Port(), WriteMainFile(unit.Dir(), content));
    if (c.configWord)
        args.push_back(c.configWord);

    LogCapture log;
    WizardFixture wizard(ProgramSteps());
    CCommandLineError error;
    ASSERT_TRUE(StateOf(wizard).ParseCommandLine(args, error)) << error.message.english;
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished || wizard.IsClosed(); },
                          LOAD_LIMIT_MS))
        << log.All();
    EXPECT_EQ(ModuleResult::ProgramOk, StateOf(wizard).m_outcome.m_results[MODULE_MAIN]) << log.All();
    EXPECT_TRUE(wizard.m_asked.empty());

    if (c.configWord)
    {
        const uint32_t word = static_cast<uint32_t>(std::stoul(c.configWord, nullptr, 16));
        for (int i = 0; i < 4; ++i)
            content[0x2FFD8 + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
    }
    EXPECT_TRUE(unit.Flash() == content);
    ExpectSettingsKept(unit);
}

INSTANTIATE_TEST_SUITE_P(Files, MainFromFile,
                         testing::Values(FileCase{"without_configuration_word", nullptr},
                                         FileCase{"with_configuration_word", "00000100"}),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A file of another build's carried image: the wizard asks before anything reaches the unit, naming
// both builds, and No leaves the unit's flash as it was with the main module Not Loaded.
TEST(MainLoadWizard, AFileForAnotherBuildIsLoadedOnlyWhenTheUserSaysSo)
{
    MainUnit unit({});
    ASSERT_FALSE(unit.Port().empty());
    Bytes other;
    for (const McuImageRecord& record : MCU_IMAGES)
        if (wxString(record.name) == "K300_GX40B_XM")
            other.assign(record.data, record.data + record.size);
    ASSERT_EQ(MCU_IMAGE_SIZE, other.size());
    const std::string file = WriteMainFile(unit.Dir(), other);

    LogCapture log;
    WizardFixture wizard(ProgramSteps(), wxNO);
    CCommandLineError error;
    ASSERT_TRUE(StateOf(wizard).ParseCommandLine(MainFileArguments(unit.Port(), file), error)) << error.message.english;
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished; }, LOAD_LIMIT_MS)) << log.All();

    ASSERT_EQ(1u, wizard.m_asked.size()) << log.All();
    EXPECT_EQ("Firmware For Another Unit", wizard.m_asked[0].caption);
    EXPECT_TRUE(wizard.m_asked[0].text.StartsWith("The file " + wxString::FromUTF8(file.c_str()) +
                                                  " holds the main firmware of K300_GX40B_XM, but this unit is "
                                                  "K330_GX40B_DAB.\n\n"))
        << wizard.m_asked[0].text;
    EXPECT_TRUE(wizard.m_asked[0].style & wxNO_DEFAULT);
    EXPECT_TRUE(HasRow(SummaryTexts(wizard.Get()), "Main",
                       "Not Loaded (main.s28 holds the main firmware of K300_GX40B_XM; the unit is K330_GX40B_DAB)"))
        << log.All();
    EXPECT_FALSE(log.Has("start main upgrade")) << "nothing may be read from or sent to the unit";
    EXPECT_EQ(1, RunExitStatus(StateOf(wizard)));
    const auto carried = CarriedFiles();
    Bytes own = simtest::ReadFileBytes(carried.at("mcu K330_GX40B_DAB"));
    const Bytes flash = unit.Flash();
    ASSERT_EQ(own.size(), flash.size());
    std::copy(flash.begin() + 0x2FFD8, flash.begin() + 0x2FFDC, own.begin() + 0x2FFD8);
    EXPECT_TRUE(flash == own) << "the unit keeps its own firmware";
}

TEST(MainLoadWizard, UnitInRecoveryModeIsBroughtBackThroughItsBootRom)
{
    MainUnit unit({"--start-recovery"});
    ASSERT_FALSE(unit.Port().empty());
    LogCapture log;
    WizardFixture wizard(ProgramSteps());
    StateOf(wizard).m_options.m_auto = true;
    StateOf(wizard).m_options.m_commandLinePort = unit.Port();
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::SelectHardware; }, DETECTION_LIMIT_MS))
        << log.All();
    ASSERT_TRUE(StateOf(wizard).m_session.m_recoveryMode);
    // the user names the model and boards: the page's preselection
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished; }, LOAD_LIMIT_MS)) << log.All();

    EXPECT_EQ(ModuleResult::ProgramOk, StateOf(wizard).m_outcome.m_results[MODULE_MAIN]) << log.All();
    EXPECT_TRUE(log.InOrder({"start main recover", "download boot loader OK", "main upgrade completed successfully"}))
        << log.All();
    EXPECT_FALSE(log.Has("retrieve current user settings"));
    const Bytes image = HandedOut(StateOf(wizard));
    ASSERT_EQ(MCU_IMAGE_SIZE, image.size()) << log.All();
    EXPECT_TRUE(unit.Flash() == image);
}

// A run from another folder on another day: the unit in recovery mode lost its settings, and the
// snapshot an earlier load left in the user's own folder brings them back when the user says Yes;
// No keeps the factory settings and the summary names the file.
TEST(MainLoadWizard, ARecoveredUnitGetsTheSettingsOfItsNewestSnapshotWhenTheUserAgrees)
{
    wxString userData;
    ASSERT_TRUE(wxGetEnv("XDG_DATA_HOME", &userData));
    const std::string store = std::string(userData.utf8_str()) + "/k3xx-loader/settings";
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(store.c_str()), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    // An older snapshot of the unit, its newest one, and a newer one of another unit.
    const auto snapshot = [&](const char* name, const char* volume) {
        std::string text;
        for (const auto& setting : USER_SETTINGS)
            text += setting.first + "=" + (setting.first == "Main.Volume" ? std::string(volume) : setting.second) + "\n";
        simtest::WriteFile(store + "/" + name, Bytes(text.begin(), text.end()));
        return store + "/" + name;
    };
    snapshot("settings-K3X0012345-20261201-080000.txt", "-50");
    const std::string newest = snapshot("settings-K3X0012345-20261214-200000.txt", "-41");
    snapshot("settings-K3X0099999-20261215-070000.txt", "-10");

    for (const int answer : {wxYES, wxNO})
    {
        SCOPED_TRACE(answer == wxYES ? "Yes" : "No");
        MainUnit unit({"--start-recovery"});
        ASSERT_FALSE(unit.Port().empty());
        LogCapture log;
        WizardFixture wizard(ProgramSteps(), answer);
        StateOf(wizard).m_options.m_auto = true;
        StateOf(wizard).m_options.m_commandLinePort = unit.Port();
        wizard->GoToStep(RunStep::Welcome);
        ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::SelectHardware; }, DETECTION_LIMIT_MS))
            << log.All();
        ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
        ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished; }, LOAD_LIMIT_MS)) << log.All();
        EXPECT_EQ(ModuleResult::ProgramOk, StateOf(wizard).m_outcome.m_results[MODULE_MAIN]) << log.All();

        ASSERT_EQ(1u, wizard.m_asked.size()) << log.All();
        EXPECT_EQ("Restore User Settings", wizard.m_asked[0].caption);
        EXPECT_TRUE(wizard.m_asked[0].text.Contains("2026-12-14 20:00:00")) << wizard.m_asked[0].text;
        EXPECT_FALSE(wizard.m_asked[0].style & wxNO_DEFAULT) << "Yes is the default button";

        const std::vector<wxString> texts = SummaryTexts(wizard.Get());
        const auto settings = unit.Settings();
        if (answer == wxYES)
        {
            EXPECT_TRUE(HasRow(texts, "User settings",
                               "Restored from settings-K3X0012345-20261214-200000.txt (3 of 3 echoed)"))
                << log.All();
            for (const auto& setting : USER_SETTINGS)
                EXPECT_EQ(setting.second, settings.at(setting.first)) << setting.first;
        }
        else
        {
            for (const auto& setting : USER_SETTINGS)
                EXPECT_NE(setting.second, settings.at(setting.first)) << "factory value stays: " << setting.first;
            bool noted = false;
            for (const wxString& text : texts)
                noted = noted || Flat(text).Contains("-restore-settings " + wxString::FromUTF8(newest.c_str()));
            EXPECT_TRUE(noted) << "the summary names the snapshot that was not written back";
        }
    }
}

TEST(MainLoadWizard, FailedLoadPowerCycleAndRetryKeepTheSettings)
{
    MainUnit unit({"--fault-ack-ng", "40", "--fault-loads", "1"});
    ASSERT_FALSE(unit.Port().empty());
    LogCapture log;
    WizardFixture wizard(ProgramSteps());
    std::vector<wxString> questions;
    // The user switches the unit off and on, then presses OK; a second question gets Cancel.
    wizard->SetMessageBox([&](const wxString& text, const wxString& caption, long, wxWindow*) {
        questions.push_back(caption + ": " + text);
        if (questions.size() > 1)
            return wxCANCEL;
        unit.Sim().Signal(SIGUSR1);
        wxMilliSleep(300);
        return wxOK;
    });
    // The image carries the unit's ID code, or the boot ROM would refuse the retry: the failed
    // load has already written the top of memory where the code lives.
    Bytes content = LoadableMainImage(22);
    for (size_t i = 0; i < std::size(simtest::kIdOffsets); ++i)
        content[simtest::kIdOffsets[i]] = ID_CHECK_COMMAND[5 + i];
    const wxArrayString args = MainFileArguments(unit.Port(), WriteMainFile(unit.Dir(), content));
    CCommandLineError error;
    ASSERT_TRUE(StateOf(wizard).ParseCommandLine(args, error)) << error.message.english;
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished || wizard.IsClosed(); },
                          LOAD_LIMIT_MS))
        << log.All();

    ASSERT_EQ(1u, questions.size());
    // What went wrong first, as the log has it, then the question.
    EXPECT_TRUE(questions[0].StartsWith("Firmware Load Error - Retry?: block 40: refused\n\nAn error has occured "
                                        "loading the Main firmware."))
        << questions[0];
    EXPECT_EQ(ModuleResult::ProgramOk, StateOf(wizard).m_outcome.m_results[MODULE_MAIN]);
    EXPECT_TRUE(log.InOrder({"programming error", "retry selected", "synced with Renesas boot loader",
                             "main upgrade completed successfully", "restore user settings complete"}))
        << log.All();
    EXPECT_TRUE(unit.Flash() == content);
    ExpectSettingsKept(unit);
}
} // namespace

namespace
{
TEST(MainLoadWizard, ClosingDuringTheLoadEndsTheWorkerPromptly)
{
    // Each block takes the unit 200 ms: the whole load would take about 40 s.
    MainUnit unit({"--main-block-ms", "200"});
    ASSERT_FALSE(unit.Port().empty());
    LogCapture log;
    WizardFixture wizard(ProgramSteps());
    CCommandLineError error;
    ASSERT_TRUE(StateOf(wizard).ParseCommandLine(
        MainFileArguments(unit.Port(), WriteMainFile(unit.Dir(), LoadableMainImage(23))), error))
        << error.message.english;
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_TRUE(PumpUntil([&] { return log.Has("download boot loader OK"); }, LOAD_LIMIT_MS)) << log.All();

    const auto start = std::chrono::steady_clock::now();
    wizard->Close(); // the fixture answers Yes to "Are you sure you want to exit?"
    const auto closing = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(1u, wizard.m_asked.size());
    EXPECT_TRUE(wizard.m_asked[0].text.Contains("could leave your unit inoperable"));
    EXPECT_LT(closing.count(), 10000) << "the worker did not notice the close";
    EXPECT_TRUE(log.Has("main load cancelled")) << log.All();
    EXPECT_FALSE(log.Has("main upgrade completed successfully"));
}
} // namespace

namespace
{
// The adapter goes in the middle of the image and comes back 1.5 s later at the same link: the
// page says so while it waits, without a message box; then the power-cycle question, the recovery
// through the boot ROM and the settings written back, in the same run.
TEST(MainLoadWizard, APulledAdapterIsAwaitedOnThePageAndTheSameRunCarriesOn)
{
    TempDir linkDir;
    const std::string link = linkDir / "ttyLINK";
    MainUnit unit({"--link", link, "--unplug-at-byte", "100000", "--plug-back-ms", "1500"});
    ASSERT_FALSE(unit.Port().empty());
    const wxString port = wxString::FromUTF8(link.c_str());
    LogCapture log;
    WizardFixture wizard(ProgramSteps());
    std::vector<wxString> questions;
    wizard->SetMessageBox([&](const wxString& text, const wxString& caption, long, wxWindow*) {
        questions.push_back(caption + ": " + text);
        unit.Sim().Signal(SIGUSR2);
        wxMilliSleep(300);
        return wxOK;
    });
    Bytes content = LoadableMainImage(24);
    for (size_t i = 0; i < std::size(simtest::kIdOffsets); ++i)
        content[simtest::kIdOffsets[i]] = ID_CHECK_COMMAND[5 + i];
    CCommandLineError error;
    ASSERT_TRUE(StateOf(wizard).ParseCommandLine(MainFileArguments(port, WriteMainFile(unit.Dir(), content)), error))
        << error.message.english;
    wizard->GoToStep(RunStep::Welcome);
    const auto pageMessage = [&] {
        wxWindow* message = Named(wizard.Get(), "ID_STATICTEXT2");
        return message ? message->GetLabel() : wxString();
    };
    ASSERT_TRUE(PumpUntil([&] { return pageMessage().Contains("was disconnected"); }, LOAD_LIMIT_MS)) << log.All();
    EXPECT_TRUE(pageMessage().StartsWith("The serial adapter on " + port + " was disconnected: plug it back in."))
        << pageMessage();
    EXPECT_TRUE(questions.empty()) << "a question while the port is gone";
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished || wizard.IsClosed(); },
                          LOAD_LIMIT_MS))
        << log.All();

    ASSERT_EQ(1u, questions.size());
    // What went wrong first: the block the pull cut off.
    EXPECT_TRUE(questions[0].StartsWith("Firmware Load Error - Retry?: block ")) << questions[0];
    EXPECT_TRUE(questions[0].Contains(": port lost\n\nAn error has occured loading the Main firmware.")) << questions[0];
    EXPECT_EQ(ModuleResult::ProgramOk, StateOf(wizard).m_outcome.m_results[MODULE_MAIN]);
    EXPECT_TRUE(log.InOrder({"port lost: " + port, "port back: " + port, "retry selected",
                             "synced with Renesas boot loader", "main upgrade completed successfully",
                             "restore user settings complete"}))
        << log.All();
    EXPECT_TRUE(unit.Flash() == content);
    ExpectSettingsKept(unit);
}
} // namespace
