// What a module load came to, one per module, and its English text: the log and k3xx-flash print
// the text as it is, the summary page translates it.
#pragma once

#include <wx/intl.h>

enum class ModuleResult
{
    None,          // the module's load has not run
    ProgramOk,     // the image was sent and the unit's checksum matched
    LoadError,     // the load did not get as far as sending the image (the loader program did not
                   // start, the unit did not enter program mode, no port, no image to send, ...)
    ProgramError,  // the unit did not take the image
    ChecksumError, // a checksum did not arrive or differed
    NotRunning,    // the unit took the image, but asked afterwards it does not report its version
    NotLoaded,     // the run refused the image for this unit before anything was erased
    WouldLoad      // a dry run: every check before the load passed, and nothing was sent
};

// "Program OK", "Error", "Program Error", "Checksum Error", "Not Running", "Not Loaded", "Would Load";
// empty for None. Marked for the
// catalogues: wxGetTranslation gives the user's language.
inline const char* ModuleResultText(ModuleResult result)
{
    switch (result)
    {
    case ModuleResult::None: break;
    case ModuleResult::ProgramOk: return wxTRANSLATE("Program OK");
    case ModuleResult::LoadError: return wxTRANSLATE("Error");
    case ModuleResult::ProgramError: return wxTRANSLATE("Program Error");
    case ModuleResult::ChecksumError: return wxTRANSLATE("Checksum Error");
    case ModuleResult::NotRunning: return wxTRANSLATE("Not Running");
    case ModuleResult::NotLoaded: return wxTRANSLATE("Not Loaded");
    case ModuleResult::WouldLoad: return wxTRANSLATE("Would Load");
    }
    return "";
}
