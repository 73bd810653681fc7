// The result texts that a module load leaves for the summary page, one per module.
#pragma once

namespace module_result
{
// The image was sent and the unit's checksum matched.
const char* const PROGRAM_OK = "Program OK";
// The load did not get as far as sending the image (the loader program did not start, the
// unit did not enter program mode, no image to send, ...).
const char* const LOAD_ERROR = "Error";
// The unit did not take the image.
const char* const PROGRAM_ERROR = "Program Error";
// A checksum did not arrive or differed.
const char* const CHECKSUM_ERROR = "Checksum Error";
} // namespace module_result
