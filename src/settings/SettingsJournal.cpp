#include "settings/SettingsJournal.h"

#include "settings/SettingsDefaults.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsSnapshot.h"
#include "serial/PortName.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
const char* const OPEN_SUFFIX = ".open.txt";
const char* const CLOSED_SUFFIX = ".txt";
// Journals taken in the same second by the same serial number (or none) are told apart by -2, -3,
// ...; past this many something else is wrong.
const unsigned MAX_NAME_TRIES = 1000;

// A number of this process's own for each temporary file, so that two workers never share one.
std::atomic<unsigned> g_temporaryCount{0};

unsigned ProcessId()
{
#ifdef _WIN32
    return static_cast<unsigned>(GetCurrentProcessId());
#else
    return static_cast<unsigned>(getpid());
#endif
}

wxString SystemError(int error)
{
    return wxString::FromUTF8(std::strerror(error));
}

// The journal's name without its state: "settings-<serial>-<time>" and, from the second on, "-N".
wxString BaseName(const wxString& serialNumber, const wxDateTime& taken, unsigned index)
{
    wxString name = SettingsSnapshotName(serialNumber, taken);
    name.RemoveLast(wxStrlen(CLOSED_SUFFIX));
    if (index > 1)
        name << "-" << index;
    return name;
}

#ifdef _WIN32
bool WriteAll(HANDLE file, const std::string& text)
{
    size_t written = 0;
    while (written < text.size())
    {
        DWORD count = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1 << 20));
        if (!WriteFile(file, text.data() + written, chunk, &count, nullptr) || count == 0)
            return false;
        written += count;
    }
    return true;
}

