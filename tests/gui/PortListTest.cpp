// The port page's list: each port's name with what the system says it is (the USB adapter's maker,
// product and serial number, or an on-board port), the system's strings escaped; the run gets the
// bare name of the entry chosen, or what the user typed. The tests named UnderUmockdev read the
// list from tests/flash/adapters.umockdev (four USB adapters and an on-board UART) and are skipped
// outside umockdev-run; ctest runs them inside, at scale 1 and at scale 2 (where the longest entry
// no longer fits the page).
#include "RunStateForTests.h"
#include "StepTestSupport.h"

#include "wizard/gui/ComPortStep.h"
#include "wizard/gui/StepTable.h"

#include <wx/combobox.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const wxString DASH = wxString::FromUTF8(" \u2014 ");

PortDescription Port(const char* name, PortKind kind)
{
    PortDescription port;
    port.name = name;
    port.kind = kind;
    return port;
}

PortDescription Usb(const char* name, const wxString& manufacturer, const wxString& product, const wxString& serial)
{
    PortDescription port = Port(name, PortKind::UsbAdapter);
    port.vendorId = "0403";
    port.productId = "6001";
    port.manufacturer = manufacturer;
    port.product = product;
    port.serialNumber = serial;
    port.driver = "ftdi_sio";
    return port;
}
} // namespace

TEST(PortList, EachNameStandsBesideWhatThePortIsWithTheSystemsStringsEscaped)
{
    PortDescription windowsUsb = Usb("COM3", "FTDI", "", "");
    windowsUsb.friendlyName = "USB Serial Port (COM3)";
    PortDescription windowsOther = Port("COM7", PortKind::Other);
    windowsOther.friendlyName = "Standard Serial over Bluetooth link (COM7)";
    const wxString rightToLeft = wxString::FromUTF8("\u202E");
    const struct
    {
        const char* what;
        PortDescription port;
        wxString label;
    } cases[] = {
        {"maker, product and serial number", Usb("ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI"),
         "ttyUSB0" + DASH + "FTDI FT232R USB UART, serial number A50285BI"},
        {"a product that names its maker", Usb("ttyUSB1", "FTDI", "FTDI USB Serial", ""),
         "ttyUSB1" + DASH + "FTDI USB Serial"},
        {"an adapter without names shows its ids", Usb("ttyUSB2", "", "", ""),
         "ttyUSB2" + DASH + "USB serial adapter 0403:6001"},
        {"control and direction characters from the adapter",
         Usb("ttyUSB3", "Evil\x1B[2J", "Cable" + rightToLeft + "txt", "00\r01"),
         "ttyUSB3" + DASH + "Evil\\x1B[2J Cable\\u202Etxt, serial number 00\\x0D01"},
        {"Windows: the friendly name without the port's name", windowsUsb,
         "COM3" + DASH + "FTDI, USB Serial Port"},
        {"Windows: another kind of port by its friendly name", windowsOther,
         "COM7" + DASH + "Standard Serial over Bluetooth link"},
        {"an on-board UART", Port("ttyS0", PortKind::OnBoard), "ttyS0" + DASH + "on-board serial port"},
        {"a pseudo-terminal has nothing to add", Port("/dev/pts/3", PortKind::Other), "/dev/pts/3"},
    };
    for (const auto& c : cases)
    {
        const std::vector<PortListEntry> entries = PortListEntries({c.port});
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ(c.label, entries[0].label) << c.what;
        EXPECT_EQ(c.port.name, entries[0].port) << c.what << ": the run gets the bare name";
    }
}

TEST(PortList, AnEntryGivesItsPortAndATypedTextGivesItself)
{
    const std::vector<PortListEntry> entries =
        PortListEntries({Port("ttyS0", PortKind::OnBoard), Usb("ttyUSB0", "FTDI", "FT232R USB UART", "")});
    ASSERT_EQ(2u, entries.size());
    const struct
    {
        wxString text;
        wxString port;
    } cases[] = {
        {"Auto Detect", ""},
        {"", ""},
        {entries[1].label, "ttyUSB0"},
        {"  " + entries[0].label + " ", "ttyS0"},
        {"ttyUSB0", "ttyUSB0"},
        {" /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 ",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {"ttyUSB0" + DASH + "FTDI", "ttyUSB0" + DASH + "FTDI"}, // an entry edited is typed text
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.port, PortFromChoiceText(c.text, entries)) << "\"" << c.text << "\"";
}

TEST(PortListUnderUmockdev, ThePageShowsWhatEachPortIsAndTheRunGetsTheBareName)
{
    if (std::getenv("UMOCKDEV_DIR") == nullptr)
        GTEST_SKIP() << "needs umockdev-run with adapters.umockdev";
    WizardFixture wizard(StepsWithStandInLoaders());
    wizard->GoToStep(RunStep::ComPort);
    wxComboBox* ports = Named<wxComboBox>(PageOf(wizard.Get()), "ID_COMPORT");
    ASSERT_NE(nullptr, ports);
    const wxArrayString shown = ports->GetStrings();
    ASSERT_EQ(6u, shown.size());
    EXPECT_EQ("Auto Detect", shown[0]);
    EXPECT_EQ("ttyS0" + DASH + "on-board serial port", shown[1]);
    EXPECT_EQ("ttyUSB0" + DASH + "FTDI FT232R USB UART, serial number A50285BI", shown[2]);
    EXPECT_EQ("ttyUSB1" + DASH + "USB Serial", shown[3]);
    EXPECT_EQ("ttyUSB2" + DASH + "Prolific Technology Inc. USB-Serial Controller\\x1B[2J", shown[4])
        << "the adapter's ESC is shown, not sent to the screen";
    // Where the page is too narrow for the whole entry it ends in an ellipsis, its name whole.
    const wxString cp2102 = "ttyUSB3" + DASH + "Silicon Labs CP2102 USB to UART Bridge Controller, serial number 0001";
    const wxString ellipsis = wxString::FromUTF8("\u2026");
    wxString shortened;
    EXPECT_TRUE(shown[5] == cp2102 ||
                (shown[5].EndsWith(ellipsis, &shortened) && cp2102.StartsWith(shortened) &&
                 shortened.StartsWith("ttyUSB3" + DASH)))
        << shown[5];
    EXPECT_LE(ports->GetBestSize().GetWidth(), PageOf(wizard.Get())->GetClientSize().GetWidth());

    // Each entry chosen gives the run the port's name; detection then finds no unit there.
    const struct
    {
        int entry;
        wxString port;
    } chosen[] = {{2, "ttyUSB0"}, {5, "ttyUSB3"}};
    for (const auto& c : chosen)
    {
        wizard->GoToStep(RunStep::ComPort);
        ports = Named<wxComboBox>(PageOf(wizard.Get()), "ID_COMPORT");
        ASSERT_NE(nullptr, ports);
        ports->SetSelection(c.entry);
        const wxString label = ports->GetValue();
        ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
        ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::NotFound; }, DETECTION_LIMIT_MS));
        EXPECT_EQ(c.port, StateOf(wizard).m_session.m_portName) << label;
    }
}
