// Port descriptions from sysfs: /sys/class/tty/NAME/device is the port's device; a USB adapter's
// ids and strings sit on the USB device a few levels above it (the interface, then the device
// with idVendor), its driver on the port device itself.
#include "serial/PortDescription.h"

#include "serial/PortList.h"
#include "serial/PortName.h"

#include <wx/ffile.h>
#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The USB device with the ids is two levels above a usb-serial port (port, interface, device) and
// one above a CDC ACM port's interface; a little more allows for hubs' oddities, not more, so
// that the walk never leaves the device.
const int USB_DEVICE_LEVELS = 4;
// Newer kernels put an on-board UART's tty on a "port" device of the serial-base bus, below its
// controller; the driver worth naming (serial8250, amba-pl011) is on the device above those.
const char* const SERIAL_BASE = "serial-base";
const int SERIAL_BASE_LEVELS = 3;

const char* const ON_BOARD_SUBSYSTEMS[] = {"platform", "pnp", "serial-base", "amba", "acpi"};
const char* const ON_BOARD_PREFIXES[] = {"ttyS", "ttyAMA", "ttymxc", "ttySAC", "ttyO"};

bool Exists(const wxString& path)
{
    struct stat info;
    return stat(path.fn_str(), &info) == 0;
}

bool ReadAttribute(const wxString& path, wxString& text)
{
    wxFFile file;
    {
        wxLogNull quiet; // a missing attribute is an answer, not an error
        if (!file.Open(path, "r"))
            return false;
    }
    wxString raw;
    if (!file.ReadAll(&raw))
        return false;
    text = CleanOutsideText(raw);
    return true;
}

wxString Attribute(const wxString& path)
{
    wxString text;
    ReadAttribute(path, text);
    return text;
}

// A KEY=value line of a uevent file.
wxString UeventValue(const wxString& dir, const wxString& key)
{
    wxFFile file;
    {
        wxLogNull quiet;
        if (!file.Open(dir + "/uevent", "r"))
            return wxString();
    }
    wxString uevent;
    if (!file.ReadAll(&uevent))
        return wxString();
    for (const wxString& line : wxSplit(uevent, '\n', '\0'))
    {
        wxString value;
        if (line.StartsWith(key + "=", &value))
            return CleanOutsideText(value);
    }
    return wxString();
}

wxString LinkBaseName(const wxString& link)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(link.fn_str(), target, sizeof target - 1);
    if (length <= 0)
        return wxString();
    target[length] = '\0';
    const wxString text(target, *wxConvFileName);
    return CleanOutsideText(text.AfterLast('/'));
}

wxString DriverOf(const wxString& dir)
{
    const wxString driver = UeventValue(dir, "DRIVER");
    return driver.empty() ? LinkBaseName(dir + "/driver") : driver;
}

wxString SubsystemOf(const wxString& dir)
{
    const wxString subsystem = UeventValue(dir, "SUBSYSTEM");
    return subsystem.empty() ? LinkBaseName(dir + "/subsystem") : subsystem;
}

// The USB device directory above a port device, found through "..": the kernel (or umockdev's
// testbed) follows the device link first, so the walk stays inside the device tree.
bool FindUsbDevice(const wxString& deviceDir, wxString& usbDir)
{
    wxString dir = deviceDir;
    for (int level = 0; level <= USB_DEVICE_LEVELS; ++level)
    {
        if (Exists(dir + "/idVendor") && Exists(dir + "/idProduct"))
        {
            usbDir = dir;
            return true;
        }
        dir += "/..";
    }
    return false;
}

// The USB device's own directory name (1-1.2), which names its place on the bus.
wxString UsbPositionOf(const wxString& usbDir)
{
    char resolved[PATH_MAX];
    if (realpath(usbDir.fn_str(), resolved) == nullptr)
        return wxString();
    return CleanOutsideText(wxString(resolved, *wxConvFileName).AfterLast('/'));
}

// The name below /sys/class/tty for a name the user gave: ttyUSB0, /dev/ttyUSB0, a udev link such
// as /dev/serial/by-id/usb-FTDI_..., or the DEVNAME of a testbed.
wxString TtyEntryFor(const wxString& classDir, const wxString& name)
{
    const wxString base = name.AfterLast('/');
    if (!base.empty() && Exists(classDir + "/" + base + "/device"))
        return base;
    if (name.StartsWith("/"))
    {
        char resolved[PATH_MAX];
        if (realpath(name.fn_str(), resolved) != nullptr)
        {
            const wxString real = wxString(resolved, *wxConvFileName).AfterLast('/');
            if (!real.empty() && Exists(classDir + "/" + real + "/device"))
                return real;
        }
    }
    return wxString();
}

