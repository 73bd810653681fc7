// What the terminal front end needs from the console it runs in: whether a stream is a terminal,
// Ctrl+C as a request to stop, and one line typed by the user. The only place with calls that
// differ between POSIX systems and Windows.
#pragma once

#include <string>

namespace terminal
{
enum class Stream
{
    Input,
    Output,
    Error
};

// Whether the stream is an interactive terminal (not a pipe, a file or /dev/null).
bool IsTerminal(Stream stream);

// What the Ctrl+C presses after CatchInterrupt mean.
enum class Interrupts
{
    // The first stops every unit at its next exchange (StopRequested); a second ends the program.
    StopAtOnce,
    // The first lets the units being loaded finish and takes no new one (FinishRequested); the
    // second stops them as StopAtOnce's first does; a third ends the program.
    FinishThenStop
};

void CatchInterrupt(Interrupts meaning = Interrupts::StopAtOnce);
bool StopRequested();
// No new work is to start; true as well once a stop was requested.
bool FinishRequested();
// Sets the stop flag, as Ctrl+C would (for a worker that must stop every unit).
void RequestStop();

enum class LineResult
{
    Line,     // a line was read (its end not included)
    EndOfInput,
    Stopped   // Ctrl+C while waiting
};

// Waits for one line on standard input, waking now and then to see whether a stop was requested.
LineResult ReadLine(std::string& line);

enum class Typed
{
    Nothing,   // no whole line yet
    Line,      // a line was typed (its end not included)
    EndOfInput
};

// What has been typed on standard input, taken without waiting, for a loop that watches other
// things as well: the part of a line typed so far stays in pending between calls.
Typed TakeTypedLine(std::string& pending, std::string& line);

// Whether the terminal understands the cursor movements that redraw several lines in place.
bool CanRedraw();

// How many characters a line of standard error's terminal holds now (it may be resized while the
// program runs); 0 when it is no terminal or does not say.
int ErrorColumns();
} // namespace terminal
