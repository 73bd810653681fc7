// A choice offers the entries the model allows and keeps the sensible selection.
#include <wx/wx.h>

#include "common/BuildInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct FillCase
{
    const char* model;          // "" for none
    int row;
    int member;                 // the build information's index for the row
    const char* selectedBefore; // "" for no earlier selection
    std::vector<const char*> items;
    std::vector<int> indices;   // client data of the items
    const char* selected;       // "" when nothing can be selected
};

void CheckFill(const FillCase& c)
{
    SCOPED_TRACE(testing::Message() << "model " << c.model << ", row " << c.row << ", index " << c.member);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "fill");
    wxChoice* choice = new wxChoice(frame, wxID_ANY);
    CBuildInfo info;
    if (*c.model)
    {
        ASSERT_TRUE(info.SetModel(c.model));
    }
    switch (c.row)
    {
    case ROW_AUDIO: info.m_audioBoard = c.member; break;
    case ROW_VIDEO: info.m_videoBoard = c.member; break;
    case ROW_TUNER: info.m_tuner = c.member; break;
    default: break;
    }
    if (*c.selectedBefore)
    {
        choice->Append(c.selectedBefore);
        choice->Append("something else");
        choice->SetSelection(0);
    }

    info.FillChoice(choice, c.row);

    EXPECT_EQ(choice->GetCount(), c.items.size());
    for (size_t i = 0; i < c.items.size() && i < choice->GetCount(); ++i)
    {
        EXPECT_EQ(choice->GetString(i), c.items[i]);
        EXPECT_EQ(reinterpret_cast<intptr_t>(choice->GetClientData(i)), c.indices[i]);
    }
    EXPECT_EQ(choice->GetStringSelection(), c.selected);
    frame->Destroy();
}

TEST(FillChoice, ListsTheEntriesTheModelAllowsAndKeepsASensibleSelection)
{
    const FillCase cases[] = {
        // K310 with an H420: the three boards it allows, the H420 chosen
        FillCase{"K310", ROW_VIDEO, VIDEO_H420, "", {"H400", "H420", "H450"}, {2, 3, 4}, "H420"},
        // K300: the H450 only
        FillCase{"K300", ROW_VIDEO, VIDEO_H450, "", {"H450"}, {4}, "H450"},
        // a board the model does not allow falls back to the earlier selection, if listed ...
        FillCase{"K310", ROW_VIDEO, 5, "H450", {"H400", "H420", "H450"}, {2, 3, 4}, "H450"},
        // ... else to the first entry
        FillCase{"K330", ROW_VIDEO, VIDEO_H400, "H400", {"H450"}, {4}, "H450"},
        // no index yet: the earlier selection stays
        FillCase{"K340", ROW_TUNER, -1, "DAB", {"XM", "DAB"}, {0, 1}, "DAB"},
        FillCase{"K340", ROW_AUDIO, 3, "", {"SB60", "SB60q", "SB70", "SB70q"}, {0, 1, 2, 3}, "SB70q"},
        // the model row lists every model, also without a model
        FillCase{"", ROW_MODEL, -1, "", {"K300", "K310", "K330", "K340"}, {0, 1, 2, 3}, "K300"},
        // the board rows need a model: nothing to offer without one
        FillCase{"", ROW_VIDEO, VIDEO_H450, "H450", {}, {}, ""},
    };
    for (const FillCase& c : cases)
        CheckFill(c);
}
} // namespace
