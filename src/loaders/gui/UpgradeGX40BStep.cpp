#include <wx/wx.h>

#include "loaders/gui/UpgradeGX40BStep.h"

#include "loaders/gui/LoadStep.h"
#include "loaders/ModuleResults.h"
#include "loaders/VideoLoad.h"
#include "serial/ComPort.h"
#include "wizard/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/StepLoadHost.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeGX40BStep, wxObject);

bool CUpgradeGX40BStep::IsApplicable()
{
    const int board = m_setup->m_target.m_videoBoard;
    return m_setup->m_selected[MODULE_VIDEO] && (board == VIDEO_H420 || board == VIDEO_H450);
}

wxWindow* CUpgradeGX40BStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, _("Loading Video Firmware..."));
    return m_panel;
}

wxThread::ExitCode CUpgradeGX40BStep::Entry()
{
    Finish(RunBoardLoad(*this, *static_cast<SimplePanel*>(m_panel), m_setup->m_port.get(), _("Video")));
    return 0;
}

bool CUpgradeGX40BStep::LoadFirmware()
{
    CComPort* port = m_setup->m_port.get();
    if (port == nullptr || !port->IsOpen())
    {
        wxLogMessage("start H450 upgrade");
        wxLogMessage("no port open to the unit");
        m_setup->m_results[MODULE_VIDEO] = module_result::LOAD_ERROR;
        return false;
    }
    CStepLoadHost host(*this, *static_cast<SimplePanel*>(m_panel));
    const uint8_t* image = static_cast<const uint8_t*>(m_setup->m_gx40bData.GetImageData(0));
    return LoadGx40bFirmware(*port, host, image, m_setup->m_gx40bData.GetImageSize(0), m_setup->m_results[MODULE_VIDEO]);
}