bool IsOnBoard(const wxString& entry, const wxString& subsystem)
{
    for (const char* known : ON_BOARD_SUBSYSTEMS)
    {
        if (subsystem == known)
            return true;
    }
    for (const char* prefix : ON_BOARD_PREFIXES)
    {
        if (entry.StartsWith(prefix))
            return true;
    }
    return false;
}

std::vector<wxString> DirectoryEntries(const wxString& path)
{
    std::vector<wxString> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.fn_str()), closedir);
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get()))
    {
        const wxString name(entry->d_name, *wxConvFileName);
        if (!name.empty() && !name.StartsWith("."))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A USB interface directory with a tty below it: ttyUSB0 (usb-serial) or tty/ttyACM0 (CDC ACM).
bool HasTty(const wxString& interfaceDir)
{
    for (const wxString& entry : DirectoryEntries(interfaceDir))
    {
        if (entry.StartsWith("ttyUSB") || entry == "tty")
            return true;
    }
    return false;
}
}

PortDescription DescribePortIn(const wxString& sysfsRoot, const wxString& name)
{
    PortDescription port;
    port.name = name;
    port.devicePath = PortDevicePath(name);
    const wxString classDir = sysfsRoot + "/class/tty";
    const wxString entry = TtyEntryFor(classDir, name);
    if (entry.empty())
        return port;
    const wxString deviceDir = classDir + "/" + entry + "/device";
    wxString driverDir = deviceDir;
    const wxString subsystem = SubsystemOf(deviceDir);
    for (int level = 0; level < SERIAL_BASE_LEVELS && SubsystemOf(driverDir) == SERIAL_BASE; ++level)
        driverDir += "/..";
    port.driver = DriverOf(driverDir);
    wxString usbDir;
    if (FindUsbDevice(deviceDir, usbDir))
    {
        port.kind = PortKind::UsbAdapter;
        port.vendorId = Attribute(usbDir + "/idVendor").Lower();
        port.productId = Attribute(usbDir + "/idProduct").Lower();
        port.manufacturer = Attribute(usbDir + "/manufacturer");
        port.product = Attribute(usbDir + "/product");
        port.serialNumber = Attribute(usbDir + "/serial");
        port.usbPosition = UsbPositionOf(usbDir);
    }
    else
        port.kind = IsOnBoard(entry, subsystem) ? PortKind::OnBoard : PortKind::Other;
    // ftdi_sio shows the timer as an attribute of the port's usb-serial device.
    long latency = 0;
    if (Attribute(deviceDir + "/latency_timer").ToLong(&latency) && latency > 0 && latency <= INT_MAX)
        port.latencyTimerMs = static_cast<int>(latency);
    return port;
}

std::vector<PortDescription> DescribePortsIn(const wxString& sysfsRoot)
{
    wxArrayString names;
    EnumerateComPortsIn(sysfsRoot, names);
    names.Sort(ComparePortNames);
    std::vector<PortDescription> ports;
    for (const wxString& name : names)
        ports.push_back(DescribePortIn(sysfsRoot, name));
    return ports;
}

std::vector<AdapterWithoutPort> FindAdaptersWithoutPortIn(const wxString& sysfsRoot)
{
    std::vector<AdapterWithoutPort> adapters;
    const wxString devicesDir = sysfsRoot + "/bus/usb/devices";
    for (const wxString& entry : DirectoryEntries(devicesDir))
    {
        // Interfaces (1-1:1.0) and root hubs' own entries are looked at through their device.
        if (entry.Contains(":"))
            continue;
        const wxString usbDir = devicesDir + "/" + entry;
        PortDescription ids;
        ids.vendorId = Attribute(usbDir + "/idVendor").Lower();
        ids.productId = Attribute(usbDir + "/idProduct").Lower();
        if (!ids.IsCh34x())
            continue;
        bool hasTty = false;
        wxString boundDriver;
        for (const wxString& child : DirectoryEntries(usbDir))
        {
            if (!child.Contains(":"))
                continue;
            const wxString interfaceDir = usbDir + "/" + child;
            hasTty = hasTty || HasTty(interfaceDir);
            if (boundDriver.empty())
                boundDriver = DriverOf(interfaceDir);
        }
        if (hasTty)
            continue;
        AdapterWithoutPort adapter;
        adapter.vendorId = ids.vendorId;
        adapter.productId = ids.productId;
        adapter.product = Attribute(usbDir + "/product");
        adapter.boundDriver = boundDriver;
        adapters.push_back(adapter);
    }
    return adapters;
}

std::vector<PortDescription> DescribePorts()
{
    return DescribePortsIn("/sys");
}

PortDescription DescribePort(const wxString& name)
{
    return DescribePortIn("/sys", name);
}

std::vector<AdapterWithoutPort> FindAdaptersWithoutPort()
{
    return FindAdaptersWithoutPortIn("/sys");
}
