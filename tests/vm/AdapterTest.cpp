// The USB serial adapter as the guest's ftdi_sio driver shows it: the port list and doctor read
// from the sysfs the driver filled, the adapter's latency timer while k3xx-flash holds the port,
// and the adapter pulled out of the machine (QMP device_del) in the middle of a main load: a run
// without a terminal gives up and a new one recovers the unit; a run with a technician at the
// terminal waits for the adapter to come back and carries on.
#include "CarriedImages.h"
#include "GuestMachine.h"
#include "SimHarness.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>

namespace
{
using simtest::Bytes;
using vmtest::GuestMachine;
using vmtest::OWNER_SETTINGS;
using vmtest::Trimmed;

class Adapter : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vmtest::SkipUnlessMachineInstalled(); }
};

// Pulls the adapter out of the machine; QMP's answer.
std::string PullAdapter(vmtest::Qmp& qmp)
{
    return qmp.Execute(R"({"execute": "device_del", "arguments": {"id": "ftdi"}})");
}

// Plugs the adapter back into the machine; QMP's last answer. QEMU frees the adapter's line for a
// new device a moment after the old one is gone ("Device 'usbline' is in use" until then), so the
// plug is tried again for a while.
std::string PlugAdapterBack(vmtest::Qmp& qmp)
{
    std::string answer;
    vmtest::WaitUntil(
        [&] {
            answer = qmp.Execute(R"({"execute": "device_add", "arguments": {"driver": "usb-serial", "id": "ftdi", )"
                                 R"("bus": "xhci.0", "chardev": "usbline"}})");
            return answer.find("\"return\"") != std::string::npos;
        },
        10000);
    return answer;
}

// A K330 with the owner's settings, its memories kept in dir. Writing "normal" into the control
// file (in a folder the guest shares) switches it off and on.
std::unique_ptr<simtest::Sim> StartUnit(const TempDir& dir, const std::string& serial, const std::string& control,
                                        std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"--firmware", vmtest::FIRMWARE_DIR, "--state", dir / "flash.state",
                                     "--transcript", dir / "transcript.txt", "--serial", serial,
                                     "--control", control};
    for (const auto& setting : OWNER_SETTINGS)
        args.insert(args.end(), {"--setting", setting.first + "=" + setting.second});
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<simtest::Sim>(args);
}

