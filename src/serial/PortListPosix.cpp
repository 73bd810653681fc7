#include "serial/ComPort.h"
#include "serial/PortList.h"

#include <wx/ffile.h>
#include <wx/log.h>

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace
{
bool IsDirectory(const wxString& path)
{
    struct stat info;
    return stat(path.fn_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReadSmallFile(const wxString& path, wxString& text)
{
    wxFFile file;
    {
        wxLogNull quiet; // a missing attribute is an answer, not an error
        if (!file.Open(path, "r"))
            return false;
    }
    return file.ReadAll(&text);
}

// Serial-core ports (ttyS, ttyAMA, ...) report their UART type; 0 means no UART was found
// at that slot.
bool IsEmptyUartSlot(const wxString& ttyDir)
{
    wxString type;
    if (!ReadSmallFile(ttyDir + "/type", type))
        return false;
    return type.Trim().Trim(false) == "0";
}

// The device node's name below /dev as udev creates it, from the uevent's DEVNAME.
wxString DeviceName(const wxString& ttyDir, const wxString& entry)
{
    wxString uevent;
    if (ReadSmallFile(ttyDir + "/uevent", uevent))
    {
        const wxArrayString lines = wxSplit(uevent, '\n', '\0');
        for (const wxString& line : lines)
        {
            wxString name;
            if (line.StartsWith("DEVNAME=", &name) && !name.empty())
                return name;
        }
    }
    return entry;
}
}

void EnumerateComPortsIn(const wxString& sysfsRoot, wxArrayString& ports)
{
    const wxString classDir = sysfsRoot + "/class/tty";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(classDir.fn_str()), closedir);
    if (!dir)
        return;
    wxArrayString found;
    for (;;)
    {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr)
        {
            if (errno != 0)
                return;
            break;
        }
        const wxString name(entry->d_name, *wxConvFileName);
        if (name.empty() || name.StartsWith("."))
            continue;
        const wxString ttyDir = classDir + "/" + name;
        // Virtual consoles, ptmx and the like have no device behind them.
        if (!IsDirectory(ttyDir + "/device"))
            continue;
        if (IsEmptyUartSlot(ttyDir))
            continue;
        found.Add(DeviceName(ttyDir, name));
    }
    for (const wxString& port : found)
        ports.Add(port);
}

void EnumerateComPorts(wxArrayString& ports)
{
    EnumerateComPortsIn("/sys", ports);
}
