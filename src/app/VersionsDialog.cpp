/*
 * Gathers the version tables of the firmware image sets into one HTML page and shows that page in
 * a resizable dialog. The texts are read from the image classes while the dialog is built, so the
 * window is a snapshot that nothing here refreshes. CreateVersionsDialog only builds and returns
 * the window; showing it is left to the caller.
 */
#include <wx/wx.h>

#include "app/VersionsDialog.h"
#include "wizard/gui/Accessibility.h"
#include "wizard/gui/ThemeColours.h"

#include "firmware/UpgradeDataDSP.h"
#include "firmware/UpgradeDataMCU.h"
#include "firmware/UpgradeDataVideo.h"

#include <wx/html/htmlwin.h>

wxString VersionsPage()
{
    wxString page = CUpgradeDataMCU::GetVersionTable();
    page += "<br><br>";
    page += CUpgradeDataDSP::GetVersionTable();
    page += "<br><br>";
    page += "<table border=\"1\"><tr><td colspan=\"2\"><b>Video Versions</b></td></tr>"
            "<tr><td><b>Video</b></td><td><b>Version</b></td></tr>";
    // GetVersionCell goes in right after the closed name cell, so its result has to bring its own
    // cell markup. The H420 and H450 share the next row because one image set serves both.
    page += "<tr><td>H400</td>" + CUpgradeDataGX40::GetVersionCell() + "</tr>";
    page += "<tr><td>H420/H450</td>" + CUpgradeDataGX40B::GetVersionCell() + "</tr>";
    page += "</table><br><br>";
    return page;
}

wxDialog* CreateVersionsDialog(wxWindow* parent)
{
    wxDialog* dialog = new wxDialog(parent, wxID_ANY, _("Versions"), wxDefaultPosition, wxDefaultSize,
                                    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER,
                                    wxS("dialog"));
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, _("This upgrade program contains the following versions:"),
                                wxDefaultPosition, wxDefaultSize, 0, wxS("staticText")),
               0, wxALL, 5);
    wxHtmlWindow* html = new wxHtmlWindow(dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxHW_SCROLLBAR_AUTO | wxBORDER_SUNKEN, wxS("htmlWindow"));
    SetThemedPage(html, VersionsPage());
    // The HTML window draws its tables itself; a screen reader reads them as its description.
    SetAccessibleName(html, _("Versions"));
    // ToText reads the page already loaded, so this must come after SetThemedPage.
    SetAccessibleDescription(html, html->ToText());
    sizer->Add(html, 1, wxALL | wxEXPAND, 5);
    // Not modal: OK (like the close box) only hides the dialog.
    sizer->Add(new wxButton(dialog, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            wxS("button")),
               0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    dialog->SetSizer(sizer);
    // Dialog units follow the font, so the window grows with larger text.
    dialog->SetClientSize(dialog->ConvertDialogToPixels(wxSize(400, 300)));
    dialog->Layout();
    dialog->Centre();
    html->SetFocus();
    return dialog;
}