// ports and doctor describe the adapter from what ftdi_sio put in sysfs and name a guest process
// that holds it; while k3xx-flash has the port open the adapter's latency timer is 1 ms (doctor
// sees it so and says nothing of it but in the log), and afterwards it is what it was before
// (16 ms, an FTDI chip's default).
TEST_F(Adapter, PortsDoctorAndTheLatencyTimerAsTheDriverShowsThem)
{
    TempDir work;
    TempDir unitDir;
    auto usbUnit = StartUnit(unitDir, "K3X0000061", unitDir / "power", {"--work-scale", "0.05", "--group-pause-ms", "40"});
    TempDir uartDir;
    auto uartUnit = StartUnit(uartDir, "K3X0000062", uartDir / "power", {"--work-scale", "0.05"});
    ASSERT_FALSE(usbUnit->PortPath().empty());
    ASSERT_FALSE(uartUnit->PortPath().empty());
    vmtest::Wiring wiring;
    wiring.usbPty = usbUnit->PortPath();
    wiring.uartPty = uartUnit->PortPath();
    const std::string timer = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
    GuestMachine machine(
        wiring, work.Path(),
        "\"$FLASH\" ports >ports.out 2>&1; echo $? >ports.status\n"
        // Another program holds the adapter (flock opens it and takes the lock serial tools take).
        "flock --close /dev/ttyUSB0 sleep 120 & echo $! >holder.pid\n"
        "sleep 1\n"
        "\"$FLASH\" doctor --port /dev/ttyUSB0 --port /dev/ttyS1 >doctor.out 2>&1; echo $? >doctor.status\n"
        "kill $(cat holder.pid); wait\n"
        // The latency timer from an FTDI chip's default, sampled while a settings backup holds the port.
        "echo 16 >" + timer + "; cat " + timer + " >latency.before\n"
        // Doctor on the free adapter: the loader's low-latency request takes, so no word of the timer.
        "\"$FLASH\" doctor --port /dev/ttyUSB0 >doctor-free.out 2>&1\n"
        "\"$FLASH\" backup-settings --port /dev/ttyUSB0 backup.txt >backup.out 2>&1 & flash=$!\n"
        "while kill -0 $flash 2>/dev/null; do cat " + timer + " >>latency.during; sleep 0.02; done\n"
        "wait $flash; echo $? >backup.status\n"
        "cat " + timer + " >latency.after\n",
        300);
    ASSERT_EQ(machine.Finish(), 0) << machine.Console();

    const std::string ports = machine.File("ports.out");
    EXPECT_EQ(Trimmed(machine.File("ports.status")), "0") << ports;
    EXPECT_TRUE(std::regex_search(ports, std::regex("ttyUSB0 +USB 0403:6001, .*driver ftdi_sio\n"))) << ports;
    EXPECT_TRUE(std::regex_search(ports, std::regex("ttyS1 +on-board serial port, driver serial\n"))) << ports;

    const std::string doctor = machine.File("doctor.out");
    EXPECT_EQ(Trimmed(machine.File("doctor.status")), "1") << doctor;
    EXPECT_NE(doctor.find("/dev/ttyUSB0 is in use by flock (process " + Trimmed(machine.File("holder.pid")) + ")"),
              std::string::npos)
        << doctor;
    EXPECT_NE(doctor.find("/dev/ttyS1 can be used."), std::string::npos) << doctor;
    const std::string free = machine.File("doctor-free.out");
    EXPECT_NE(free.find("/dev/ttyUSB0 can be used."), std::string::npos) << free;
    EXPECT_EQ(free.find("latency timer"), std::string::npos) << "ftdi_sio takes the loader's request:\n" << free;
    EXPECT_NE(machine.File("log.txt").find("port /dev/ttyUSB0: the adapter's latency timer is 16 ms, 1 ms while the "
                                           "loader holds the port"),
              std::string::npos)
        << machine.File("log.txt");

    EXPECT_EQ(Trimmed(machine.File("backup.status")), "0") << machine.File("backup.out");
    EXPECT_EQ(Trimmed(machine.File("latency.before")), "16");
    const std::string during = machine.File("latency.during");
    std::fprintf(stderr, "latency_timer before %s, during the backup %s, after %s\n",
                 Trimmed(machine.File("latency.before")).c_str(), Trimmed(during).c_str(),
                 Trimmed(machine.File("latency.after")).c_str());
    EXPECT_NE(("\n" + during).find("\n1\n"), std::string::npos) << "never 1 ms while the port was open: " << during;
    EXPECT_EQ(Trimmed(machine.File("latency.after")), "16") << "the port was not left as it was found";
}

