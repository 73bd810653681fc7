// The Win32 serial layer's own logic: line settings, driver timeouts, open failures in the
// user's words, and the port list read from the registry.
#include "LogCapture.h"

#include "serial/ComPort.h"
#include "serial/PortList.h"
#include "serial/SerialWin32.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> Strings(const wxArrayString& ports)
{
    std::vector<std::string> result;
    for (const wxString& port : ports)
        result.push_back(port.ToStdString());
    return result;
}

// A registry key of the test's own under HKEY_CURRENT_USER, removed with all its values.
class TestKey
{
public:
    TestKey() : m_path("Software\\k3xx-tests\\" + std::to_string(GetCurrentProcessId()) + "\\SERIALCOMM")
    {
        const std::wstring path(m_path.begin(), m_path.end());
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                                  nullptr),
                  ERROR_SUCCESS);
    }
    ~TestKey()
    {
        RegCloseKey(m_key);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\k3xx-tests");
    }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // withTerminator false stores the name without its closing zero, as some drivers do.
    void AddString(const wchar_t* name, const std::wstring& data, bool withTerminator = true)
    {
        const DWORD bytes = static_cast<DWORD>((data.size() + (withTerminator ? 1 : 0)) * sizeof(wchar_t));
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes),
                  ERROR_SUCCESS);
    }
    void AddNumber(const wchar_t* name, DWORD value)
    {
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
    }
    wxString Path() const
    {
        return m_path;
    }

private:
    std::string m_path;
    HKEY m_key = nullptr;
};
} // namespace

TEST(Win32LineSettings, EightNoneOneWithoutFlowControlDtrRaisedRtsLow)
{
    const DCB dcb = serial_win32::LineSettings(115200);
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fParity);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fDsrSensitivity);
    EXPECT_FALSE(dcb.fOutX || dcb.fInX);
    EXPECT_FALSE(dcb.fErrorChar || dcb.fNull || dcb.fAbortOnError);
    // The driver refuses equal XON and XOFF characters even with software flow control off.
    EXPECT_NE(dcb.XonChar, dcb.XoffChar);
    EXPECT_EQ(serial_win32::LineSettings(9600).BaudRate, 9600u);
}

TEST(Win32Timeouts, ReadsWaitForTheWholeCountOrTheTotalTime)
{
    const COMMTIMEOUTS now = serial_win32::ReadTimeouts(0);
    // MAXDWORD between bytes with no total: the read returns at once with what is buffered.
    EXPECT_EQ(now.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(now.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(now.ReadTotalTimeoutMultiplier, 0u);

    const COMMTIMEOUTS total = serial_win32::ReadTimeouts(1000);
    EXPECT_EQ(total.ReadIntervalTimeout, 0u); // no timeout between bytes, only the total counts
    EXPECT_EQ(total.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(total.ReadTotalTimeoutConstant, 1000u);

    // A write timeout of 0 would be none at all: the shortest bounded write waits 1 ms.
    EXPECT_EQ(serial_win32::WriteTimeouts(0).WriteTotalTimeoutConstant, 1u);
    const COMMTIMEOUTS write = serial_win32::WriteTimeouts(2500);
    EXPECT_EQ(write.WriteTotalTimeoutConstant, 2500u);
    EXPECT_EQ(write.WriteTotalTimeoutMultiplier, 0u);
}

TEST(Win32Timeouts, TimeLeftRoundsUpAndStaysAnOrdinaryTimeout)
{
    struct Case
    {
        long long microseconds;
        DWORD ms;
    };
    const Case cases[] = {
        {-5000, 0}, {0, 0}, {1, 1}, {999, 1}, {1000, 1}, {1001, 2}, {250000, 250},
        // MAXDWORD means "return at once" in the interval field and is kept out of the others.
        {1000000000000000LL, MAXDWORD - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(serial_win32::MillisecondsLeft(c.microseconds), c.ms) << c.microseconds;
}

TEST(Win32OpenErrors, ReasonsAUserCanActOn)
{
    struct Case
    {
        DWORD error;
        const char* words;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, "no such port"},
        {ERROR_PATH_NOT_FOUND, "no such port"},
        {ERROR_INVALID_NAME, "no such port"},
        // What Windows answers when another program holds the port: the open is exclusive.
        {ERROR_ACCESS_DENIED, "in use by another program"},
        {ERROR_SHARING_VIOLATION, "in use by another program"},
        {ERROR_GEN_FAILURE, "unplug the serial adapter"},
        {ERROR_SEM_TIMEOUT, "unplug the serial adapter"},
    };
    for (const Case& c : cases)
        EXPECT_NE(serial_win32::DescribeOpenError(c.error).Find(c.words), wxNOT_FOUND) << c.error;

    // Anything else in the system's own words, with its number, as a lower-case phrase.
    const wxString other = serial_win32::DescribeOpenError(ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(other.StartsWith("system error 8")) << other;
    EXPECT_EQ(other, other.Lower());
    EXPECT_FALSE(other.EndsWith(".") || other.EndsWith("\n"));
}

TEST(Win32PortList, StringValuesInTheRegistrysOrder)
{
    TestKey key;
    key.AddString(L"\\Device\\Serial0", L"COM3");
    key.AddNumber(L"\\Device\\Odd", 7);
    key.AddString(L"\\Device\\VCP0", L"COM10");
    key.AddString(L"\\Device\\VCP1", L"COM1", false);
    wxArrayString ports;
    ports.Add("COM99");
    EnumerateComPortsInKey(HKEY_CURRENT_USER, key.Path(), ports);
    // Appended unsorted, after what the array held; the callers sort.
    EXPECT_EQ(Strings(ports), (std::vector<std::string>{"COM99", "COM3", "COM10", "COM1"}));
}

TEST(Win32PortList, MissingKeyLeavesTheArrayAsItWas)
{
    wxArrayString ports;
    ports.Add("COM4");
    EnumerateComPortsInKey(HKEY_CURRENT_USER, "Software\\k3xx-tests\\no such key", ports);
    EXPECT_EQ(Strings(ports), (std::vector<std::string>{"COM4"}));
}

TEST(Win32Port, OpeningAPortThatDoesNotExistFailsAndLeavesItClosed)
{
    LogCapture log;
    CComPort port;
    EXPECT_FALSE(port.Open("COM250", 115200));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(log.All().Find("cannot open \\\\.\\COM250: no such port"), wxNOT_FOUND) << log.All();
    // A plain file is not a serial port, even when it opens.
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameW(folder, L"k3x", 0, file), 0u);
    EXPECT_FALSE(port.Open(wxString(file), 115200));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(log.All().Find("not a serial port"), wxNOT_FOUND) << log.All();
    DeleteFileW(file);
}
