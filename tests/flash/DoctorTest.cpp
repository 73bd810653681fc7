// k3xx-flash ports and doctor as a user meets them: the machine's adapters described (under
// umockdev-run with adapters.umockdev; skipped outside, ctest runs them inside), a port that
// another program holds, a device node this user may not open, and the loopback check against an
// echoing and a silent line.
#include "SimHarness.h"
#include "FlashProcess.h"

#include "PortHolderProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace
{
using flashtest::FlashProcess;

// Serves as the user id and, in the setgid call of the group test, as the group id too.
const uid_t NOBODY = 65534;

// A pseudo-terminal standing in for a serial port; the test keeps the master side.
class Line
{
public:
    // When openpty fails, the path stays empty and m_master stays -1. A constructor cannot use
    // ASSERT, so each test checks that Path() is not empty before it goes on.
    Line()
    {
        char name[256] = {};
        int slave = -1;
        if (openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            return;
        // Raw mode switches off the terminal's own echo and its newline translation. Without it
        // the line would send bytes back by itself, so the silent line would not be silent, and
        // the test pattern could come back altered.
        termios settings;
        tcgetattr(slave, &settings);
        cfmakeraw(&settings);
        tcsetattr(slave, TCSANOW, &settings);
        // The test itself holds no descriptor of the port: only the holders it starts do.
        close(slave);
        m_path = name;
    }
    // The order matters: the thread is told to stop and joined before the master is closed. Closed
    // earlier, the descriptor number could be reused while the thread still polls or reads it.
    ~Line()
    {
        m_stop = true;
        // The thread exists only after Echo() was called, and join() on a thread that was never
        // started throws.
        if (m_echo.joinable())
            m_echo.join();
        if (m_master >= 0)
            close(m_master);
    }
    const std::string& Path() const { return m_path; }

    // Everything that arrives goes back out, as pins 2 and 3 joined would send it; with
    // damaged, every byte with its lowest bit flipped, as a faulty adapter might.
    void Echo(bool damaged = false)
    {
        // To be called once per Line: assigning to m_echo while it still holds a running thread
        // would end the whole test program. The thread uses this object's members, so it relies on
        // the destructor to join it.
        m_echo = std::thread([this, damaged] {
            char buffer[512];
            while (!m_stop)
            {
                // The timeout of 50 ms lets the loop look at m_stop again when nothing arrives, so
                // the destructor does not wait for a byte that never comes.
                pollfd fd = {m_master, POLLIN, 0};
                // A hang-up without data is no reason to leave: the master reports one while
                // nobody has the port open, and k3xx-flash opens it only after this thread has
                // started.
                if (poll(&fd, 1, 50) <= 0 || !(fd.revents & POLLIN))
                    continue;
                // A failed read gives -1. The damage loop and the write below both test got, so
                // neither then touches the buffer.
                const ssize_t got = read(m_master, buffer, sizeof buffer);
                for (ssize_t i = 0; damaged && i < got; ++i)
                    buffer[i] ^= 1;
                // A write that fails or takes fewer bytes than were read ends the thread, so from
                // then on the line is silent instead of echoing with gaps.
                if (got > 0 && write(m_master, buffer, static_cast<size_t>(got)) != got)
                    return;
            }
        });
    }

private:
    int m_master = -1;
    std::string m_path;
    // Atomic because the destructor sets it in the test's thread while the echo thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_echo;
};

bool UnderUmockdev()
{
    // umockdev-run sets this variable for the program it starts, so its presence tells whether the
    // machine's adapters are the mocked ones.
    return std::getenv("UMOCKDEV_DIR") != nullptr;
}

struct FlashRun
{
    // The exit status of k3xx-flash, or the code with which inChild ended the child before the
    // program ran.
    int status;
    std::string out;
    std::string err;
};

// Runs k3xx-flash to its end and collects the status and both streams. It blocks until then, so
// whatever the run needs on the other side, such as an echoing Line or a port holder, must be at
// work before the call. inChild is run in the child process, so what it changes there leaves the
// test process as it was.
FlashRun Flash(const std::vector<std::string>& args, const std::string& dir, const std::function<void()>& inChild = {})
{
    FlashProcess flash(args, dir, false, inChild);
    FlashRun run;
    run.status = flash.Finish();
    run.out = flash.Output();
    run.err = flash.Error();
    return run;
}
} // namespace

TEST(PortsUnderUmockdev, DescribesEachAdapterByItsIdsStringsAndDriverAndTheOnBoardUart)
{
    if (!UnderUmockdev())
        GTEST_SKIP() << "needs umockdev-run with adapters.umockdev";
    TempDir dir;
    const FlashRun text = Flash({"ports"}, dir.Path());
    ASSERT_EQ(0, text.status) << text.err;
    // One line per port, the name first, sorted as the wizard sorts them.
    const std::string expected = "ttyS0    on-board serial port, driver serial8250\n"
                                 "ttyUSB0  USB 0403:6001, FTDI FT232R USB UART, serial A50285BI, driver ftdi_sio\n"
                                 "ttyUSB1  USB 1a86:7523, USB Serial, driver ch341\n"
                                 "ttyUSB2  USB 067b:2303, Prolific Technology Inc. USB-Serial "
                                 "Controller\\x1B[2J, driver pl2303\n"
                                 "ttyUSB3  USB 10c4:ea60, Silicon Labs CP2102 USB to UART Bridge Controller, serial "
                                 "0001, driver cp210x\n";
    EXPECT_EQ(expected, text.out);
    EXPECT_EQ(std::string::npos, text.out.find('\x1b')) << "an adapter's string must not reach the terminal raw";

    const FlashRun json = Flash({"ports", "--json"}, dir.Path());
    ASSERT_EQ(0, json.status) << json.err;
    const nlohmann::json ports = nlohmann::json::parse(json.out);
    // An ASSERT, since the checks below index the array up to 4, and indexing a const JSON array
    // past its end is undefined.
    ASSERT_EQ(5u, ports.size()) << json.out;
    // Whole objects are compared, so a surplus key fails as well: the on-board port must carry no
    // USB ids.
    EXPECT_EQ((nlohmann::json{{"name", "ttyS0"}, {"path", "/dev/ttyS0"}, {"kind", "on-board"},
                              {"driver", "serial8250"}}),
              ports[0]);
    EXPECT_EQ((nlohmann::json{{"name", "ttyUSB0"},
                              {"path", "/dev/ttyUSB0"},
                              {"kind", "usb"},
                              {"vendor_id", "0403"},
                              {"product_id", "6001"},
                              {"manufacturer", "FTDI"},
                              {"product", "FT232R USB UART"},
                              {"serial_number", "A50285BI"},
                              {"driver", "ftdi_sio"}}),
              ports[1]);
    const struct
    {
        const char* vendor;
        const char* product;
        const char* driver;
    } adapters[] = {{"1a86", "7523", "ch341"}, {"067b", "2303", "pl2303"}, {"10c4", "ea60", "cp210x"}};
    for (size_t i = 0; i < std::size(adapters); ++i)
    {
        // Ports 0 and 1 were compared in full above, so the table starts at port 2: i = 0 is
        // ttyUSB1 and i = 2 is ttyUSB3, the last of the five.
        const nlohmann::json& port = ports[i + 2];
        EXPECT_EQ("usb", port["kind"]) << port;
        EXPECT_EQ(adapters[i].vendor, port["vendor_id"]) << port;
        EXPECT_EQ(adapters[i].product, port["product_id"]) << port;
        EXPECT_EQ(adapters[i].driver, port["driver"]) << port;
    }
    // The parser has already undone JSON's own escapes, so a backslash still present here shows
    // that the program replaced the escape byte itself. Had it left that to JSON, the parsed
    // string would hold the raw byte.
    EXPECT_EQ("USB-Serial Controller\\x1B[2J", ports[3]["product"]);
}

TEST(PortsUnderUmockdev, DoctorNamesTheCh340AdapterThatHasNoPort)
{
    if (!UnderUmockdev())
        GTEST_SKIP() << "needs umockdev-run with adapters.umockdev";
    TempDir dir;
    // The testbed has sysfs entries but no device nodes: ttyUSB1 is described and missing.
    const FlashRun run = Flash({"doctor", "--port", "ttyUSB1"}, dir.Path());
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("ttyUSB1: USB 1a86:7523, USB Serial, driver ch341\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("ttyUSB1 does not exist")) << run.out;
    // The ids 1a86:7523 lead to this advice, which goes beyond saying that the port does not
    // exist.
    EXPECT_NE(std::string::npos,
              run.out.find("A CH340/CH341 USB serial adapter (1a86:7523) is plugged in but has no serial port."))
        << run.out;
}

// The FTDI adapter ttyUSB0 of the testbed, its latency timer at the driver's 16 ms, with a
// pseudo-terminal as its device node: a port on which the loader's low-latency request does not
// take, so its echoes would wait for the timer. Doctor says so, what it costs and how to set it.
TEST(PortsUnderUmockdev, DoctorSaysWhatA16MsLatencyTimerCostsAndHowToSetIt)
{
    if (!UnderUmockdev())
        GTEST_SKIP() << "needs umockdev-run with adapters.umockdev";
    TempDir dir;
    Line line;
    ASSERT_FALSE(line.Path().empty());
    const std::string node = dir / "ttyUSB0";
    ASSERT_EQ(0, symlink(line.Path().c_str(), node.c_str()));
    const FlashRun run = Flash({"doctor", "--port", node}, dir.Path());
    // A slow timer leaves the port usable (the exit status is the testbed's CH340 without a port).
    EXPECT_NE(std::string::npos, run.out.find(node + " can be used.")) << run.out;
    const std::string timer = node + ": its USB adapter holds every short reply of the unit for up to 16 ms (its "
                                     "latency timer, and the loader could not set it lower). At 1 ms a main load "
                                     "with the settings kept would take about ";
    const size_t at = run.out.find(timer);
    ASSERT_NE(std::string::npos, at) << run.out;
    // 615 echoes, each about 5 ms on the line: about 10 ms more each behind the 16 ms timer.
    const double seconds = std::stod(run.out.substr(at + timer.size()));
    EXPECT_GT(seconds, 5.0) << run.out;
    EXPECT_LT(seconds, 8.0) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("ATTR{latency_timer}=\"1\"")) << run.out;
    EXPECT_NE(std::string::npos,
              simtest::ReadText(dir / "log.txt").find("port " + node + ": the adapter's latency timer is 16 ms"));

    // An adapter without the timer (the CH340's port, here a pseudo-terminal too) gets no such word.
    const std::string ch340 = dir / "ttyUSB1";
    ASSERT_EQ(0, symlink(line.Path().c_str(), ch340.c_str()));
    const FlashRun other = Flash({"doctor", "--port", ch340}, dir.Path());
    EXPECT_EQ(std::string::npos, other.out.find("latency")) << other.out;
}

TEST(Doctor, APortHeldByAnotherProgramNamesItsProcessAndTheFix)
{
    // The expected advice depends on the holder: a terminal program is to be closed, while for
    // ModemManager the text must contain a udev property that makes it leave the device alone.
    const struct
    {
        const char* program;
        const char* fix;
    } cases[] = {
        {"picocom", "Close that program and try again."},
        {"ModemManager", "ENV{ID_MM_DEVICE_IGNORE}=\"1\""},
    };
    for (const auto& holderCase : cases)
    {
        SCOPED_TRACE(holderCase.program);
        TempDir dir;
        Line line;
        ASSERT_FALSE(line.Path().empty());
        PortHolderProcess holder(line.Path(), holderCase.program);
        // The holder must have its lock before doctor looks, or the port would be found free.
        ASSERT_TRUE(holder.Locked());
        const FlashRun run = Flash({"doctor", "--port", line.Path()}, dir.Path());
        EXPECT_EQ(1, run.status) << run.out << run.err;
        // With the process id in the expected text, a message that merely says the port is busy
        // does not pass, nor does one that names another process.
        const std::string held = line.Path() + " is in use by " + holderCase.program + " (process " +
                                 std::to_string(holder.Pid()) + ")";
        EXPECT_NE(std::string::npos, run.out.find(held)) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(holderCase.fix)) << run.out;
    }
}

