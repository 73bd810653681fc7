#include "flash/BenchReport.h"

#include <wx/crt.h>
#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace
{
// Length of "YYYY-MM-DD" at the start of a record's time.
const size_t DATE_LENGTH = 10;
// A record's "result" of a unit that was loaded.
const char* const RESULT_OK = "OK";

// The system's words for errno (0, as when fopen fails without setting it: "unknown reason").
wxString SystemReason(int error)
{
    return error == 0 ? wxString("unknown reason") : wxString::FromUTF8(std::strerror(error));
}

std::string Text(const wxString& text)
{
    return std::string(text.utf8_str());
}

// The reentrant calls fill a caller's tm, where plain localtime would share one static buffer
// between threads. Their arguments come in opposite order on the two platforms.
std::tm LocalTime(std::time_t when)
{
    std::tm local = {};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    return local;
}

std::tm UtcTime(std::time_t when)
{
    std::tm utc = {};
#ifdef _WIN32
    gmtime_s(&utc, &when);
#else
    gmtime_r(&when, &utc);
#endif
    return utc;
}

std::string Today()
{
    return LocalTimeText(std::time(nullptr)).substr(0, DATE_LENGTH);
}

// A default-constructed JSON value is null, so a missing text shows as null in the record and not
// as "".
nlohmann::ordered_json TextOrNull(const wxString& text)
{
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(Text(text));
}

nlohmann::ordered_json Versions(const CBuildInfo& info)
{
    return {{"main", TextOrNull(info.m_mainVersion)},
            {"dsp", TextOrNull(info.m_dspVersion)},
            {"video", TextOrNull(info.m_videoVersion)}};
}
} // namespace

std::string LocalTimeText(std::time_t when)
{
    const std::tm local = LocalTime(when);
    const std::tm utc = UtcTime(when);
    // The offset from the two calendars; they are a day apart at most.
    int days = local.tm_yday - utc.tm_yday;
    // tm_yday starts again at 0 each year: with local January 1 and UTC December 31 the plain
    // difference would be -364 or -365, where the calendars are +1 day apart.
    if (local.tm_year != utc.tm_year)
        days = local.tm_year > utc.tm_year ? 1 : -1;
    // Local 01:30 against UTC 23:30 of the day before gives 1440 - 1320 + 0 = 120 minutes, printed
    // as +02:00.
    const int minutes = days * 24 * 60 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
    char text[80];
    // The sign is printed on its own and the parts from absolute values, so -210 minutes becomes
    // -03:30 and -30 becomes -00:30, whose hour part alone could not carry the sign.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, minutes < 0 ? '-' : '+',
                  std::abs(minutes) / 60, std::abs(minutes) % 60);
    return text;
}

nlohmann::ordered_json RecordJson(const BenchRecord& record)
{
    const UnitReport& unit = record.unit;
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    for (const ModuleReport& module : unit.modules)
        modules.push_back({{"module", Text(module.name)},
                           {"result", Text(ModuleResultText(module.result))},
                           {"version_after", TextOrNull(module.versionAfter)}});
    nlohmann::ordered_json notLoaded = nlohmann::ordered_json::array();
    for (const wxString& line : unit.notLoaded)
        notLoaded.push_back(Text(line));
    nlohmann::ordered_json json;
    json["time"] = LocalTimeText(record.started);
    json["port"] = Text(unit.port);
    json["serial"] = TextOrNull(unit.serial);
    json["model"] = unit.recoveryMode && !unit.before ? nlohmann::ordered_json() : TextOrNull(unit.detected.m_model);
    json["recovery_mode"] = unit.recoveryMode;
    json["versions_before"] = unit.before ? Versions(*unit.before) : nlohmann::ordered_json();
    json["modules"] = modules;
    json["not_loaded"] = notLoaded;
    json["settings"] = TextOrNull(unit.settingsResult);
    // Where the unit's settings are while it does not have them all back: an open journal, which
    // the next load of the unit writes back first (or a snapshot that was not written back).
    if (unit.snapshotPath.empty())
        json["settings_journal"] = nullptr;
    else
        json["settings_journal"] = {{"path", Text(unit.snapshotPath)},
                                    {"state", unit.snapshotPath.EndsWith(".open.txt") ? "open" : "closed"}};
    json["cancelled"] = unit.cancelled;
    json["problem"] = TextOrNull(unit.problem);
    json["result"] = unit.Succeeded() ? RESULT_OK : "FAILED";
    json["duration_s"] = std::round(record.seconds * 10) / 10;
    json["log"] = Text(record.logPath);
    return json;
}

CBenchReport::CBenchReport(const wxString& path) : m_path(path)
{
    std::ifstream in(path.fn_str());
    for (std::string line; std::getline(in, line);)
    {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object() || !record.contains("time") || !record["time"].is_string() ||
            !record.contains("serial") || !record["serial"].is_string())
            continue;
        if (!record.contains("result") || record["result"] != RESULT_OK)
            continue;
        m_loaded.emplace_back(record["time"].get<std::string>().substr(0, DATE_LENGTH),
                              record["serial"].get<std::string>());
    }
}

bool CBenchReport::CanAppend(wxString& reason) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    errno = 0;
    std::FILE* file = wxFopen(m_path, "ab");
    if (!file)
    {
        reason = SystemReason(errno);
        return false;
    }
    if (std::fclose(file) != 0)
    {
        reason = SystemReason(errno);
        return false;
    }
    return true;
}

bool CBenchReport::LoadedToday(const wxString& serial) const
{
    const std::pair<std::string, std::string> today(Today(), Text(serial));
    std::lock_guard<std::mutex> lock(m_lock);
    return std::find(m_loaded.begin(), m_loaded.end(), today) != m_loaded.end();
}

bool CBenchReport::Append(const BenchRecord& record, wxString& reason)
{
    const nlohmann::ordered_json json = RecordJson(record);
    // A unit's texts may hold bytes that are not UTF-8: replaced, not thrown on.
    std::string line = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard<std::mutex> lock(m_lock);
    // A file whose last line was cut off (a crash while it was written) gets its line end first:
    // the record must stand on a line of its own, or no later session could read it.
    if (std::FILE* before = wxFopen(m_path, "rb"))
    {
        if (std::fseek(before, -1, SEEK_END) == 0 && std::fgetc(before) != '\n')
            line.insert(0, "\n");
        std::fclose(before);
    }
    errno = 0;
    std::FILE* file = wxFopen(m_path, "ab");
    bool written = file && std::fwrite(line.data(), 1, line.size(), file) == line.size();
    int error = errno;
    if (file && std::fclose(file) != 0)
    {
        if (written)
            error = errno;
        written = false;
    }
    if (!written)
    {
        reason = SystemReason(error);
        wxLogMessage("the report %s could not be written: %s", m_path, reason);
        return false;
    }
    if (json["serial"].is_string() && json["result"] == RESULT_OK)
        m_loaded.emplace_back(json["time"].get<std::string>().substr(0, DATE_LENGTH), json["serial"].get<std::string>());
    return true;
}
