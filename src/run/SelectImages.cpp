#include "run/UpgradeSetup.h"

#include "loaders/BoardLoad.h"

bool CUpgradeSetup::SelectImages()
{
    RunPlan& plan = m_plan;
    CBuildInfo& target = plan.m_target;
    if (!plan.m_mcuData.SelectImage(target.m_build))
        return false;
    plan.m_mcuData.SetConfigWord(target.m_hardwareConfig);
    // The check after the load compares with the image that went in, in recovery mode too.
    target.m_mainVersion = plan.m_mcuData.GetVersion();
    // A unit in recovery mode gets its main firmware only.
    if (m_session.m_recoveryMode)
        return true;
    if (!plan.m_dspData.SelectBoard(target.m_audioBoard))
        return false;
    target.m_dspVersion = plan.m_dspData.GetVersion();
    const std::optional<BoardLoad> videoLoad = VideoBoardLoadOf(target.m_videoBoard);
    if (videoLoad == BoardLoad::Gx40)
        target.m_videoVersion = plan.m_gx40Data.GetVersion();
    else if (videoLoad == BoardLoad::Gx40b)
        target.m_videoVersion = plan.m_gx40bData.GetVersion();
    return true;
}
