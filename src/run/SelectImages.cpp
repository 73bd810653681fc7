/*
 * Selects the main and DSP images for the target and copies the carried versions into it, giving
 * false as soon as a selection fails.
 */
#include "run/UpgradeSetup.h"

#include "loaders/BoardLoad.h"

bool CUpgradeSetup::SelectImages()
{
    if (!m_mcuData.SelectImage(m_target.m_build))
        return false;
    m_mcuData.SetConfigWord(m_target.m_hardwareConfig);
    // A unit in recovery mode gets its main firmware only.
    if (m_recoveryMode)
        return true;
    if (!m_dspData.SelectBoard(m_target.m_audioBoard))
        return false;
    m_target.m_mainVersion = m_mcuData.GetVersion();
    m_target.m_dspVersion = m_dspData.GetVersion();
    // A board with no video load matches neither case, so the target's video version stays as it
    // was.
    const std::optional<BoardLoad> videoLoad = VideoBoardLoadOf(m_target.m_videoBoard);
    if (videoLoad == BoardLoad::Gx40)
        m_target.m_videoVersion = m_gx40Data.GetVersion();
    else if (videoLoad == BoardLoad::Gx40b)
        m_target.m_videoVersion = m_gx40bData.GetVersion();
    return true;
}
