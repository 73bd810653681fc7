// The boards besides the main microcontroller that take firmware through the unit, which video
// board takes which load, and the start that every board load shares.
#pragma once

#include "loaders/LoadHost.h"

#include <wx/string.h>

#include <optional>

class CComPort;

enum class BoardLoad
{
    Dsp,  // the DSP board
    Gx40, // the H400 video module
    Gx40b // the H420 and H450 video modules
};

// The load of a video board (VIDEO_H400 and the others of CBuildInfo): Gx40 for the H400, Gx40b for
// the H420 and H450; none for a board whose firmware this program does not load.
std::optional<BoardLoad> VideoBoardLoadOf(int videoBoard);

// The line that starts the board's load in the log: "start DSP upgrade", "start H400 upgrade",
// "start H450 upgrade".
const char* BoardLoadStartLine(BoardLoad board);

// How every board load begins: its start line; then, when imageProblem is not empty (the log line
// that says what is wrong with the image), that line and nothing more: the unit is left alone;
// else the board's loader program (DownloadLoader) until it announces itself. True when the loader
// program runs; false is the load's Error.
bool StartBoardLoad(CComPort& port, CLoadHost& host, BoardLoad board, const wxString& imageProblem);
