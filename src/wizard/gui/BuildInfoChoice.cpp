// CBuildInfo::FillChoice lives with the windows: it fills a choice control.
#include "common/BuildInfo.h"

#include <wx/wx.h>
#include <wx/choice.h>

void CBuildInfo::FillChoice(wxChoice* choice, int row) const
{
    wxString remembered = choice->GetStringSelection();
    choice->Clear();
    const unsigned mask = GetRowMask(row);
    const int member = GetRowIndex(row);
    for (int i = 0; i < GetRowCount(row); ++i)
    {
        if (row != ROW_MODEL && !(mask & (1u << i)))
            continue;
        const wxString name = GetRowName(row, i);
        if (i == member)
            remembered = name;
        // client data: the table index of the entry
        choice->Append(name, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    }
    const int found = choice->FindString(remembered, true);
    if (found != wxNOT_FOUND)
        choice->SetSelection(found);
    else if (choice->GetCount() > 0)
        choice->SetSelection(0);
}
