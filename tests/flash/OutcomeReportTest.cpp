// k3xx-flash tells a run that is over from its one final outcome: its line, its JSON and the
// bench's record say OK exactly when the exit status of the same run from files is 0, and show the
// summary's rows.
#include "OutcomeCases.h"

#include "flash/BenchReport.h"
#include "flash/UnitWork.h"
#include "run/ExitStatus.h"
#include "run/RunDecisions.h"

#include <gtest/gtest.h>

TEST(OutcomeReport, TheLineTheJsonAndTheRecordTellWhatTheExitStatusTells)
{
    for (const OutcomeCase& c : OutcomeCases())
    {
        SCOPED_TRACE(c.what);
        CUpgradeSetup setup;
        MakeOutcome(c, setup);
        ASSERT_EQ(c.status, RunExitStatus(setup));
        const RunSummary summary = SummarizeRun(setup);

        UnitReport report;
        report.port = "/dev/ttyUSB0";
        report.found = true;
        report.recoveryMode = setup.m_session.m_recoveryMode;
        ReportOutcome(setup, report);
        const bool ok = c.status == 0;
        EXPECT_EQ(ok, report.Succeeded());

        const wxString line = UnitResultText(report);
        EXPECT_EQ(ok, line.EndsWith(": OK")) << line;
        EXPECT_EQ(!ok, line.EndsWith(": FAILED")) << line;
        for (const SummaryRow& row : summary.modules)
            EXPECT_TRUE(line.Contains(row.text.english)) << line << " lacks " << row.text.english;
        if (!summary.settings.empty())
        {
            EXPECT_TRUE(line.Contains(summary.settings.english)) << line;
        }
        for (const ModuleNotLoaded& missing : summary.notLoaded)
            EXPECT_FALSE(report.notLoaded.empty()) << missing.reason;

        BenchRecord record;
        record.unit = report;
        const nlohmann::ordered_json json = RecordJson(record);
        EXPECT_EQ(ok ? "OK" : "FAILED", json["result"].get<std::string>());
        EXPECT_EQ(summary.cancelled, json["cancelled"].get<bool>());
        ASSERT_EQ(summary.modules.size(), json["modules"].size());
        for (size_t i = 0; i < summary.modules.size(); ++i)
            EXPECT_EQ(std::string(ModuleResultText(summary.modules[i].result)),
                      json["modules"][i]["result"].get<std::string>());
        EXPECT_EQ(summary.notLoaded.size(), json["not_loaded"].size());
        if (summary.pendingSnapshot.EndsWith(".open.txt"))
        {
            EXPECT_EQ("open", json["settings_journal"]["state"].get<std::string>());
        }
    }
}

TEST(OutcomeReport, ARunNotYetOverIsNoSuccess)
{
    CUpgradeSetup setup;
    MakeOutcome(OutcomeCases().front(), setup);
    setup.m_outcome.m_over = false;
    UnitReport report;
    report.found = true;
    ReportOutcome(setup, report);
    EXPECT_FALSE(report.Succeeded());
    EXPECT_EQ(1, RunExitStatus(setup));
}

#include "TempDir.h"

#include <ctime>
#include <fstream>

// A report whose last line was cut off (a crash while it was written): the next record still stands
// on a line of its own, and the next session finds the unit loaded today.
TEST(BenchReport, ARecordAfterACutLineIsReadBack)
{
    const TempDir dir;
    for (const std::string& before : {std::string(""), std::string("{\"time\":\"2026-12-16T07:01"),
                                      std::string("{\"serial\":\"K3X1\"}\n")})
    {
        const std::string path = dir.Write("report.jsonl", before);
        CBenchReport report(wxString::FromUTF8(path.c_str()));
        BenchRecord record;
        record.started = std::time(nullptr);
        record.unit.port = "/dev/ttyUSB0";
        record.unit.found = true;
        record.unit.serial = "K3X0077777";
        wxString reason;
        ASSERT_TRUE(report.Append(record, reason)) << reason;
        EXPECT_TRUE(CBenchReport(wxString::FromUTF8(path.c_str())).LoadedToday("K3X0077777")) << before;
    }
}
