// Dark, high-contrast and high-density displays: on every page the wizard shows, and in the
// licence, versions and help windows, each text stands out from the background it is drawn on by
// at least 4.5 : 1, and no colour is set by hand against the theme. ctest runs these tests once in
// each theme (GTK_THEME); the colours are those GTK gives the toolkit for the theme, and the HTML
// windows, which draw their pages themselves, are drawn into a bitmap and measured there. The
// header picture is drawn afresh for a scale of 2.
#include "GuiTestSupport.h"
#include "StepTestSupport.h"
#include "WizardPages.h"

#include "app/CommandLineHelp.h"
#include "app/LicenseDialog.h"
#include "app/VersionsDialog.h"
#include "wizard/gui/LoaderIcon.h"
#include "wizard/gui/ThemeColours.h"

#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/html/htmlwin.h>
#include <wx/regex.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statline.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace
{
// The system colours a theme gives for backgrounds, and those it gives for texts on them.
const wxSystemColour THEME_BACKGROUNDS[] = {
    wxSYS_COLOUR_WINDOW, wxSYS_COLOUR_BTNFACE,      wxSYS_COLOUR_LISTBOX, wxSYS_COLOUR_MENU,
    wxSYS_COLOUR_MENUBAR, wxSYS_COLOUR_APPWORKSPACE, wxSYS_COLOUR_INFOBK, wxSYS_COLOUR_HIGHLIGHT};
const wxSystemColour THEME_TEXTS[] = {
    wxSYS_COLOUR_WINDOWTEXT,    wxSYS_COLOUR_BTNTEXT,     wxSYS_COLOUR_LISTBOXTEXT, wxSYS_COLOUR_MENUTEXT,
    wxSYS_COLOUR_INFOTEXT,      wxSYS_COLOUR_HIGHLIGHTTEXT, wxSYS_COLOUR_HOTLIGHT,  wxSYS_COLOUR_CAPTIONTEXT,
    wxSYS_COLOUR_GRAYTEXT,      wxSYS_COLOUR_LISTBOXHIGHLIGHTTEXT};

template <size_t N>
bool IsOneOf(const wxColour& colour, const wxSystemColour (&kinds)[N])
{
    for (wxSystemColour kind : kinds)
        if (wxSystemSettings::GetColour(kind).GetRGB() == colour.GetRGB())
            return true;
    return false;
}

wxString Hex(const wxColour& colour)
{
    return colour.GetAsString(wxC2S_HTML_SYNTAX);
}

wxString Described(wxWindow* window)
{
    wxString label = window->GetLabel();
    label.Replace("\n", " ");
    if (label.length() > 40)
        label = label.Left(37) + "...";
    return window->GetClassInfo()->GetClassName() + wxString(" \"") + label + "\"";
}

// A combo box's text is drawn by the entry inside it, in the colours GTK gives an entry.
bool DrawnByEntry(wxWindow* window)
{
    return dynamic_cast<wxComboBox*>(window) != nullptr;
}

// The colour a window's text is drawn on: its own where it paints its own background (an entry,
// an HTML window) or where one was set on it; otherwise what the window below it shows.
wxColour EffectiveBackground(wxWindow* window)
{
    for (wxWindow* at = window; at; at = at->GetParent())
    {
        if (at == window && DrawnByEntry(at) && !at->UseBgCol())
            return wxTextCtrl::GetClassDefaultAttributes().colBg;
        if (at->UseBgCol() || at->IsTopLevel() || dynamic_cast<wxTextCtrl*>(at) || dynamic_cast<wxHtmlWindow*>(at))
            return at->GetBackgroundColour();
    }
    return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
}

wxColour Foreground(wxWindow* window)
{
    if (DrawnByEntry(window) && !window->UseForegroundColour())
        return wxTextCtrl::GetClassDefaultAttributes().colFg;
    return window->GetForegroundColour();
}

// The windows under top (and top) that are shown.
void ShownWindows(wxWindow* top, std::vector<wxWindow*>& found)
{
    found.push_back(top);
    for (wxWindow* child : top->GetChildren())
        if (child->IsShown() && !child->IsTopLevel())
            ShownWindows(child, found);
}

bool ShowsText(wxWindow* window)
{
    if (!dynamic_cast<wxControl*>(window) || dynamic_cast<wxStaticBitmap*>(window) ||
        dynamic_cast<wxStaticLine*>(window) || dynamic_cast<wxGauge*>(window))
        return false;
    return !window->GetLabel().empty() || dynamic_cast<wxChoice*>(window) || dynamic_cast<wxComboBox*>(window) ||
           dynamic_cast<wxTextCtrl*>(window);
}

// The HTML window's page as it draws it: the window's background, then the page's cells.
wxImage DrawnPage(wxHtmlWindow* html)
{
    wxHtmlContainerCell* cell = html->GetInternalRepresentation();
    const int width = std::max(html->GetClientSize().x, 100);
    const int height = std::min(std::max(cell ? cell->GetHeight() : 0, 100), 3000);
    wxBitmap bitmap(width, height, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(html->GetBackgroundColour()));
        dc.Clear();
        if (cell)
        {
            dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
            wxHtmlRenderingInfo info;
            wxDefaultHtmlRenderingStyle style(html);
            info.SetStyle(&style);
            cell->Draw(dc, 0, 0, 0, height, info);
        }
    }
    return bitmap.ConvertToImage();
}

