/*
 * Gives windows names, descriptions and Alt+letter shortcuts, and reads them back. Names go
 * through one of two back ends chosen at compile time: GTK's accessible objects, called through
 * symbols looked up at run time, or a NamedAccessible installed on the window. SetLabelFor stores
 * a LabelTie in the label, and the shortcut code later uses that tie to tell which static texts
 * take a letter and whose name to refresh. So labels have to be tied before AssignMnemonics runs
 * on their page.
 */
#include <wx/wx.h>

#include "wizard/gui/Accessibility.h"

#include <wx/access.h>

#include <algorithm>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace
{
// Kept in the label itself: the control that a static text names. Both live on the same page.
class LabelTie : public wxClientData
{
public:
    explicit LabelTie(wxWindow* control) : m_control(control) {}
    // Not owned. The pointer is good only while the control lives, hence the need for both to be
    // on one page.
    wxWindow* m_control;
};

#ifdef __WXGTK__
// GTK's accessible objects, reached through the GTK the toolkit has already loaded into the
// process: the toolkit's headers do not bring GTK's, and the few calls need no more.
struct GtkAccessibility
{
    using GetAccessible = void* (*)(void* widget);
    using SetText = void (*)(void* accessible, const char* text);
    using GetText = const char* (*)(void* accessible);
    using GetRole = int (*)(void* accessible);
    using RoleName = const char* (*)(int role);
    using SetMnemonicWidget = void (*)(void* label, void* widget);

    // These lookups run once, when the object is built. A symbol that is not found leaves its
    // pointer null, so callers check before they call.
    GetAccessible getAccessible = Find<GetAccessible>("gtk_widget_get_accessible");
    SetText setName = Find<SetText>("atk_object_set_name");
    SetText setDescription = Find<SetText>("atk_object_set_description");
    GetText getName = Find<GetText>("atk_object_get_name");
    GetText getDescription = Find<GetText>("atk_object_get_description");
    GetRole getRole = Find<GetRole>("atk_object_get_role");
    RoleName roleName = Find<RoleName>("atk_role_get_name");
    SetMnemonicWidget setMnemonicWidget = Find<SetMnemonicWidget>("gtk_label_set_mnemonic_widget");

    template <class Fn>
    static Fn Find(const char* symbol)
    {
        return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, symbol));
    }
    // setMnemonicWidget is not counted: SetLabelFor tests it by itself, so names and descriptions
    // still work without it.
    bool Complete() const
    {
        return getAccessible && setName && setDescription && getName && getDescription && getRole && roleName;
    }
};

const GtkAccessibility& Gtk()
{
    // Being local, the object is built at the first call and not at program start, and the found
    // symbols are then reused.
    static const GtkAccessibility gtk;
    return gtk;
}

// The widgets that stand for the window: its outer widget and, for a window that scrolls or draws
// itself, the inner one that takes the focus.
std::vector<void*> Widgets(wxWindow* window)
{
    std::vector<void*> widgets;
    if (window->GetHandle())
        widgets.push_back(window->GetHandle());
    // The inner widget can be null or the same as the handle; the test keeps one widget from being
    // listed twice.
    if (window->m_wxwindow && window->m_wxwindow != window->GetHandle())
        widgets.push_back(window->m_wxwindow);
    return widgets;
}

// Writes the text to both the outer and the inner widget, since the focus may be on either. A null
// window or an incomplete set of symbols makes this a no-op.
void SetAtkText(wxWindow* window, const wxString& text, GtkAccessibility::SetText set)
{
    const GtkAccessibility& gtk = Gtk();
    if (!gtk.Complete() || !window)
        return;
    for (void* widget : Widgets(window))
        if (void* accessible = gtk.getAccessible(widget))
            set(accessible, text.utf8_str());
}

// Reads the outer widget only, which is enough because SetAtkText gives the same text to both.
wxString GetAtkText(wxWindow* window, GtkAccessibility::GetText get)
{
    const GtkAccessibility& gtk = Gtk();
    if (!gtk.Complete() || !window || !window->GetHandle())
        return wxString();
    void* accessible = gtk.getAccessible(window->GetHandle());
    // ATK answers null for an object without a name or description; that becomes an empty string.
    const char* text = accessible ? get(accessible) : nullptr;
    return text ? wxString::FromUTF8(text) : wxString();
}
#elif wxUSE_ACCESSIBILITY
// The name and description given to a window, answered for the window itself; everything else
// as the toolkit answers it.
class NamedAccessible : public wxWindowAccessible
{
public:
    explicit NamedAccessible(wxWindow* window) : wxWindowAccessible(window) {}

