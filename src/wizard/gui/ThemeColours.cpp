#include <wx/wx.h>

#include "wizard/gui/ThemeColours.h"

#include <wx/html/htmlwin.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace
{
double LinearChannel(unsigned char channel)
{
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

wxString HtmlColour(const wxColour& colour)
{
    return colour.GetAsString(wxC2S_HTML_SYNTAX);
}

void ShowThemedPage(wxHtmlWindow* html, const wxString& page)
{
    // The window's own background shows below the page's end and while it is drawn; it takes the
    // theme's too (the toolkit's default is white).
    html->SetHTMLBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    html->SetPage(ThemedHtmlPage(page));
}
} // namespace

double RelativeLuminance(const wxColour& colour)
{
    return 0.2126 * LinearChannel(colour.Red()) + 0.7152 * LinearChannel(colour.Green()) +
           0.0722 * LinearChannel(colour.Blue());
}

double ContrastRatio(const wxColour& first, const wxColour& second)
{
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

wxString ThemedHtmlPage(const wxString& page)
{
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    // Links take the theme's link colour where it can be read on the page; some dark themes give
    // a blue that cannot (3.5 : 1 in Adwaita's dark variant), and there links are told by their
    // underline alone.
    wxColour link = wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT);
    if (ContrastRatio(link, background) < READABLE_CONTRAST)
        link = text;
    const wxString body = wxString::Format(wxS("<body bgcolor=\"%s\" text=\"%s\" link=\"%s\">"),
                                           HtmlColour(background), HtmlColour(text), HtmlColour(link));
    wxString themed = page;
    if (themed.Replace(wxS("<body>"), body, false) == 0)
        themed = body + page + wxS("</body>");
    return themed;
}

void SetThemedPage(wxHtmlWindow* html, const wxString& page)
{
    ShowThemedPage(html, page);
    html->Bind(wxEVT_SYS_COLOUR_CHANGED, [html, page](wxSysColourChangedEvent& event) {
        event.Skip();
        ShowThemedPage(html, page);
    });
}
