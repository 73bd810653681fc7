// The service bench's report: one JSON line per unit, appended to a file that several sessions and
// days share and flushed with each record, so that a crash loses no unit before it. Its records of
// today whose result is OK tell which serial numbers were loaded already.
#pragma once

#include "flash/UnitWork.h"

#include <nlohmann/json.hpp>
#include <wx/string.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One unit as the bench saw it.
struct BenchRecord
{
    std::time_t started = 0;
    double seconds = 0;
    UnitReport unit;
    wxString logPath;
};

// "2026-12-16T07:01:02+01:00": local time with its offset from UTC.
std::string LocalTimeText(std::time_t when);

// The record as its line holds it, its fields in a fixed order.
nlohmann::ordered_json RecordJson(const BenchRecord& record);

class CBenchReport
{
public:
    // Reads the serial numbers of the file's records that end OK (a missing file has none; lines
    // that are not records are passed over).
    explicit CBenchReport(const wxString& path);

    CBenchReport(const CBenchReport&) = delete;
    CBenchReport& operator=(const CBenchReport&) = delete;

    const wxString& Path() const { return m_path; }

    // Whether the file takes records: it is opened for appending (made, empty, when it is missing)
    // and closed again. False with the system's reason when it cannot be.
    bool CanAppend(wxString& reason) const;
    // Whether a record of today whose result is OK names the serial number. A unit whose record
    // of today FAILED was not loaded: it is loaded again.
    bool LoadedToday(const wxString& serial) const;
    // Appends the record as one line and flushes it; false, logged, with the system's reason when
    // the file cannot be written.
    bool Append(const BenchRecord& record, wxString& reason);

private:
    const wxString m_path;
    mutable std::mutex m_lock;
    // (local date "YYYY-MM-DD", serial number) of every record read or written that ended OK.
    std::vector<std::pair<std::string, std::string>> m_loaded;
};
