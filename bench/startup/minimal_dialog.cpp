// The yardstick for the loader's start-up time and memory: the smallest wxWidgets program that
// shows a dialog with a text and a button, built with the same compiler, flags and toolkit.
#include <wx/wx.h>

class MinimalApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxDialog* dialog = new wxDialog(nullptr, wxID_ANY, "Minimal Dialog");
        wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(dialog, wxID_ANY, "A minimal wxWidgets dialog."), 0, wxALL, 10);
        sizer->Add(new wxButton(dialog, wxID_OK, "OK"), 0, wxALL | wxALIGN_RIGHT, 10);
        dialog->SetSizerAndFit(sizer);
        dialog->Show();
        return true;
    }
};

wxIMPLEMENT_APP(MinimalApp);
