// One unit: its identity, its flash model, and the faults it was asked to show.
// Every protocol works on a Unit through a Link.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "Flash.h"
#include "Link.h"
#include "Manifest.h"
#include "Options.h"

enum class Mode { Normal, Recovery, Dead };

class Unit {
public:
    Unit(const Options& options, const Manifest& manifest, FlashModel& flash);

    const Options& Opt() const { return m_options; }
    const Faults& Fault() const { return m_options.faults; }
    const Manifest& Firmware() const { return m_manifest; }
    FlashModel& Flash() { return m_flash; }

    std::string Model() const;
    std::string Version(Module module) const;
    std::string VideoVersion() const;
    std::string Build() const;
    uint32_t ConfigWord() const { return m_flash.ConfigWord(); }
    bool HasVideoBoard(Module loader) const;

    // How long the unit works at each step of a load: its own figures times --work-scale, or
    // the figure given on the command line.
    std::chrono::nanoseconds MainEraseTime() const;
    std::chrono::nanoseconds MainBlockTime() const;
    std::chrono::nanoseconds VideoBlockTime() const;
    std::chrono::nanoseconds SectorEraseTime() const;
    std::chrono::nanoseconds SectorCrcTime() const;
    std::chrono::nanoseconds DspProgramTime() const;

    // A power-up; cycled is false for the first one of the run.
    void PowerUp(Link& link, bool cycled);
    // A load attempt begins (upgrade mode confirmed, or boot ROM download); counts for --fault-loads.
    void BeginLoad();
    bool LoadFaultsActive() const;
    // The main loader starts taking an image: the block (1 = first) after which the PC's adapter
    // is pulled (--unplug-after-main-block), on the first main load of the run only; else 0.
    int BeginMainImage();
    // A module's flash was changed, or a load of it finished: from now on it reports the version
    // of what its flash holds. A finished main load also ends the earlier-family fault.
    void Written(Module module);
    void Loaded(Module module);
    void Save(Link& link);

    // The acknowledgement of the next block of this load: "OK", or the fault asked for.
    // False when the loader stops here (it answered "NG", or an event is pending).
    bool AcknowledgeBlock(Link& link);
    // A checksum as the module sends it, or the fault asked for; false: nothing more is sent.
    bool SendChecksum(Link& link, const char* module, int index, uint32_t value);

    // Whether noise takes the line of key from the answer about to go out (--lose-line): true
    // for as many of the first answers of the run that carry it as the option names the key.
    bool LoseLine(const std::string& key);

private:
    const Options& m_options;
    const Manifest& m_manifest;
    FlashModel& m_flash;
    bool m_earlierFamily = false;
    int m_loads = 0;
    int m_mainImages = 0;
    int m_blockInLoad = 0;
    int m_acksSincePowerUp = 0;
    std::map<std::string, int> m_linesToLose; // by key: answers still to lose its line from
};