    // An empty m_name means that none was given, so the toolkit's own answer is used; the same
    // goes for questions about a child element. GetDescription follows the same rule.
    wxAccStatus GetName(int childId, wxString* name) override
    {
        if (childId != wxACC_SELF || m_name.empty())
            return wxWindowAccessible::GetName(childId, name);
        *name = m_name;
        return wxACC_OK;
    }
    wxAccStatus GetDescription(int childId, wxString* description) override
    {
        if (childId != wxACC_SELF || m_description.empty())
            return wxWindowAccessible::GetDescription(childId, description);
        *description = m_description;
        return wxACC_OK;
    }

    wxString m_name;
    wxString m_description;
};

// Returns the window's NamedAccessible and installs one at first use. The cast gives null both
// when there is no accessible object and when it is of another class; in the second case
// SetAccessible replaces it. The window owns the new object, so callers must not delete it.
NamedAccessible* Named(wxWindow* window)
{
    if (!window)
        return nullptr;
    NamedAccessible* named = dynamic_cast<NamedAccessible*>(window->GetAccessible());
    if (!named)
    {
        named = new NamedAccessible(window);
        window->SetAccessible(named);
    }
    return named;
}
#endif

// A check box without a text has no place for a '&', and a static text counts only once
// SetLabelFor has tied it to a control.
bool TakesMnemonic(wxWindow* window)
{
    if (dynamic_cast<wxButton*>(window))
        return true;
    if (dynamic_cast<wxCheckBox*>(window))
        return !window->GetLabel().empty();
    return LabelledControl(window) != nullptr;
}

// Goes depth first and lists a window before its children. A hidden child or a separate top-level
// window is skipped with everything below it.
void CollectMnemonicWindows(wxWindow* window, std::vector<wxWindow*>& found)
{
    for (wxWindow* child : window->GetChildren())
    {
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        if (TakesMnemonic(child))
            found.push_back(child);
        CollectMnemonicWindows(child, found);
    }
}
} // namespace

void SetAccessibleName(wxWindow* window, const wxString& name)
{
#ifdef __WXGTK__
    SetAtkText(window, name, Gtk().setName);
#elif wxUSE_ACCESSIBILITY
    if (NamedAccessible* named = Named(window))
        named->m_name = name;
#else
    (void)window;
    (void)name;
#endif
}

void SetAccessibleDescription(wxWindow* window, const wxString& description)
{
#ifdef __WXGTK__
    SetAtkText(window, description, Gtk().setDescription);
#elif wxUSE_ACCESSIBILITY
    if (NamedAccessible* named = Named(window))
        named->m_description = description;
#else
    (void)window;
    (void)description;
#endif
}

wxString AccessibleName(wxWindow* window)
{
#ifdef __WXGTK__
    return GetAtkText(window, Gtk().getName);
#elif wxUSE_ACCESSIBILITY
    wxString name;
    // A window that was never given a name still gets an accessible object here, so the toolkit's
    // default name can be reported.
    if (window && window->GetOrCreateAccessible())
        window->GetOrCreateAccessible()->GetName(wxACC_SELF, &name);
    return name;
#else
    (void)window;
    return wxString();
#endif
}

wxString AccessibleDescription(wxWindow* window)
{
#ifdef __WXGTK__
    return GetAtkText(window, Gtk().getDescription);
#elif wxUSE_ACCESSIBILITY
    wxString description;
    if (window && window->GetOrCreateAccessible())
        window->GetOrCreateAccessible()->GetDescription(wxACC_SELF, &description);
    return description;
#else
    (void)window;
    return wxString();
#endif
}

