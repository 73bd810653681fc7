// log.txt: one time-stamped line per message, written as given, flushed at once; a blank line
// between runs; error boxes for error-level messages; worker messages reach file and log window.
#include <wx/wx.h>

#include "app/wxMyLog.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct Box
{
    wxString text;
    wxString caption;
    long style;
    wxWindow* parent;
    bool onGuiThread;
};

class LogFile : public testing::Test
{
protected:
    void SetUp() override
    {
        char* old = getcwd(nullptr, 0);
        m_oldDir = old;
        free(old);
        ASSERT_EQ(0, chdir(m_dir.Path().c_str()));
    }

    void TearDown() override { ASSERT_EQ(0, chdir(m_oldDir.c_str())); }

    MessageBoxFn Recorder()
    {
        return [this](const wxString& text, const wxString& caption, long style, wxWindow* parent) {
            m_boxes.push_back({text, caption, style, parent, wxThread::IsMain()});
            return wxOK;
        };
    }

    static std::string ReadLog()
    {
        std::ifstream in("log.txt", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::stringstream in(text);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    // The message of a line, after checking its time stamp.
    static std::string Message(const std::string& line)
    {
        static const std::regex stamped(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]: (.*)$)");
        std::smatch match;
        if (!std::regex_match(line, match, stamped))
            return "<no time stamp: " + line + ">";
        return match[1];
    }

    // What the hidden log window lists.
    static std::string Shown(wxLogWindow* logWindow)
    {
        for (wxWindow* child : logWindow->GetFrame()->GetChildren())
            if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(child))
                return text->GetValue().ToStdString();
        ADD_FAILURE() << "the log window has no text";
        return "";
    }

    TempDir m_dir;
    std::string m_oldDir;
    std::vector<Box> m_boxes;
};

// Makes a target active for one scope and puts the test's own target back.
class ActiveTarget
{
public:
    explicit ActiveTarget(wxLog* target) : m_old(wxLog::SetActiveTarget(target)) {}
    ~ActiveTarget() { wxLog::SetActiveTarget(m_old); }

private:
    wxLog* m_old;
};
} // namespace

TEST_F(LogFile, EachMessageIsOneStampedLineWrittenLiterallyAndFlushed)
{
    wxFrame* parent = new wxFrame(nullptr, wxID_ANY, "wizard");
    {
        wxMyLog log(parent, Recorder());
        ActiveTarget active(&log);
        wxLogMessage("program start: %s", "/opt/loader/k3xx-loader");
        wxLogMessage("%s", "100%s done %n %d");
        wxLogWarning("weak %s", "signal");
        wxLogError("can't open file '%s'", "image.s19");

        // read while the target still holds the file open: every line is out already
        const std::vector<std::string> lines = Lines(ReadLog());
        ASSERT_EQ(4u, lines.size());
        EXPECT_EQ("program start: /opt/loader/k3xx-loader", Message(lines[0]));
        EXPECT_EQ("100%s done %n %d", Message(lines[1]));
        EXPECT_EQ("Warning: weak signal", Message(lines[2]));
        EXPECT_EQ("Error: can't open file 'image.s19'", Message(lines[3]));
    }
    // the error, and only the error, popped up a box over the wizard
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ("can't open file 'image.s19'", m_boxes[0].text);
    EXPECT_EQ("Error", m_boxes[0].caption);
    EXPECT_EQ(wxOK | wxICON_ERROR, m_boxes[0].style);
    EXPECT_EQ(parent, m_boxes[0].parent);
    parent->Destroy();
}

TEST_F(LogFile, RunsAreSeparatedByABlankLine)
{
    {
        wxMyLog log(nullptr, Recorder());
        ActiveTarget active(&log);
        wxLogMessage("first run");
    }
    {
        wxMyLog log(nullptr, Recorder());
        ActiveTarget active(&log);
        wxLogMessage("second run");
    }
    const std::vector<std::string> lines = Lines(ReadLog());
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("first run", Message(lines[0]));
    EXPECT_EQ("", lines[1]);
    EXPECT_EQ("second run", Message(lines[2]));
}

TEST_F(LogFile, WithoutAFileTheProgramGoesOn)
{
    ASSERT_EQ(0, mkdir("log.txt", 0700));
    wxMyLog log(nullptr, Recorder());
    ActiveTarget active(&log);
    wxLogMessage("nowhere to go");
    wxLogError("still shown");
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ("still shown", m_boxes[0].text);
}

TEST_F(LogFile, WorkerMessagesReachFileAndLogWindowOnTheGuiThread)
{
    wxMyLog* log = new wxMyLog(nullptr, Recorder());
    wxLog* old = wxLog::SetActiveTarget(log);
    // the log window passes every message on to the file target, as the application sets it up
    wxLogWindow* logWindow = new wxLogWindow(nullptr, "Log Window", false, true);

    std::thread worker([] {
        for (int i = 0; i < 20; ++i)
            wxLogMessage("block %d sent", i);
        wxLogError("timeout reading %s", "checksum");
    });
    worker.join();
    wxLog::FlushActive();

    const std::vector<std::string> lines = Lines(ReadLog());
    ASSERT_EQ(21u, lines.size());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ("block " + std::to_string(i) + " sent", Message(lines[i]));
    EXPECT_EQ("Error: timeout reading checksum", Message(lines[20]));
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_TRUE(m_boxes[0].onGuiThread);

    // listed with the same time stamp as in the file
    const std::string shown = Shown(logWindow);
    EXPECT_TRUE(std::regex_search(shown, std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]: block 19 sent)")))
        << shown;
    EXPECT_FALSE(logWindow->GetFrame()->IsShown());

    delete logWindow; // makes the file target active again
    wxLog::SetActiveTarget(old);
    delete log;
}

// log.txt on a disk that takes nothing (/dev/full: every write fails with ENOSPC), set up as the
// application sets it up. A failed write is never reported through the log, whose target it came
// from; the log window still lists every message, errors still pop up, and stderr says once that
// the file's lines are dropped.
TEST_F(LogFile, AFileThatCannotBeWrittenIsSaidOnceAndTheLogGoesOn)
{
    ASSERT_EQ(0, symlink("/dev/full", "log.txt"));
    testing::internal::CaptureStderr();
    wxMyLog* log = new wxMyLog(nullptr, Recorder());
    wxLog* old = wxLog::SetActiveTarget(log);
    wxLogWindow* logWindow = new wxLogWindow(nullptr, "Log Window", false, true);

    std::thread worker([] {
        for (int i = 0; i < 200; ++i)
            wxLogMessage("block %d sent", i);
        wxLogError("timeout reading %s", "checksum");
    });
    for (int i = 0; i < 200; ++i)
        wxLogMessage("page %d shown", i);
    worker.join();
    wxLog::FlushActive();
    const std::string warnings = testing::internal::GetCapturedStderr();

    const std::string shown = Shown(logWindow);
    for (const char* line : {"page 0 shown", "page 199 shown", "block 0 sent", "block 199 sent", "timeout reading checksum"})
        EXPECT_NE(std::string::npos, shown.find(line)) << line;
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ("timeout reading checksum", m_boxes[0].text);

    delete logWindow;
    wxLog::SetActiveTarget(old);
    delete log;

    size_t said = 0;
    for (size_t at = warnings.find("cannot write log.txt"); at != std::string::npos;
         at = warnings.find("cannot write log.txt", at + 1))
        ++said;
    EXPECT_EQ(1u, said) << warnings;
}
