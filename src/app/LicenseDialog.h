// The user agreement asked for before the wizard is shown. "I Disagree" is the default
// button, so Enter declines; the modal answer is wxID_OK only for "I Agree".
#pragma once

#include <wx/dialog.h>

class wxButton;
class wxHtmlWindow;

class LicenseDialog : public wxDialog
{
public:
    LicenseDialog(wxWindow* parent, wxWindowID id);

    wxHtmlWindow* m_html;
    wxButton* m_agree;
    wxButton* m_disagree;
};

// The agreement as an HTML page.
wxString LicenseAgreementText();
// Gives the dialog the agreement, readable by a screen reader, and its buttons' Alt+letters.
void FillLicenseDialog(LicenseDialog& dialog);
// Start-up stage: shows the agreement modally; true only when the user agrees.
bool AskLicenseAgreement();