TEST(Doctor, AFreePortCanBeUsedAndAMissingOneCannot)
{
    TempDir dir;
    Line line;
    ASSERT_FALSE(line.Path().empty());
    const FlashRun free = Flash({"doctor", "--port", line.Path()}, dir.Path());
    EXPECT_EQ(0, free.status) << free.out << free.err;
    EXPECT_NE(std::string::npos, free.out.find(line.Path() + " can be used.")) << free.out;

    // A path inside the fresh temporary directory, where nothing creates it, so the result does
    // not depend on the adapters of this machine.
    const std::string missing = dir / "ttyUSB9";
    // One missing port is enough for exit status 1, although the other one given can be used.
    const FlashRun both = Flash({"doctor", "--port", line.Path(), "--port", missing}, dir.Path());
    EXPECT_EQ(1, both.status) << both.out << both.err;
    EXPECT_NE(std::string::npos, both.out.find(missing + " does not exist")) << both.out;
}

// The group database as the child sees it: /etc/group with the user added to dialout, bound over
// the real one in a mount namespace of the child's own. False when the system allows no namespace.
bool SeeUserInDialout(const std::string& groupCopy)
{
    // The steps build on each other and stop at the first failure. The mounts are made private
    // before the bind, because with shared propagation the replaced /etc/group could show up
    // outside the child's namespace. Mounting needs root, so this must run before the child
    // changes its user.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(groupCopy.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
}

