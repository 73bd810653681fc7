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

// From now on the first Ctrl+C only sets the flag that StopRequested reads; a second one ends the
// program the usual way.
void CatchInterrupt();
bool StopRequested();
// Sets the same flag, as Ctrl+C would (for a worker that must stop every unit).
void RequestStop();

enum class LineResult
{
    Line,     // a line was read (its end not included)
    EndOfInput,
    Stopped   // Ctrl+C while waiting
};

// Waits for one line on standard input, waking now and then to see whether a stop was requested.
LineResult ReadLine(std::string& line);

// Whether the terminal understands the cursor movements that redraw several lines in place.
bool CanRedraw();
} // namespace terminal
