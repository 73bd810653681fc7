// Why an image file named on the command line cannot be loaded: the reason, and the line it was
// found on for a text file.
#pragma once

#include "common/SystemText.h"
#include "common/UserText.h"

#include <wx/string.h>

#include <cstddef>

struct ImageFileProblem
{
    size_t line = 0; // from 1; 0 when the reason concerns the file as a whole
    CUserText reason;

    bool empty() const { return reason.empty(); }
    void clear() { line = 0, reason.clear(); }
    // "Cannot load <path>, line <n>: <reason>", or "Cannot load <path>: <reason>", the path as the
    // system has it (ShowFileName).
    CUserText Describe(const wxString& path) const
    {
        if (line == 0)
            return FormatUserText("Cannot load %s: %s", ShowFileName(path), reason);
        return FormatUserText("Cannot load %s, line %zu: %s", ShowFileName(path), line, reason);
    }
};
