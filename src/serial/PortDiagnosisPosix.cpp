// Finding out why a port does not open on Linux: the open's errno, the device's owner group
// against the group database and this session's groups, and the processes that hold the device
// (their open descriptors under /proc).
#include "serial/PortDiagnosis.h"

#include "serial/PortList.h"
#include "serial/PortName.h"
#include "serial/SerialPlatform.h"

#include <wx/ffile.h>
#include <wx/strconv.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
// Enough for any user's groups; getgrouplist says when it is not.
const int MAX_GROUPS = 1024;
// Where a udev rule of the loader's goes (the one the ModemManager advice names too).
const char* const LATENCY_RULES_FILE = "/etc/udev/rules.d/99-k3xx-serial.rules";

wxString ErrorText(int error)
{
    return wxString(std::strerror(error), wxConvLocal).Lower();
}

bool IsNumber(const wxString& text)
{
    if (text.empty())
        return false;
    for (wxUniChar c : text)
    {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::vector<wxString> Entries(const wxString& path)
{
    std::vector<wxString> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.fn_str()), closedir);
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get()))
        names.push_back(wxString(entry->d_name, *wxConvFileName));
    return names;
}

// /proc files report a size of 0, so they are read up to their end rather than by their length.
// A process that ended meanwhile has no name to read.
wxString ProgramName(const wxString& procDir)
{
    std::ifstream file(std::string((procDir + "/comm").fn_str()));
    std::string name;
    std::getline(file, name);
    wxString text = wxString::FromUTF8(name.c_str());
    if (text.empty() && !name.empty())
        text = wxString(name.c_str(), wxConvISO8859_1); // not UTF-8: one character per byte
    return CleanOutsideText(text);
}

// The pseudo-terminal multiplexer, whose descriptors are the master sides of pseudo-terminals, and
// the majors of their slave sides (/dev/pts/N).
const unsigned PTMX_MAJOR = 5;
const unsigned PTMX_MINOR = 2;
const unsigned PTS_FIRST_MAJOR = 136;
const unsigned PTS_LAST_MAJOR = 143;
const unsigned PTS_MINORS = 256;

// The number N of a pseudo-terminal's slave side /dev/pts/N; -1 for any other device.
long PtsIndex(dev_t rdev)
{
    if (major(rdev) < PTS_FIRST_MAJOR || major(rdev) > PTS_LAST_MAJOR)
        return -1;
    return static_cast<long>((major(rdev) - PTS_FIRST_MAJOR) * PTS_MINORS + minor(rdev));
}

// Whether the descriptor is the master side of the pseudo-terminal numbered index: its fdinfo
// names the pseudo-terminal it serves ("tty-index:").
bool IsMasterOf(const wxString& procDir, const wxString& fd, const struct stat& info, long index)
{
    if (index < 0 || major(info.st_rdev) != PTMX_MAJOR || minor(info.st_rdev) != PTMX_MINOR)
        return false;
    std::ifstream file(std::string((procDir + "/fdinfo/" + fd).fn_str()));
    for (std::string line; std::getline(file, line);)
    {
        const std::string key = "tty-index:";
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10) == index;
    }
    return false;
}

// Every process with a descriptor open on the character device rdev. Processes of other users
// cannot be looked into without privileges; they are simply not found. A process that also holds
// the master side of the pseudo-terminal is the far end of the line (a simulated unit), not a
// program to close: it is left out.
std::vector<PortHolder> FindHolders(const wxString& procRoot, dev_t rdev)
{
    const long ptsIndex = PtsIndex(rdev);
    std::vector<PortHolder> holders;
    const pid_t self = getpid();
    for (const wxString& pidText : Entries(procRoot))
    {
        long pid = 0;
        if (!IsNumber(pidText) || !pidText.ToLong(&pid) || pid == self)
            continue;
        const wxString procDir = procRoot + "/" + pidText;
        bool holds = false;
        bool farEnd = false;
        for (const wxString& fd : Entries(procDir + "/fd"))
        {
            if (!IsNumber(fd))
                continue;
            struct stat info;
            if (stat((procDir + "/fd/" + fd).fn_str(), &info) != 0 || !S_ISCHR(info.st_mode))
                continue;
            holds = holds || info.st_rdev == rdev;
            farEnd = farEnd || IsMasterOf(procDir, fd, info, ptsIndex);
        }
        if (!holds || farEnd)
            continue;
        PortHolder holder;
        holder.pid = pid;
        holder.program = ProgramName(procDir);
        holders.push_back(holder);
    }
    return holders;
}

wxString GroupName(gid_t gid)
{
    const group* entry = getgrgid(gid);
    if (entry == nullptr || entry->gr_name == nullptr)
        return wxString::Format("%u", static_cast<unsigned>(gid));
    return CleanOutsideText(wxString(entry->gr_name, wxConvLocal));
}