wxString AccessibleRole(wxWindow* window)
{
#ifdef __WXGTK__
    const GtkAccessibility& gtk = Gtk();
    if (!gtk.Complete() || !window || !window->GetHandle())
        return wxString();
    void* accessible = gtk.getAccessible(window->GetHandle());
    const char* role = accessible ? gtk.roleName(gtk.getRole(accessible)) : nullptr;
    return role ? wxString::FromUTF8(role) : wxString();
#else
    (void)window;
    return wxString();
#endif
}

bool HasAccessibilityLayer()
{
#ifdef __WXGTK__
    // On GTK the answer is known only at run time: one missing symbol among those Complete() tests
    // makes it false.
    return Gtk().Complete();
#elif wxUSE_ACCESSIBILITY
    return true;
#else
    return false;
#endif
}

void SetLabelFor(wxWindow* label, wxWindow* control)
{
    if (!label || !control)
        return;
    // The label owns the tie, and SetClientObject deletes the previous client object, so a label
    // can be tied again. Any other client object stored in the label would be lost.
    label->SetClientObject(new LabelTie(control));
    SetAccessibleName(control, wxControl::RemoveMnemonics(label->GetLabel()));
#ifdef __WXGTK__
    if (Gtk().setMnemonicWidget && label->GetHandle() && control->GetHandle())
        Gtk().setMnemonicWidget(label->GetHandle(), control->GetHandle());
#endif
}

wxWindow* LabelledControl(wxWindow* label)
{
    // The cast keeps a client object of some other class from being taken for a tie.
    const LabelTie* tie = label ? dynamic_cast<const LabelTie*>(label->GetClientObject()) : nullptr;
    return tie ? tie->m_control : nullptr;
}

wxUniChar MnemonicOf(const wxString& label)
{
    // Written as i + 1 < length so that label[i + 1] exists and an empty label does not underflow.
    // A '&' at the very end marks nothing.
    for (size_t i = 0; i + 1 < label.length(); ++i)
    {
        if (label[i] != '&')
            continue;
        if (label[i + 1] == '&')
        {
            // Steps over the second '&' of a pair: "A&&B &C" gives 'c'. Without this, the second
            // '&' would be read together with the B and give 'b'.
            ++i;
            continue;
        }
        return wxString(label[i + 1]).Lower()[0];
    }
    return 0;
}

wxString WithMnemonic(const wxString& label, const std::vector<wxUniChar>& taken)
{
    if (MnemonicOf(label) != 0)
        return label;
    for (size_t i = 0; i < label.length(); ++i)
    {
        const wxUniChar c = label[i];
        if (!wxIsalnum(c))
            continue;
        // Letters are compared in lower case, so taken must hold lower case too. "Next" with 'n'
        // and 'e' taken becomes "Ne&xt".
        const wxUniChar lower = wxString(c).Lower()[0];
        if (std::find(taken.begin(), taken.end(), lower) != taken.end())
            continue;
        wxString result = label;
        result.insert(i, 1, '&');
        return result;
    }
    return label;
}

std::vector<wxWindow*> MnemonicWindows(wxWindow* top)
{
    std::vector<wxWindow*> found;
    if (top)
        CollectMnemonicWindows(top, found);
    return found;
}

// Works in passes. The letters already present on the page are collected first, so that an earlier
// window is not given a letter that a later one already has; only then are free letters handed
// out.
void AssignMnemonics(wxWindow* top)
{
    const std::vector<wxWindow*> windows = MnemonicWindows(top);
    std::vector<wxUniChar> taken;
    for (wxWindow* window : windows)
        if (const wxUniChar letter = MnemonicOf(window->GetLabel()))
            taken.push_back(letter);
    for (wxWindow* window : windows)
    {
        const wxString label = window->GetLabel();
        if (MnemonicOf(label) != 0)
            continue;
        const wxString marked = WithMnemonic(label, taken);
        // An unchanged label means no letter was free; the window then stays without a shortcut,
        // and nothing is added to taken.
        if (marked == label)
            continue;
        // Read back from the marked label, which yields the lower-case form that WithMnemonic
        // compares with.
        taken.push_back(MnemonicOf(marked));
        window->SetLabel(marked);
    }
    // A tied label may have changed its text since it was tied (a row renamed for the board).
    for (wxWindow* window : windows)
        if (wxWindow* control = LabelledControl(window))
            SetAccessibleName(control, wxControl::RemoveMnemonics(window->GetLabel()));
}
