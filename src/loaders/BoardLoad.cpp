/*
 * Keeps what differs between the board loads (loader program, announcement, log line) in switches
 * over BoardLoad, and runs the opening step they share. StartBoardLoad picks the program by board
 * and hands it to DownloadLoader, whose result it returns.
 */
#include "loaders/BoardLoad.h"

#include "firmware/FirmwareData.h"
#include "loaders/Transfer.h"
#include "common/BuildInfo.h"

#include <wx/log.h>

namespace
{
struct BoardLoaderProgram
{
    // Points at the firmware array without owning it, so returning the struct by value copies no
    // program bytes.
    const uint8_t* program;
    size_t size;
    // The line it sends once it runs.
    const char* announcement;
};

BoardLoaderProgram LoaderProgramOf(BoardLoad board)
{
    switch (board)
    {
    case BoardLoad::Dsp: return {DSP_LOADER_PROGRAM, DSP_LOADER_PROGRAM_SIZE, "^Main\\.Upgrade=DSP$"};
    // The closing $ keeps this pattern from matching the GX40B announcement.
    case BoardLoad::Gx40: return {GX40_LOADER_PROGRAM, GX40_LOADER_PROGRAM_SIZE, "^Main\\.Upgrade=GX40$"};
    case BoardLoad::Gx40b: break;
    }
    // Without a default case, a new BoardLoad value would get the GX40B program until it has its
    // own case.
    return {GX40B_LOADER_PROGRAM, GX40B_LOADER_PROGRAM_SIZE, "^Main\\.Upgrade=GX40B$"};
}
} // namespace

std::optional<BoardLoad> VideoBoardLoadOf(int videoBoard)
{
    switch (videoBoard)
    {
    case VIDEO_H400: return BoardLoad::Gx40;
    case VIDEO_H420:
    case VIDEO_H450: return BoardLoad::Gx40b;
    default: break;
    }
    return std::nullopt;
}

const char* BoardLoadStartLine(BoardLoad board)
{
    switch (board)
    {
    case BoardLoad::Dsp: return "start DSP upgrade";
    case BoardLoad::Gx40: return "start H400 upgrade";
    case BoardLoad::Gx40b: break;
    }
    // An H420 logs this H450 line too, since both boards map to Gx40b.
    return "start H450 upgrade";
}

bool StartBoardLoad(CComPort& port, CLoadHost& host, BoardLoad board, const wxString& imageProblem)
{
    wxLogMessage("%s", BoardLoadStartLine(board));
    if (!imageProblem.empty())
    {
        // Passed as an argument, so a percent sign in the text is not read as a format.
        wxLogMessage("%s", imageProblem);
        return false;
    }
    const BoardLoaderProgram loader = LoaderProgramOf(board);
    return DownloadLoader(port, host, loader.program, loader.size, loader.announcement);
}
