#include "serial/ComPort.h"
#include "serial/PortList.h"

namespace
{
// Port names are short; a value whose data does not fit is not a port name the wizard could
// use, and the list ends there as the system's own tools do.
const DWORD VALUE_DATA_BYTES = 512;
const DWORD VALUE_NAME_CHARS = 16384;

class RegistryKey
{
public:
    RegistryKey(HKEY root, const wxString& subKey) : m_key(nullptr)
    {
        if (RegOpenKeyExW(root, subKey.wc_str(), 0, KEY_QUERY_VALUE, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~RegistryKey()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY Get() const
    {
        return m_key;
    }

private:
    HKEY m_key;
};
}

void EnumerateComPortsInKey(HKEY root, const wxString& subKey, wxArrayString& ports)
{
    RegistryKey key(root, subKey);
    if (key.Get() == nullptr)
        return;
    wxArrayString found;
    for (DWORD index = 0;; ++index)
    {
        // The value names (\Device\Serial0 and the like) are not used, but the call wants room
        // for them.
        wchar_t name[VALUE_NAME_CHARS];
        DWORD nameChars = VALUE_NAME_CHARS;
        wchar_t data[VALUE_DATA_BYTES / sizeof(wchar_t) + 1];
        DWORD dataBytes = VALUE_DATA_BYTES;
        DWORD type = 0;
        if (RegEnumValueW(key.Get(), index, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data),
                          &dataBytes) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        // The stored string need not end with its terminator.
        size_t chars = dataBytes / sizeof(wchar_t);
        data[chars] = L'\0';
        while (chars > 0 && data[chars - 1] == L'\0')
            --chars;
        if (chars > 0)
            found.Add(wxString(data, chars));
    }
    for (const wxString& port : found)
        ports.Add(port);
}

void EnumerateComPorts(wxArrayString& ports)
{
    EnumerateComPortsInKey(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", ports);
}
