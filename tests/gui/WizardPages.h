// The pages the wizard shows, each reached without a unit on the line, and the build's catalogues
// as the process's language: for the tests that look at every page in turn.
#pragma once

#include "RunStateForTests.h"
#include "GuiTestSupport.h"
#include "StepTestSupport.h"

#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/wxGaugeEx.h"

#include <wx/translation.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

inline const char* const LANGUAGES[] = {"en", "de", "es", "fr", "it", "nl"};

// The build's catalogue of one language as the process's translations while the object lives;
// English (no catalogue) afterwards.
class Language
{
public:
    explicit Language(const wxString& code)
    {
        if (code == "en")
            return;
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(K3XX_BINARY_DIR "/locale");
        wxTranslations* translations = new wxTranslations();
        translations->SetLanguage(code);
        m_loaded = translations->AddCatalog("k3xx-loader");
        wxTranslations::Set(translations);
    }
    ~Language() { wxTranslations::Set(nullptr); }
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;

    bool Loaded() const { return m_loaded; }

private:
    bool m_loaded = true;
};

// A K330 with an H450 board as detection leaves it: its pages are the hardware page, the H450
// options and the firmware page with three rows.
inline void DetectedK330(CUpgradeSetup& setup)
{
    CBuildInfo& d = setup.m_session.m_detected;
    ASSERT_TRUE(d.SetModel("K330"));
    d.ParseHardwareConfig("01000100");
    ASSERT_TRUE(d.ParseBuildString("K330_GX40B_DAB"));
    d.m_mainVersion = "v1.38";
    d.m_dspVersion = "v1.04b";
    d.m_videoVersion = "v1.05";
    d.DeduceAudioBoard();
    setup.m_plan.m_target.m_hardwareConfig = d.m_hardwareConfig;
}

struct PageCase
{
    const char* what;
    RunStep step;
    std::function<void(WizardFixture&)> reach;
};

// Every page the wizard shows without a unit on the line; the load pages share one layout, shown
// here by the first load.
inline std::vector<PageCase> Pages()
{
    auto goTo = [](RunStep step) { return [step](WizardFixture& wizard) { wizard->GoToStep(step); }; };
    auto detectedThen = [](int nexts) {
        return [nexts](WizardFixture& wizard) {
            DetectedK330(StateOf(wizard));
            wizard->GoToStep(RunStep::SelectHardware);
            for (int i = 0; i < nexts; ++i)
                Press(wizard.Get(), "ID_NEXT");
        };
    };
    return {
        {"welcome", RunStep::Welcome, goTo(RunStep::Welcome)},
        {"port", RunStep::ComPort, goTo(RunStep::ComPort)},
        {"not found", RunStep::NotFound, goTo(RunStep::NotFound)},
        {"hardware", RunStep::SelectHardware, detectedThen(0)},
        {"H450 options", RunStep::SelectVideoOptions, detectedThen(1)},
        {"firmware", RunStep::SelectFirmware, detectedThen(2)},
        {"hardware in recovery", RunStep::SelectHardware,
         [](WizardFixture& wizard) {
             StateOf(wizard).m_session.m_recoveryMode = true;
             wizard->GoToStep(RunStep::SelectHardware);
         }},
        {"loading", RunStep::LoadMain,
         [detectedThen](WizardFixture& wizard) {
             detectedThen(3)(wizard);
             // The stand-in loader's page is the load pages' panel; it shows what a load shows.
             SimplePanel* page = dynamic_cast<SimplePanel*>(PageOf(wizard.Get()));
             ASSERT_NE(nullptr, page);
             page->m_message->SetLabel(_("Loading Main Firmware..."));
             page->m_message->Show();
             page->m_gauge->Show();
             page->m_gauge->SetValue(45);
             page->Layout();
         }},
        {"summary", RunStep::Finished, goTo(RunStep::Finished)},
    };
}
