// The progress page and its gauge: the gauge shows what its progress model holds (the arithmetic is
// the model's, tested in the core) and runs its timer exactly while a ramp runs; the ramp is driven
// by hand through its clock.
#include <wx/wx.h>

#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/wxGaugeEx.h"

#include <gtest/gtest.h>

namespace
{
class Gauge : public testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "test");
        m_panel = new SimplePanel(m_frame);
        m_gauge = m_panel->m_gauge;
        m_gauge->SetClock([this] { return m_now; });
    }
    void TearDown() override { m_frame->Destroy(); }

    // moves the clock and delivers one timer tick
    int TickAt(long long now)
    {
        m_now = now;
        m_gauge->Notify();
        return m_gauge->GetValue();
    }

    wxFrame* m_frame = nullptr;
    SimplePanel* m_panel = nullptr;
    wxGaugeEx* m_gauge = nullptr;
    long long m_now = 0;
};

const double QUARTERS[] = {0.25, 0.25, 0.5};
} // namespace

TEST_F(Gauge, NewPanelShowsNothingUntilAStepShowsAPart)
{
    EXPECT_FALSE(m_panel->IsShown());
    EXPECT_FALSE(m_panel->m_title->IsShown());
    EXPECT_FALSE(m_panel->m_message->IsShown());
    EXPECT_FALSE(m_gauge->IsShown());
    EXPECT_EQ("Label", m_panel->m_title->GetLabel());
    EXPECT_EQ("ID_STATICTEXT1", m_panel->m_title->GetName());
    EXPECT_EQ("ID_STATICTEXT2", m_panel->m_message->GetName());
    EXPECT_EQ("ID_GAUGE1", m_gauge->GetName());
    EXPECT_EQ(1000, m_gauge->GetRange());
    EXPECT_EQ(0, m_gauge->GetValue());
    EXPECT_EQ(1, m_gauge->GetSegmentCount());
}

TEST_F(Gauge, ShowsPercentsOfTheCurrentSegment)
{
    m_gauge->SetValue(37);
    EXPECT_EQ(370, m_gauge->GetValue());
    m_gauge->SetValue(-1);
    EXPECT_EQ(1000, m_gauge->GetValue());

    m_gauge->SetSegments(QUARTERS, 3);
    EXPECT_EQ(0, m_gauge->GetValue());
    EXPECT_EQ(3, m_gauge->GetSegmentCount());
    m_gauge->SetSegment(2);
    EXPECT_EQ(500, m_gauge->GetValue());
    m_gauge->SetValue(50);
    EXPECT_EQ(750, m_gauge->GetValue());
    // an index outside the segments changes nothing, not even the value shown
    m_gauge->SetSegment(3);
    EXPECT_EQ(750, m_gauge->GetValue());
    EXPECT_EQ(2, m_gauge->GetCurrentSegment());
}

TEST_F(Gauge, TimerRunsWhileTheRampRunsAndStopsAtItsEnd)
{
    m_gauge->SetValue(50);
    m_gauge->AnimateTo(100, 10000);
    EXPECT_TRUE(m_gauge->IsRunning());
    EXPECT_EQ(500, m_gauge->GetValue());

    EXPECT_EQ(510, TickAt(200));
    EXPECT_EQ(750, TickAt(5000));
    EXPECT_EQ(999, TickAt(9999));
    EXPECT_TRUE(m_gauge->IsRunning());
    EXPECT_EQ(1000, TickAt(10000));
    EXPECT_FALSE(m_gauge->IsRunning());
    EXPECT_EQ(1000, TickAt(30000));
}

TEST_F(Gauge, SetValueSegmentOrNewRampCutARampShort)
{
    m_gauge->AnimateTo(100, 10000);
    EXPECT_EQ(300, TickAt(3000));
    m_gauge->SetValue(10);
    EXPECT_FALSE(m_gauge->IsRunning());
    EXPECT_EQ(100, TickAt(8000));

    m_gauge->SetSegments(QUARTERS, 3);
    m_gauge->AnimateTo(100, 1000);
    EXPECT_TRUE(m_gauge->IsRunning());
    m_gauge->SetSegment(1);
    EXPECT_FALSE(m_gauge->IsRunning());
    EXPECT_EQ(250, TickAt(9500));

    // a second ramp takes over from the first and keeps the timer going
    m_now = 0;
    m_gauge->AnimateTo(100, 1000); // 250 -> 500
    EXPECT_EQ(375, TickAt(500));
    m_gauge->AnimateTo(0, 1000); // 375 -> 250
    EXPECT_TRUE(m_gauge->IsRunning());
    EXPECT_EQ(250, TickAt(1500));
    EXPECT_FALSE(m_gauge->IsRunning());
}

TEST_F(Gauge, RampWithoutDurationSetsTheValueAtOnce)
{
    m_gauge->AnimateTo(40, 0);
    EXPECT_FALSE(m_gauge->IsRunning());
    EXPECT_EQ(400, m_gauge->GetValue());
}
