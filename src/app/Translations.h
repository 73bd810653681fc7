// The catalogues of the windows' texts: this program's own ("k3xx-loader") and the toolkit's
// (Yes, No, OK, Cancel).
#pragma once

#include <wx/string.h>

// The program's catalogue name: <prefix>/<language>/LC_MESSAGES/k3xx-loader.mo.
extern const char* const CATALOGUE_DOMAIN;

// Chooses the interface language from the system (the environment on Linux, the user's interface
// languages on Windows), loads its catalogues and makes them the translation lookup of the
// process. Catalogues are looked for beside the program (locale/, the build tree and the Windows
// folder), in <program>/../share/locale (an installation) and where the toolkit looks itself.
// Answers the language in use ("de", or "en" for the texts as written).
wxString SetUpTranslations(const wxString& programPath);
