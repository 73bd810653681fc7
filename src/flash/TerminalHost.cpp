/*
 * Answers the questions of a load on one unit from the command line's options, and passes its
 * progress on to the console that the units share. Only the power-cycle question and the wait for
 * a lost adapter read standard input; both take the shared question lock while reading and are
 * refused when canAsk is false. The other questions are settled by an option, with a printed line
 * saying what was decided. A reason left by NoteFailure is kept until the next retry or
 * power-cycle question puts it in its message. The stop flag is shared by the whole program, so
 * one request reaches every host.
 */
#include "flash/TerminalHost.h"

#include "flash/Console.h"
#include "flash/Terminal.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
// How often a pause looks at Ctrl+C.
const unsigned PAUSE_SLICE_MS = 20;
} // namespace

// The console and the lock are kept by reference and must outlive the host. Hosts running side by
// side need the same lock, or two could read standard input at once.
CTerminalHost::CTerminalHost(CConsole& console, int unit, std::mutex& questionLock, const TerminalHostOptions& options)
    : m_console(console), m_unit(unit), m_questionLock(questionLock), m_options(options)
{
}

void CTerminalHost::SetMessage(const wxString&)
{
    // The wizard's page texts; the terminal has its own lines for the same moments.
}

void CTerminalHost::SetSegments(const double* weights, int count)
{
    m_console.SetSegments(m_unit, weights, count);
}

void CTerminalHost::SetSegment(int index)
{
    m_console.SetSegment(m_unit, index);
}

void CTerminalHost::SetProgress(int percent)
{
    m_console.SetProgress(m_unit, percent);
}

void CTerminalHost::StartProgress(int percent, int milliseconds)
{
    m_console.StartProgress(m_unit, percent, milliseconds);
}

void CTerminalHost::BytesSent(size_t count)
{
    m_console.AddBytes(m_unit, count);
}

void CTerminalHost::NoteFailure(const wxString& line)
{
    m_failure = line;
}

// Reading the reason also clears it, so a second call gives an empty string. The callers take it
// once, before they look at the stop flag, so that an old reason cannot turn up in a later
// question.
wxString CTerminalHost::FailureNote()
{
    const wxString note = m_failure.empty() ? wxString() : " (" + m_failure + ")";
    m_failure.clear();
    return note;
}

RetryChoice CTerminalHost::AskRetry(const wxString& moduleName)
{
    const wxString failure = FailureNote();
    if (IsCancelled())
        return RetryChoice::Terminate;
    // With retries at 2, the first failure announces attempt 2 of 3, the second attempt 3 of 3,
    // and the third falls through to Skip. The count is raised before the message, hence the + 1
    // on both numbers.
    if (m_retriesUsed < m_options.retries)
    {
        ++m_retriesUsed;
        ++m_attempt;
        m_console.EndAttempt(m_unit, "load failed" + failure,
                             wxString::Format("attempt %u of %u follows", m_retriesUsed + 1, m_options.retries + 1));
        return RetryChoice::Retry;
    }
    if (!failure.empty())
        m_console.Print(wxString::Format("%s: %s: load failed%s", m_options.port, moduleName, failure));
    // The other modules do not depend on this one; the summary and the exit status tell.
    return RetryChoice::Skip;
}

bool CTerminalHost::AskPowerCycle()
{
    const wxString failure = FailureNote();
    if (IsCancelled())
        return false;
    if (!m_options.canAsk)
    {
        // Records that the question could not be put, as distinct from a user who answered q or
        // pressed Ctrl+C; those paths leave the flag alone.
        m_powerCycleRefused = true;
        wxLogMessage("power-cycle question not asked: standard input is not a terminal");
        m_console.Print(wxString::Format(
            "%s: the main firmware did not load%s. Switch the unit off and on again at its power switch, wait "
            "5 seconds, and run the same load again on %s (a unit left in its boot ROM is found in recovery mode).",
            m_options.port, failure, m_options.port));
        return false;
    }
    // Held from the prompt to the answer, so another unit's question waits its turn. The console
    // is suspended for the same stretch, to keep its redrawing off the prompt, and must be resumed
    // before any return below.
    std::lock_guard<std::mutex> question(m_questionLock);
    m_console.Suspend(true);
    fprintf(stderr, "%s: the main firmware did not load%s.\npower-cycle the unit on %s, then press Enter, or q to give up: ",
            TerminalText(m_options.port).c_str(), TerminalText(failure).c_str(), TerminalText(m_options.port).c_str());
    fflush(stderr);
    std::string answer;
    const terminal::LineResult result = terminal::ReadLine(answer);
    fputc('\n', stderr);
    m_console.Suspend(false);
    if (result != terminal::LineResult::Line)
        return false;
    // Spaces are dropped, so " q " also gives up. Any other line, an empty one included, counts as
    // the unit having been power-cycled.
    answer.erase(std::remove(answer.begin(), answer.end(), ' '), answer.end());
    if (answer == "q" || answer == "Q")
        return false;
    ++m_attempt;
    m_console.EndAttempt(m_unit, "did not load" + failure, wxString::Format("attempt %u follows", m_attempt));
    return true;
}

bool CTerminalHost::AskRestoreSettings(const wxString& file, const wxString& taken)
{
    if (IsCancelled())
        return false;
    if (!m_options.restoreSettings)
    {
        m_console.Print(wxString::Format("%s: factory settings kept (--no-restore); the unit's settings of %s are in %s",
                                         m_options.port, taken, file));
        return false;
    }
    m_console.Print(wxString::Format("%s: restoring the user settings saved %s from %s", m_options.port, taken, file));
    return true;
}