bool IsPlainOwnFileImpl(const wxString& path)
{
    const DWORD attributes = GetFileAttributesW(path.wc_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool MakeOwnFolder(const wxString& folder)
{
    // Several units' workers make it at once: whoever made it, it is there.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(folder.wc_str()), ignored);
    return wxFileName::DirExists(folder);
}

bool RenameState(const wxString& from, const wxString& to)
{
    return MoveFileExW(from.wc_str(), to.wc_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}
#else
bool WriteAll(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n > 0)
            written += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            return false;
    }
    return true;
}

// A folder's entries are on the disk once the folder itself is flushed.
bool FlushFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool IsPlainOwnFileImpl(const wxString& path)
{
    struct stat info = {};
    if (::lstat(path.fn_str(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// The user's folder of snapshots holds the settings of their units: only they may see or change
// it. A folder that exists already is left as the user set it.
bool MakeOwnFolder(const wxString& folder)
{
    if (wxFileName::DirExists(folder))
        return true;
    const std::string path(folder.fn_str());
    // Several units' workers make it at once: a folder another one made in between is as good.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return wxFileName::DirExists(folder);
}

bool RenameState(const wxString& from, const wxString& to)
{
    const std::string target(to.fn_str());
    if (std::rename(std::string(from.fn_str()).c_str(), target.c_str()) != 0)
        return false;
    const size_t slash = target.find_last_of('/');
    FlushFolder(slash == std::string::npos ? std::string(".") : target.substr(0, slash));
    return true;
}
#endif

// The journal's values as its file holds them.
std::string JournalText(const CUnitSettings::Values& values)
{
    std::string text;
    for (const auto& entry : values)
        text += entry.first + "=" + entry.second + "\n";
    return text;
}

// The time of a journal's name after "settings-<serial>-", and whether it is open; false for a
// name of another serial number or of no journal.
bool ParseJournalName(const wxString& name, const wxString& prefix, wxDateTime& taken, bool& open)
{
    if (!name.StartsWith(prefix))
        return false;
    wxString rest = name.Mid(prefix.length());
    open = rest.EndsWith(OPEN_SUFFIX);
    if (!rest.EndsWith(open ? OPEN_SUFFIX : CLOSED_SUFFIX, &rest))
        return false;
    // "<YYYYMMDD-HHMMSS>" or "<YYYYMMDD-HHMMSS>-N": a serial that merely begins like this one
    // ("K3X1" and "K3X1-2") has more between them.
    const wxString time = rest.Left(15);
    const wxString index = rest.Mid(15);
    unsigned long number = 0;
    if (!index.empty() && !(index.StartsWith("-") && index.Mid(1).ToULong(&number) && number > 1))
        return false;
    wxString::const_iterator end;
    return time.length() == 15 && taken.ParseFormat(time, "%Y%m%d-%H%M%S", &end) && end == time.end();
}

wxString SerialPrefix(const wxString& serialNumber)
{
    wxString prefix = SettingsSnapshotName(serialNumber, wxDateTime(1, wxDateTime::Jan, 2000));
    return prefix.Left(prefix.length() - wxStrlen("20000101-000000") - wxStrlen(CLOSED_SUFFIX));
}

std::vector<SettingsJournal> OpenJournalsIn(const wxString& folder, const wxString& prefix)
{
    std::vector<SettingsJournal> found;
    if (folder.empty() || !wxDir::Exists(folder))
        return found;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return found;
    wxString name;
    for (bool more = dir.GetFirst(&name, prefix + "*" + OPEN_SUFFIX, wxDIR_FILES); more; more = dir.GetNext(&name))
    {
        SettingsJournal journal;
        if (!ParseJournalName(name, prefix, journal.taken, journal.open) || !journal.open)
            continue;
        journal.path = wxFileName(folder, name).GetFullPath();
        found.push_back(journal);
    }
    std::sort(found.begin(), found.end(),
              [](const SettingsJournal& a, const SettingsJournal& b) { return a.taken.IsLaterThan(b.taken); });
    return found;
}
} // namespace

bool IsPlainOwnFile(const wxString& path)
{
    return IsPlainOwnFileImpl(path);
}

namespace
{
// The mark's file: the port's name reduced to letters, digits, "-" and "_".
wxString RecoveryMarkPath(const wxString& folder, const wxString& port)
{
    wxString name;
    for (wxString::const_iterator it = port.begin(); it != port.end(); ++it)
    {
        const wxUniChar c = *it;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        name += plain ? c : wxUniChar('_');
    }
    return wxFileName(folder, "recovery-" + name + ".open").GetFullPath();
}
} // namespace

namespace
{
// The marks in folder that name the device port reaches now under any of its names.
std::vector<wxString> MarksOfPort(const wxString& folder, const wxString& port)
{
    std::vector<wxString> marks;
    wxDir dir(folder);
    if (folder.empty() || !wxDir::Exists(folder) || !dir.IsOpened())
        return marks;
    const std::vector<wxString> names = PortIdentities(port);
    wxString file;
    for (bool more = dir.GetFirst(&file, "recovery-*.open", wxDIR_FILES); more; more = dir.GetNext(&file))
    {
        const wxString path = wxFileName(folder, file).GetFullPath();
        if (!IsPlainOwnFile(path))
            continue;
        std::ifstream in(path.fn_str());
        for (std::string line; std::getline(in, line);)
        {
            const wxString name = wxString::FromUTF8(line.c_str());
            if (!name.empty() && NamesSameDevice(name, names))
            {
                marks.push_back(path);
                break;
            }
        }
    }
    return marks;
}
} // namespace

bool MarkRecovery(const wxString& folder, const wxString& port)
{
    if (folder.empty() || !MakeOwnFolder(folder))
    {
        wxLogMessage("could not mark the recovery in %s", folder);
        return false;
    }
    const wxString path = RecoveryMarkPath(folder, port);
    bool exists = false;
    // Every name the device has now, so that a later run that reaches it by another (a link, the
    // adapter's id after it came back under another number) finds the mark.
    std::string text = std::string(port.utf8_str()) + "\n";
    for (const wxString& name : PortIdentities(port))
        text += std::string(name.utf8_str()) + "\n";
    if (WriteNewFile(text, path, exists) || exists)
    {
        wxLogMessage("recovery marked: %s", path);
        return true;
    }
    wxLogMessage("could not mark the recovery: %s", path);
    return false;
}

bool RecoveryMarked(const wxString& folder, const wxString& port)
{
    return !MarksOfPort(folder, port).empty();
}

void ClearRecoveryMark(const wxString& folder, const wxString& port)
{
    for (const wxString& path : MarksOfPort(folder, port))
    {
        if (wxRemoveFile(path))
            wxLogMessage("recovery mark cleared: %s", path);
    }
}

bool WriteNewFile(const std::string& text, const wxString& path, bool& exists)
{
    exists = false;
    const wxString temporary =
        wxString::Format("%s.%u-%u.tmp", path, ProcessId(), g_temporaryCount.fetch_add(1) + 1);
#ifdef _WIN32
    const HANDLE file = CreateFileW(temporary.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = WriteAll(file, text);
    ok = FlushFileBuffers(file) != FALSE && ok;
    ok = CloseHandle(file) != FALSE && ok;
    // Without MOVEFILE_REPLACE_EXISTING the move fails when path exists.
    if (ok && MoveFileExW(temporary.wc_str(), path.wc_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    exists = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
    DeleteFileW(temporary.wc_str());
    return false;
#else
    const std::string target(path.fn_str());
    const std::string temp(temporary.fn_str());
    // Exclusive and never through a link: a name planted in a folder others can write is refused.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, text);
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
    {
        // A hard link is made only when its name is free; the temporary name then goes.
        if (::link(temp.c_str(), target.c_str()) == 0)
        {
            ::unlink(temp.c_str());
            const size_t slash = target.find_last_of('/');
            return FlushFolder(slash == std::string::npos ? std::string(".") : target.substr(0, slash));
        }
        exists = errno == EEXIST;
    }
    ::unlink(temp.c_str());
    return false;
#endif
}

namespace
{
// Each line of the probe file, its line break included.
const size_t PROBE_LINE_LENGTH = 64;
} // namespace

bool ProbeSettingsJournalFolders(const std::vector<wxString>& folders, wxString& folder, wxString& why)
{
    why.clear();
    // As large as a journal of every setting at a generous length each (a unit's journal is some
    // 9 KB), so that a folder with room for the probe has room for the journal.
    CUnitSettings::Values probe;
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i)
    {
        const std::string key = "Probe." + std::to_string(10000 + i).substr(1); // Probe.0000 on
        probe[key] = std::string(PROBE_LINE_LENGTH - key.size() - 2, '0');
    }
    const std::string text = JournalText(probe);
    for (const wxString& candidate : folders)
    {
        if (candidate.empty())
            continue;
        if (!MakeOwnFolder(candidate))
        {
            why << wxString::Format("%s: the folder cannot be made (%s); ", candidate, SystemError(errno));
            continue;
        }
        const wxString path =
            wxFileName(candidate, wxString::Format("settings-probe-%lu.tmp", wxGetProcessId())).GetFullPath();
        bool exists = false;
        errno = 0;
        const bool written = WriteNewFile(text, path, exists);
        const int error = errno;
        CUnitSettings::Values back;
        SettingsFileProblem problem;
        const bool readBack = written && ReadSettingsFile(path, back, problem) && back.size() == SETTINGS_KEY_COUNT;
        if (written)
            wxRemoveFile(path);
        if (!written)
        {
            why << wxString::Format("%s: the file cannot be written (%s); ", candidate,
                                    error != 0 ? SystemError(error) : wxString("the name is taken"));
            continue;
        }
        if (!readBack)
        {
            why << wxString::Format("%s: the file does not read back as written; ", candidate);
            continue;
        }
        folder = candidate;
        return true;
    }
    if (why.EndsWith("; "))
        why.RemoveLast(2);
    if (why.empty())
        why = "no folder to write to";
    return false;
}

bool OpenSettingsJournal(const std::vector<wxString>& folders, const wxString& serialNumber, const wxDateTime& taken,
                         const CUnitSettings::Values& values, SettingsJournal& journal, wxString& why)
{
    why.clear();
    const std::string text = JournalText(values);
    for (const wxString& folder : folders)
    {
        if (folder.empty())
            continue;
        if (!MakeOwnFolder(folder))
        {
            why << wxString::Format("%s: the folder cannot be made (%s); ", folder, SystemError(errno));
            continue;
        }
        bool written = false;
        wxString path;
        int error = 0;
        for (unsigned index = 1; index <= MAX_NAME_TRIES && !written; ++index)
        {
            const wxString base = wxFileName(folder, BaseName(serialNumber, taken, index)).GetFullPath();
            // Neither state of the name may be taken: a closed journal's name is kept too.
            if (wxFileName::Exists(base + CLOSED_SUFFIX, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
                continue;
            bool exists = false;
            errno = 0;
            written = WriteNewFile(text, base + OPEN_SUFFIX, exists);
            error = errno;
            if (written)
                path = base + OPEN_SUFFIX;
            else if (!exists)
                break;
        }
        if (!written)
        {
            why << wxString::Format("%s: the file cannot be written (%s); ", folder,
                                    error != 0 ? SystemError(error) : wxString("no free name"));
            continue;
        }
        // What is on the disk is what the unit said, or it is no copy to rely on.
        CUnitSettings::Values back;
        SettingsFileProblem problem;
        if (!ReadSettingsFile(path, back, problem) || back != values)
        {
            why << wxString::Format("%s: the file does not read back as written; ", folder);
            wxRemoveFile(path);
            continue;
        }
        journal.path = path;
        journal.serialNumber = serialNumber;
        journal.taken = taken;
        journal.values = values;
        journal.open = true;
        wxLogMessage("user settings journal opened: %s", path);
        return true;
    }
    if (why.EndsWith("; "))
        why.RemoveLast(2);
    if (why.empty())
        why = "no folder to write to";
    return false;
}

bool CloseSettingsJournal(SettingsJournal& journal)
{
    if (!journal.open)
        return true;
    wxString closed = journal.path;
    if (!closed.EndsWith(OPEN_SUFFIX, &closed))
        return false;
    closed += CLOSED_SUFFIX;
    if (!RenameState(journal.path, closed))
    {
        wxLogMessage("the journal %s could not be closed; it stays open", journal.path);
        return false;
    }
    wxLogMessage("user settings journal closed: %s", closed);
    journal.path = closed;
    journal.open = false;
    return true;
}

wxString CopySettingsJournal(const SettingsJournal& journal, const wxString& folder)
{
    if (journal.empty() || folder.empty())
        return wxString();
    wxString name = wxFileName(journal.path).GetFullName();
    if (name.EndsWith(OPEN_SUFFIX, &name))
        name += CLOSED_SUFFIX;
    if (!wxFileName::DirExists(folder) && !wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
    {
        wxLogMessage("could not make the folder %s", folder);
        return wxString();
    }
    const wxString path = wxFileName(folder, name).GetFullPath();
    bool exists = false;
    if (!WriteNewFile(JournalText(journal.values), path, exists))
    {
        wxLogMessage("could not save user settings to %s", path);
        return wxString();
    }
    wxLogMessage("user settings saved to %s", path);
    return path;
}

size_t CountOpenSettingsJournals(const std::vector<wxString>& folders, const wxString& serialNumber)
{
    if (serialNumber.empty())
        return 0;
    size_t count = 0;
    for (const wxString& folder : folders)
    {
        for (const SettingsJournal& journal : OpenJournalsIn(folder, SerialPrefix(serialNumber)))
        {
            if (IsPlainOwnFile(journal.path))
                ++count;
        }
    }
    return count;
}

bool FindOpenSettingsJournal(const std::vector<wxString>& folders, const wxString& serialNumber,
                             SettingsJournal& journal)
{
    if (serialNumber.empty())
        return false;
    const wxString prefix = SerialPrefix(serialNumber);
    std::vector<SettingsJournal> found;
    for (const wxString& folder : folders)
    {
        const std::vector<SettingsJournal> in = OpenJournalsIn(folder, prefix);
        found.insert(found.end(), in.begin(), in.end());
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const SettingsJournal& a, const SettingsJournal& b) { return a.taken.IsLaterThan(b.taken); });
    for (SettingsJournal& candidate : found)
    {
        if (!IsPlainOwnFile(candidate.path))
        {
            wxLogMessage("not read: %s is a link or belongs to another user", candidate.path);
            continue;
        }
        SettingsFileProblem problem;
        if (!ReadSettingsFile(candidate.path, candidate.values, problem))
        {
            wxLogMessage("cannot read the journal %s", problem.Describe().english);
            continue;
        }
        candidate.serialNumber = serialNumber;
        journal = candidate;
        return true;
    }
    return false;
}
