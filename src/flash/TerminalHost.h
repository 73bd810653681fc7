// The loaders' host for one unit on a terminal: its progress line, the retry question answered by
// --retries, the power-cycle question asked on the terminal when standard input is one, and
// Ctrl+C as the cancellation of every load.
#pragma once

#include "run/UnitRun.h"

#include <mutex>
#include <string>

class CConsole;

struct TerminalHostOptions
{
    wxString port;
    // Further attempts a failed DSP or video load gets before the unit goes on without it.
    unsigned retries = 0;
    // Standard input is a terminal: the power-cycle question can be answered.
    bool canAsk = false;
    // A snapshot of a unit that a load left without its settings is written back without asking.
    bool restoreSettings = true;
    // The main firmware is loaded after a read that did not get all of the unit's settings.
    bool allowIncompleteSettings = false;
    // A main image file meant for another unit is loaded all the same (--force-mismatch).
    bool forceMismatch = false;
    // The run only tells what the unit is (detect): an open journal is named, not written back.
    bool detectOnly = false;
};

class CTerminalHost : public CRunHost
{
public:
    // questionLock: one question at a time on the terminal, shared by all units.
    CTerminalHost(CConsole& console, int unit, std::mutex& questionLock, const TerminalHostOptions& options);

    void SetMessage(const wxString& text) override;
    void SetSegments(const double* weights, int count) override;
    void SetSegment(int index) override;
    void SetProgress(int percent) override;
    void StartProgress(int percent, int milliseconds) override;
    void BytesSent(size_t count) override;
    void NoteFailure(const wxString& line) override;
    // Both failure questions say what went wrong: the latest failure noted.
    RetryChoice AskRetry(const wxString& moduleName) override;
    bool AskPowerCycle() override;
    bool AskRestoreSettings(const wxString& file, const wxString& taken) override;
    bool AskLoadWithIncompleteSettings(size_t read, size_t total, const wxString& silentGroups) override;
    bool AskFinishSettingsJournal(const wxString& file, const wxString& taken, size_t count) override;
    bool AskLoadMismatchedImage(const MainImageMismatch& mismatch) override;
    void DryRunNote(const wxString& what) override;
    // The first Ctrl+C lets a write-back finish (the second ends the program, and the journal
    // stays open); said once on the terminal.
    bool WriteBackStopped() const override;
    bool AwaitPort(const wxString& portName) override;
    bool KeepAwaitingPort() override;
    void PortBack(const wxString& portName) override;
    bool IsCancelled() const override;
    bool Pause(unsigned milliseconds) override;

    // Starts the retry count afresh for the next module.
    void StartModule()
    {
        m_retriesUsed = 0;
        m_attempt = 1;
    }
    // The module's attempt under way (1 until a retry or a power cycle starts another).
    unsigned Attempt() const { return m_attempt; }
    // The power-cycle question could not be asked: the unit was left as the failed load left it.
    bool PowerCycleRefused() const { return m_powerCycleRefused; }
    // The serial adapter went away and the run did not get it back (no terminal to wait on, or
    // the user gave up the wait).
    bool PortGivenUp() const { return m_portGivenUp; }

private:
    // " (what went wrong)" of the latest failure noted, which is then spent; empty without one.
    wxString FailureNote();

    CConsole& m_console;
    int m_unit;
    std::mutex& m_questionLock;
    TerminalHostOptions m_options;
    unsigned m_retriesUsed = 0;
    unsigned m_attempt = 1;
    bool m_powerCycleRefused = false;
    bool m_portGivenUp = false;
    mutable bool m_finishingSaid = false;
    wxString m_failure;
    // What was typed of a line while the port is awaited.
    std::string m_typed;
};
