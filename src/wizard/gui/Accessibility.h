// What a screen reader and a keyboard user get from the wizard's windows: accessible names and
// descriptions, labels tied to the controls they name, and Alt+letter shortcuts that are unique
// on a page.
//
// The toolkit builds without its own accessibility layer on GTK (wxUSE_ACCESSIBILITY is 0), so on
// GTK these calls go to the accessible objects GTK keeps for every widget; on Windows builds with
// the toolkit's accessibility layer they go to a wxAccessible. Elsewhere they do nothing.
#pragma once

#include <wx/string.h>

#include <vector>

class wxWindow;

// The name a screen reader says for the window (a control without a text of its own, a
// self-explaining gauge, a document) and the longer text it reads after it.
void SetAccessibleName(wxWindow* window, const wxString& name);
void SetAccessibleDescription(wxWindow* window, const wxString& description);
// What the accessibility layer reports for the window: empty where there is none.
wxString AccessibleName(wxWindow* window);
wxString AccessibleDescription(wxWindow* window);
// The role as the accessibility layer names it ("push button", "check box", ...); empty where
// there is no accessibility layer.
wxString AccessibleRole(wxWindow* window);
// Whether GetAccessible* can answer on this platform.
bool HasAccessibilityLayer();

// Ties a static text to the control it names: the control takes the text (without its '&') as its
// accessible name, and the text's Alt+letter moves to the control.
void SetLabelFor(wxWindow* label, wxWindow* control);
// The control a static text was tied to; null if none.
wxWindow* LabelledControl(wxWindow* label);

// The letter of the label's Alt+letter shortcut, lower case; 0 if it has none ("&&" is a plain '&').
wxUniChar MnemonicOf(const wxString& label);
// The label with a shortcut on its first letter or digit that is not in taken; unchanged when it
// has one, or when every letter is taken.
wxString WithMnemonic(const wxString& label, const std::vector<wxUniChar>& taken);
// Every shown window under top that takes an Alt+letter (buttons, check boxes with a text, static
// texts tied to a control), in the order of creation, which is the page's reading order.
std::vector<wxWindow*> MnemonicWindows(wxWindow* top);
// Gives each of them that has none a shortcut not yet used under top; those that have one keep it.
void AssignMnemonics(wxWindow* top);