// The adapter pulled from the machine while the main image goes out: k3xx-flash reports it soon,
// does not hang, ends with a failure (no terminal for the power-cycle question) and leaves all 615
// settings in its snapshot. The adapter plugged back, a new run recovers the unit through its boot
// ROM and writes the settings back; the main flash ends byte for byte the carried image.
TEST_F(Adapter, PulledInTheMiddleOfAMainLoadThenARecoveryBringsEverythingBack)
{
    TempDir work;
    TempDir unitDir;
    // Programming at 30 ms a block: the image takes some seconds, time to pull the adapter.
    auto unit = StartUnit(unitDir, "K3X0000063", work / "power", {"--main-block-ms", "30"});
    ASSERT_FALSE(unit->PortPath().empty());
    const std::string records = MainImageRecords(work);
    ASSERT_FALSE(records.empty());
    vmtest::Wiring wiring;
    wiring.usbPty = unit->PortPath();
    wiring.qmp = work / "qmp";
    // The simulated unit is switched off and on between the runs; its main flash is incomplete, so
    // it comes up in its boot ROM.
    GuestMachine machine(wiring, work.Path(),
                         "\"$FLASH\" load --main --port /dev/ttyUSB0 >first.out 2>first.err\n"
                         "echo $? >first.tmp; mv first.tmp first.status\n"
                         "while [ ! -e /dev/ttyUSB0 ]; do sleep 0.05; done\n"
                         "echo normal >power; while [ -e power ]; do sleep 0.1; done\n"
                         "\"$FLASH\" load --mcu " + records + " --port /dev/ttyUSB0 >second.out 2>second.err\n"
                         "echo $? >second.status\n",
                         420);
    vmtest::Qmp qmp;
    ASSERT_TRUE(qmp.Connect(work / "qmp"));

    // Pulled once the image is a fifth or more under way.
    const std::regex underWay("main +([2-9][0-9])%");
    ASSERT_TRUE(vmtest::WaitUntil([&] { return std::regex_search(machine.File("first.err"), underWay); }, 300000))
        << machine.File("first.err");
    const std::string pulled = PullAdapter(qmp);
    const auto pulledAt = std::chrono::steady_clock::now();
    EXPECT_NE(pulled.find("\"return\""), std::string::npos) << pulled;
    ASSERT_TRUE(vmtest::WaitUntil([&] { return machine.Has("first.status"); }, 60000))
        << "k3xx-flash hangs after the adapter was pulled: " << machine.File("first.err");
    // It takes well under a second in the emulated machine; a run that waits out its reply
    // timeouts on a port that is gone instead of noticing the hang-up takes ten.
    const double noticed = std::chrono::duration<double>(std::chrono::steady_clock::now() - pulledAt).count();
    std::fprintf(stderr, "k3xx-flash ended %.2f s after the adapter was pulled\n", noticed);
    EXPECT_LT(noticed, 5.0) << machine.File("first.err");
    EXPECT_EQ(Trimmed(machine.File("first.status")), "1") << machine.File("first.err");
    EXPECT_NE(machine.File("log.txt").find(": port lost"), std::string::npos) << machine.File("log.txt");

    // The snapshot is whole on disk: every one of the 615 settings, the owner's values among them.
    const std::string store = work / "user-data/k3xx-loader/settings";
    ASSERT_TRUE(std::filesystem::is_directory(store));
    std::vector<std::string> snapshots;
    for (const auto& entry : std::filesystem::directory_iterator(store))
        snapshots.push_back(entry.path());
    ASSERT_EQ(snapshots.size(), 1u);
    const std::string snapshot = simtest::ReadText(snapshots[0]);
    const auto saved = simtest::ParseSettingLines(Bytes(snapshot.begin(), snapshot.end()));
    EXPECT_EQ(saved.size(), 615u);
    EXPECT_EQ(std::count(snapshot.begin(), snapshot.end(), '\n'), 615);
    for (const auto& setting : OWNER_SETTINGS)
        EXPECT_EQ(saved.count(setting.first) ? saved.at(setting.first) : "", setting.second) << setting.first;

    // Plugged back in a while later.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string plugged = PlugAdapterBack(qmp);
    EXPECT_NE(plugged.find("\"return\""), std::string::npos) << plugged;
    ASSERT_EQ(machine.Finish(), 0) << machine.Console();
    const std::string second = machine.File("second.err");
    EXPECT_EQ(Trimmed(machine.File("second.status")), "0") << second;
    EXPECT_NE(second.find("found a unit in recovery mode"), std::string::npos) << second;
    EXPECT_NE(second.find("user settings Restored from settings-K3X0000063-"), std::string::npos) << second;
    EXPECT_NE(second.find("(615 of 615 echoed)"), std::string::npos) << second;

    unit->Stop();
    const std::string state = unitDir / "flash.state";
    EXPECT_TRUE(simtest::StateSection(state, "main") ==
                simtest::ReadFileBytes(CarriedFiles().at("mcu K330_GX40B_DAB")))
        << "main flash differs";
    const auto settings = simtest::ParseSettingLines(simtest::StateSection(state, "settings"));
    for (const auto& setting : OWNER_SETTINGS)
        EXPECT_EQ(settings.count(setting.first) ? settings.at(setting.first) : "", setting.second) << setting.first;
}
// The adapter pulled at a random point of the main image and plugged back 2 s later, with a
// technician at the terminal: the same k3xx-flash run says the adapter was disconnected, waits for
// it, asks for the power cycle once it is back, recovers the unit through its boot ROM and writes
// the settings back. The run ends with status 0, the main flash the carried image byte for byte
// and every setting back.
TEST_F(Adapter, PulledAndPluggedBackTheSameRunCarriesOn)
{
    TempDir work;
    TempDir unitDir;
    auto unit = StartUnit(unitDir, "K3X0000064", work / "power", {"--main-block-ms", "30"});
    ASSERT_FALSE(unit->PortPath().empty());
    vmtest::Wiring wiring;
    wiring.usbPty = unit->PortPath();
    wiring.qmp = work / "qmp";
    GuestMachine machine(wiring, work.Path(),
                         "/usr/bin/python3 " + vmtest::GUEST_TOOLS + "/answer-power-cycle.py run.out power "
                         "\"$FLASH\" load --main --port /dev/ttyUSB0\n"
                         "echo $? >run.tmp; mv run.tmp run.status\n",
                         420);
    vmtest::Qmp qmp;
    ASSERT_TRUE(qmp.Connect(work / "qmp"));

    // Somewhere in the image, a different place each run (the percentage is printed to repeat one).
    std::random_device seed;
    const int percent = 5 + static_cast<int>(seed() % 86);
    std::fprintf(stderr, "the adapter is pulled at %d %% of the main image\n", percent);
    const std::regex progress("main +([0-9]+)%");
    const auto reached = [&] {
        const std::string out = machine.File("run.out");
        int highest = -1;
        for (std::sregex_iterator it(out.begin(), out.end(), progress), end; it != end; ++it)
            highest = std::max(highest, std::stoi((*it)[1]));
        return highest >= percent;
    };
    ASSERT_TRUE(vmtest::WaitUntil(reached, 300000)) << machine.File("run.out");
    const std::string pulled = PullAdapter(qmp);
    EXPECT_NE(pulled.find("\"return\""), std::string::npos) << pulled;
    ASSERT_TRUE(vmtest::WaitUntil(
        [&] { return machine.File("run.out").find("was disconnected: plug it back in") != std::string::npos; }, 30000))
        << "the run did not say the adapter was gone: " << machine.File("run.out");

    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string plugged = PlugAdapterBack(qmp);
    EXPECT_NE(plugged.find("\"return\""), std::string::npos) << plugged;
    ASSERT_EQ(machine.Finish(), 0) << machine.Console();

    const std::string out = machine.File("run.out");
    EXPECT_EQ(Trimmed(machine.File("run.status")), "0") << out;
    EXPECT_NE(out.find("power-cycle the unit on /dev/ttyUSB0"), std::string::npos) << out;
    EXPECT_NE(out.find("615 of 615 echoed)"), std::string::npos) << out;
    const std::string log = machine.File("log.txt");
    EXPECT_NE(log.find("port back: /dev/ttyUSB0"), std::string::npos) << log;
    EXPECT_NE(log.find("synced with Renesas boot loader"), std::string::npos) << log;

    unit->Stop();
    const std::string state = unitDir / "flash.state";
    const Bytes main = simtest::ReadFileBytes(CarriedFiles().at("mcu K330_GX40B_DAB"));
    const Bytes flashMain = simtest::StateSection(state, "main");
    ASSERT_EQ(flashMain.size(), main.size());
    // The configuration word is the unit's own, stamped by the loader.
    Bytes expected = main;
    std::copy(flashMain.begin() + simtest::kConfigOffset, flashMain.begin() + simtest::kConfigOffset + 4,
              expected.begin() + simtest::kConfigOffset);
    EXPECT_TRUE(flashMain == expected) << "main flash differs";
    const auto settings = simtest::ParseSettingLines(simtest::StateSection(state, "settings"));
    for (const auto& setting : OWNER_SETTINGS)
        EXPECT_EQ(settings.count(setting.first) ? settings.at(setting.first) : "", setting.second) << setting.first;
}
} // namespace