// Where the page's words are drawn, in the page's own coordinates.
void WordAreas(wxHtmlCell* cell, std::vector<wxRect>& areas)
{
    for (; cell; cell = cell->GetNext())
    {
        if (dynamic_cast<wxHtmlWordCell*>(cell))
            areas.push_back(wxRect(cell->GetAbsPos(), wxSize(cell->GetWidth(), cell->GetHeight())));
        if (wxHtmlContainerCell* container = dynamic_cast<wxHtmlContainerCell*>(cell))
            WordAreas(container->GetFirstChild(), areas);
    }
}

// The colour of the page's text: inside the words' areas (not on table borders or rules), the
// commonest colour besides the background (the glyphs' inner pixels; their anti-aliased edges
// spread over many shades).
wxColour InkOf(wxHtmlWindow* html)
{
    const wxImage page = DrawnPage(html);
    const wxColour background = html->GetBackgroundColour();
    std::vector<wxRect> words;
    WordAreas(html->GetInternalRepresentation(), words);
    const wxRect bounds(0, 0, page.GetWidth(), page.GetHeight());
    std::map<wxUint32, size_t> counts;
    for (const wxRect& word : words)
    {
        const wxRect area = word.Intersect(bounds);
        for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
            for (int x = area.GetLeft(); x <= area.GetRight(); ++x)
            {
                const wxColour colour(page.GetRed(x, y), page.GetGreen(x, y), page.GetBlue(x, y));
                if (colour.GetRGB() != background.GetRGB())
                    ++counts[colour.GetRGB()];
            }
    }
    wxUint32 commonest = background.GetRGB();
    size_t most = 0;
    for (const auto& count : counts)
        if (count.second > most)
        {
            most = count.second;
            commonest = count.first;
        }
    wxColour ink;
    ink.SetRGB(commonest);
    return ink;
}

struct Reading
{
    double lowest = 21.0;
    wxString where;
    std::vector<wxString> faults;
};

void Measure(Reading& reading, wxWindow* window, const wxColour& text, const wxColour& background)
{
    const double ratio = ContrastRatio(text, background);
    if (ratio < reading.lowest)
    {
        reading.lowest = ratio;
        reading.where = Described(window);
    }
    if (ratio < READABLE_CONTRAST)
        reading.faults.push_back(wxString::Format("%s: %s on %s, %.2f : 1", Described(window), Hex(text),
                                                  Hex(background), ratio));
}

