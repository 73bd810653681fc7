// Port names as the user sees them: the order in which the port box, auto-detection and
// k3xx-flash list them, and the device each one opens.
#include "serial/PortName.h"

#include <gtest/gtest.h>

#include <wx/arrstr.h>

namespace
{
wxArrayString Sorted(std::initializer_list<const char*> names)
{
    wxArrayString ports;
    for (const char* name : names)
        ports.Add(name);
    ports.Sort(ComparePortNames);
    return ports;
}

std::vector<std::string> Strings(const wxArrayString& ports)
{
    std::vector<std::string> result;
    for (const wxString& port : ports)
        result.push_back(port.ToStdString());
    return result;
}
} // namespace

TEST(PortNames, SortAsTextByCharacterCodes)
{
    // Auto Detect tries the ports in this order: of two units, the one on COM10 is found before
    // the one on COM2.
    EXPECT_EQ(Strings(Sorted({"COM10", "COM3", "COM1", "COM2", "COM100", "COM20"})),
              (std::vector<std::string>{"COM1", "COM10", "COM100", "COM2", "COM20", "COM3"}));
    EXPECT_EQ(Strings(Sorted({"ttyUSB10", "ttyS2", "ttyUSB2", "ttyACM0", "ttyS10", "ttyS0"})),
              (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS10", "ttyS2", "ttyUSB10", "ttyUSB2"}));
}

TEST(PortNames, ComparisonIsPlainCharacterOrder)
{
    struct Case
    {
        const char* first;
        const char* second;
        int expected;
    };
    const Case cases[] = {
        {"COM10", "COM9", -1},
        {"COM3", "COM3", 0},
        {"COM10", "com3", -1},      // upper case before lower case
        {"COM", "COM1", -1},        // a prefix comes first
        {"COM2", "COM2A", -1},
        {"COM007", "COM8", -1},
        {"/dev/ttyS10", "/dev/ttyS2", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        const int result = ComparePortNames(c.first, c.second);
        EXPECT_EQ(result < 0 ? -1 : (result > 0 ? 1 : 0), c.expected);
        const int reverse = ComparePortNames(c.second, c.first);
        EXPECT_EQ(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -c.expected);
    }
}

TEST(PortNames, DevicePathOfAName)
{
#ifdef _WIN32
    EXPECT_EQ(PortDevicePath("COM3"), "\\\\.\\COM3");
    EXPECT_EQ(PortDevicePath("COM10"), "\\\\.\\COM10");
    EXPECT_EQ(PortDevicePath("\\\\.\\COM12"), "\\\\.\\COM12");
#else
    EXPECT_EQ(PortDevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevicePath("/dev/pts/7"), "/dev/pts/7");
#endif
}
