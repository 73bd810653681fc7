// How the wizard asks the user a modal question. Tests replace it to answer in place of the user.
#pragma once

#include <wx/string.h>

#include <functional>

class wxWindow;

// Same arguments and answers as wxMessageBox: the text, the caption, the wxOK/wxYES_NO/... style, the parent.
using MessageBoxFn = std::function<int(const wxString& text, const wxString& caption, long style, wxWindow* parent)>;

// The toolkit's own modal message box.
MessageBoxFn DefaultMessageBox();
