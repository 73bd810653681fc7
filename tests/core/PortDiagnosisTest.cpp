// The port checks against a mocked machine: run under umockdev-run with
// tests/flash/adapters.umockdev (a CH340 with its port, and one whose interface brltty took);
// skipped outside, ctest runs them inside. Whether brltty is installed comes from a file of the test.
#include "serial/PortDiagnosis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
wxString Joined(const wxArrayString& paragraphs)
{
    return wxJoin(paragraphs, '\n', '\0');
}
} // namespace

TEST(PortDiagnosisUnderUmockdev, Ch340AdaptersAreFlaggedWhereBrlttyIsInstalled)
{
    if (std::getenv("UMOCKDEV_DIR") == nullptr)
        GTEST_SKIP() << "needs umockdev-run with adapters.umockdev";
    char pattern[] = "/tmp/k3xx-brltty-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    const wxString installed(pattern);

    const struct
    {
        bool brltty;
        const char* advice;
    } cases[] = {{true, "sudo apt remove brltty"}, {false, "the kernel's log (sudo dmesg) says why"}};
    for (const auto& machine : cases)
    {
        SCOPED_TRACE(machine.brltty ? "brltty installed" : "no brltty");
        HostPaths paths;
        paths.brlttyPrograms = {machine.brltty ? installed : installed + ".absent"};
        wxArrayString names;
        names.push_back("ttyUSB1"); // CH340
        names.push_back("ttyUSB0"); // FTDI
        const PortsCheck check = CheckPortsOn(paths, names);
        ASSERT_EQ(2u, check.ports.size());
        EXPECT_EQ(machine.brltty, check.ports[0].brlttyRisk);
        EXPECT_FALSE(check.ports[1].brlttyRisk) << "brltty leaves FTDI adapters alone";
        ASSERT_EQ(1u, check.adaptersWithoutPort.size()) << "the CH340 at 1-5 has no tty";
        EXPECT_EQ("7523", check.adaptersWithoutPort[0].productId);
        EXPECT_EQ("usbfs", check.adaptersWithoutPort[0].boundDriver);
        EXPECT_FALSE(check.AllUsable());

        const wxString text = Joined(ExplainPortsCheck(check));
        EXPECT_TRUE(text.Contains("A CH340/CH341 USB serial adapter (1a86:7523) is plugged in but has no serial port."))
            << text;
        EXPECT_TRUE(text.Contains(machine.advice)) << text;
        EXPECT_EQ(machine.brltty, text.Contains("ttyUSB1 is a CH340/CH341 adapter, and brltty is installed")) << text;
    }
    unlink(pattern);
}
