#include "serial/PortName.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

wxString PortDevicePath(const wxString& portName)
{
#ifdef _WIN32
    if (portName.StartsWith("\\\\"))
        return portName;
    return "\\\\.\\" + portName;
#else
    if (portName.StartsWith("/"))
        return portName;
    // An empty name gives "/dev/", a directory.
    return "/dev/" + portName;
#endif
}

std::vector<wxString> PortIdentities(const wxString& portName)
{
    const wxString path = PortDevicePath(portName);
#ifdef _WIN32
    return {path.Upper()};
#else
    std::vector<wxString> names;
    auto add = [&names](const wxString& name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    add(path);
    // The links on the way, each as the absolute path it names.
    std::error_code error;
    std::filesystem::path step(std::string(path.utf8_str()));
    for (int links = 0; links < 16 && std::filesystem::is_symlink(step, error); ++links)
    {
        std::filesystem::path target = std::filesystem::read_symlink(step, error);
        if (error)
            break;
        if (target.is_relative())
            target = step.parent_path() / target;
        step = target.lexically_normal();
        add(wxString::FromUTF8(step.string().c_str()));
    }
    const std::filesystem::path device = std::filesystem::canonical(std::filesystem::path(std::string(path.utf8_str())), error);
    if (error)
        return names;
    add(wxString::FromUTF8(device.string().c_str()));
    for (const char* folder : {"/dev/serial/by-id", "/dev/serial/by-path"})
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        {
            std::error_code resolved;
            if (std::filesystem::canonical(entry.path(), resolved) == device && !resolved)
                add(wxString::FromUTF8(entry.path().string().c_str()));
        }
    }
    return names;
#endif
}

bool NamesSameDevice(const wxString& keptName, const std::vector<wxString>& identitiesNow)
{
    if (std::find(identitiesNow.begin(), identitiesNow.end(), keptName) != identitiesNow.end())
        return true;
#ifdef _WIN32
    return false;
#else
    std::error_code error;
    const std::filesystem::path kept = std::filesystem::canonical(std::string(keptName.utf8_str()), error);
    if (error)
        return false;
    for (const wxString& name : identitiesNow)
    {
        std::error_code now;
        if (std::filesystem::canonical(std::string(name.utf8_str()), now) == kept && !now)
            return true;
    }
    return false;
#endif
}

int ComparePortNames(const wxString& first, const wxString& second)
{
    return first.Cmp(second);
}
