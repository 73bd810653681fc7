// Standard error of the terminal front end, shared by the workers of several units: one progress
// line per unit (module, percent, bytes/s, time left), redrawn in place on a terminal, or a plain
// line at each 10% elsewhere, and whole lines of text above them.
#pragma once

#include "common/ProgressModel.h"

#include <wx/string.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Text for the terminal in UTF-8, every control character escaped (EscapeOutsideText): what the
// unit, a file or the system says cannot move the cursor, clear the screen or write over a line.
// Everything k3xx-flash writes to its terminal goes through it.
std::string TerminalText(const wxString& text);

class CConsole
{
public:
    using Clock = std::chrono::steady_clock;

    // The width of the terminal's lines now; 0 when it does not say.
    using Columns = std::function<int()>;

    // redraw: a terminal that takes cursor movements; else lines at each 10%. columns: the
    // terminal's width, to which the redrawn lines are cut (none: they are not cut).
    explicit CConsole(bool redraw, Columns columns = Columns());

    CConsole(const CConsole&) = delete;
    CConsole& operator=(const CConsole&) = delete;

    // A unit's line; its number for the calls below.
    int AddUnit(const wxString& port);
    // What the unit's line says while no module loads ("detecting", "done", ...).
    void SetStatus(int unit, const wxString& status);

    // A module begins and ends; between them the bar and the bytes sent.
    void StartModule(int unit, const wxString& module);
    void SetSegments(int unit, const double* weights, int count);
    void SetSegment(int unit, int index);
    void SetProgress(int unit, int percent);
    void StartProgress(int unit, int percent, int milliseconds);
    void AddBytes(int unit, size_t count);
    // "<port>: <module>: <result>, N bytes in S s (R bytes/s)"; no line for an empty result.
    void EndModule(int unit, const wxString& result);
    // An attempt at the module ended and another follows: "<port>: <module>: <result>, N bytes in
    // S s (R bytes/s); <next>", and the bar, the bytes and the time start again for the next.
    void EndAttempt(int unit, const wxString& result, const wxString& next);

    // A line of text above the progress lines; with bell, the terminal's bell rings after it.
    void Print(const wxString& line, bool bell = false);
    // The progress lines as they stand now; plain lines for each 10% passed. Called every tenth
    // of a second by the thread that waits for the workers.
    void Render();
    // Leaves the progress lines as they are and moves below them.
    void Close();

    // While a question waits for the user, the progress lines stay still.
    void Suspend(bool suspended);

private:
    struct Unit
    {
        wxString port;
        wxString status;
        wxString module;
        bool loading = false;
        CProgressModel progress;
        size_t bytes = 0;
        Clock::time_point started;
        int decilePrinted = -1;
    };

    // Moves the unit's bar along to now.
    wxString ProgressText(Unit& unit, Clock::time_point now, int* percent) const;
    // "<port>: <module>: <result>, N bytes in S s (R bytes/s)" of the unit's figures so far.
    wxString ModuleLine(const Unit& unit, const wxString& result) const;
    void ClearLines();
    void DrawLines(Clock::time_point now);
    void WriteLine(const wxString& line, bool bell = false);

    std::mutex m_lock;
    bool m_redraw;
    Columns m_columns;
    bool m_suspended = false;
    int m_linesShown = 0;
    size_t m_portWidth = 0;
    std::vector<Unit> m_units;
};