// Each text under top against the background it is drawn on.
Reading ReadContrast(wxWindow* top)
{
    Reading reading;
    std::vector<wxWindow*> windows;
    ShownWindows(top, windows);
    for (wxWindow* window : windows)
    {
        if (wxHtmlWindow* html = dynamic_cast<wxHtmlWindow*>(window))
        {
            const wxColour background = html->GetBackgroundColour();
            const wxColour ink = InkOf(html);
            if (ink.GetRGB() == background.GetRGB())
                reading.faults.push_back(Described(window) + ": no text drawn");
            else
                Measure(reading, window, ink, background);
        }
        else if (ShowsText(window))
            Measure(reading, window, Foreground(window), EffectiveBackground(window));
    }
    return reading;
}

// Colours set on windows under top that are not the theme's own: a text colour that is not one of
// the theme's text colours, a background that is not one of its backgrounds, and an HTML page
// drawn in another colour than the theme's texts.
std::vector<wxString> HandSetColours(wxWindow* top)
{
    std::vector<wxString> faults;
    std::vector<wxWindow*> windows;
    ShownWindows(top, windows);
    for (wxWindow* window : windows)
    {
        if (window->UseForegroundColour() && !IsOneOf(window->GetForegroundColour(), THEME_TEXTS))
            faults.push_back(Described(window) + ": text colour " + Hex(window->GetForegroundColour()));
        if (window->UseBgCol() && !IsOneOf(window->GetBackgroundColour(), THEME_BACKGROUNDS))
            faults.push_back(Described(window) + ": background " + Hex(window->GetBackgroundColour()));
        if (wxHtmlWindow* html = dynamic_cast<wxHtmlWindow*>(window))
        {
            const wxColour ink = InkOf(html);
            if (!IsOneOf(ink, THEME_TEXTS))
                faults.push_back(Described(window) + ": page drawn in " + Hex(ink));
        }
    }
    return faults;
}

wxString ThemeName()
{
    const char* theme = std::getenv("GTK_THEME");
    return theme && *theme ? wxString(theme) : wxString("default");
}

// Each window the wizard shows, built as the user sees it, given to check with its name.
void ForEachWindow(const std::function<void(const wxString& what, wxWindow* top)>& check)
{
    for (const PageCase& page : Pages())
    {
        WizardFixture wizard(StepsWithStandInLoaders());
        wizard->Show();
        page.reach(wizard);
        ASSERT_EQ(page.step, wizard->GetCurrentStep()) << page.what;
        check(page.what, wizard.Get());
    }
    {
        LicenseDialog licence(nullptr, wxID_ANY);
        FillLicenseDialog(licence);
        licence.Show();
        check("licence", &licence);
    }
    {
        std::unique_ptr<wxDialog> versions(CreateVersionsDialog(nullptr));
        versions->Show();
        check("versions", versions.get());
    }
    {
        std::unique_ptr<wxDialog> help(CreateCommandLineHelp(nullptr));
        help->Show();
        check("help", help.get());
    }
}
} // namespace

TEST(Contrast, IsTheWcagRatioOfRelativeLuminances)
{
    const struct
    {
        wxColour first;
        wxColour second;
        double ratio;
    } cases[] = {
        {*wxBLACK, *wxWHITE, 21.0},
        {*wxWHITE, *wxBLACK, 21.0},
        {wxColour(0x77, 0x77, 0x77), wxColour(0x77, 0x77, 0x77), 1.0},
        // The lightest grey that is still readable on white, and the next one up, which is not.
        {wxColour(0x76, 0x76, 0x76), *wxWHITE, 4.54},
        {wxColour(0x77, 0x77, 0x77), *wxWHITE, 4.48},
        // Adwaita's dark link blue on its dark window.
        {wxColour(0x35, 0x84, 0xe4), wxColour(0x2d, 0x2d, 0x2d), 3.65},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.ratio, ContrastRatio(c.first, c.second), 0.01) << Hex(c.first) << " on " << Hex(c.second);
}

