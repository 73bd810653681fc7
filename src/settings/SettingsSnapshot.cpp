#include "settings/SettingsSnapshot.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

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
