/*
 * Recognises exact Ctrl+Shift key presses and flips a window's visibility, ignoring a null window.
 */
#include <wx/wx.h>

#include "app/Shortcuts.h"

bool IsCtrlShiftKey(const wxEvent& event, int keyCode)
{
    // The cast below is valid only for key events.
    if (event.GetEventType() != wxEVT_KEY_DOWN)
        return false;
    const wxKeyEvent& key = static_cast<const wxKeyEvent&>(event);
    return key.GetModifiers() == (wxMOD_CONTROL | wxMOD_SHIFT) && key.GetKeyCode() == keyCode;
}

void ToggleShown(wxWindow* window)
{
    if (window)
        window->Show(!window->IsShown());
}