bool CTerminalHost::AskLoadWithIncompleteSettings(size_t read, size_t total, const wxString& silentGroups)
{
    if (IsCancelled())
        return false;
    if (m_options.allowIncompleteSettings)
    {
        m_console.Print(wxString::Format("%s: only %zu of %zu user settings read (no answer: %s); loading all the same "
                                         "(--allow-incomplete-settings)",
                                         m_options.port, read, total, silentGroups));
        return true;
    }
    m_console.Print(wxString::Format("%s: only %zu of %zu user settings read (no answer: %s): the main firmware is not "
                                     "loaded and nothing was erased. Run the load again, or give "
                                     "--allow-incomplete-settings to load it and write back only the settings read",
                                     m_options.port, read, total, silentGroups));
    return false;
}

bool CTerminalHost::AskFinishSettingsJournal(const wxString& file, const wxString& taken, size_t count)
{
    // Tested before restoreSettings: a detecting run leaves the journal open whatever the restore
    // option says. Both refusals name the journal file, so the user can still find the settings.
    if (m_options.detectOnly)
    {
        m_console.Print(wxString::Format("%s: an earlier load left %zu user settings (read %s) in the open journal %s; "
                                         "k3xx-flash load on this unit writes them back",
                                         m_options.port, count, taken, file));
        return false;
    }
    if (!m_options.restoreSettings)
    {
        m_console.Print(wxString::Format("%s: factory settings kept (--no-restore); the %zu user settings read %s stay "
                                         "in the open journal %s",
                                         m_options.port, count, taken, file));
        return false;
    }
    m_console.Print(wxString::Format("%s: an earlier load left %zu user settings (read %s) in %s: writing them back",
                                     m_options.port, count, taken, file));
    return true;
}

bool CTerminalHost::AskLoadMismatchedImage(const MainImageMismatch& mismatch)
{
    if (IsCancelled())
        return false;
    const wxString what = mismatch.Describe().english;
    if (m_options.forceMismatch)
    {
        m_console.Print(wxString::Format("%s: %s; loading it all the same (--force-mismatch)", m_options.port, what));
        return true;
    }
    m_console.Print(wxString::Format("%s: %s: the file is not loaded and nothing was erased. Give --force-mismatch to "
                                     "load it all the same",
                                     m_options.port, what));
    return false;
}

void CTerminalHost::DryRunNote(const wxString& what)
{
    m_console.Print(wxString::Format("%s: dry run: %s", m_options.port, what));
}

// Answers false even after a stop request: once begun, the write-back is carried through, since
// stopping halfway would leave the unit with part of its settings. The request only brings up the
// notice, and m_finishingSaid keeps repeated calls from printing it again. The next Ctrl+C ends
// the program by the default handling.
bool CTerminalHost::WriteBackStopped() const
{
    if (IsCancelled() && !m_finishingSaid)
    {
        m_finishingSaid = true;
        m_console.Print(wxString::Format("%s: finishing the write-back of the user settings; Ctrl+C again stops it "
                                         "and they stay in the journal",
                                         m_options.port));
    }
    return false;
}

bool CTerminalHost::AwaitPort(const wxString& portName)
{
    if (IsCancelled())
        return false;
    if (!m_options.canAsk)
    {
        m_portGivenUp = true;
        wxLogMessage("not waiting for the port: standard input is not a terminal");
        m_console.Print(wxString::Format(
            "%s: the serial adapter on %s was disconnected. Plug it back in and run the same load again on %s (a "
            "unit left in its boot ROM is found in recovery mode).",
            m_options.port, portName, m_options.port));
        return false;
    }
    m_console.Print(wxString::Format("%s: the serial adapter on %s was disconnected: plug it back in", m_options.port,
                                     portName));
    m_console.Print(wxString::Format("%s: waiting for it; q and Enter gives up", m_options.port));
    // Drops a half-typed line from an earlier wait, which would otherwise be joined to the next
    // answer and hide a q.
    m_typed.clear();
    return true;
}

// Meant to be called again and again while the port is away: it takes what has been typed without
// blocking. An unfinished line stays in m_typed for the next call, and a whole line other than q
// is dropped while the wait goes on. End of input gives up too, since no q could follow.
bool CTerminalHost::KeepAwaitingPort()
{
    std::string line;
    terminal::Typed typed;
    {
        // One unit at a time takes what is typed.
        std::lock_guard<std::mutex> question(m_questionLock);
        typed = terminal::TakeTypedLine(m_typed, line);
    }
    line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
    if (typed == terminal::Typed::EndOfInput || (typed == terminal::Typed::Line && (line == "q" || line == "Q")))
    {
        m_portGivenUp = true;
        m_console.Print(wxString::Format("%s: no longer waiting for the serial adapter", m_options.port));
        return false;
    }
    return true;
}

void CTerminalHost::PortBack(const wxString& portName)
{
    m_console.Print(wxString::Format("%s: the serial adapter is back on %s; going on", m_options.port, portName));
}

bool CTerminalHost::IsCancelled() const
{
    return terminal::StopRequested();
}

bool CTerminalHost::Pause(unsigned milliseconds)
{
    // Sleeps in slices so that a stop request is noticed within about 20 ms: a pause of 50 ms
    // sleeps 20, 20 and then at most 10. The flag is tested before the deadline, so even a pause
    // of 0 returns false after a stop. The steady clock keeps changes of the system time out of
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        if (IsCancelled())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(PAUSE_SLICE_MS)));
    }
}
