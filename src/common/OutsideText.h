// Text that comes from outside the program (the unit, a file, the system) made safe to show on a
// terminal, in a window and in the log: a serial number that holds ESC or CR must not clear the
// screen, set the window's title or write over a line already shown. Every front end shows such
// text through these functions only.
#pragma once

#include <wx/string.h>

#include <string>

// The text with every control character written out: C0 controls (below 20h), DEL and the C1
// controls (80h to 9Fh) as \xNN, and the characters that break lines or reorder a line's
// direction in a window (U+2028, U+2029, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as
// \uNNNN. Every other character stands as it is.
wxString EscapeOutsideText(const wxString& text);

// Bytes of unknown encoding (a line of a file, a name as the system gave it): what is valid UTF-8
// is read as such and escaped as above, every byte that is not is written \xNN.
wxString EscapeOutsideBytes(const std::string& bytes);
