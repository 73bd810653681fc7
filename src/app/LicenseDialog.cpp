/*
 * Asks the user to accept the agreement and reduces the answer to a bool. AskLicenseAgreement
 * makes the dialog, has FillLicenseDialog put the text in, and runs it modally. The constructor
 * lays out only an empty page and two buttons, so code that uses the class directly must fill it
 * before showing it. The page is built at fill time, which lets its language note follow the
 * translation then in force.
 */
#include <wx/wx.h>

#include "app/LicenseDialog.h"
#include "wizard/gui/Accessibility.h"
#include "wizard/gui/ThemeColours.h"

#include <wx/html/htmlwin.h>

LicenseDialog::LicenseDialog(wxWindow* parent, wxWindowID id)
    : wxDialog(parent, id, _("License Agreement"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, wxS("id"))
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    // The size is given in dialog units, which follow the dialog's font, so the page keeps its
    // proportion to the text when the font is larger or smaller.
    m_html = new wxHtmlWindow(this, NewControlId(), wxDefaultPosition, ConvertDialogToPixels(wxSize(320, 200)),
                              wxHW_SCROLLBAR_AUTO | wxBORDER_SUNKEN, wxS("ID_HTMLWINDOW1"));
    // Proportion 1 gives the page the extra height when the user enlarges the dialog; the button
    // row has proportion 0 and keeps its own.
    sizer->Add(m_html, 1, wxALL | wxEXPAND, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Both buttons carry standard ids, so wxDialog itself ends the modal loop with them and no
    // handlers are bound here.
    m_agree = new wxButton(this, wxID_OK, _("I Agree"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                           wxS("wxID_OK"));
    m_disagree = new wxButton(this, wxID_CANCEL, _("I Disagree"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, wxS("wxID_CANCEL"));
    buttons->Add(m_agree, 1, wxALL | wxEXPAND, 5);
    buttons->Add(m_disagree, 1, wxALL | wxEXPAND, 5);
    sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    // Enter declines: agreeing takes a deliberate choice of "I Agree".
    m_disagree->SetDefault();
    SetAffirmativeId(wxID_OK);
    // Esc and the title bar's close box act as "I Disagree", so leaving the dialog by either does
    // not count as consent.
    SetEscapeId(wxID_CANCEL);

    // This also makes the fitted size the minimum, so the page and buttons cannot be shrunk out of
    // view.
    SetSizerAndFit(sizer);
    Centre();
}

wxString LicenseAgreementText()
{
    // The agreement binds in its English words, so the body is not translated; a user reading
    // another language is told so above it.
    const char* const governs = wxTRANSLATE("The agreement below is in English. Only the English text is binding.");
    wxString note;
    // wxTRANSLATE only marks the sentence for extraction; the lookup happens here. A lookup that
    // finds no translation gives back the same text, so the note stays empty in English, and with
    // a translated sentence it stands in italics above the body.
    if (wxGetTranslation(governs) != governs)
        note = wxS("<p><i>") + wxGetTranslation(governs) + wxS("</i></p>");
    // The narrow literals join into one string before the conversion. They hold only ASCII, which
    // converts alike whatever the locale; a letter beyond it would depend on the current one.
    return wxS("<html><body>") + note + wxString(
        "<p align=\"center\"><b>K3XX FIRMWARE LOADER - USER AGREEMENT</b></p>"
        "<p>Please read this agreement carefully before you use this program. By pressing the \"I Agree\" "
        "button you accept its terms. If you do not accept them, press \"I Disagree\"; the program then "
        "closes without changing anything in your unit.</p>"
        "<p><b>1. What the program does.</b> This program replaces the firmware of a K300, K310, K330 or K340 "
        "unit and of the DSP, video and tuner boards fitted to it. It talks to the unit over an RS-232 serial "
        "cable, reads the unit's user settings before the main firmware is replaced and writes them back "
        "afterwards. The firmware images that it loads are carried inside the program.</p>"
        "<p><b>2. Permitted use.</b> You may use the program only to load firmware into units of the product "
        "family named above that you own or are authorised to service. You may not take the firmware images "
        "out of the program, change them, or load them into any other device.</p>"
        "<p><b>3. Before you start.</b> Connect the unit directly to the PC, keep it plugged into an AC outlet "
        "and switched on, and disconnect speakers and other outputs. Do not switch the unit or the PC off, "
        "unplug the cable, or close the program while firmware is loading. An interrupted load can leave the "
        "unit unable to start until its main firmware is loaded again through its recovery mode.</p>"
        "<p><b>4. Your settings.</b> The program makes every effort to keep the unit's user settings. Settings "
        "that the new firmware does not know, or that it treats differently, may be lost or changed. Note "
        "down any settings that matter to you before you begin.</p>"
        "<p><b>5. No warranty.</b> The program and the firmware are provided as they are. To the extent the law "
        "allows, no warranty of any kind is given, whether express or implied, including any warranty that "
        "the program is fit for a particular purpose, free of errors, or that it will work without "
        "interruption. You bear the whole risk of using it.</p>"
        "<p><b>6. Limitation of liability.</b> To the extent the law allows, the makers and distributors of "
        "this program are not liable for any damage that arises from its use or from the inability to use "
        "it, including damage to the unit or to equipment connected to it, loss of settings or data, loss of "
        "use, or any indirect or consequential damage, even if they were told that such damage could occur. "
        "Where liability cannot be excluded, it is limited to replacing or repairing the unit's firmware.</p>"
        "<p><b>7. Service.</b> Using this program does not by itself end the warranty of your unit. Damage "
        "caused by ignoring the instructions in section 3, or by loading firmware with any other program, is "
        "not covered. If a load fails and cannot be completed, contact your dealer or an authorised service "
        "centre.</p>"
        "<p><b>8. Updates.</b> Newer versions of this program may carry newer firmware. Always use the latest "
        "version that your dealer supplies; an older program may offer firmware older than the one in your "
        "unit.</p>"
        "<p><b>9. Ending this agreement.</b> This agreement applies each time you run the program and ends "
        "when you stop using it and delete every copy you have. It ends at once if you break any of its "
        "terms.</p>"
        "<p><b>10. Whole agreement.</b> This is the whole agreement about the program. If a court finds any "
        "part of it unenforceable, the rest remains in force.</p>"
        "<p>If you have read and accept these terms, press the \"I Agree\" button to continue.</p>"
        "</body></html>");
}

void FillLicenseDialog(LicenseDialog& dialog)
{
    // The page must be set first: the description below comes from ToText, which gives the text of
    // the page the window holds at that moment.
    SetThemedPage(dialog.m_html, LicenseAgreementText());
    // The HTML window draws its text itself; a screen reader reads it as the window's description.
    SetAccessibleName(dialog.m_html, _("License Agreement"));
    SetAccessibleDescription(dialog.m_html, dialog.m_html->ToText());
    AssignMnemonics(&dialog);
}

bool AskLicenseAgreement()
{
    LicenseDialog dialog(nullptr, wxID_ANY);
    FillLicenseDialog(dialog);
    // Focus on the page lets the arrow and Page keys scroll the agreement at once, instead of
    // starting on a button.
    dialog.m_html->SetFocus();
    return dialog.ShowModal() == wxID_OK;
}
