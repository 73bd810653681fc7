// The wizard draws in the colours of the user's theme: light, dark or high contrast. Native
// controls follow the theme by themselves; an HTML window draws black on white unless its page is
// given the theme's colours, which these functions do.
#pragma once

#include <wx/colour.h>
#include <wx/string.h>

class wxHtmlWindow;

// The relative luminance of a colour (0 for black, 1 for white), as the WCAG define it.
double RelativeLuminance(const wxColour& colour);
// How far apart two colours stand for reading: 1 (the same) to 21 (black on white). Text is
// readable from 4.5 on.
double ContrastRatio(const wxColour& first, const wxColour& second);
// The smallest ratio at which a text counts as readable.
const double READABLE_CONTRAST = 4.5;

// The page with the theme's text, background and link colours on its body.
wxString ThemedHtmlPage(const wxString& page);
// Shows the page in the window in the theme's colours, and again in the new colours whenever the
// user changes the theme while the window is open.
void SetThemedPage(wxHtmlWindow* html, const wxString& page);
