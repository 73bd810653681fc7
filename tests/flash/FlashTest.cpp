// k3xx-flash against simulated units: several loads side by side, each unit's flash compared byte
// by byte with the carried images, a failing unit among healthy ones, detect --json read back, the
// help and the refusals of a bad command line, the power-cycle question on a terminal, Ctrl+C, the
// serial adapter pulled in the middle of a load, a log file that cannot be written, and a
// sanitizer's report of the program failing the test that ran it.
#include "CarriedImages.h"
#include "FirmwareTestSupport.h"
#include "SimHarness.h"
#include "FlashProcess.h"
#include "PortHolderProcess.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
using flashtest::FlashProcess;
using simtest::Bytes;
using simtest::ReadText;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";

// A simulated unit at full speed with short idle and programming times, its flash kept in a
// state file that the test reads once the simulator has ended.
struct Unit
{
    TempDir dir;
    std::unique_ptr<simtest::Sim> sim;

    explicit Unit(const std::string& serial, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--firmware", FIRMWARE_DIR, "--state", StatePath(), "--transcript",
                                         dir / "transcript.txt", "--serial", serial, "--loader-idle-ms", "300",
                                         "--dsp-program-ms", "200", "--work-scale", "0.05"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<simtest::Sim>(args);
    }
    std::string Port() const { return sim->PortPath(); }
    std::string StatePath() const { return dir / "flash.state"; }
    // Ends the simulator, which saves its flash.
    Bytes Memory(const std::string& section)
    {
        sim->Stop();
        return simtest::StateSection(StatePath(), section);
    }
    std::string Transcript() const
    {
        std::ifstream in(dir / "transcript.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The summary line of a port on standard error.
std::string SummaryLine(const std::string& error, const std::string& port)
{
    const size_t summary = error.find("summary:");
    if (summary == std::string::npos)
        return "";
    const size_t start = error.find("  " + port + ": ", summary);
    if (start == std::string::npos)
        return "";
    return error.substr(start, error.find('\n', start) - start);
}

TEST(Flash, ThreeUnitsLoadSideBySideAndEachFlashHoldsTheCarriedImages)
{
    Unit units[] = {Unit("K3X0000001"), Unit("K3X0000002"), Unit("K3X0000003")};
    TempDir work;
    std::vector<std::string> args = {"load", "--main", "--dsp", "--video"};
    for (Unit& unit : units)
    {
        ASSERT_FALSE(unit.Port().empty());
        args.insert(args.end(), {"--port", unit.Port()});
    }
    // A whole run at the unit's real timing.
    FlashProcess flash(args, work.Path(), false, flashtest::AtFullTiming);
    ASSERT_EQ(flash.Finish(), 0) << flash.Error();

    const auto carried = CarriedFiles();
    const Bytes main = simtest::ReadFileBytes(carried.at("mcu K330_GX40B_DAB"));
    const Bytes master = simtest::ReadFileBytes(carried.at("dsp-master SB70"));
    const Bytes slave = simtest::ReadFileBytes(carried.at("dsp-slave SB70"));
    const Bytes gx40b = simtest::ReadFileBytes(carried.at("gx40b H450"));
    ASSERT_EQ(main.size(), simtest::kMainSize);
    const std::string log = ReadText(work / "log.txt");
    for (Unit& unit : units)
    {
        const std::string port = unit.Port();
        // Asked afterwards, each unit runs the carried versions.
        EXPECT_NE(SummaryLine(flash.Error(), port)
                      .find("main Program OK, now running v1.39, DSP Program OK, now running v1.05b, video Program OK, "
                            "now running v1.06"),
                  std::string::npos)
            << flash.Error();
        // Several units: every log line of a unit names its port.
        EXPECT_NE(log.find("]: " + port + ": found K330 on " + port), std::string::npos) << log;
        EXPECT_NE(log.find("]: " + port + ": main upgrade completed successfully"), std::string::npos);
        EXPECT_NE(log.find("]: " + port + ": restore user settings complete"), std::string::npos);

        Bytes flashMain = unit.Memory("main");
        ASSERT_EQ(flashMain.size(), main.size());
        // The configuration word is the unit's own, stamped by the loader.
        Bytes expected = main;
        std::copy(flashMain.begin() + simtest::kConfigOffset, flashMain.begin() + simtest::kConfigOffset + 4,
                  expected.begin() + simtest::kConfigOffset);
        EXPECT_TRUE(flashMain == expected) << port << ": main flash differs";
        EXPECT_TRUE(simtest::StateSection(unit.StatePath(), "dsp-master") == master) << port;
        EXPECT_TRUE(simtest::StateSection(unit.StatePath(), "dsp-slave") == slave) << port;
        EXPECT_TRUE(simtest::StateSection(unit.StatePath(), "gx40b") == gx40b) << port;
    }
    // Each unit's settings were kept on disk during its main load, under its own serial number,
    // and the terminal says once where they are.
    for (size_t i = 0; i < std::size(units); ++i)
    {
        const std::string serial = "K3X000000" + std::to_string(i + 1);
        EXPECT_NE(log.find("settings-" + serial), std::string::npos) << serial;
        const std::string saved = units[i].Port() + ": user settings saved in " + work.Path() +
                                  "/user-data/k3xx-loader/settings/settings-" + serial + "-";
        const size_t said = flash.Error().find(saved);
        EXPECT_NE(said, std::string::npos) << flash.Error();
        EXPECT_EQ(flash.Error().find(saved, said + 1), std::string::npos) << "said more than once";
        EXPECT_NE(flash.Error().find(".txt and ./settings-" + serial + "-", said), std::string::npos) << flash.Error();
    }
}

// Detection tells, module by module, whether the program carries a newer version; a load then
// asks the unit afterwards, and a unit that keeps starting its old main firmware fails the run.
TEST(Flash, DetectNamesTheUpdatesAndALoadFailsAUnitThatKeepsItsOldFirmware)
{
    Unit unit("K3X0000031", {"--main-version", "v1.36", "--video-version", "v1.06", "--fault-keeps-old-version", "main"});
    TempDir work;
    FlashProcess detect({"detect", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(detect.Finish(), 0) << detect.Error();
    EXPECT_NE(detect.Output().find("carried  main update available: v1.36 \u2192 v1.39; DSP update available: "),
              std::string::npos)
        << detect.Output();
    EXPECT_NE(detect.Output().find("video current (v1.06)"), std::string::npos) << detect.Output();

    FlashProcess load({"load", "--main", "--fast", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(load.Finish(), 1) << load.Error();
    const std::string summary = SummaryLine(load.Error(), unit.Port());
    EXPECT_NE(summary.find("main Not Running (the unit reports v1.36): FAILED"), std::string::npos) << load.Error();

    // A file whose bytes are the carried image is that image: the unit is to run its version too.
    const std::string records =
        WriteMainImageRecords(work, "k330.s28", ReadBytes(CarriedFiles().at("mcu K330_GX40B_DAB")));
    FlashProcess fromFile({"load", "--mcu", records, "--fast", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(fromFile.Finish(), 1) << fromFile.Error();
    EXPECT_NE(SummaryLine(fromFile.Error(), unit.Port()).find("main Not Running (the unit reports v1.36): FAILED"),
              std::string::npos)
        << fromFile.Error();
}

// Every rate k3xx-flash shows on standard error ("11457 bytes/s"), in order.
std::vector<double> RatesShown(const std::string& error)
{
    std::vector<double> rates;
    const std::string unit = " bytes/s";
    for (size_t at = error.find(unit); at != std::string::npos; at = error.find(unit, at + unit.size()))
    {
        size_t from = at;
        while (from > 0 && std::isdigit(static_cast<unsigned char>(error[from - 1])))
            --from;
        if (from < at)
            rates.push_back(std::stod(error.substr(from, at - from)));
    }
    return rates;
}

// A DSP load against a unit that takes the bytes at the line's pace (115200 bit/s: 11,520 bytes/s):
// the port takes the master's 64 KiB at once, 5.7 s before they have crossed the line, and the
// unit's "OK" before the slave comes only then. The load succeeds, the board holds both images, and
// no rate shown is above what the line carries.
TEST(Flash, ADspLoadAtLineRateWaitsForTheLineAndShowsNoMoreThanItCarries)
{
    const auto words = [](size_t count, uint32_t seed) {
        std::vector<uint32_t> result(count);
        for (uint32_t& w : result)
            w = seed = seed * 1664525u + 1013904223u;
        return result;
    };
    const std::vector<uint32_t> master = words(16384, 1);
    const std::vector<uint32_t> slave = words(1024, 2);
    TempDir work;
    const std::string masterFile = WriteDspFile(work, "master.txt", master);
    const std::string slaveFile = WriteDspFile(work, "slave.txt", slave);
    Unit unit("K3X0000035", {"--line-rate", "--dsp-board", "SB70"});
    ASSERT_FALSE(unit.Port().empty());

    FlashProcess load({"load", "--port", unit.Port(), "--dsp-file", masterFile, slaveFile}, work.Path());
    ASSERT_EQ(load.Finish(), 0) << load.Error();
    EXPECT_NE(SummaryLine(load.Error(), unit.Port()).find("DSP Program OK"), std::string::npos) << load.Error();
    const std::vector<double> rates = RatesShown(load.Error());
    EXPECT_GE(rates.size(), 2u) << load.Error();
    for (double rate : rates)
        EXPECT_LE(rate, 11520) << load.Error();
    EXPECT_TRUE(unit.Memory("dsp-master") == simtest::LittleEndianWords(master.data(), master.size()));
    EXPECT_TRUE(simtest::StateSection(unit.StatePath(), "dsp-slave") == simtest::LittleEndianWords(slave.data(), slave.size()));
}

// A unit's serial number and versions are its own bytes: on the terminal every control byte among
// them is written out (it cannot clear the screen, set the window's title or move the cursor),
// while the JSON keeps them as the unit sent them.
TEST(Flash, WhatTheUnitSaysReachesTheTerminalEscaped)
{
    const std::string serial = "K3X\x1b[2J\x07\xC2\x9B" "0042";
    const std::string version = "v1.36\x1b]0;owned\x07";
    Unit unit(serial, {"--main-version", version, "--fault-keeps-old-version", "main"});
    TempDir work;
    auto expectNoControlBytes = [](const std::string& text) {
        for (const char c : text)
            EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7f')
                << "a raw control byte " << int(c) << " in:\n" << text;
        EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << "a raw C1 control";
    };
    FlashProcess detect({"detect", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(detect.Finish(), 0) << detect.Error();
    expectNoControlBytes(detect.Output());
    expectNoControlBytes(detect.Error());
    // The unit's bytes of 80h and above stand for the characters of the same code: C2h is "\u00C2".
    EXPECT_NE(detect.Output().find("serial   K3X\\x1B[2J\\x07\u00C2\\x9B0042\n"), std::string::npos) << detect.Output();
    EXPECT_NE(detect.Output().find("versions main v1.36\\x1B]0;owned\\x07,"), std::string::npos) << detect.Output();

    FlashProcess json({"detect", "--json", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(json.Finish(), 0) << json.Error();
    const nlohmann::json units = nlohmann::json::parse(json.Output());
    ASSERT_EQ(units.size(), 1u) << json.Output();
    EXPECT_EQ(units[0]["serial"], "K3X\x1b[2J\x07\u00C2\u009B" "0042") << json.Output();

    FlashProcess load({"load", "--main", "--fast", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(load.Finish(), 1) << load.Error();
    expectNoControlBytes(load.Error());
    EXPECT_NE(SummaryLine(load.Error(), unit.Port()).find("(the unit reports v1.36\\x1B]0;owned\\x07): FAILED"),
              std::string::npos)
        << load.Error();
}

TEST(Flash, AFailingUnitAmongHealthyOnesFailsTheRunAndIsNamed)
{
    Unit healthy1("K3X0000011");
    Unit faulty("K3X0000012", {"--fault-checksum", "dsp"});
    Unit healthy2("K3X0000013");
    TempDir work;
    FlashProcess flash({"load", "--dsp", "--port", healthy1.Port(), "--port", faulty.Port(), "--port", healthy2.Port()},
                       work.Path());
    EXPECT_EQ(flash.Finish(), 1);
    // What went wrong, as the log says it.
    EXPECT_NE(flash.Error().find(faulty.Port() + ": DSP: load failed (checksum from unit "), std::string::npos)
        << flash.Error();
    const std::string bad = SummaryLine(flash.Error(), faulty.Port());
    EXPECT_NE(bad.find("DSP Checksum Error"), std::string::npos) << flash.Error();
    EXPECT_NE(bad.find("FAILED"), std::string::npos) << bad;
    for (Unit* unit : {&healthy1, &healthy2})
    {
        const std::string good = SummaryLine(flash.Error(), unit->Port());
        EXPECT_NE(good.find("DSP Program OK, now running v1.05b: OK"), std::string::npos) << flash.Error();
    }

    // With one retry allowed, a fault that strikes once only costs a second attempt.
    Unit once("K3X0000014", {"--fault-checksum", "dsp", "--fault-loads", "1"});
    FlashProcess retried({"load", "--dsp", "--retries", "1", "--port", once.Port()}, work.Path());
    EXPECT_EQ(retried.Finish(), 0) << retried.Error();
    // Each attempt by its own figures: the image went out whole both times, and the bytes are one
    // image's each time, not the two added up.
    std::smatch failed, loaded;
    const std::string& error = retried.Error();
    ASSERT_TRUE(std::regex_search(error, failed, std::regex(": DSP: load failed \\(checksum from unit [0-9A-F]{8}, "
                                                            "expected [0-9A-F]{8}\\), ([0-9]+) bytes in [^;]*; attempt 2 "
                                                            "of 2 follows\n")))
        << error;
    ASSERT_TRUE(std::regex_search(error, loaded, std::regex(": DSP: Program OK \\(attempt 2\\), ([0-9]+) bytes in ")))
        << error;
    EXPECT_EQ(failed[1], loaded[1]);
}

// The word a unit's main image is stamped with is the one the wizard's pages give it, not the raw
// word the unit reported; a changed word means the main firmware is loaded before anything else.
TEST(Flash, TheMainImageGetsTheWordTheWizardGivesTheUnit)
{
    struct Case
    {
        std::vector<std::string> unit;
        std::vector<std::string> picks;
        uint8_t word[4];
    };
    const Case cases[] = {
        {{"--model", "K340", "--config", "0011FF37"}, {"--main"}, {0x00, 0x00, 0x01, 0x37}},
        {{"--model", "K310", "--video-board", "H400", "--config", "ABCDEF12"}, {"--main"}, {0x00, 0x00, 0x00, 0x12}},
        // Only the DSP picked: the word still changes, so the main firmware goes first.
        {{"--model", "K330", "--config", "01000000"}, {"--dsp"}, {0x01, 0x00, 0x01, 0x00}},
    };
    TempDir work;
    for (const Case& c : cases)
    {
        Unit unit("K3X0000021", c.unit);
        std::vector<std::string> args = {"load", "--port", unit.Port()};
        args.insert(args.end(), c.picks.begin(), c.picks.end());
        FlashProcess flash(args, work.Path());
        EXPECT_EQ(flash.Finish(), 0) << c.unit[1] << "\n" << flash.Error();
        const Bytes main = unit.Memory("main");
        ASSERT_EQ(main.size(), simtest::kMainSize);
        EXPECT_TRUE(std::equal(c.word, c.word + 4, main.begin() + simtest::kConfigOffset)) << c.unit[1];
        EXPECT_NE(SummaryLine(flash.Error(), unit.Port()).find("main Program OK"), std::string::npos)
            << flash.Error();
    }
}

// A worker thread that cannot start (here: its stack is larger than the process may map) ends that
// unit as failed instead of leaving the run waiting for it.
TEST(Flash, AWorkerThatCannotStartFailsItsUnitAndTheRunEnds)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a program built with ThreadSanitizer cannot start under this address-space limit "
                    "(its shadow memory alone is larger)";
#endif
    Unit unit("K3X0000022");
    TempDir work;
    FlashProcess flash({"load", "--main", "--port", unit.Port()}, work.Path(), false, [] {
        const rlim_t GIB = rlim_t(1) << 30;
        const rlimit stack = {4 * GIB, 4 * GIB};
        const rlimit memory = {3 * GIB, 3 * GIB};
        setrlimit(RLIMIT_STACK, &stack);
        setrlimit(RLIMIT_AS, &memory);
    });
    EXPECT_EQ(flash.Finish(60000), 1) << flash.Error();
    EXPECT_NE(flash.Error().find("could not start a worker thread"), std::string::npos) << flash.Error();
    EXPECT_NE(SummaryLine(flash.Error(), unit.Port()).find("FAILED"), std::string::npos) << flash.Error();
}

// log.txt on a disk that takes nothing (/dev/full: every write fails with ENOSPC), from the main
// thread and the unit's worker alike: the load runs to its end as ever, and stderr says once that
// the log's lines are dropped.
TEST(Flash, ALogThatCannotBeWrittenIsSaidOnceAndTheLoadGoesOn)
{
    Unit unit("K3X0000023");
    TempDir work;
    ASSERT_EQ(0, symlink("/dev/full", (work / "log.txt").c_str()));
    FlashProcess flash({"load", "--main", "--port", unit.Port()}, work.Path());
    ASSERT_EQ(flash.Finish(), 0) << flash.Error();
    const std::string& error = flash.Error();
    size_t warnings = 0;
    for (size_t at = error.find("cannot write log.txt"); at != std::string::npos;
         at = error.find("cannot write log.txt", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << error;
    EXPECT_NE(error.find("k3xx-flash: warning: cannot write log.txt (No space left on device)"), std::string::npos)
        << error;
    EXPECT_NE(SummaryLine(error, unit.Port()).find("main Program OK"), std::string::npos) << error;
    EXPECT_NE(SummaryLine(error, unit.Port()).find("Restored (615 of 615 read, 615 of 615 echoed): OK"),
              std::string::npos)
        << error;
}

// The PC died in the middle of a main load (the loader killed mid-image); the unit, switched off
// and on, sits in its boot ROM with factory settings. A new run from another folder recovers the
// main firmware and writes back the newest snapshot of the unit's serial number from the user's
// own folder without asking; --no-restore keeps the factory settings.
TEST(Flash, AfterTheLoaderDiedMidImageANewRunElsewhereBringsTheSettingsBack)
{
    // A value with an escape byte, as a unit may hold one: the snapshot keeps it and reads it back.
    const std::vector<std::pair<std::string, std::string>> custom = {
        {"Main.Volume", "-41"}, {"Source2.Name", "Caf\xE9"}, {"Zone3.Mode", "Zone"}, {"Source3.Name", "\x1B[1mHall"}};
    // The unit's own idle time for its loader programs, not the short one of the other tests: a
    // busy machine may hold the loader up for most of a second between two blocks of these loads.
    std::vector<std::string> args = {"--main-block-ms", "30", "--loader-idle-ms", "1500"};
    for (const auto& setting : custom)
        args.insert(args.end(), {"--setting", setting.first + "=" + setting.second});
    Unit unit("K3X0000031", args);
    TempDir work;
    const std::string user = work / "user";
    const auto sameUser = [&user] { setenv("XDG_DATA_HOME", user.c_str(), 1); };
    const std::string store = user + "/k3xx-loader/settings";
    for (const char* folder : {"a", "b"})
        ASSERT_EQ(0, mkdir((work / folder).c_str(), 0755));

    {
        FlashProcess first({"load", "--main", "--port", unit.Port()}, work / "a", false, sameUser);
        // The snapshot is written before the image goes out; 192 blocks of 30 ms follow.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline &&
               (!std::filesystem::exists(store) || std::filesystem::is_empty(store)))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(std::filesystem::is_empty(store));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        first.Signal(SIGKILL);
        first.Finish();
    }
    const std::string raw = CarriedFiles().at("mcu K330_GX40B_DAB");
    const std::string records = MainImageRecords(work);
    ASSERT_FALSE(records.empty());
    const Bytes image = simtest::ReadFileBytes(raw);

    for (const bool restore : {true, false})
    {
        SCOPED_TRACE(restore ? "restore" : "--no-restore");
        // Switched off and on: the boot ROM, since the main flash is incomplete.
        unit.sim->Signal(SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<std::string> load = {"load", "--mcu", records, "--port", unit.Port()};
        if (!restore)
            load.push_back("--no-restore");
        FlashProcess second(load, work / "b", false, sameUser);
        ASSERT_EQ(second.Finish(), 0) << second.Error();
        EXPECT_NE(second.Error().find("found a unit in recovery mode"), std::string::npos) << second.Error();
        // The killed run left its journal open: the first recovery finishes it; the second finds
        // only the closed snapshot and, with --no-restore, leaves it.
        EXPECT_NE(second.Error().find(restore ? "an earlier load left 615 user settings" : "factory settings kept"),
                  std::string::npos)
            << second.Error();
        EXPECT_NE(second.Error().find(store + "/settings-K3X0000031-"), std::string::npos) << second.Error();
        if (!restore)
            break;
        const std::string summary = SummaryLine(second.Error(), unit.Port());
        EXPECT_NE(summary.find("user settings Restored from settings-K3X0000031-"), std::string::npos)
            << second.Error();
        EXPECT_NE(summary.find("(615 of 615 echoed)"), std::string::npos) << "every setting went back: " << summary;
        EXPECT_NE(summary.find(": OK"), std::string::npos) << summary;
        // A power cycle saves the unit's memories to its state file.
        unit.sim->Signal(SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Bytes restored = simtest::StateSection(unit.StatePath(), "settings");
        const std::string restoredText(restored.begin(), restored.end());
        for (const auto& setting : custom)
            EXPECT_NE(restoredText.find(setting.first + "=" + setting.second + "\n"), std::string::npos)
                << setting.first;
    }
    const std::string state = unit.StatePath();
    EXPECT_TRUE(unit.Memory("main") == image);
    const Bytes settings = simtest::StateSection(state, "settings");
    const std::string text(settings.begin(), settings.end());
    EXPECT_EQ(text.find("Zone3.Mode=Zone\n"), std::string::npos) << "--no-restore keeps the factory value";
}

// Another unit's carried image, saved as an S-record file, is refused for this unit before anything
// reaches it, naming both builds; --force-mismatch loads it all the same.
TEST(Flash, AMainImageOfAnotherBuildIsRefusedUnlessForced)
{
    Unit unit("K3X0000033");
    TempDir work;
    const std::string records = WriteMainImageRecords(work, "k300.s28", ReadBytes(CarriedFiles().at("mcu K300_GX40B_XM")));
    const std::string what = "k300.s28 holds the main firmware of K300_GX40B_XM; the unit is K330_GX40B_DAB";

    FlashProcess refused({"load", "--mcu", records, "--fast", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(refused.Finish(), 1) << refused.Error();
    EXPECT_NE(refused.Error().find(unit.Port() + ": " + what + ": the file is not loaded and nothing was erased. Give "
                                                          "--force-mismatch to load it all the same"),
              std::string::npos)
        << refused.Error();
    EXPECT_EQ(SummaryLine(refused.Error(), unit.Port()), "  " + unit.Port() + ": K330, main Not Loaded (" + what + "): FAILED");
    EXPECT_EQ(unit.Transcript().find("Main.Upgrade"), std::string::npos) << "nothing may reach the unit";

    // The top 40 bytes (configuration word, ID code, reset vector) are what gets stamped: a byte
    // changed among them leaves the file the same build's.
    std::vector<uint8_t> topChanged = ReadBytes(CarriedFiles().at("mcu K300_GX40B_XM"));
    topChanged[0x2FFDC] ^= 0x5A;
    const std::string changed = WriteMainImageRecords(work, "k300-top.s28", topChanged);
    FlashProcess changedRefused({"load", "--mcu", changed, "--fast", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(changedRefused.Finish(), 1) << changedRefused.Error();
    EXPECT_EQ(SummaryLine(changedRefused.Error(), unit.Port()),
              "  " + unit.Port() + ": K330, main Not Loaded (k300-top.s28 holds the main firmware of K300_GX40B_XM; "
                                   "the unit is K330_GX40B_DAB): FAILED");
    EXPECT_EQ(unit.Transcript().find("Main.Upgrade"), std::string::npos) << "nothing may reach the unit";

    FlashProcess forced({"load", "--mcu", records, "--fast", "--force-mismatch", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(forced.Finish(), 0) << forced.Error();
    EXPECT_NE(forced.Error().find(what + "; loading it all the same (--force-mismatch)"), std::string::npos)
        << forced.Error();
    Bytes expected = simtest::ReadFileBytes(CarriedFiles().at("mcu K300_GX40B_XM"));
    const Bytes flashMain = unit.Memory("main");
    ASSERT_EQ(flashMain.size(), expected.size());
    std::copy(flashMain.begin() + simtest::kConfigOffset, flashMain.begin() + simtest::kConfigOffset + 4,
              expected.begin() + simtest::kConfigOffset);
    EXPECT_TRUE(flashMain == expected);
}

// A unit in its boot ROM cannot say which build it needs: detect lists the builds, and load takes
// the one the user names, checked against the catalogue, as the wizard's hardware page does.
TEST(Flash, AUnitInRecoveryModeIsBroughtBackWithTheBuildTheUserNames)
{
    Unit unit("K3X0000034", {"--start-recovery"});
    TempDir work;
    FlashProcess detect({"detect", "--json", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(detect.Finish(), 0) << detect.Error();
    const nlohmann::json found = nlohmann::json::parse(detect.Output())[0];
    EXPECT_EQ(found["recovery_mode"], true);
    ASSERT_EQ(found["builds"].size(), 10u) << detect.Output();
    EXPECT_EQ(found["builds"][6], "K330_GX40B_DAB");
    FlashProcess told({"detect", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(told.Finish(), 0);
    EXPECT_NE(told.Output().find("bring it back with: k3xx-flash load --port " + unit.Port() + " --model MODEL --build BUILD"),
              std::string::npos)
        << told.Output();

    FlashProcess unnamed({"load", "--fast", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(unnamed.Finish(), 1) << unnamed.Error();
    EXPECT_NE(unnamed.Error().find("give its main image with --mcu FILE [WORD], or its build with --build BUILD"),
              std::string::npos)
        << unnamed.Error();
    FlashProcess wrong({"load", "--fast", "--model", "K310", "--build", "K330_GX40B_DAB", "--port", unit.Port()},
                       work.Path());
    EXPECT_EQ(wrong.Finish(), 2) << wrong.Error();
    EXPECT_NE(wrong.Error().find("The loader carries no build K330_GX40B_DAB of the K310; it carries K310_GX40_DAB, "),
              std::string::npos)
        << wrong.Error();

    FlashProcess named({"load", "--fast", "--model", "K330", "--build", "K330_GX40B_DAB", "--port", unit.Port()},
                       work.Path());
    EXPECT_EQ(named.Finish(), 0) << named.Error();
    EXPECT_NE(named.Error().find("bringing the unit back with the main firmware of K330_GX40B_DAB"), std::string::npos)
        << named.Error();
    Bytes expected = simtest::ReadFileBytes(CarriedFiles().at("mcu K330_GX40B_DAB"));
    const Bytes flashMain = unit.Memory("main");
    ASSERT_EQ(flashMain.size(), expected.size());
    std::copy(flashMain.begin() + simtest::kConfigOffset, flashMain.begin() + simtest::kConfigOffset + 4,
              expected.begin() + simtest::kConfigOffset);
    EXPECT_TRUE(flashMain == expected);
}

// A main load cut off after its image began leaves the unit in its boot ROM: the summary says so
// and gives the command that brings it back, which then does.
TEST(Flash, AUnitLeftInItsBootRomIsToldTheCommandThatBringsItBack)
{
    Unit unit("K3X0000035", {"--fault-ack-ng", "50", "--fault-loads", "1"});
    TempDir work;
    FlashProcess failed({"load", "--main", "--fast", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(failed.Finish(), 1) << failed.Error();
    const std::string command = "k3xx-flash load --port " + unit.Port() + " --model K330 --build K330_GX40B_DAB";
    EXPECT_NE(failed.Error().find("\n  " + unit.Port() + ": the unit is left in its boot ROM without its main firmware: "
                                                         "switch it off and on, then bring it back with " + command + "\n"),
              std::string::npos)
        << failed.Error();

    // Switched off and on: the boot ROM, its flash being incomplete; the command as it was given.
    unit.sim->Signal(SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FlashProcess back({"load", "--port", unit.Port(), "--model", "K330", "--build", "K330_GX40B_DAB", "--fast"},
                      work.Path());
    EXPECT_EQ(back.Finish(), 0) << back.Error();
    EXPECT_NE(back.Error().find("found a unit in recovery mode"), std::string::npos) << back.Error();
    EXPECT_EQ(back.Error().find("left in its boot ROM"), std::string::npos) << back.Error();
}

// A unit in recovery mode gets its main firmware only: the boards asked for on the command line are
// told as not loaded, and the run is no success.
TEST(Flash, ARecoveredUnitIsToldWhichRequestedBoardItDidNotGet)
{
    Unit unit("K3X0000032", {"--start-recovery"});
    TempDir work;
    const std::string records = MainImageRecords(work);
    ASSERT_FALSE(records.empty());
    FlashProcess flash({"load", "--mcu", records, "--h400", CarriedFiles().at("gx40 H400"), "--fast", "--port",
                        unit.Port()},
                       work.Path());
    EXPECT_EQ(flash.Finish(), 1) << flash.Error();
    const std::string& error = flash.Error();
    EXPECT_NE(error.find(unit.Port() + ": video not loaded: a unit recovered through its boot ROM gets its main "
                                       "firmware only; run again to load the video board"),
              std::string::npos)
        << error;
    EXPECT_EQ(error.find("main version"), std::string::npos) << "nothing to tell of a boot ROM's versions: " << error;
    const std::string summary = SummaryLine(error, unit.Port());
    EXPECT_NE(summary.find("main Program OK, now running v1.39, video not loaded"), std::string::npos) << summary;
    EXPECT_NE(summary.find(": FAILED"), std::string::npos) << summary;
}

TEST(Flash, DetectJsonNamesEveryUnitAndThePortWithoutOne)
{
    Unit k330("K3X0000021");
    Unit k310("K3X0000022", {"--model", "K310", "--video-board", "H400", "--tuner", "XM", "--main-version", "v1.37"});
    Unit recovering("K3X0000023", {"--start-recovery"});
    TempDir work;
    const std::string missing = work / "no-such-port";
    FlashProcess flash({"detect", "--json", "--port", k330.Port(), "--port", k310.Port(), "--port", missing,
                        "--port", recovering.Port()},
                       work.Path());
    // One port that does not open: port trouble, not a missing unit.
    EXPECT_EQ(flash.Finish(), 4) << flash.Error();

    const nlohmann::json units = nlohmann::json::parse(flash.Output());
    ASSERT_TRUE(units.is_array());
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0]["port"], k330.Port());
    EXPECT_EQ(units[0]["found"], true);
    EXPECT_EQ(units[0]["model"], "K330");
    EXPECT_EQ(units[0]["serial"], "K3X0000021");
    EXPECT_EQ(units[0]["build"], "K330_GX40B_DAB");
    EXPECT_EQ(units[0]["config"], "01000100");
    EXPECT_EQ(units[0]["dsp_board"], "SB70");
    EXPECT_FALSE(units[0]["versions"]["main"].get<std::string>().empty());
    EXPECT_FALSE(units[0]["versions"]["video"].get<std::string>().empty());

    EXPECT_EQ(units[1]["model"], "K310");
    EXPECT_EQ(units[1]["serial"], "K3X0000022");
    EXPECT_EQ(units[1]["build"], "K310_GX40_XM");
    EXPECT_EQ(units[1]["config"], "10000000");
    EXPECT_EQ(units[1]["versions"]["main"], "v1.37");

    EXPECT_EQ(units[2]["port"], missing);
    EXPECT_EQ(units[2]["found"], false);
    EXPECT_EQ(units[2]["port_error"], "no such device");
    EXPECT_FALSE(units[0].contains("port_error"));

    // A boot ROM answers the recovery probe; nothing more is asked of it.
    EXPECT_EQ(units[3]["found"], true);
    EXPECT_EQ(units[3]["recovery_mode"], true);
    EXPECT_FALSE(units[3].contains("serial"));
    EXPECT_EQ(units[0]["recovery_mode"], false);
}

// A port that cannot be opened says why, on the screen, in the summary and in the JSON, and has an
// exit status of its own; a port that opens without a unit behind it is still "no unit found".
TEST(Flash, APortThatDoesNotOpenSaysWhyAndExitsFour)
{
    TempDir work;
    Unit unit("K3X0000024");
    PortHolderProcess holder(unit.Port(), "k3xxholder");
    ASSERT_TRUE(holder.Locked());
    const std::string held = "in use by k3xxholder (pid " + std::to_string(holder.Pid()) + ")";
    const struct
    {
        const char* what;
        std::string port;
        std::string why;
    } cases[] = {
        {"a port that does not exist", work / "ttyUSB9", "no such device"},
        {"a directory", work.Path(), "not a serial port"},
        {"a port another program holds", unit.Port(), held},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        FlashProcess detect({"detect", "--json", "--port", c.port}, work.Path());
        EXPECT_EQ(detect.Finish(), 4) << detect.Error();
        EXPECT_NE(detect.Error().find("cannot open " + c.port + ": " + c.why + "\n"), std::string::npos)
            << detect.Error();
        const nlohmann::json units = nlohmann::json::parse(detect.Output());
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0]["found"], false);
        EXPECT_EQ(units[0]["port_error"], c.why);

        FlashProcess load({"load", "--main", "--port", c.port}, work.Path());
        EXPECT_EQ(load.Finish(), 4) << load.Error();
        EXPECT_EQ(SummaryLine(load.Error(), c.port), "  " + c.port + ": could not open the port: " + c.why)
            << load.Error();
        EXPECT_NE(ReadText(work / "log.txt").find("error opening " + c.port), std::string::npos);
    }
    // The holders in the JSON are the program to close, never the simulated unit behind the port.
    FlashProcess detect({"detect", "--json", "--port", unit.Port()}, work.Path());
    detect.Finish();
    const nlohmann::json holders = nlohmann::json::parse(detect.Output())[0]["holders"];
    ASSERT_EQ(holders.size(), 1u) << detect.Output();
    EXPECT_EQ(holders[0]["program"], "k3xxholder");
    EXPECT_EQ(holders[0]["pid"], holder.Pid());
    FlashProcess doctor({"doctor", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(doctor.Finish(), 1);
    EXPECT_NE(doctor.Output().find("is in use by k3xxholder"), std::string::npos) << doctor.Output();
    EXPECT_EQ(doctor.Output().find("k3xx-sim"), std::string::npos) << doctor.Output();

    // A free port with nothing behind it: no unit found, 3.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    close(slave);
    FlashProcess silent({"detect", "--port", name}, work.Path());
    EXPECT_EQ(silent.Finish(), 3) << silent.Error();
    EXPECT_NE(silent.Error().find(std::string(name) + ": no unit found"), std::string::npos) << silent.Error();
    close(master);
}

// What the loader sent to the unit besides its queries, the power-on of its boards and the probes
// of detection: set commands and the upgrade command of a load, as the transcript has them.
std::vector<std::string> WritesToTheUnit(const std::string& transcript)
{
    std::vector<std::string> writes;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);)
    {
        const size_t sent = line.find("<- \\x0D");
        if (sent == std::string::npos)
            continue;
        const std::string command = line.substr(sent + 7);
        if (command.find('?') != std::string::npos || command.rfind("Main.Power=On", 0) == 0)
            continue;
        writes.push_back(command);
    }
    return writes;
}

// A dry run ends with the exit status a load would give for the checks before it writes to the
// unit, and writes nothing to it on the way.
TEST(Flash, ADryRunChecksWhatALoadChecksAndWritesNothing)
{
    const struct
    {
        const char* what;
        std::vector<std::string> sim;    // the unit; empty: no unit, the port does not exist
        std::vector<std::string> load;   // beside --port
        bool settingsFolderBlocked;      // the user's folder of snapshots cannot be made
        int status;
        const char* said;                // in the dry run's summary line
        // In the load's summary line too, where the load refuses as the dry run does, with nothing
        // written to the unit by either; null: the load goes on to what the dry run cannot check.
        const char* loadSaid = nullptr;
    } cases[] = {
        {"a unit whose main firmware is old", {"--main-version", "v1.38"}, {"--main"}, false, 0,
         "main Would Load (dry run: nothing was written to the unit): OK"},
        {"no folder for the settings journal", {"--main-version", "v1.38"}, {"--main"}, true, 1,
         "user settings Not saved ("},
        {"a file for another unit", {}, {"--mcu", "k300.s28", "--fast"}, false, 1, "main Not Loaded (k300.s28 holds",
         "main Not Loaded (k300.s28 holds"},
        {"an H400 file for the unit's H450", {}, {"--h400", CarriedFiles().at("gx40 H400"), "--fast"}, false, 1,
         "video Not Loaded (gx40.bin is an image for the H400 video board; the unit's is an H420/H450 (K330_GX40B_DAB))",
         "video Not Loaded (gx40.bin is an image for the H400 video board; the unit's is an H420/H450 (K330_GX40B_DAB)): "
         "FAILED"},
        {"a unit whose serial number is lost in every answer",
         {"--main-version", "v1.38", "--lose-line", "Main.Serial", "--lose-line", "Main.Serial", "--lose-line",
          "Main.Serial", "--lose-line", "Main.Serial", "--lose-line", "Main.Serial", "--lose-line", "Main.Serial",
          "--lose-line", "Main.Serial", "--lose-line", "Main.Serial"},
         {"--main"}, false, 1, "user settings Not saved (the unit did not give its serial number",
         "user settings Not saved (the unit did not give its serial number"},
        {"a unit in recovery mode without its build", {"--start-recovery"}, {"--main"}, false, 1,
         "give its main image with --mcu FILE [WORD], or its build"},
        {"no such port", {"none"}, {"--main"}, false, 4, "could not open the port: no such device"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir work;
        WriteMainImageRecords(work, "k300.s28", ReadBytes(CarriedFiles().at("mcu K300_GX40B_XM")));
        if (c.settingsFolderBlocked)
            simtest::WriteFile(work / "user-data", Bytes{'x'});
        std::unique_ptr<Unit> unit;
        std::string port = work / "ttyUSB9";
        if (c.sim.empty() || c.sim[0] != "none")
        {
            unit = std::make_unique<Unit>("K3X0000036", c.sim);
            port = unit->Port();
        }
        for (const bool dry : {true, false})
        {
            SCOPED_TRACE(dry ? "dry run" : "load");
            std::vector<std::string> args = {"load", "--port", port};
            args.insert(args.end(), c.load.begin(), c.load.end());
            if (dry)
                args.push_back("--dry-run");
            FlashProcess flash(args, work.Path());
            EXPECT_EQ(flash.Finish(), c.status) << flash.Error();
            if (!dry)
            {
                if (!c.loadSaid)
                    continue;
                EXPECT_NE(SummaryLine(flash.Error(), port).find(c.loadSaid), std::string::npos) << flash.Error();
                EXPECT_EQ(WritesToTheUnit(unit->Transcript()), std::vector<std::string>{}) << "written to the unit";
                continue;
            }
            EXPECT_NE(SummaryLine(flash.Error(), port).find(c.said), std::string::npos) << flash.Error();
            if (unit)
            {
                EXPECT_EQ(WritesToTheUnit(unit->Transcript()), std::vector<std::string>{}) << "written to the unit";
            }
        }
    }
}

TEST(Flash, HelpListsEveryOptionAndTheExitStatuses)
{
    TempDir work;
    const struct
    {
        std::vector<std::string> args;
        std::vector<std::string> words;
    } cases[] = {
        {{"--help"}, {"ports", "detect", "load", "watch", "backup-settings", "restore-settings", "doctor", "Exit status"}},
        {{"ports", "--help"}, {"--json"}},
        {{"doctor", "--help"}, {"--port", "--loopback", "0  every port checked can be used", "1  a port cannot"}},
        {{"detect", "--help"}, {"--port", "--json", "--trace", "--trace-data", "3  no unit", "4  a port could not be opened"}},
        {{"load", "--help"},
         {"--port", "--main", "--dsp", "--video", "--mcu", "--dsp-file", "--h400", "--h450", "--fast", "--retries",
          "--log-settings", "--trace", "--trace-data", "0  every module", "1  a module failed", "2  bad usage",
          "3  no unit", "4  a port could not be opened"}},
        {{"watch", "--help"},
         {"--port", "--main", "--dsp", "--video", "--mcu", "--fast", "--retries", "--report", "--again",
          "--probe-interval", "1  a unit failed", "3  no unit was seen"}},
        {{"backup-settings", "--help"}, {"--port", "FILE", "--log-settings", "--trace"}},
        {{"restore-settings", "--help"}, {"--port", "FILE", "--log-settings", "--trace"}},
    };
    for (const auto& c : cases)
    {
        FlashProcess flash(c.args, work.Path());
        EXPECT_EQ(flash.Finish(), 0) << c.args[0];
        for (const std::string& word : c.words)
            EXPECT_NE(flash.Output().find(word), std::string::npos) << c.args[0] << " lacks " << word << ":\n"
                                                                   << flash.Output();
    }
}

TEST(Flash, BadUsageExitsTwoWithoutTalkingToAnyPort)
{
    Unit unit("K3X0000031");
    TempDir work;
    const std::string port = unit.Port();
    simtest::WriteFile(work / "not-srecord.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    simtest::WriteFile(work / "bad-settings.txt", Bytes{'M', 'a', 'i', 'n', '.', 'B', 'a', 's', 's', '\n'});
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"load"},
        {"load", "--port", port, "--bogus"},
        {"load", "--port", port, "--retries", "many"},
        {"load", "--port", port, "--port", port},
        {"load", "--port", port, "--main", "--h400", work / "not-srecord.txt"},
        {"load", "--port", port, "--mcu", work / "missing.s19"},
        {"load", "--port", port, "--mcu", work / "not-srecord.txt"},
        {"load", "--port", port, "--mcu", work / "not-srecord.txt", "1234"},
        {"backup-settings", "--port", port},
        {"restore-settings", "--port", port, work / "bad-settings.txt"},
        {"doctor", "--loopback", port, "--port", port},
        {"watch"},
        {"watch", "--port", port, "--probe-interval", "0"},
        {"watch", "--port", port, "--mcu", work / "not-srecord.txt"},
        {"load", "--port", port, "--main", "--trace-data"},
        {"load", "--port", port, "--main", "--trace", work / "no-such-folder/trace.txt"},
    };
    for (const auto& args : cases)
    {
        FlashProcess flash(args, work.Path());
        EXPECT_EQ(flash.Finish(), 2) << (args.empty() ? "(no arguments)" : args.back()) << "\n" << flash.Error();
        EXPECT_FALSE(flash.Error().empty());
    }
    // The tests' switch that shortens the unit's waits takes only a factor: anything else stops the
    // program before it talks to the unit, rather than running with the waits it was told to shorten.
    for (const char* value : {"0", "1.5", "fast", ""})
    {
        FlashProcess flash({"load", "--port", port, "--main"}, work.Path(), false,
                           [value] { setenv("K3XX_TEST_WAIT_SCALE", value, 1); });
        EXPECT_EQ(flash.Finish(), 2) << "'" << value << "'\n" << flash.Error();
        EXPECT_NE(flash.Error().find("K3XX_TEST_WAIT_SCALE takes a factor"), std::string::npos) << flash.Error();
    }
    EXPECT_EQ(unit.Transcript().find(" <- "), std::string::npos) << "the unit heard something:\n"
                                                                 << unit.Transcript();
}

// One device named twice, by the same path, by a link to it, or by its bare name under /dev, is
// bad usage in every command that takes several ports, said with both names before any port is
// opened.
TEST(Flash, APortGivenTwiceUnderAnyNameIsBadUsage)
{
    TempDir work;
    const std::string link = work / "bench";
    Unit unit("K3X0000033", {"--link", link});
    const std::string device = unit.Port();
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
    const std::string bare = device.substr(5);
    const struct
    {
        std::string first;
        std::string second;
        std::string message;
    } pairs[] = {
        {device, device, "the port " + device + " is given twice: give each port once"},
        {link, device, "the ports " + link + " and " + device + " are one device: give each port once"},
        {device, bare, "the ports " + device + " and " + bare + " are one device: give each port once"},
    };
    const std::vector<std::string> commands[] = {{"load", "--main"}, {"detect"}, {"watch", "--dsp"}, {"doctor"}};
    for (const auto& pair : pairs)
        for (const std::vector<std::string>& command : commands)
        {
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--port", pair.first, "--port", work / "no-such-port", "--port", pair.second});
            FlashProcess flash(args, work.Path());
            EXPECT_EQ(flash.Finish(), 2) << command[0] << " " << pair.second << "\n" << flash.Error();
            EXPECT_NE(flash.Error().find("k3xx-flash: " + pair.message + "\n"), std::string::npos)
                << command[0] << "\n" << flash.Error();
        }
    EXPECT_EQ(unit.Transcript().find(" <- "), std::string::npos) << "the unit heard something:\n"
                                                                 << unit.Transcript();
}

// The main loader program never announces itself on the first attempt; after a power cycle into
// the boot ROM the recovery load succeeds.
TEST(Flash, PowerCycleQuestionIsAnsweredOnTheTerminal)
{
    Unit unit("K3X0000041", {"--fault-no-announce", "--fault-loads", "1"});
    TempDir work;
    FlashProcess flash({"load", "--main", "--fast", "--port", unit.Port()}, work.Path(), true);
    ASSERT_TRUE(flash.WaitForError("power-cycle the unit on " + unit.Port() + ", then press Enter, or q to give up"))
        << flash.Error();
    unit.sim->Signal(SIGUSR2);
    // the power cycle takes effect a moment later
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    flash.TypeLine("");
    EXPECT_EQ(flash.Finish(), 0) << flash.Error();
    EXPECT_NE(SummaryLine(flash.Error(), unit.Port()).find("main Program OK, now running v1.39: OK"), std::string::npos)
        << flash.Error();
    EXPECT_NE(ReadText(work / "log.txt").find("retry selected"), std::string::npos);
}

TEST(Flash, PowerCycleQuestionIsRefusedWithoutATerminal)
{
    Unit unit("K3X0000042", {"--fault-no-announce", "--fault-loads", "1"});
    TempDir work;
    FlashProcess flash({"load", "--main", "--fast", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(flash.Finish(), 1);
    EXPECT_NE(flash.Error().find("Switch the unit off and on again"), std::string::npos) << flash.Error();
    EXPECT_NE(SummaryLine(flash.Error(), unit.Port()).find("main Error"), std::string::npos) << flash.Error();
    EXPECT_NE(ReadText(work / "log.txt").find("retry canceled"), std::string::npos);
}

TEST(Flash, CtrlCDuringALoadEndsItAsFailed)
{
    // slow main blocks, so that the interrupt comes in the middle of the image
    Unit unit("K3X0000051", {"--main-block-ms", "30"});
    TempDir work;
    FlashProcess flash({"load", "--main", "--fast", "--port", unit.Port()}, work.Path());
    // the load has begun: its first progress line
    ASSERT_TRUE(flash.WaitForError("main     0%")) << flash.Error();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    flash.Signal(SIGINT);
    EXPECT_EQ(flash.Finish(), 1);
    const std::string line = SummaryLine(flash.Error(), unit.Port());
    EXPECT_NE(line.find("cancelled"), std::string::npos) << flash.Error();
    EXPECT_NE(line.find("FAILED"), std::string::npos) << line;
    EXPECT_EQ(line.find("Program OK"), std::string::npos) << line;
}

// A load whose write-back never finished left the unit on its factory values and its settings in an
// open journal: detect only names it; the next load writes it back before anything else, whatever
// it loads, and closes it.
TEST(Flash, AnOpenJournalIsNamedByDetectAndWrittenBackFirstByTheNextLoad)
{
    Unit unit("K3X0000059");
    TempDir work;
    const std::string store = work / "user-data/k3xx-loader/settings";
    std::filesystem::create_directories(store);
    const std::string journal = store + "/settings-K3X0000059-20270101-120000.open.txt";
    std::ofstream(journal) << "Main.Volume=-41\niPod.Shuffle=Songs\n";

    FlashProcess detect({"detect", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(detect.Finish(), 0) << detect.Error();
    EXPECT_NE(detect.Error().find("in the open journal " + journal + "; k3xx-flash load on this unit writes them back"),
              std::string::npos)
        << detect.Error();
    EXPECT_TRUE(std::filesystem::exists(journal)) << "detect leaves it open";

    FlashProcess load({"load", "--dsp", "--port", unit.Port()}, work.Path());
    EXPECT_EQ(load.Finish(), 0) << load.Error();
    EXPECT_NE(load.Error().find("an earlier load left 2 user settings"), std::string::npos) << load.Error();
    const std::string summary = SummaryLine(load.Error(), unit.Port());
    EXPECT_NE(summary.find("user settings Restored from settings-K3X0000059-20270101-120000.txt (2 of 2 echoed): OK"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("DSP Program OK"), std::string::npos) << summary;
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_TRUE(std::filesystem::exists(store + "/settings-K3X0000059-20270101-120000.txt")) << "closed";
    const auto settings = simtest::ParseSettingLines(unit.Memory("settings"));
    EXPECT_EQ("-41", settings.at("Main.Volume"));
    EXPECT_EQ("Songs", settings.at("iPod.Shuffle"));
}

// Ctrl+C while the settings go back into the unit: the write-back finishes, so the unit is not
// left on its factory values; the run still ends as cancelled. A second Ctrl+C ends the program
// and the journal stays open for the next load.
TEST(Flash, CtrlCDuringTheSettingsWriteBackLetsItFinish)
{
    for (const bool twice : {false, true})
    {
        SCOPED_TRACE(twice ? "Ctrl+C twice" : "Ctrl+C once");
        // A unit slow to echo, so that the write-back takes a few seconds.
        Unit unit("K3X0000057", {"--setting", "Main.Volume=-41", "--setting", "iPod.Shuffle=Songs",
                                 "--echo-pause-ms", "6"});
        TempDir work;
        FlashProcess flash({"load", "--main", "--port", unit.Port()}, work.Path());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline &&
               ReadText(work / "log.txt").find("restore user settings\n") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(ReadText(work / "log.txt").find("restore user settings\n"), std::string::npos) << flash.Error();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        flash.Signal(SIGINT);
        if (twice)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            flash.Signal(SIGINT);
        }
        EXPECT_NE(flash.Finish(), 0) << flash.Error();
        const std::string store = work / "user-data/k3xx-loader/settings";
        std::vector<std::string> open;
        for (const auto& entry : std::filesystem::directory_iterator(store))
            if (entry.path().string().find(".open.txt") != std::string::npos)
                open.push_back(entry.path().string());
        const auto settings = simtest::ParseSettingLines(unit.Memory("settings"));
        if (twice)
        {
            EXPECT_EQ(1u, open.size()) << "the journal stays open";
            continue;
        }
        EXPECT_NE(flash.Error().find("finishing the write-back of the user settings"), std::string::npos)
            << flash.Error();
        EXPECT_TRUE(open.empty()) << "the journal closed: every setting is back";
        EXPECT_EQ("-41", settings.at("Main.Volume"));
        EXPECT_EQ("Songs", settings.at("iPod.Shuffle")) << "the last setting of all went back too";
    }
}

// A unit whose serial adapter is pulled in the middle of the main image (well past the detection,
// the settings read and the loader program) and, unless plugBackMs is negative, plugged back that
// long after; the loader reaches it through the simulator's link, which comes back with it.
struct PulledUnit
{
    TempDir linkDir;
    std::string link = linkDir / "ttyLINK";
    Unit unit;

    PulledUnit(const std::string& serial, int plugBackMs)
        : unit(serial, [&] {
              std::vector<std::string> args = {"--link", link, "--unplug-at-byte", "100000"};
              if (plugBackMs >= 0)
                  args.insert(args.end(), {"--plug-back-ms", std::to_string(plugBackMs)});
              return args;
          }())
    {
    }
};

TEST(Flash, PulledAdapterWithoutATerminalGivesUpAtOnceAndSaysHowToGoOn)
{
    PulledUnit pulled("K3X0000061", 1000);
    TempDir work;
    FlashProcess flash({"load", "--main", "--port", pulled.link}, work.Path());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(flash.Finish(), 1) << flash.Error();
    // the load up to the pull takes a few seconds; the bound only tells giving up from a wait
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_NE(flash.Error().find(pulled.link + ": the serial adapter on " + pulled.link +
                                 " was disconnected. Plug it back in and run the same load again"),
              std::string::npos)
        << flash.Error();
    // no question that cannot help while the port is gone
    EXPECT_EQ(flash.Error().find("Switch the unit off and on again"), std::string::npos) << flash.Error();
    const std::string summary = SummaryLine(flash.Error(), pulled.link);
    EXPECT_NE(summary.find("main Program Error"), std::string::npos) << flash.Error();
    EXPECT_NE(summary.find("(the serial adapter was disconnected)"), std::string::npos) << flash.Error();
    // The settings were read and are safe in the open journal, which the line names.
    EXPECT_NE(summary.find("user settings kept in " + (work / "user-data/k3xx-loader/settings/settings-K3X0000061-")),
              std::string::npos)
        << flash.Error();
    const std::string log = ReadText(work / "log.txt");
    EXPECT_NE(log.find("port lost: " + pulled.link), std::string::npos) << log;
}

TEST(Flash, PulledAdapterOnATerminalIsAwaitedAndTheSameRunRecoversTheUnit)
{
    PulledUnit pulled("K3X0000062", 1500);
    TempDir work;
    FlashProcess flash({"load", "--main", "--port", pulled.link}, work.Path(), true);
    ASSERT_TRUE(flash.WaitForError(pulled.link + ": the serial adapter on " + pulled.link +
                                   " was disconnected: plug it back in"))
        << flash.Error();
    // back again: now the power cycle, into the boot ROM, can help
    ASSERT_TRUE(flash.WaitForError("power-cycle the unit on " + pulled.link + ", then press Enter")) << flash.Error();
    pulled.unit.sim->Signal(SIGUSR2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    flash.TypeLine("");
    EXPECT_EQ(flash.Finish(), 0) << flash.Error();
    EXPECT_NE(SummaryLine(flash.Error(), pulled.link).find("main Program OK"), std::string::npos) << flash.Error();
    const std::string log = ReadText(work / "log.txt");
    for (const char* line : {"port lost: ", "port back: "})
        EXPECT_NE(log.find(line + pulled.link), std::string::npos) << line << "\n" << log;
    EXPECT_NE(log.find("synced with Renesas boot loader"), std::string::npos) << log;
    EXPECT_NE(log.find("restore user settings complete"), std::string::npos) << log;

    const Bytes main = simtest::ReadFileBytes(CarriedFiles().at("mcu K330_GX40B_DAB"));
    Bytes flashMain = pulled.unit.Memory("main");
    ASSERT_EQ(flashMain.size(), main.size());
    Bytes expected = main;
    std::copy(flashMain.begin() + simtest::kConfigOffset, flashMain.begin() + simtest::kConfigOffset + 4,
              expected.begin() + simtest::kConfigOffset);
    EXPECT_TRUE(flashMain == expected) << "main flash differs";
}

TEST(Flash, QGivesUpTheWaitForAPulledAdapter)
{
    PulledUnit pulled("K3X0000063", -1);
    TempDir work;
    FlashProcess flash({"load", "--main", "--port", pulled.link}, work.Path(), true);
    ASSERT_TRUE(flash.WaitForError("was disconnected: plug it back in")) << flash.Error();
    flash.TypeLine("q");
    EXPECT_EQ(flash.Finish(30000), 1) << flash.Error();
    EXPECT_NE(ReadText(work / "log.txt").find("gave up waiting for " + pulled.link), std::string::npos);
}

// Under a sanitizer a report of k3xx-flash goes to its standard error, where no test looks for it:
// it must fail the test all the same, one that lets the program end and one that kills it.
TEST(Flash, ASanitizerReportOfTheProgramFailsTheTestThatRanIt)
{
    TempDir work;
    // written where the program's own report would be, before it starts
    const auto report = [] { fputs("WARNING: ThreadSanitizer: data race (pid=1)\n", stderr); };
    EXPECT_NONFATAL_FAILURE(
        {
            FlashProcess ended({"--version"}, work.Path(), false, report);
            ended.Finish();
        },
        "WARNING: ThreadSanitizer: data race");
    // The bench on a port with no unit runs until it is stopped.
    EXPECT_NONFATAL_FAILURE(
        {
            FlashProcess killed({"watch", "--report", work / "report.jsonl", "--port", work / "ttyUSB9"},
                                work.Path(), false, report);
            EXPECT_TRUE(killed.WaitForError("ThreadSanitizer", 30000));
        },
        "WARNING: ThreadSanitizer: data race");
}
} // namespace