TEST(Doctor, ADeviceOfAGroupTheUserIsNotInNamesTheGroupAndTheFix)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a port to the dialout group and run k3xx-flash as another user";
    const group* dialout = getgrnam("dialout");
    const passwd* nobody = getpwuid(NOBODY);
    if (dialout == nullptr || nobody == nullptr)
        GTEST_SKIP() << "this machine has no dialout group or no user " << NOBODY;
    // Copied at once, as getgrnam and getpwuid return pointers to static storage that later calls
    // may overwrite.
    const gid_t dialoutGid = dialout->gr_gid;
    const std::string user = nobody->pw_name;
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.Path().c_str(), 0777)); // log.txt goes there
    // /etc/group with the user added to dialout: the user was added and has not logged in again.
    const std::string groupCopy = dir / "group";
    {
        // The inner block closes the copy, so its text is written out before a child binds it over
        // /etc/group.
        std::ifstream in("/etc/group");
        std::ofstream out(groupCopy);
        std::string line;
        while (std::getline(in, line))
        {
            // The member list is the last field, and a comma is needed only when it already has a
            // name: "dialout:x:20:" becomes "dialout:x:20:nobody", and "dialout:x:20:ann" becomes
            // "dialout:x:20:ann,nobody".
            if (line.rfind("dialout:", 0) == 0)
                line += (line.back() == ':' ? "" : ",") + user;
            out << line << "\n";
        }
    }
    // A bind mount shows the file with its own mode, so the copy must be readable by the user the
    // child turns into.
    ASSERT_EQ(0, chmod(groupCopy.c_str(), 0644));

    // In both cases the process lacks the group; they differ in what the group database says. The
    // advice follows from that: join the group, or just log in again.
    const struct
    {
        bool inDatabase;
        std::vector<std::string> said;
    } cases[] = {
        {false,
         {" belongs to the group dialout, and the user " + user + " is not a member of it.",
          "sudo usermod -aG dialout " + user, "log out and log in again"}},
        {true,
         {" belongs to the group dialout. The user " + user + " was added to it, but this login session began "
          "before that: log out and log in again"}},
    };
    for (const auto& account : cases)
    {
        SCOPED_TRACE(account.inDatabase ? "added, not logged in again" : "not in the group");
        Line line;
        ASSERT_FALSE(line.Path().empty());
        // As Debian's udev gives a serial device: root:dialout, mode 0660.
        ASSERT_EQ(0, chown(line.Path().c_str(), 0, dialoutGid));
        ASSERT_EQ(0, chmod(line.Path().c_str(), 0660));

        const bool inDatabase = account.inDatabase;
        // The order in the child is fixed: the bind mount needs root, and the groups must be
        // dropped before setuid, after which the process may no longer change them. The codes 124
        // and 125 keep a failed preparation apart from doctor's own status 1.
        const FlashRun run = Flash({"doctor", "--port", line.Path()}, dir.Path(), [inDatabase, &groupCopy] {
            if (inDatabase && !SeeUserInDialout(groupCopy))
                _exit(124);
            // This session's groups: none but the user's own.
            if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
                _exit(125);
        });
        // Only the second case can end with 124 from the preparation, so the first has been
        // checked by the time the test is skipped.
        if (run.status == 124)
            GTEST_SKIP() << "this system allows no mount namespace to show the user in the group";
        EXPECT_EQ(1, run.status) << run.out << run.err;
        for (const std::string& text : account.said)
            EXPECT_NE(std::string::npos, run.out.find(text)) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(line.Path() + " belongs to the group dialout")) << run.out;
    }
}

