#include "settings/SettingsSnapshot.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
const char* const SNAPSHOT_PREFIX = "settings-";
const char* const SNAPSHOT_SUFFIX = ".txt";
// Used both to build a name and to parse it, so snapshots already on disk are no longer found once
// this changes. The length below goes with it: 8 digits, a hyphen and 6 digits make 15.
const char* const SNAPSHOT_TIME_FORMAT = "%Y%m%d-%H%M%S";
const size_t SNAPSHOT_TIME_LENGTH = 15;

// The serial number as it stands in a file name: capital letters, digits, "-" and "_" as they are,
// every other character as "~" and the hexadecimal digits of each of its UTF-8 bytes. Two serial
// numbers never share a name, not even where the file system ignores case: dropping what a name
// cannot hold would give "K3X/0012345" the journal of "K3X0012345".
wxString SerialInName(const wxString& serialNumber)
{
    wxString serial;
    const wxScopedCharBuffer bytes = serialNumber.utf8_str();
    for (size_t i = 0; i < bytes.length(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(bytes.data()[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            serial += static_cast<char>(c);
        else
            serial += wxString::Format("~%02X", c);
    }
    return serial.empty() ? wxString("unknown") : serial;
}

#ifdef _WIN32
// The text under a temporary name, flushed to the disk, then moved over path in one step.
bool WriteWhole(const std::string& text, const wxString& path)
{
    const wxString temporary = path + ".tmp";
    const HANDLE file = CreateFileW(temporary.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    size_t written = 0;
    bool ok = true;
    while (ok && written < text.size())
    {
        DWORD count = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1 << 20));
        ok = WriteFile(file, text.data() + written, chunk, &count, nullptr) != FALSE && count > 0;
        written += count;
    }
    ok = FlushFileBuffers(file) != FALSE && ok;
    ok = CloseHandle(file) != FALSE && ok;
    if (ok && MoveFileExW(temporary.wc_str(), path.wc_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary.wc_str());
    return false;
}
#else
// The text under a temporary name, flushed to the disk, then renamed over path in one step.
bool WriteWhole(const std::string& text, const wxString& path)
{
    const std::string target(path.fn_str());
    const std::string temporary = target + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t written = 0;
    bool ok = true;
    while (ok && written < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n > 0)
            written += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            ok = false;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}
#endif
}

wxString SettingsSnapshotName(const wxString& serialNumber, const wxDateTime& time)
{
    return SNAPSHOT_PREFIX + SerialInName(serialNumber) + "-" + time.Format(SNAPSHOT_TIME_FORMAT) + SNAPSHOT_SUFFIX;
}

wxString UserSnapshotFolder()
{
    wxString base;
    // A relative folder would depend on where the program was started: a journal left there by
    // one run would not be found by the next run started elsewhere. The base directory rules
    // say to ignore such a value.
#ifdef _WIN32
    if (!wxGetEnv("LOCALAPPDATA", &base) || !wxIsAbsolutePath(base))
        return wxString();
    return base + "\\K3XX Firmware Loader\\settings";
#else
    if (!wxGetEnv("XDG_DATA_HOME", &base) || !base.StartsWith("/"))
    {
        wxString home;
        if (!wxGetEnv("HOME", &home) || !home.StartsWith("/"))
            return wxString();
        base = home + "/.local/share";
    }
    return base + "/k3xx-loader/settings";
#endif
}

std::vector<SnapshotFile> FindSnapshots(const wxString& folder, const wxString& serialNumber)
{
    std::vector<SnapshotFile> found;
    if (serialNumber.empty() || folder.empty() || !wxDir::Exists(folder))
        return found;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return found;
    const wxString prefix = SNAPSHOT_PREFIX + SerialInName(serialNumber) + "-";
    wxString name;
    for (bool more = dir.GetFirst(&name, prefix + "*" + SNAPSHOT_SUFFIX, wxDIR_FILES); more; more = dir.GetNext(&name))
    {
        // Exactly the prefix, the time and the suffix: another serial that merely begins like this
        // one ("K3X1" and "K3X1-2") has more between them.
        const wxString time = name.Mid(prefix.length(), name.length() - prefix.length() - wxStrlen(SNAPSHOT_SUFFIX));
        SnapshotFile file;
        wxString::const_iterator end;
        // For serial "K3X1", a file of "K3X1-2" leaves "2-" plus the 15 characters of the time, 17
        // in all, and is passed over. The end check also refuses text that parses as a time only
        // in its first part.
        if (time.length() != SNAPSHOT_TIME_LENGTH || !file.time.ParseFormat(time, SNAPSHOT_TIME_FORMAT, &end) ||
            end != time.end())
            continue;
        file.path = wxFileName(folder, name).GetFullPath();
        found.push_back(file);
    }
    // Newest first is a promise to the callers: FindNewestSnapshot takes the front and
    // PruneSnapshots deletes from the back part.
    std::sort(found.begin(), found.end(),
              [](const SnapshotFile& a, const SnapshotFile& b) { return a.time.IsLaterThan(b.time); });
    return found;
}

bool FindNewestSnapshot(const std::vector<wxString>& folders, const wxString& serialNumber, SnapshotFile& newest)
{
    bool any = false;
    for (const wxString& folder : folders)
    {
        const std::vector<SnapshotFile> files = FindSnapshots(folder, serialNumber);
        // Until a first file is found, newest holds nothing to compare with, hence the test of
        // any. On equal times the earlier folder in the list wins, as only a later time replaces
        // the choice.
        if (!files.empty() && (!any || files.front().time.IsLaterThan(newest.time)))
        {
            newest = files.front();
            any = true;
        }
    }
    return any;
}

void PruneSnapshots(const wxString& folder, const wxString& serialNumber, size_t keep)
{
    const std::vector<SnapshotFile> files = FindSnapshots(folder, serialNumber);
    // With keep 20 and 23 files, indexes 20 to 22 are deleted, the three oldest. A keep of 0 acts
    // as 1. A file that cannot be deleted is logged and the rest still go.
    for (size_t i = std::max<size_t>(keep, 1); i < files.size(); ++i)
    {
        if (!wxRemoveFile(files[i].path))
            wxLogMessage("could not delete the old snapshot %s", files[i].path);
    }
}

bool WriteSettingsSnapshot(const CUnitSettings& settings, const wxString& path)
{
    return WriteSettingsValues(settings.GetValues(), path);
}

bool WriteSettingsValues(const CUnitSettings::Values& values, const wxString& path)
{
    std::string text;
    for (const auto& entry : values)
        text += entry.first + "=" + entry.second + "\n";
    // The reader takes a byte order mark off the file's start, as editors write one: a first key
    // that begins with those bytes gets a mark of its own in front, so that it reads back whole.
    const char* const BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    if (text.compare(0, 3, BYTE_ORDER_MARK) == 0)
        text.insert(0, BYTE_ORDER_MARK);
    return WriteWhole(text, path);
}

bool FindUnitSnapshot(const SnapshotFolders& folders, const wxString& serialNumber, SnapshotFile& snapshot)
{
    std::vector<wxString> searched;
    // The user's folder comes first, so its copy is chosen when both folders hold a snapshot of
    // the same time, as they do after WriteSnapshots succeeds in both.
    for (const wxString& folder : {folders.user, folders.local})
    {
        if (!folder.empty())
            searched.push_back(folder);
    }
    if (!FindNewestSnapshot(searched, serialNumber, snapshot))
    {
        wxLogMessage("no snapshot of the user settings of %s", serialNumber);
        return false;
    }
    wxLogMessage("snapshot of the user settings of %s: %s", serialNumber, snapshot.path);
    return true;
}
