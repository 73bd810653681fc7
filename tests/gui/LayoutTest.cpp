// Large displays and long translations: on every page the wizard shows, in each of its six
// languages and at the dialog's own size, every text is as large as it needs to be, lies inside
// its page and covers no other control. ctest runs these tests once as they are and once with
// GDK_SCALE=2. GTK gives the toolkit sizes in logical pixels, of which a screen at scale 2 has half
// as many each way, and the dialog is held to the screen: on a screen of 1280 x 1024 the wizard's
// pages get 640 x 512 where they have 800 x 638 at scale 1, and a text that fits there may not.
#include "GuiTestSupport.h"
#include "StepTestSupport.h"
#include "WizardPages.h"

#include "wizard/gui/WrappedText.h"

#include <wx/combobox.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
// The controls whose text is drawn in the size the layout gives them.
bool IsTextControl(wxWindow* window)
{
    return dynamic_cast<wxStaticText*>(window) || dynamic_cast<wxButton*>(window) ||
           dynamic_cast<wxCheckBox*>(window) || dynamic_cast<wxChoice*>(window) ||
           dynamic_cast<wxComboBox*>(window);
}

wxString Described(wxWindow* window)
{
    wxString label = window->GetLabel();
    label.Replace("\n", " ");
    if (label.length() > 50)
        label = label.Left(47) + "...";
    return window->GetClassInfo()->GetClassName() + wxString(" \"") + label + "\"";
}

wxString Shown(const wxRect& rect)
{
    return wxString::Format("(%d,%d %dx%d)", rect.x, rect.y, rect.width, rect.height);
}

// Where window lies in top's client area (window is a child of top, or further down).
wxRect RectIn(wxWindow* top, wxWindow* window)
{
    wxRect rect = window->GetRect();
    for (wxWindow* parent = window->GetParent(); parent && parent != top; parent = parent->GetParent())
        rect.Offset(parent->GetPosition());
    return rect;
}

bool IsShownUpTo(wxWindow* window, wxWindow* top)
{
    for (wxWindow* at = window; at && at != top; at = at->GetParent())
        if (!at->IsShown())
            return false;
    return true;
}

void ShownChildren(wxWindow* parent, std::vector<wxWindow*>& found)
{
    for (wxWindow* child : parent->GetChildren())
        if (child->IsShown() && !child->IsTopLevel())
            found.push_back(child);
}

// What is cut off or covered under parent (whose client area is area, in the coordinates of
// top), and below it.
void LayoutFaults(wxWindow* top, wxWindow* parent, const wxRect& area, std::vector<wxString>& faults)
{
    std::vector<wxWindow*> children;
    ShownChildren(parent, children);
    for (size_t i = 0; i < children.size(); ++i)
    {
        wxWindow* child = children[i];
        const wxRect rect = RectIn(top, child);
        if (IsTextControl(child))
        {
            // A wrapped text's best size is that of its lines as broken for the width it was
            // given, so the same comparison says whether its wrapped height fits.
            const wxSize best = child->GetBestSize();
            const wxSize given = child->GetSize();
            if (best.x > given.x || best.y > given.y)
                faults.push_back(wxString::Format("%s needs %dx%d, has %dx%d", Described(child), best.x, best.y,
                                                  given.x, given.y));
            if (!area.Contains(rect))
                faults.push_back(wxString::Format("%s at %s lies outside its page %s", Described(child),
                                                  Shown(rect), Shown(area)));
        }
        for (size_t j = i + 1; j < children.size(); ++j)
        {
            wxWindow* other = children[j];
            if (!IsTextControl(child) && !IsTextControl(other))
                continue;
            const wxRect otherRect = RectIn(top, other);
            if (rect.Intersects(otherRect) && !rect.Intersect(otherRect).IsEmpty())
                faults.push_back(wxString::Format("%s %s overlaps %s %s", Described(child), Shown(rect),
                                                  Described(other), Shown(otherRect)));
        }
        // A panel's children must also stay inside the panel itself.
        if (!child->GetChildren().empty())
            LayoutFaults(top, child, rect.Intersect(area), faults);
    }
}

// The wizard as the user sees it: its header and buttons in the dialog, the page's controls in
// the page.
std::vector<wxString> WizardLayoutFaults(upgradeDialog* wizard)
{
    std::vector<wxString> faults;
    const wxRect dialog(wxPoint(0, 0), wizard->GetClientSize());
    LayoutFaults(wizard, wizard, dialog, faults);
    wxWindow* page = PageOf(wizard);
    if (!page || !IsShownUpTo(page, wizard))
        faults.push_back("no page shown");
    else if (!dialog.Contains(RectIn(wizard, page)))
        faults.push_back("the page " + Shown(RectIn(wizard, page)) + " lies outside the dialog " + Shown(dialog));
    return faults;
}

