// What each serial port of the machine is, so that a user can tell the USB adapter on the desk
// from the on-board UART: on Linux read from sysfs (vendor and product id, the adapter's own
// manufacturer, product and serial number strings, the driver), on Windows from SetupAPI (the
// friendly name Device Manager shows and the hardware id).
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

enum class PortKind
{
    UsbAdapter, // a USB serial adapter (FTDI, CH340, PL2303, CP210x, CDC ACM)
    OnBoard,    // a UART of the machine itself
    Other,      // a port the system lists without saying more (pseudo-terminal, Bluetooth, ...)
    Unknown     // a name that the system does not list as a port
};

struct PortDescription
{
    wxString name;       // as the port list gives it and the user types it: ttyUSB0, COM3
    wxString devicePath; // what is opened: /dev/ttyUSB0, \\.\COM3
    PortKind kind = PortKind::Unknown;
    // USB adapters: four lower-case hexadecimal digits each, as lsusb shows them.
    wxString vendorId;
    wxString productId;
    // The adapter's own strings; empty when it has none. Read from outside: control characters
    // are already replaced.
    wxString manufacturer;
    wxString product;
    wxString serialNumber;
    // Linux: where a USB adapter sits, as the kernel names the USB device ("1-1.2": bus 1, port 1
    // of the root hub, port 2 of the hub there); it stays the same when it is plugged into the same
    // socket again.
    wxString usbPosition;
    wxString driver;       // Linux: ftdi_sio, ch341, pl2303, cp210x, cdc_acm, serial8250
    wxString friendlyName; // Windows: "USB Serial Port (COM3)"
    wxString hardwareId;   // Windows: USB\VID_0403&PID_6001&REV_0600
    // A USB adapter whose driver keeps a latency timer (FTDI: ftdi_sio's latency_timer in sysfs on
    // Linux, the driver's LatencyTimer on Windows): how many milliseconds it holds a short reply
    // before it hands it on, as the system has it at this moment; 0 when the port has none or it
    // cannot be read.
    int latencyTimerMs = 0;

    bool IsCh34x() const;
};

// Every port of EnumerateComPorts, described, in the order of ComparePortNames.
std::vector<PortDescription> DescribePorts();

// One port by the name the user gave (a name of the list or a device path); kind Unknown when the
// system does not list it.
PortDescription DescribePort(const wxString& name);

// Whether candidate is the USB adapter that lost was: the same ids and the same serial number, or
// for an adapter without one, the same position on the USB bus. Never for other kinds of port (a
// pseudo-terminal or an on-board UART has no identity but its name).
bool IsSameAdapter(const PortDescription& lost, const PortDescription& candidate);

// The adapter's maker and product as one name ("FTDI FT232R USB UART"), the maker left out when
// the product begins with it already; empty when the adapter gives neither.
wxString MakerAndProduct(const PortDescription& port);

// One line for a terminal or a page: "USB 0403:6001, FTDI FT232R USB UART, serial A50285BI,
// driver ftdi_sio" or "on-board serial port, driver serial8250"; the name is not included.
wxString DescribeText(const PortDescription& port);

// Outside text (sysfs attributes, process names, registry strings) made safe to print and log:
// surrounding white space trimmed, every control character shown as \xNN.
wxString CleanOutsideText(const wxString& text);

// A USB device of the machine that is a serial adapter by its ids but has no port now: brltty
// took a CH340/CH341, or its driver is missing.
struct AdapterWithoutPort
{
    wxString vendorId;
    wxString productId;
    wxString product;
    wxString boundDriver; // the driver holding its interface now (usbfs when brltty took it); may be empty
};

#ifndef _WIN32
// The sysfs tree (a umockdev testbed in the tests).
std::vector<PortDescription> DescribePortsIn(const wxString& sysfsRoot);
PortDescription DescribePortIn(const wxString& sysfsRoot, const wxString& name);
std::vector<AdapterWithoutPort> FindAdaptersWithoutPortIn(const wxString& sysfsRoot);
#endif
std::vector<AdapterWithoutPort> FindAdaptersWithoutPort();
