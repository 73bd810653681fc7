// The settings file and its two exchanges. Backup: the group queries of the settings retrieval,
// the answer kept in a file. Restore: one command key=value per setting of the file, which the
// unit echoes; a setting without an echo is counted and the restore goes on. The whole file is
// checked before the first command goes out, so a damaged file never leaves the unit half set.
#include "settings/SettingsFile.h"

#include "common/SystemText.h"

#include "serial/ComPort.h"
#include "settings/SettingsSnapshot.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <fstream>
#include <iterator>

namespace
{
const char CR = 0x0D;
const char LF = 0x0A;

// Bytes as text, one character each, for the log.
wxString BytesText(const std::string& bytes)
{
    wxString text;
    for (unsigned char byte : bytes)
        text += wxUniChar(static_cast<unsigned int>(byte));
    return text;
}

// Why line is not a setting, or empty when it is one. Every byte but the line ends may stand in a
// value, as the unit may send it; only what no unit could have sent is refused.
CUserText LineFault(const std::string& line)
{
    if (line.size() > SETTINGS_FILE_MAX_LINE)
        return FormatUserText("the line is longer than %zu bytes.", SETTINGS_FILE_MAX_LINE);
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return UserText("the line has no \"=\".");
    if (equals == 0)
        return UserText("the line has an empty key.");
    return CUserText();
}
} // namespace

CUserText SettingsFileProblem::Describe() const
{
    if (line == 0)
        return FormatUserText("%s: %s", ShowFileName(path), reason);
    return FormatUserText("%s, line %zu: %s", ShowFileName(path), line, reason);
}

bool ReadSettingsFile(const wxString& path, CUnitSettings::Values& values, SettingsFileProblem& problem)
{
    values.clear();
    problem = SettingsFileProblem();
    problem.path = path;
    // The name in the system's own form: wide on Windows, so that any character opens.
    std::ifstream in(path.fn_str(), std::ios::binary);
    if (!in)
    {
        problem.reason = UserText("the file cannot be opened.");
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        problem.reason = UserText("the file cannot be read.");
        return false;
    }

    CUnitSettings::Values read;
    size_t number = 0;
    // A Windows editor starts the file with a UTF-8 byte-order mark; it is no byte of the first key.
    const std::string BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    size_t start = text.compare(0, BYTE_ORDER_MARK.size(), BYTE_ORDER_MARK) == 0 ? BYTE_ORDER_MARK.size() : 0;
    while (start < text.size())
    {
        ++number;
        // A line ends at LF, at CR, or at CR LF (a file edited on Windows); the unit's own lines
        // end the same ways, so neither byte can stand in a value.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (end < text.size() && text[end] == CR && start < text.size() && text[start] == LF)
            ++start;
        if (line.empty())
            continue;
        const CUserText fault = LineFault(line);
        if (!fault.empty())
        {
            problem.line = number;
            problem.reason = fault;
            return false;
        }
        const size_t equals = line.find('=');
        read[line.substr(0, equals)] = line.substr(equals + 1);
    }
    values.swap(read);
    return true;
}

SettingsBackupResult BackupSettings(CComPort& port, CLoadHost& host, CUnitSettings& settings,
                                    const wxString& mainVersion, bool logSettings, const wxString& path)
{
    SettingsBackupResult result;
    settings.Reset();
    settings.Retrieve(port, host, mainVersion, logSettings);
    result.reported = settings.GetReportedCount();
    result.cut = settings.WasRetrievalCut();
    if (host.IsCancelled())
    {
        wxLogMessage("user settings backup cancelled");
        return result;
    }
    if (port.Lost())
    {
        // Cut off by the lost port: the rest would be defaults passing for the unit's settings.
        wxLogMessage("the port was lost while the unit reported its settings; %s not written", path);
        return result;
    }
    if (result.reported == 0)
    {
        // Nothing heard: a file of defaults would pass for the unit's settings.
        wxLogMessage("the unit reported no settings; %s not written", path);
        return result;
    }
    // Only what the unit said: a key it did not report is no setting of this unit's, and its
    // factory value must not pass for one when the file is restored.
    result.written = WriteSettingsValues(settings.ReportedValues(), path);
    if (result.written)
        wxLogMessage("user settings saved to %s", path);
    else
        wxLogMessage("could not save user settings to %s", path);
    return result;
}

SettingsRestoreResult RestoreSettings(CComPort& port, CLoadHost& host, const CUnitSettings::Values& values,
                                      bool logSettings, int echoWaitMs)
{
    const CUnitSettings known;
    CUnitSettings::Values commands;
    for (const auto& entry : values)
    {
        if (known.GetValues().count(entry.first) == 0)
            wxLogMessage("skipped setting outside the known keys: %s", BytesText(entry.first));
        else
            commands.insert(entry);
    }
    const SettingsRestoreResult result = SendSettings(port, host, commands, logSettings, echoWaitMs);
    if (!result.cancelled)
        wxLogMessage("%zu of %zu settings echoed", result.echoed, result.sent);
    return result;
}

SettingsRestoreResult RestoreSettings(CComPort& port, CLoadHost& host, const CUnitSettings::Values& values,
                                      bool logSettings)
{
    return RestoreSettings(port, host, values, logSettings, port.Timings().settingsEcho.Ms());
}