TEST(Doctor, LoopbackTellsAnIntactLineFromASilentAndADamagingOne)
{
    TempDir dir;
    Line echoing;
    ASSERT_FALSE(echoing.Path().empty());
    // Started before doctor runs, so that the pattern sent at the first rate already finds its
    // echo.
    echoing.Echo();
    const FlashRun intact = Flash({"doctor", "--loopback", echoing.Path()}, dir.Path());
    EXPECT_EQ(0, intact.status) << intact.out << intact.err;
    for (const char* rate : {"9600", "115200"})
        EXPECT_NE(std::string::npos,
                  intact.out.find(echoing.Path() + " at " + rate + " bit/s: the test pattern came back intact."))
            << intact.out;

    // No Echo() here: the test keeps the master open but never reads or answers, like an adapter
    // whose pins are not joined.
    Line silent;
    ASSERT_FALSE(silent.Path().empty());
    const FlashRun nothing = Flash({"doctor", "--loopback", silent.Path()}, dir.Path());
    EXPECT_EQ(1, nothing.status) << nothing.out << nothing.err;
    for (const char* rate : {"9600", "115200"})
        EXPECT_NE(std::string::npos, nothing.out.find(silent.Path() + " at " + rate + " bit/s: nothing came back."))
            << nothing.out;
    EXPECT_NE(std::string::npos, nothing.out.find("the cable or the adapter is broken")) << nothing.out;

    Line damaging;
    ASSERT_FALSE(damaging.Path().empty());
    damaging.Echo(true);
    const FlashRun damaged = Flash({"doctor", "--loopback", damaging.Path()}, dir.Path());
    EXPECT_EQ(1, damaged.status) << damaged.out << damaged.err;
    // Flipping the lowest bit changes every byte but loses none, for example 0x55 comes back as
    // 0x54. So the number received and the number wrong are both the full 320.
    EXPECT_NE(std::string::npos, damaged.out.find(damaging.Path() + " at 9600 bit/s: 320 of 320 bytes came back, 320 "
                                                                    "of them wrong."))
        << damaged.out;
    EXPECT_NE(std::string::npos, damaged.out.find("What came back was damaged")) << damaged.out;
}
