#include <wx/wx.h>

#include "wizard/gui/MessageBox.h"

MessageBoxFn DefaultMessageBox()
{
    return [](const wxString& text, const wxString& caption, long style, wxWindow* parent) {
        return wxMessageBox(text, caption, style, parent);
    };
}