// Who owns the device, and whether this user is in its group in the database and in this
// session (a user added to the group keeps the old groups until the next login).
void FillPermission(const struct stat& device, PortDiagnosis& port)
{
    port.group = GroupName(device.st_gid);
    port.mode = wxString::Format("%04o", static_cast<unsigned>(device.st_mode & 07777));
    const uid_t uid = geteuid();
    const passwd* account = getpwuid(uid);
    if (account != nullptr && account->pw_name != nullptr)
    {
        port.user = CleanOutsideText(wxString(account->pw_name, wxConvLocal));
        gid_t groups[MAX_GROUPS];
        int count = MAX_GROUPS;
        if (getgrouplist(account->pw_name, account->pw_gid, groups, &count) >= 0)
        {
            for (int i = 0; i < count; ++i)
                port.userInGroup = port.userInGroup || groups[i] == device.st_gid;
        }
    }
    else
        port.user = wxString::Format("%u", static_cast<unsigned>(uid));
    gid_t session[MAX_GROUPS];
    const int sessionCount = getgroups(MAX_GROUPS, session);
    port.sessionInGroup = getegid() == device.st_gid;
    for (int i = 0; i < sessionCount; ++i)
        port.sessionInGroup = port.sessionInGroup || session[i] == device.st_gid;
}

PortDiagnosis CheckPort(const HostPaths& paths, const wxString& name, bool brlttyInstalled)
{
    PortDiagnosis port;
    port.port = DescribePortIn(paths.sysfs, name);
    port.brlttyRisk = brlttyInstalled && port.port.IsCh34x();
    const wxString path = port.port.devicePath;
    struct stat device;
    if (stat(path.fn_str(), &device) != 0)
    {
        const int error = errno;
        port.verdict = error == ENOENT || error == ENOTDIR ? PortVerdict::Missing : PortVerdict::OpenFailed;
        port.reason = error == ENOENT || error == ENOTDIR ? wxString("no such device") : ErrorText(error);
        return port;
    }
    if (!S_ISCHR(device.st_mode))
    {
        port.verdict = PortVerdict::NotSerial;
        port.reason = "not a serial port";
        return port;
    }
    // Opened exactly as the loader opens it (exclusive, with the advisory lock that serial programs
    // take), and closed again at once.
    wxString openReason;
    const serial_platform::Handle handle = serial_platform::OpenExclusive(path, openReason);
    if (handle != serial_platform::NO_HANDLE)
    {
        // The timer as the loader will have it: ftdi_sio shows 1 ms while the low-latency flag
        // that the loader asks for is set.
        if (port.port.latencyTimerMs > 0)
        {
            const serial_platform::LatencySetting latency = serial_platform::RequestLowLatency(handle);
            port.latencyTimerHeldMs = DescribePortIn(paths.sysfs, name).latencyTimerMs;
            serial_platform::RestoreLatency(handle, latency);
        }
        serial_platform::CloseDevice(handle);
        return port;
    }
    const int error = errno;
    switch (error)
    {
    case EACCES:
    case EPERM:
        port.verdict = PortVerdict::NoPermission;
        port.reason = "permission denied";
        FillPermission(device, port);
        break;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        port.verdict = PortVerdict::Missing;
        port.reason = "no such device";
        break;
    case ENOTTY:
        port.verdict = PortVerdict::NotSerial;
        port.reason = "not a serial port";
        break;
    case EBUSY:       // another program opened it exclusively (TIOCEXCL)
    case EWOULDBLOCK: // another program holds the advisory lock
        port.verdict = PortVerdict::InUse;
        port.reason = "the port is in use by another program";
        port.holders = FindHolders(paths.proc, device.st_rdev);
        break;
    default:
        port.verdict = PortVerdict::OpenFailed;
        port.reason = ErrorText(error);
        break;
    }
    return port;
}
}

wxString LatencyTimerRemedy(const PortDescription& port)
{
    const wxString kernelName = port.devicePath.AfterLast('/');
    return wxString::Format("To set it to %d ms until the adapter is unplugged, run:\n"
                            "    echo %d | sudo tee /sys/bus/usb-serial/devices/%s/latency_timer\n"
                            "and for good, put this line into the file %s:\n"
                            "    ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
                            "ATTR{latency_timer}=\"%d\"",
                            LOW_LATENCY_TIMER_MS, LOW_LATENCY_TIMER_MS, kernelName, LATENCY_RULES_FILE,
                            LOW_LATENCY_TIMER_MS);
}

PortsCheck CheckPortsOn(const HostPaths& paths, const wxArrayString& names)
{
    PortsCheck check;
    for (const wxString& program : paths.brlttyPrograms)
    {
        struct stat info;
        check.brlttyInstalled = check.brlttyInstalled || stat(program.fn_str(), &info) == 0;
    }
    wxArrayString checked = names;
    if (checked.empty())
    {
        check.listedAll = true;
        EnumerateComPortsIn(paths.sysfs, checked);
        checked.Sort(ComparePortNames);
    }
    for (const wxString& name : checked)
        check.ports.push_back(CheckPort(paths, name, check.brlttyInstalled));
    check.adaptersWithoutPort = FindAdaptersWithoutPortIn(paths.sysfs);
    return check;
}

PortsCheck CheckPorts(const wxArrayString& names)
{
    return CheckPortsOn(HostPaths(), names);
}
