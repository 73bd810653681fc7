/*
 * Keeps the progress of several units behind one mutex and writes it to standard error. Worker
 * calls change the figures of a unit, and Render turns them into redrawn lines or, without redraw,
 * into a line per tenth passed. Each public method takes m_lock itself, while the private helpers
 * expect it to be held: the mutex is not recursive, so a helper that locked again would hang.
 * Whole lines go out in the order ClearLines, WriteLine, DrawLines, with m_linesShown telling how
 * far up the drawn block begins.
 */
#include "flash/Console.h"

#include "common/OutsideText.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Cursor movements of ANSI terminals (and of Windows consoles once asked to follow them).
const char* const CLEAR_LINE = "\r\x1b[2K";
const char* const CLEAR_BELOW = "\x1b[J";

double Seconds(CConsole::Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}
} // namespace

CConsole::CConsole(bool redraw, Columns columns) : m_redraw(redraw), m_columns(std::move(columns))
{
}

// The number returned is an index into m_units, used unchecked by the other calls and good until
// Close empties the list.
int CConsole::AddUnit(const wxString& port)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Unit unit;
    unit.port = port;
    m_units.push_back(unit);
    m_portWidth = std::max(m_portWidth, port.length());
    return static_cast<int>(m_units.size()) - 1;
}

void CConsole::SetStatus(int unit, const wxString& status)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_units[unit].status = status;
}

void CConsole::StartModule(int unit, const wxString& module)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Unit& u = m_units[unit];
    u.module = module;
    u.loading = true;
    u.progress = CProgressModel();
    u.bytes = 0;
    u.started = Clock::now();
    // -1 lies below decile 0, so that a module's first plain line appears even at 0%.
    u.decilePrinted = -1;
}

void CConsole::SetSegments(int unit, const double* weights, int count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_units[unit].progress.SetSegments(weights, count);
}

void CConsole::SetSegment(int unit, int index)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_units[unit].progress.SetSegment(index);
}

void CConsole::SetProgress(int unit, int percent)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_units[unit].progress.SetPercent(percent);
}

void CConsole::StartProgress(int unit, int percent, int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_units[unit].progress.RampTo(percent, milliseconds);
}

void CConsole::AddBytes(int unit, size_t count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_units[unit].bytes += count;
}

// Loading ends even when the result is empty; the unit's line then falls back to its earlier
// status.
void CConsole::EndModule(int unit, const wxString& result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Unit& u = m_units[unit];
    u.loading = false;
    if (result.empty())
        return;
    u.status = u.module + ": " + result;
    const wxString line = ModuleLine(u, result);
    ClearLines();
    WriteLine(line);
    DrawLines(Clock::now());
}

// The unit stays in the loading state, so its bar goes on from zero under the same module name.
void CConsole::EndAttempt(int unit, const wxString& result, const wxString& next)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Unit& u = m_units[unit];
    const wxString line = ModuleLine(u, result) + "; " + next;
    // Each attempt is told by its own figures: the next one counts from nothing.
    u.progress = CProgressModel();
    u.bytes = 0;
    u.started = Clock::now();
    u.decilePrinted = -1;
    ClearLines();
    WriteLine(line);
    DrawLines(Clock::now());
}

wxString CConsole::ModuleLine(const Unit& unit, const wxString& result) const
{
    const double seconds = Seconds(Clock::now() - unit.started);
    wxString line = wxString::Format("%s: %s: %s, %zu bytes in %.1f s", unit.port, unit.module, result, unit.bytes,
                                     seconds);
    // Without bytes a rate means nothing, and without elapsed time it would divide by zero.
    if (seconds > 0 && unit.bytes > 0)
        line += wxString::Format(" (%.0f bytes/s)", unit.bytes / seconds);
    return line;
}

void CConsole::Print(const wxString& line, bool bell)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ClearLines();
    WriteLine(line, bell);
    DrawLines(Clock::now());
}

