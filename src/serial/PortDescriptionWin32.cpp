// Port descriptions from SetupAPI: every present device of the Ports class, its port name from
// the device's registry key ("PortName"), the friendly name that Device Manager shows, the first
// hardware id (USB\VID_0403&PID_6001&REV_0600 for a USB adapter), the maker and the driver service.
#include "serial/PortDescription.h"

#include "serial/ComPort.h"
#include "serial/PortName.h"

#include <windows.h>

// GUID_DEVCLASS_PORTS defined here rather than taken from a library.
#include <initguid.h>

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>

namespace
{
const DWORD PROPERTY_BYTES = 1024;

class DeviceList
{
public:
    DeviceList() : m_set(SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT)) {}
    ~DeviceList()
    {
        if (m_set != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(m_set);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    HDEVINFO Get() const { return m_set; }

private:
    HDEVINFO m_set;
};

// A string property; for a multi-string (hardware ids) its first string.
wxString Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    wchar_t data[PROPERTY_BYTES / sizeof(wchar_t) + 1] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(data),
                                           PROPERTY_BYTES, nullptr))
        return wxString();
    if (type != REG_SZ && type != REG_MULTI_SZ)
        return wxString();
    data[PROPERTY_BYTES / sizeof(wchar_t)] = L'\0';
    return CleanOutsideText(wxString(data));
}

wxString PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE)
        return wxString();
    wchar_t data[256] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return wxString();
    return CleanOutsideText(wxString(data));
}

// The FTDI driver keeps an adapter's latency timer among the port device's own parameters
// ("LatencyTimer", milliseconds), which its Advanced port settings in Device Manager change; 0 for
// a port whose driver has none.
int LatencyTimerOf(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE)
        return 0;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    DWORD type = 0;
    const LONG status = RegQueryValueExW(key, L"LatencyTimer", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD || value > 255)
        return 0;
    return static_cast<int>(value);
}

// "USB\VID_0403&PID_6001&REV_0600" -> 0403, 6001.
wxString HexAfter(const wxString& hardwareId, const wxString& marker)
{
    const int at = hardwareId.Upper().Find(marker);
    if (at == wxNOT_FOUND)
        return wxString();
    return hardwareId.Mid(at + marker.length(), 4).Lower();
}

void Describe(HDEVINFO set, SP_DEVINFO_DATA& device, PortDescription& port)
{
    port.friendlyName = Property(set, device, SPDRP_FRIENDLYNAME);
    port.hardwareId = Property(set, device, SPDRP_HARDWAREID);
    port.manufacturer = Property(set, device, SPDRP_MFG);
    port.driver = Property(set, device, SPDRP_SERVICE);
    port.latencyTimerMs = LatencyTimerOf(set, device);
    port.vendorId = HexAfter(port.hardwareId, "VID_");
    port.productId = HexAfter(port.hardwareId, "PID_");
    if (!port.vendorId.empty() && !port.productId.empty())
        port.kind = PortKind::UsbAdapter;
    else if (port.hardwareId.Upper().StartsWith("ACPI\\") || port.driver.CmpNoCase("Serial") == 0)
        port.kind = PortKind::OnBoard;
    else
        port.kind = PortKind::Other;
}

// Every present port device with its port name, in SetupAPI's order.
std::vector<PortDescription> PresentPorts()
{
    std::vector<PortDescription> ports;
    DeviceList list;
    if (list.Get() == INVALID_HANDLE_VALUE)
        return ports;
    for (DWORD index = 0;; ++index)
    {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(list.Get(), index, &device))
            break;
        PortDescription port;
        port.name = PortNameOf(list.Get(), device);
        if (port.name.empty())
            continue;
        port.devicePath = PortDevicePath(port.name);
        Describe(list.Get(), device, port);
        ports.push_back(port);
    }
    return ports;
}
}

PortDescription DescribePort(const wxString& name)
{
    const wxString bare = name.StartsWith("\\\\.\\") ? name.Mid(4) : name;
    for (const PortDescription& port : PresentPorts())
    {
        if (port.name.CmpNoCase(bare) == 0)
        {
            PortDescription found = port;
            found.name = name;
            return found;
        }
    }
    PortDescription port;
    port.name = name;
    port.devicePath = PortDevicePath(name);
    return port;
}

std::vector<PortDescription> DescribePorts()
{
    // The registry's list is the one the wizard offers; SetupAPI adds what each port is. A port
    // the registry lists without a device of the Ports class (wine's, virtual drivers) is kept.
    wxArrayString names;
    EnumerateComPorts(names);
    names.Sort(ComparePortNames);
    const std::vector<PortDescription> present = PresentPorts();
    std::vector<PortDescription> ports;
    for (const wxString& name : names)
    {
        auto it = std::find_if(present.begin(), present.end(),
                               [&name](const PortDescription& port) { return port.name.CmpNoCase(name) == 0; });
        if (it != present.end())
            ports.push_back(*it);
        else
        {
            PortDescription port;
            port.name = name;
            port.devicePath = PortDevicePath(name);
            port.kind = PortKind::Other;
            ports.push_back(port);
        }
    }
    return ports;
}

std::vector<AdapterWithoutPort> FindAdaptersWithoutPort()
{
    // brltty is a Linux service; Windows gives every adapter with a driver its port.
    return {};
}
