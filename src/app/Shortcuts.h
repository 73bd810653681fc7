// The application's keyboard shortcuts: Ctrl+Shift plus a letter, seen by the event filter.
#pragma once

class wxEvent;
class wxWindow;

enum
{
    SHORTCUT_LOG_WINDOW = 76, // L
    SHORTCUT_VERSIONS = 86 // V
};

// True for a key-down of keyCode whose modifiers are exactly Ctrl and Shift.
bool IsCtrlShiftKey(const wxEvent& event, int keyCode);
// Shows the window if it is hidden and hides it if it is shown.
void ToggleShown(wxWindow* window);
