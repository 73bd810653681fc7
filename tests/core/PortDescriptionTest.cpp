// Which port is the adapter that went away: the same make and serial number, or without a serial
// number the same place on the USB bus; never a port without a USB identity. The place as sysfs
// gives it, against tests/flash/adapters.umockdev (skipped outside umockdev-run; ctest runs it inside).
#include "serial/PortDescription.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
PortDescription Adapter(const char* name, const char* serial, const char* position)
{
    PortDescription port;
    port.name = name;
    port.kind = PortKind::UsbAdapter;
    port.vendorId = "0403";
    port.productId = "6001";
    port.serialNumber = serial;
    port.usbPosition = position;
    return port;
}
} // namespace

TEST(PortDescription, TheSameAdapterIsKnownByItsSerialNumberOrElseItsPlace)
{
    PortDescription otherMake = Adapter("ttyUSB1", "A50285BI", "1-1");
    otherMake.vendorId = "1a86";
    PortDescription pty;
    pty.name = "/dev/pts/3";
    pty.kind = PortKind::Other;
    const struct
    {
        const char* what;
        PortDescription lost;
        PortDescription candidate;
        bool same;
    } cases[] = {
        {"same serial, other socket", Adapter("ttyUSB0", "A50285BI", "1-1"), Adapter("ttyUSB1", "A50285BI", "1-4"), true},
        {"other serial, same socket", Adapter("ttyUSB0", "A50285BI", "1-1"), Adapter("ttyUSB1", "B11111XX", "1-1"), false},
        {"no serial, same socket", Adapter("ttyUSB0", "", "1-1.2"), Adapter("ttyUSB1", "", "1-1.2"), true},
        {"no serial, other socket", Adapter("ttyUSB0", "", "1-1.2"), Adapter("ttyUSB1", "", "1-1.3"), false},
        {"no serial, no place", Adapter("ttyUSB0", "", ""), Adapter("ttyUSB1", "", ""), false},
        {"other make, same serial", Adapter("ttyUSB0", "A50285BI", "1-1"), otherMake, false},
        {"a pseudo-terminal has no identity", pty, pty, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.same, IsSameAdapter(c.lost, c.candidate)) << c.what;
}

TEST(PortDescriptionUnderUmockdev, AnAdaptersPlaceIsItsUsbDevicesName)
{
    if (std::getenv("UMOCKDEV_DIR") == nullptr)
        GTEST_SKIP() << "needs umockdev-run with adapters.umockdev";
    EXPECT_EQ("1-1", DescribePort("ttyUSB0").usbPosition);
    EXPECT_EQ("1-2", DescribePort("/dev/ttyUSB1").usbPosition);
    EXPECT_EQ("", DescribePort("ttyS0").usbPosition);
}
