// Ctrl+Shift+L: exactly Ctrl and Shift, key down only; toggles the hidden log window.
#include <wx/wx.h>

#include "app/Shortcuts.h"

#include <gtest/gtest.h>

TEST(Shortcut, OnlyKeyDownWithExactlyCtrlAndShift)
{
    // The first row is the one accepted combination. Each later row differs from it in a single
    // point (a modifier added or missing, another key, another event type), so a failure points to
    // the condition that broke.
    const struct
    {
        wxEventType type;
        bool ctrl, shift, alt, meta;
        int key;
        bool expected;
    } cases[] = {
        {wxEVT_KEY_DOWN, true, true, false, false, 'L', true},
        {wxEVT_KEY_DOWN, true, true, true, false, 'L', false},
        {wxEVT_KEY_DOWN, true, true, false, true, 'L', false},
        {wxEVT_KEY_DOWN, true, false, false, false, 'L', false},
        {wxEVT_KEY_DOWN, false, true, false, false, 'L', false},
        {wxEVT_KEY_DOWN, true, true, false, false, 'V', false},
        {wxEVT_KEY_UP, true, true, false, false, 'L', false},
        {wxEVT_CHAR, true, true, false, false, 'L', false},
    };
    for (const auto& c : cases)
    {
        wxKeyEvent event(c.type);
        // The key code is a public field of the event and is written directly; the modifiers have
        // setters.
        event.m_keyCode = c.key;
        event.SetControlDown(c.ctrl);
        event.SetShiftDown(c.shift);
        event.SetAltDown(c.alt);
        event.SetMetaDown(c.meta);
        EXPECT_EQ(c.expected, IsCtrlShiftKey(event, SHORTCUT_LOG_WINDOW))
            << "ctrl " << c.ctrl << " shift " << c.shift << " alt " << c.alt << " meta " << c.meta << " key "
            << char(c.key);
    }
    // An event that is not a key event at all must be refused too.
    wxCommandEvent other(wxEVT_BUTTON);
    EXPECT_FALSE(IsCtrlShiftKey(other, SHORTCUT_LOG_WINDOW));
}

TEST(Shortcut, TwiceShowsAndHidesTheLogWindow)
{
    // The first false keeps the window hidden at creation, which the first check below relies on.
    wxLogWindow logWindow(nullptr, "Log Window", false, false);
    wxFrame* frame = logWindow.GetFrame();
    ASSERT_NE(nullptr, frame);
    EXPECT_FALSE(frame->IsShown());
    ToggleShown(frame);
    EXPECT_TRUE(frame->IsShown());
    ToggleShown(frame);
    EXPECT_FALSE(frame->IsShown());
    // There is no result to check for a null window: the call only has to return without crashing.
    ToggleShown(nullptr);
}
