// A loader host for tests: records the message, progress and questions, answers the questions
// from lists the test gives, and can be cancelled from another thread. Its pauses take no time
// unless the test asks for real ones.
#pragma once

#include "serial/LoadHost.h"

#include <wx/log.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Stands in for the user and the display during a load: the load calls the overrides, which record
// what they are told and take answers from the queues, while the test reads copies or calls
// Cancel. The records sit behind one mutex; the cancel flag is atomic and is read without it. The
// queues, the power-cycle action and m_realPauses are plain members the test fills in beforehand.
// TestLogCapture gathers log lines in a similar way, by making itself the active wxLog target.
class TestLoadHost : public CLoadHost
{
public:
    void SetMessage(const wxString& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(text);
    }
    void SetSegments(const double*, int count) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_segmentCount = count;
    }
    void SetSegment(int) override {}
    void SetProgress(int percent) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.push_back(percent);
    }
    void StartProgress(int percent, int) override { SetProgress(percent); }

    // Answers come off the front in order; with none left it says Terminate, so a retry loop
    // cannot go round for ever.
    RetryChoice AskRetry(const wxString& moduleName) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_questions.push_back("retry " + std::string(moduleName.utf8_str()));
        if (m_retryAnswers.empty())
            return RetryChoice::Terminate;
        const RetryChoice answer = m_retryAnswers.front();
        m_retryAnswers.pop_front();
        return answer;
    }
    bool AskPowerCycle() override
    {
        std::function<void()> action;
        bool answer = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_questions.push_back("power cycle");
            if (!m_powerCycleAnswers.empty())
            {
                answer = m_powerCycleAnswers.front();
                m_powerCycleAnswers.pop_front();
            }
            // Copied under the lock and run after it is released: the mutex is not recursive, so
            // an action that called Questions() under it would deadlock.
            action = m_onPowerCycleQuestion;
        }
        // What the user does before answering (switching the unit off and on).
        if (action)
            action();
        return answer;
    }

    bool IsCancelled() const override { return m_cancelled; }
    bool Pause(unsigned milliseconds) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pauses.push_back(milliseconds);
        }
        if (m_realPauses)
        {
            // Slept in slices of 5 ms, so that Cancel from another thread ends a long pause early.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            while (!m_cancelled && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // False tells the caller that the load was cancelled, even when the pause itself took no
        // time.
        return !m_cancelled;
    }

    void Cancel() { m_cancelled = true; }

    std::vector<int> Progress() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }
    std::vector<std::string> Questions() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_questions;
    }
    std::vector<unsigned> Pauses() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pauses;
    }
    std::vector<wxString> Messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

    // Set before the load starts.
    std::deque<RetryChoice> m_retryAnswers;
    std::deque<bool> m_powerCycleAnswers;
    std::function<void()> m_onPowerCycleQuestion;
    bool m_realPauses = false;

private:
    mutable std::mutex m_mutex;
    std::atomic<bool> m_cancelled{false};
    std::vector<wxString> m_messages;
    std::vector<int> m_progress;
    std::vector<std::string> m_questions;
    std::vector<unsigned> m_pauses;
    int m_segmentCount = 1;
};

// Collects every log line while it lives (from any thread).
class TestLogCapture : public wxLog
{
public:
    // SetActiveTarget returns the target it replaces; the destructor puts that one back, so nested
    // captures must end in reverse order.
    TestLogCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~TestLogCapture() override { wxLog::SetActiveTarget(m_previous); }

    std::string Text() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    // Matches a whole line: with line ends added on both sides, "attempt 1" is not found in
    // "attempt 10", and the first line of the text can match too.
    bool Has(const std::string& line) const { return ("\n" + Text()).find("\n" + line + "\n") != std::string::npos; }

protected:
    // Overriding this step stores the bare message, without the time stamp or level prefix that
    // wxLog's own version adds.
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text += std::string(message.utf8_str()) + "\n";
    }

private:
    wxLog* m_previous;
    mutable std::mutex m_mutex;
    std::string m_text;
};
