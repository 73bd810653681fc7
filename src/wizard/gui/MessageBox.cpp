#include <wx/wx.h>

#include "wizard/gui/MessageBox.h"

#include <wx/stockitem.h>

MessageBoxFn DefaultMessageBox()
{
    return [](const wxString& text, const wxString& caption, long style, wxWindow* parent) {
        // The icon wxMessageBox adds when none is asked for.
        if (!(style & wxICON_NONE) && !(style & wxICON_MASK))
            style |= (style & wxYES) ? wxICON_QUESTION : wxICON_INFORMATION;
        wxMessageDialog dialog(parent, text, caption, style);
#ifdef __WXGTK__
        // GTK names its stock buttons through the C library's locale, which may not be installed
        // for the language the windows speak; the toolkit's own catalogue names them in any case.
        dialog.SetYesNoCancelLabels(wxGetStockLabel(wxID_YES), wxGetStockLabel(wxID_NO),
                                    wxGetStockLabel(wxID_CANCEL));
        // OK is the wizard's own text: the texts that say "press OK" name it as Windows shows it,
        // where the toolkit's catalogue would say otherwise in some languages.
        dialog.SetOKLabel(_("&OK"));
#endif
        // The answers of wxMessageBox, which callers compare with.
        switch (dialog.ShowModal())
        {
        case wxID_YES:
            return wxYES;
        case wxID_NO:
            return wxNO;
        case wxID_OK:
            return wxOK;
        default:
            return wxCANCEL;
        }
    };
}