void CConsole::Render()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const Clock::time_point now = Clock::now();
    if (m_redraw)
    {
        ClearLines();
        DrawLines(now);
        return;
    }
    // A log collector gets a line each time a module passes another tenth.
    for (Unit& unit : m_units)
    {
        if (!unit.loading)
            continue;
        int percent = 0;
        const wxString text = ProgressText(unit, now, &percent);
        const int decile = percent / 10;
        // Jumping from 12% to 37% prints one line, since decile 3 exceeds 1; the tenth between
        // gets none of its own.
        if (decile > unit.decilePrinted)
        {
            unit.decilePrinted = decile;
            WriteLine(text);
        }
    }
}

void CConsole::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_redraw)
    {
        ClearLines();
        DrawLines(Clock::now());
    }
    // Whatever was drawn stays; what follows starts below it.
    m_linesShown = 0;
    m_units.clear();
}

void CConsole::Suspend(bool suspended)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The lines are cleared before the flag is set and drawn after it is lifted, because DrawLines
    // does nothing while suspended. Print still writes in between.
    if (suspended)
        ClearLines();
    m_suspended = suspended;
    if (!suspended)
        DrawLines(Clock::now());
}

wxString CConsole::ProgressText(Unit& unit, Clock::time_point now, int* percent) const
{
    wxString text = unit.port;
    // With the widest port at 12 characters, a port of 7 gets 12 - 7 + 2 = 7 spaces. The min keeps
    // the unsigned difference from wrapping.
    text.append(m_portWidth - std::min(m_portWidth, unit.port.length()) + 2, ' ');
    if (!unit.loading)
    {
        *percent = 0;
        return text + unit.status;
    }
    unit.progress.Update();
    *percent = unit.progress.GetPercent();
    const double elapsed = Seconds(now - unit.started);
    text += wxString::Format("%-6s %3d%%", unit.module, *percent);
    // A phase without image bytes (detection, the settings) shows no rate.
    if (elapsed > 0.5 && unit.bytes > 0)
        text += wxString::Format("  %7.0f bytes/s", unit.bytes / elapsed);
    long long left = 0;
    if (unit.progress.GetTimeLeft(left))
        text += wxString::Format("  %4.0f s left", left / 1000.0);
    return text;
}

void CConsole::ClearLines()
{
    if (!m_redraw || m_linesShown == 0)
        return;
    // Every drawn line ended with a line feed, so the cursor stands just below the block: three
    // lines shown means three up.
    fprintf(stderr, "\x1b[%dA%s%s", m_linesShown, CLEAR_LINE, CLEAR_BELOW);
    m_linesShown = 0;
}

void CConsole::DrawLines(Clock::time_point now)
{
    if (!m_redraw || m_suspended)
        return;
    // A line wider than the terminal would wrap, and the cursor movements would no longer find
    // the lines to redraw: each is cut to the width, less one column for the cursor.
    const int columns = m_columns ? m_columns() : 0;
    for (Unit& unit : m_units)
    {
        int percent = 0;
        wxString line = ProgressText(unit, now, &percent);
        // At 80 columns a line of 80 characters is cut to 79, and one of 79 stays whole. A width
        // of 0 or 1 cuts nothing.
        if (columns > 1 && line.length() >= static_cast<size_t>(columns))
            line.Truncate(static_cast<size_t>(columns - 1));
        fputs(CLEAR_LINE, stderr);
        WriteLine(line);
        ++m_linesShown;
    }
    fflush(stderr);
}

std::string TerminalText(const wxString& text)
{
    return std::string(EscapeOutsideText(text).utf8_str());
}

void CConsole::WriteLine(const wxString& line, bool bell)
{
    // The bell and the line feed are written apart from the text, where escaping would have turned
    // them into visible characters.
    const std::string bytes = TerminalText(line);
    fwrite(bytes.data(), 1, bytes.size(), stderr);
    if (bell)
        fputc('\a', stderr);
    fputc('\n', stderr);
    fflush(stderr);
}
