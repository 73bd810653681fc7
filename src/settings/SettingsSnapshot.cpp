#include "settings/SettingsSnapshot.h"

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
    wxString serial;
    for (wxString::const_iterator it = serialNumber.begin(); it != serialNumber.end(); ++it)
    {
        const wxUniChar c = *it;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            serial += c;
    }
    if (serial.empty())
        serial = "unknown";
    return "settings-" + serial + "-" + time.Format("%Y%m%d-%H%M%S") + ".txt";
}

bool WriteSettingsSnapshot(const CUnitSettings& settings, const wxString& path)
{
    std::string text;
    for (const auto& entry : settings.GetValues())
        text += entry.first + "=" + entry.second + "\n";
    return WriteWhole(text, path);
}
