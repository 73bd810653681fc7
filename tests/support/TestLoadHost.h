// The loader host of the tests, benchmarks and fuzzers: no display; records the message, progress,
// questions and pauses; answers the questions from lists the test gives (with none given, a failure
// ends the load, no power cycle is done and a lost port is not awaited); can be cancelled from another thread. Its pauses take
// no time unless real ones are asked for (m_realPauses), as the benchmarks do so that the waits
// the protocol prescribes count in their figures.
#pragma once

#include "loaders/LoadHost.h"

#include <wx/filename.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
            action = m_onPowerCycleQuestion;
        }
        // What the user does before answering (switching the unit off and on).
        if (action)
            action();
        return answer;
    }

    // The port went away: answered from m_awaitPortAnswers (none left: the host cannot wait), after
    // m_onAwaitPort (what the user does meanwhile, e.g. cancelling from another thread).
    bool AwaitPort(const wxString& portName) override
    {
        std::function<void()> action;
        bool answer = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_questions.push_back("await port " + std::string(portName.utf8_str()));
            if (!m_awaitPortAnswers.empty())
            {
                answer = m_awaitPortAnswers.front();
                m_awaitPortAnswers.pop_front();
            }
            action = m_onAwaitPort;
        }
        if (action)
            action();
        return answer;
    }
    void PortBack(const wxString& portName) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_questions.push_back("port back " + std::string(portName.utf8_str()));
    }

    bool AskLoadWithIncompleteSettings(size_t read, size_t total, const wxString& silentGroups) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_questions.push_back("incomplete settings " + std::to_string(read) + " of " + std::to_string(total) + ": " +
                              std::string(silentGroups.utf8_str()));
        return m_loadWithIncompleteSettings;
    }
    bool AskRestoreSettings(const wxString& file, const wxString&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_questions.push_back("restore snapshot " + std::string(wxFileName(file).GetFullName().utf8_str()));
        return m_restoreSnapshot;
    }
    bool AskFinishSettingsJournal(const wxString&, const wxString&, size_t count) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_questions.push_back("finish journal " + std::to_string(count));
        return m_finishJournal;
    }
    // As a terminal has it when m_writeBackOutlivesCancel is set: a cancel lets the write-back
    // finish, StopWriteBack (the second Ctrl+C) stops it.
    bool WriteBackStopped() const override
    {
        return m_writeBackOutlivesCancel ? m_writeBackStopped.load() : m_cancelled.load();
    }
    void StopWriteBack() { m_writeBackStopped = true; }

    bool IsCancelled() const override { return m_cancelled; }
    bool Pause(unsigned milliseconds) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pauses.push_back(milliseconds);
        }
        if (m_realPauses)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            for (auto now = std::chrono::steady_clock::now(); !m_cancelled && now < end;
                 now = std::chrono::steady_clock::now())
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now,
                                                                                         std::chrono::milliseconds(5)));
        }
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
    std::deque<bool> m_awaitPortAnswers;
    std::function<void()> m_onAwaitPort;
    bool m_realPauses = false;
    bool m_loadWithIncompleteSettings = false;
    bool m_finishJournal = true;
    // The answer to the offer of a recovered unit's newest snapshot.
    bool m_restoreSnapshot = false;
    bool m_writeBackOutlivesCancel = false;

private:
    std::atomic<bool> m_writeBackStopped{false};
    mutable std::mutex m_mutex;
    std::atomic<bool> m_cancelled{false};
    std::vector<wxString> m_messages;
    std::vector<int> m_progress;
    std::vector<std::string> m_questions;
    std::vector<unsigned> m_pauses;
    int m_segmentCount = 1;
};