TEST(Theme, EveryTextOnEveryPageCanBeReadOnItsBackground)
{
    // A theme that GTK does not have falls back to the default: ctest says whether the theme it
    // asks for is dark, and a dark one must have been taken.
    if (const char* dark = std::getenv("K3XX_EXPECT_DARK_THEME"))
    {
        ASSERT_EQ(wxString(dark) == "1", wxSystemSettings::GetAppearance().IsDark()) << ThemeName();
    }
    ForEachWindow([](const wxString& what, wxWindow* top) {
        const Reading reading = ReadContrast(top);
        EXPECT_TRUE(reading.faults.empty()) << ThemeName() << ", " << what << ":\n" << [&] {
            wxString all;
            for (const wxString& fault : reading.faults)
                all += fault + "\n";
            return all;
        }();
        std::printf("%s, %-20s lowest %5.2f : 1 (%s)\n", static_cast<const char*>(ThemeName().utf8_str()),
                    static_cast<const char*>(what.utf8_str()), reading.lowest,
                    static_cast<const char*>(reading.where.utf8_str()));
    });
}

TEST(Theme, NoColourIsSetByHandAgainstTheTheme)
{
    ForEachWindow([](const wxString& what, wxWindow* top) {
        for (const wxString& fault : HandSetColours(top))
            ADD_FAILURE() << ThemeName() << ", " << what << ": " << fault;
    });
}

TEST(Theme, AnHtmlPageTakesTheThemesColoursAndReadableLinks)
{
    const wxString page = ThemedHtmlPage("<html><body><p>text</p></body></html>");
    wxRegEx body("<body bgcolor=\"(#[0-9A-Fa-f]{6})\" text=\"(#[0-9A-Fa-f]{6})\" link=\"(#[0-9A-Fa-f]{6})\">");
    ASSERT_TRUE(body.Matches(page)) << page;
    const wxColour background(body.GetMatch(page, 1));
    const wxColour text(body.GetMatch(page, 2));
    const wxColour link(body.GetMatch(page, 3));
    EXPECT_EQ(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW).GetRGB(), background.GetRGB());
    EXPECT_EQ(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT).GetRGB(), text.GetRGB());
    EXPECT_GE(ContrastRatio(link, background), READABLE_CONTRAST) << ThemeName() << ": link " << Hex(link);
    EXPECT_EQ(wxNOT_FOUND, page.Find("<body>")) << "the page's own body takes the colours";
    EXPECT_TRUE(ThemedHtmlPage("<p>text</p>").StartsWith("<body bgcolor=")) << "a page without a body gets one";
}

// The header's picture at a scale of 2 is drawn at 128 pixels, not the 64-pixel one doubled, and
// it is the same picture.
TEST(Scale, TheHeaderPictureIsDrawnAtTheSizeTheScaleNeeds)
{
    const wxBitmapBundle picture = LoaderPicture(64);
    const wxImage small = picture.GetBitmap(wxSize(64, 64)).ConvertToImage();
    const wxImage large = picture.GetBitmap(wxSize(128, 128)).ConvertToImage();
    ASSERT_EQ(wxSize(64, 64), small.GetSize());
    ASSERT_EQ(wxSize(128, 128), large.GetSize());

    auto differing = [](const wxImage& a, const wxImage& b) {
        int count = 0;
        for (int y = 0; y < a.GetHeight(); ++y)
            for (int x = 0; x < a.GetWidth(); ++x)
                if (std::abs(a.GetRed(x, y) - b.GetRed(x, y)) + std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) +
                        std::abs(a.GetBlue(x, y) - b.GetBlue(x, y)) >
                    48)
                    ++count;
        return count;
    };
    // The doubled picture's edges are steps of two pixels; the drawn one's are not.
    EXPECT_GT(differing(large, small.Scale(128, 128, wxIMAGE_QUALITY_NEAREST)), 100);
    // Brought down to 64 pixels, the large picture is the small one but for the odd edge pixel.
    EXPECT_LT(differing(large.Scale(64, 64, wxIMAGE_QUALITY_BOX_AVERAGE), small), 64 * 64 / 20);
}