// Lets the wrapped texts break their lines for the width the layout gave them (they do so after
// the size event) and the layout settle again.
void Settle(wxWindow* wizard)
{
    for (int round = 0; round < 3; ++round)
    {
        wizard->Layout();
        PumpUntil([] { return false; }, 20);
    }
}

wxString Joined(const std::vector<wxString>& texts)
{
    wxString all;
    for (const wxString& text : texts)
        all += "  " + text + "\n";
    return all;
}
} // namespace

TEST(Layout, NoTextOnAnyPageIsCutOffOrCoveredInAnyLanguage)
{
    for (const char* code : LANGUAGES)
    {
        Language language(code);
        ASSERT_TRUE(language.Loaded()) << code;
        for (const PageCase& page : Pages())
        {
            WizardFixture wizard(StepsWithStandInLoaders());
            wizard->Show();
            page.reach(wizard);
            ASSERT_EQ(page.step, wizard->GetCurrentStep()) << code << ", " << page.what;
            // A scale that GTK did not take would test scale 1 twice.
            if (const char* scale = std::getenv("GDK_SCALE"))
            {
                ASSERT_EQ(std::atof(scale), wizard->GetContentScaleFactor());
            }
            Settle(wizard.Get());
            const std::vector<wxString> faults = WizardLayoutFaults(wizard.Get());
            EXPECT_TRUE(faults.empty()) << code << ", " << page.what << ", dialog "
                                        << wizard->GetClientSize().x << "x" << wizard->GetClientSize().y
                                        << ", scale " << wizard->GetContentScaleFactor() << ":\n"
                                        << Joined(faults);
        }
    }
}

// The check itself: a text given less room than it needs, one pushed out of its page and two
// laid over each other are each found.
TEST(Layout, FindsAClippedAnOutlyingAndACoveredText)
{
    wxFrame frame(nullptr, wxID_ANY, "layout");
    wxPanel* page = new wxPanel(&frame);
    frame.SetClientSize(300, 200);
    page->SetSize(0, 0, 300, 200);
    wxStaticText* clipped = new wxStaticText(page, wxID_ANY, "A label longer than the room it is given");
    clipped->SetSize(10, 10, 40, clipped->GetBestSize().y);
    wxButton* outside = new wxButton(page, wxID_ANY, "Outside");
    outside->SetSize(wxRect(wxPoint(280, 10), outside->GetBestSize()));
    wxCheckBox* first = new wxCheckBox(page, wxID_ANY, "First");
    first->SetSize(wxRect(wxPoint(10, 100), first->GetBestSize()));
    wxCheckBox* second = new wxCheckBox(page, wxID_ANY, "Second");
    second->SetSize(wxRect(wxPoint(15, 105), second->GetBestSize()));
    frame.Show();

    std::vector<wxString> faults;
    LayoutFaults(&frame, &frame, wxRect(wxPoint(0, 0), frame.GetClientSize()), faults);
    const wxString all = Joined(faults);
    EXPECT_NE(wxNOT_FOUND, all.Find("\"A label longer than the room it is given\" needs")) << all;
    EXPECT_NE(wxNOT_FOUND, all.Find("\"Outside\" at")) << all;
    EXPECT_NE(wxNOT_FOUND, all.Find("\"First\"")) << all;
    EXPECT_NE(wxNOT_FOUND, all.Find("overlaps wxCheckBox \"Second\"")) << all;
    EXPECT_EQ(3u, faults.size()) << all;
    frame.Hide();
}

// A wrapped text counts as fitting when its broken lines fit, and as clipped when they do not.
TEST(Layout, AWrappedTextFitsByItsWrappedHeight)
{
    wxFrame frame(nullptr, wxID_ANY, "layout");
    wxPanel* page = new wxPanel(&frame);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    WrappedText* text = new WrappedText(
        page, "A long sentence that the page has to break into several lines to show it whole", 0, "text");
    sizer->Add(text, 0, wxEXPAND | wxALL, 5);
    page->SetSizer(sizer);
    frame.SetClientSize(160, 300);
    frame.Show();
    Settle(&frame);
    std::vector<wxString> faults;
    LayoutFaults(&frame, &frame, wxRect(wxPoint(0, 0), frame.GetClientSize()), faults);
    EXPECT_TRUE(faults.empty()) << Joined(faults);
    EXPECT_GT(text->GetSize().y, 2 * text->GetCharHeight()) << "the text is broken into lines";

    // The same text, broken as before, left one line high: its lines no longer fit.
    text->SetSize(text->GetSize().x, text->GetCharHeight());
    faults.clear();
    LayoutFaults(&frame, &frame, wxRect(wxPoint(0, 0), frame.GetClientSize()), faults);
    EXPECT_EQ(1u, faults.size()) << Joined(faults);
    frame.Hide();
}
