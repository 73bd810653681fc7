// The result texts that a module load leaves for the summary page, one per module: in English
// (the log and k3xx-flash); the summary page translates them.
#pragma once

#include <wx/intl.h>

namespace module_result
{
// The image was sent and the unit's checksum matched.
const char* const PROGRAM_OK = wxTRANSLATE("Program OK");
// The load did not get as far as sending the image (the loader program did not start, the
// unit did not enter program mode, no image to send, ...).
const char* const LOAD_ERROR = wxTRANSLATE("Error");
// The unit did not take the image.
const char* const PROGRAM_ERROR = wxTRANSLATE("Program Error");
// A checksum did not arrive or differed.
const char* const CHECKSUM_ERROR = wxTRANSLATE("Checksum Error");
} // namespace module_result
