// The DSP and video board loads against the unit simulator: what the board's flash holds after a
// load, byte for byte; what the gauge was told; and, for each fault the simulator can play, the
// log lines, the result text and the retry loop with the user's answer.
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "SimHarness.h"
#include "ModuleResultPrinting.h"

#include "firmware/FirmwareData.h"
#include "firmware/UpgradeDataDSP.h"
#include "firmware/UpgradeDataVideo.h"
#include "loaders/DspLoad.h"
#include "loaders/Transfer.h"
#include "loaders/VideoLoad.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

namespace
{
using simtest::Bytes;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
// Long enough that a loaded machine stalling the sender does not make the simulated board give
// up in the middle of an image, short enough to end within the 2 s pause after a failed attempt,
// which these tests keep at its full length (the rest of the tests' table is shortened).
const char* const LOADER_IDLE_MS = "1000";

// The front end as the loads see it: records the bar and answers the retry question from a list.
class RecordingHost : public CLoadHost
{
public:
    // One entry per SetSegments call. The weights arrive as a bare pointer and count, so they are
    // copied for the checks after the load.
    std::vector<std::vector<double>> m_segmentSets;
    std::vector<int> m_segments;
    std::vector<int> m_progress;
    // Target percent and duration in milliseconds of each StartProgress call. These do not count
    // as bar movements for m_cancelAtProgress.
    std::vector<std::pair<int, int>> m_ramps;
    wxString m_message;
    // Used up from the front, one per question; a test fills in exactly as many as it expects to
    // be asked.
    std::deque<RetryChoice> m_answers;
    std::vector<wxString> m_askedFor;

    void SetMessage(const wxString& text) override { m_message = text; }
    void SetSegments(const double* weights, int count) override { m_segmentSets.emplace_back(weights, weights + count); }
    void SetSegment(int index) override { m_segments.push_back(index); }
    void SetProgress(int percent) override { m_progress.push_back(percent); }
    void StartProgress(int percent, int milliseconds) override { m_ramps.emplace_back(percent, milliseconds); }
    RetryChoice AskRetry(const wxString& moduleName) override
    {
        // Recorded before the check for an answer, so an unexpected question shows up in the list
        // too.
        m_askedFor.push_back(moduleName);
        if (m_answers.empty())
        {
            ADD_FAILURE() << "retry question not expected";
            // Terminate rather than Retry, so that a test with too few answers ends instead of
            // loading again and again.
            return RetryChoice::Terminate;
        }
        const RetryChoice answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    bool AskPowerCycle() override
    {
        ADD_FAILURE() << "power cycle question not expected";
        return false;
    }
    // Cancelled (the wizard closing) once the bar has moved this many times; never when negative.
    int m_cancelAtProgress = -1;
    bool IsCancelled() const override
    {
        // Counts SetProgress calls, not percentages: with 2, the host reads as cancelled from the
        // second call on, and with 0 from the start.
        return m_cancelAtProgress >= 0 && m_progress.size() >= static_cast<size_t>(m_cancelAtProgress);
    }
    // Real pauses: after a failed attempt the simulated loader must give up (1 s of silence)
    // before the next one begins.
    bool Pause(unsigned milliseconds) override
    {
        // The cancel is looked at before the sleep, so a closed wizard costs no further waiting;
        // false tells the caller that the pause did not take place.
        if (IsCancelled())
            return false;
        wxMilliSleep(milliseconds);
        return true;
    }
};

// A simulated unit whose memories live in a state file, so that a test can look at what a load
// wrote, prepare a board's flash, and power the unit up again with the same memories.
class Unit
{
public:
    // Start is a function of its own because the ASSERT macros return from the function they stand
    // in and cannot be used in a constructor. It also serves to power the unit up again after
    // Stop.
    explicit Unit(std::vector<std::string> options) : m_options(std::move(options)) { Start(); }

    void Start()
    {
        // the boards' flash work at a twentieth of its time: these tests are not about timing
        std::vector<std::string> args = {"--firmware", FIRMWARE_DIR, "--state", StatePath(), "--transcript",
                                         TranscriptPath(), "--loader-idle-ms", LOADER_IDLE_MS, "--dsp-program-ms", "100",
                                         "--work-scale", "0.05"};
        args.insert(args.end(), m_options.begin(), m_options.end());
        m_sim = std::make_unique<simtest::Sim>(args);
        ASSERT_FALSE(m_sim->PortPath().empty());
        port.SetTimings(WithWait(UnitTimingsForTests(), &UnitTimings::resetPause, UnitTimings{}.resetPause.ms));
        ASSERT_TRUE(port.Open(wxString::FromUTF8(m_sim->PortPath().c_str()), 115200));
    }
    // Ends the simulator, which saves its memories.
    void Stop()
    {
        port.Close();
        m_sim->Stop();
    }
    Bytes Memory(const std::string& section) const { return simtest::StateSection(StatePath(), section); }
    // Replaces the content of one memory in the saved state (same size).
    void SetMemory(const std::string& section, const Bytes& content)
    {
        // A first line, then sections: a line "<name> <size>" and exactly size raw bytes.
        Bytes state = simtest::ReadFileBytes(StatePath());
        auto header = std::find(state.begin(), state.end(), '\n');
        if (header != state.end())
            ++header;
        while (header != state.end())
        {
            const auto headerEnd = std::find(header, state.end(), '\n');
            ASSERT_NE(headerEnd, state.end());
            const std::string line(header, headerEnd);
            const size_t space = line.find(' ');
            const size_t size = std::stoul(line.substr(space + 1));
            ASSERT_LE(size, static_cast<size_t>(state.end() - headerEnd - 1));
            if (line.substr(0, space) == section)
            {
                ASSERT_EQ(size, content.size()) << section;
                std::copy(content.begin(), content.end(), headerEnd + 1);
                simtest::WriteFile(StatePath(), state);
                return;
            }
            header = headerEnd + 1 + static_cast<long>(size);
        }
        FAIL() << "no section " << section;
    }
    std::string Transcript() const
    {
        const Bytes text = simtest::ReadFileBytes(TranscriptPath());
        return std::string(text.begin(), text.end());
    }
    std::string StatePath() const { return m_dir / "flash.state"; }
    std::string TranscriptPath() const { return m_dir / "transcript.txt"; }
    const TempDir& Dir() const { return m_dir; }

    CComPort port;

private:
    // Declared before m_sim and therefore destroyed after it: the directory outlives the simulator
    // that keeps its state and transcript there.
    TempDir m_dir;
    std::vector<std::string> m_options;
    std::unique_ptr<simtest::Sim> m_sim;
};

// The work returns nothing, so callers hand results out through captured variables and check them
// afterwards. The steady clock keeps a change of the system time out of the measurement.
double SecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An empty list gives empty bytes, which the DSP test uses as the expected content for an image
// that was not supplied.
Bytes LittleEndianWords(const std::vector<uint32_t>& words)
{
    return simtest::LittleEndianWords(words.data(), words.size());
}

// Repeatable pseudo-random words: each is computed from the one before, with uint32_t wrapping
// modulo 2^32. The same seed gives the same words on each run, and the test rows use different
// seeds so that a swap of master and slave would show.
std::vector<uint32_t> Words(size_t count, uint32_t seed)
{
    std::vector<uint32_t> words(count);
    uint32_t x = seed;
    for (uint32_t& w : words)
    {
        x = x * 1664525u + 1013904223u;
        w = x;
    }
    return words;
}

// The image must span kSectorCount * kSectorSize bytes, as all of them are read. 0xFF is what
// erased flash holds, so a sector full of it already matches a blank board and is not expected to
// be sent.
size_t NonBlankSectors(const uint8_t* image)
{
    size_t count = 0;
    for (size_t s = 0; s < simtest::kSectorCount; ++s)
    {
        const uint8_t* sector = image + s * simtest::kSectorSize;
        // A single byte other than 0xFF makes the whole sector count.
        if (!std::all_of(sector, sector + simtest::kSectorSize, [](uint8_t b) { return b == 0xFF; }))
            ++count;
    }
    return count;
}

// ---- GX40B ----

TEST(Gx40bLoad, FirstLoadWritesTheImageAndASecondLoadSendsNoSector)
{
    Unit unit({"--video-board", "H450"});
    const Bytes image(GX40B_IMAGE, GX40B_IMAGE + GX40B_IMAGE_SIZE);
    RecordingHost host;
    LogCapture log;
    ModuleResult result = ModuleResult::None;

    // Declared outside the timed lambda so that the ASSERT stands in the test body; inside the
    // lambda it would leave only the lambda.
    bool loaded = false;
    const double first = SecondsOf([&] { loaded = (result = LoadGx40bFirmware(unit.port, host, image.data(), image.size())) == ModuleResult::ProgramOk; });
    ASSERT_TRUE(loaded) << log.All();
    EXPECT_EQ(result, ModuleResult::ProgramOk);
    // The simulated board starts out blank, so the first load should send exactly the sectors of
    // the image that are not all 0xFF.
    const std::string toProgram = std::to_string(NonBlankSectors(image.data())) + " sector(s) to program";
    EXPECT_TRUE(log.InOrder({"start H450 upgrade", "download boot loader OK", toProgram, "program OK", "checksums OK",
                                "H450 upgrade completed successfully"}))
        << log.All();
    EXPECT_EQ(host.m_progress.back(), 100);
    EXPECT_EQ(host.m_message, "Video Firmware Loaded Successfully");

    // Without this, the "program OK" and "checksums OK" lines of the first load could satisfy the
    // check on the second.
    log.Clear();
    const double second = SecondsOf([&] { loaded = (result = LoadGx40bFirmware(unit.port, host, image.data(), image.size())) == ModuleResult::ProgramOk; });
    ASSERT_TRUE(loaded) << log.All();
    EXPECT_TRUE(log.InOrder({"0 sector(s) to program", "program OK", "checksums OK"})) << log.All();
    // An answer to a text command shows that the unit has left upgrade mode after the load.
    EXPECT_EQ(QueryUnit(unit.port, "Video.Version", 1000), "v1.06");
    unit.Stop();

    // The transcript confirms the count from the board's side. The "loader: " in front matters, as
    // "0 sector(s)" alone would also be found in "10 sector(s)".
    EXPECT_NE(unit.Transcript().find("GX40B loader: 0 sector(s) programmed"), std::string::npos);
    EXPECT_TRUE(unit.Memory("gx40b") == image) << "the board's flash differs from the image";
    std::printf("[ timing ] GX40B load of %zu sectors: %.2f s; again with 0 sectors: %.2f s\n",
                NonBlankSectors(image.data()), first, second);
}

TEST(Gx40bLoad, OnlyTheSectorsThatDifferAreSent)
{
    Unit unit({"--video-board", "H450"});
    const Bytes image(GX40B_IMAGE, GX40B_IMAGE + GX40B_IMAGE_SIZE);
    // Stopped at once, only to have a saved state whose gx40b section can be edited.
    unit.Stop();
    // The board holds the image but for its first and last sector.
    Bytes board = image;
    std::fill(board.begin(), board.begin() + simtest::kSectorSize, 0x00);
    // One flipped bit in the very last byte is the smallest difference there is; it is noticed
    // only if the comparison runs to the end of the last sector.
    board[board.size() - 1] ^= 0x01;
    unit.SetMemory("gx40b", board);
    unit.Start();

    RecordingHost host;
    LogCapture log;
    ModuleResult result = ModuleResult::None;
    // The loader is not told what was changed. It has to find the two sectors by comparing the
    // board's current checksums with those of the image.
    ASSERT_TRUE((result = LoadGx40bFirmware(unit.port, host, image.data(), image.size())) == ModuleResult::ProgramOk) << log.All();
    EXPECT_TRUE(log.Has("2 sector(s) to program")) << log.All();
    unit.Stop();
    EXPECT_NE(unit.Transcript().find("GX40B loader: 2 sector(s) programmed"), std::string::npos);
    EXPECT_TRUE(unit.Memory("gx40b") == image);
}

TEST(Gx40bLoad, ImageFromAnSRecordFileIsSentFromDeviceAddress100000On)
{
    Unit unit({"--video-board", "H450"});
    // Records in the first MiB (never sent), at the start of sector 0 and at the end of sector 111.
    const std::vector<uint8_t> low = PseudoRandomBytes(32, 1);
    const std::vector<uint8_t> first = PseudoRandomBytes(32, 2);
    const std::vector<uint8_t> last = PseudoRandomBytes(32, 3);
    // Device address 0x100000 is offset 0 of the image. The last record covers 0x7FFFE0 to
    // 0x7FFFFF, the final 32 bytes, as 0x800000 is the end of the image. The S8 record closes a
    // file of 24-bit addresses.
    const std::string records =
        MakeS2(0x000100, low) + "\n" + MakeS2(0x100000, first) + "\n" + MakeS2(0x7FFFE0, last) + "\nS804000000FB\n";
    const std::string path = unit.Dir() / "h450.s28";
    simtest::WriteFile(path, Bytes(records.begin(), records.end()));
    CUpgradeDataGX40B images;
    ASSERT_TRUE(images.LoadFromFile(path, 0));

    RecordingHost host;
    LogCapture log;
    ModuleResult result = ModuleResult::None;
    // The data belongs to images, which therefore has to live until the load is over.
    const uint8_t* image = static_cast<const uint8_t*>(images.GetImageData(0));
    ASSERT_TRUE((result = LoadGx40bFirmware(unit.port, host, image, images.GetImageSize(0))) == ModuleResult::ProgramOk) << log.All();
    // Everything the file does not mention is filled with 0xFF, so only the first and last sectors
    // differ from the blank board.
    EXPECT_TRUE(log.Has("2 sector(s) to program")) << log.All();
    unit.Stop();

    // Built from the two records alone: had the record below 0x100000 been taken in, or the offset
    // been wrong, the comparison would fail.
    Bytes expected(GX40B_IMAGE_SIZE, 0xFF);
    std::copy(first.begin(), first.end(), expected.begin());
    std::copy(last.begin(), last.end(), expected.end() - 32);
    EXPECT_TRUE(unit.Memory("gx40b") == expected);
}

// ---- GX40 ----

TEST(Gx40Load, CarriedImageAndRawFileImageReachTheFlash)
{
    Unit unit({"--video-board", "H400"});
    RecordingHost host;
    LogCapture log;
    ModuleResult result = ModuleResult::None;

    // Without a file loaded, the object hands out the image carried in the program; LoadFromFile
    // below replaces it in the same slot 0.
    CUpgradeDataGX40 images;
    bool loaded = false;
    const double carried = SecondsOf([&] {
        loaded = (result = LoadGx40Firmware(unit.port, host, static_cast<const uint8_t*>(images.GetImageData(0)),
                                  images.GetImageSize(0))) == ModuleResult::ProgramOk;
    });
    ASSERT_TRUE(loaded) << log.All();
    EXPECT_EQ(result, ModuleResult::ProgramOk);
    EXPECT_TRUE(log.InOrder({"start H400 upgrade", "download boot loader OK", "program OK", "checksum OK",
                                "H400 upgrade completed successfully"}))
        << log.All();
    EXPECT_EQ(host.m_progress.back(), 100);
    EXPECT_EQ(QueryUnit(unit.port, "Video.Version", 1000), "v1.02");

    // "-h400 FILE": a raw image of the flash's size.
    const Bytes fileImage = simtest::Firmware::Pattern(GX40_IMAGE_SIZE, 42);
    simtest::WriteFile(unit.Dir() / "h400.bin", fileImage);
    ASSERT_TRUE(images.LoadFromFile(unit.Dir() / "h400.bin", 0));
    // The pointer and size are asked for again instead of being kept from the first load, since
    // LoadFromFile has changed what slot 0 holds.
    ASSERT_TRUE((result = LoadGx40Firmware(unit.port, host, static_cast<const uint8_t*>(images.GetImageData(0)),
                                 images.GetImageSize(0))) == ModuleResult::ProgramOk)
        << log.All();
    unit.Stop();
    // The flash must hold the second image, which shows that the load also overwrites a board that
    // is already programmed.
    EXPECT_TRUE(unit.Memory("gx40") == fileImage);
    std::printf("[ timing ] GX40 load of %u bytes: %.2f s\n", GX40_IMAGE_SIZE, carried);
}

// ---- DSP ----

struct DspCase
{
    const char* name;
    const char* board;               // the simulator's DSP board
    // Also the index into DSP_IMAGES when a row gives no files, so such a row must not use -1.
    int selectedBoard;               // SelectBoard, -1: none
    std::vector<uint32_t> master;    // file images; empty: no file ("NULL" where a slave follows)
    std::vector<uint32_t> slave;
    // The weights expected from SetSegments: one more than there are images, adding up to 1.
    std::vector<double> segments;
    // Milliseconds of the single ramp to 100 percent. In the rows below it goes with the selected
    // board: 11000 for board 0, 4000 for board 2 and 30000 when none is selected.
    int programTime;
};

// GoogleTest finds this overload because it stands in the namespace of the type, and then names
// the case in its messages instead of dumping the raw bytes of the struct.
void PrintTo(const DspCase& c, std::ostream* out)
{
    *out << c.name;
}

class DspLoad : public testing::TestWithParam<DspCase>
{
};

TEST_P(DspLoad, ImagesReachTheBoardWithTheirSegments)
{
    const DspCase& c = GetParam();
    Unit unit({"--dsp-board", c.board});
    CUpgradeDataDSP images;
    // Selecting -1 has to succeed as well: files can be loaded without naming a board.
    ASSERT_TRUE(images.SelectBoard(c.selectedBoard));
    // "-dsp MASTER [SLAVE]", with NULL as the master when only a slave file is given
    if (!c.master.empty())
    {
        ASSERT_TRUE(images.LoadFromFile(WriteDspFile(unit.Dir(), "master.txt", c.master), 0));
    }
    else if (!c.slave.empty())
    {
        // The word "NULL" fills the master slot with nothing, so that the slave file can still go
        // into slot 1.
        ASSERT_TRUE(images.LoadFromFile("NULL", 0));
    }
    if (!c.slave.empty())
    {
        ASSERT_TRUE(images.LoadFromFile(WriteDspFile(unit.Dir(), "slave.txt", c.slave), 1));
    }

    // What the board must end up holding.
    Bytes master, slave;
    // One file is enough to put the whole carried set aside. In the "NULL master" row board 2 is
    // selected, yet its carried master must not be sent, so master is expected to be empty.
    if (!c.master.empty() || !c.slave.empty())
    {
        master = LittleEndianWords(c.master);
        slave = LittleEndianWords(c.slave);
    }
    else
    {
        const DspImageRecord& record = DSP_IMAGES[c.selectedBoard];
        master = simtest::LittleEndianWords(record.master, record.masterWords);
        // A board without a slave image leaves slave empty and lowers the count below; the SB60
        // row is such a case, with one image and two segments.
        if (record.slave != nullptr)
            slave = simtest::LittleEndianWords(record.slave, record.slaveWords);
    }
    const unsigned count = (master.empty() ? 0 : 1) + (slave.empty() ? 0 : 1);

    RecordingHost host;
    LogCapture log;
    ModuleResult result = ModuleResult::None;
    bool loaded = false;
    const double seconds = SecondsOf([&] { loaded = (result = LoadDspFirmware(unit.port, host, images)) == ModuleResult::ProgramOk; });
    ASSERT_TRUE(loaded) << log.All();
    EXPECT_EQ(result, ModuleResult::ProgramOk);

    std::vector<std::string> expected = {"start DSP upgrade", "download boot loader OK",
                                         std::to_string(count) + " image(s) to download"};
    // Images are numbered by the order in which they are sent, not by slot: with a NULL master the
    // slave is image 1. All downloads come before the first checksum, hence two loops rather than
    // one.
    for (unsigned i = 1; i <= count; ++i)
        expected.push_back("download OK image " + std::to_string(i));
    for (unsigned i = 1; i <= count; ++i)
        expected.push_back("checksum OK image " + std::to_string(i));
    expected.push_back("DSP upgrade completed successfully");
    EXPECT_TRUE(log.InOrder(expected)) << log.All();

    // Fatal, because the next line reads element 0; it also demands that the bar is divided only
    // once per load.
    ASSERT_EQ(host.m_segmentSets.size(), 1u);
    EXPECT_EQ(host.m_segmentSets[0], c.segments);
    std::vector<int> segments;
    // One segment more than there are images: two images must give 0, 1, 2.
    for (unsigned i = 0; i <= count; ++i)
        segments.push_back(static_cast<int>(i));
    EXPECT_EQ(host.m_segments, segments);
    ASSERT_EQ(host.m_ramps.size(), 1u);
    EXPECT_EQ(host.m_ramps[0], std::make_pair(100, c.programTime));
    // Unlike the video loads, which leave the bar at 100, the DSP load ends with a -1, sent after
    // the ramp rather than as a percentage.
    EXPECT_EQ(host.m_progress.back(), -1);
    EXPECT_EQ(host.m_message, "DSP Firmware Loaded Successfully");
    unit.Stop();

    // The image mask shows in where the board put the images.
    EXPECT_TRUE(unit.Memory("dsp-master") == master) << "master flash differs";
    // For a set with no slave the expected bytes are empty, so this also checks that nothing was
    // written to the slave flash.
    EXPECT_TRUE(unit.Memory("dsp-slave") == slave) << "slave flash differs";
    std::printf("[ timing ] DSP load (%s, %zu bytes of words): %.2f s, of which the board programs 0.1 s\n", c.name,
                master.size() + slave.size(), seconds);
}

// In the last row 1 + 0x7FFFFFFF + 0x80000000 is 2^32, which wraps to 0 in 32 bits. The load
// succeeds only if the program applies the same replacement to its own sum as the unit does.
INSTANTIATE_TEST_SUITE_P(
    Sets, DspLoad,
    testing::Values(
        DspCase{"carried SB60", "SB60", 0, {}, {}, {0.873, 0.127}, 11000},
        DspCase{"carried SB70", "SB70", 2, {}, {}, {0.604, 0.355, 0.041}, 4000},
        DspCase{"one file", "SB70", -1, Words(300, 1), {}, {0.9, 0.1}, 30000},
        DspCase{"two files", "SB70", -1, Words(1000, 2), Words(513, 3), {0.5, 0.4, 0.1}, 30000},
        DspCase{"NULL master", "SB70", 2, {}, Words(256, 4), {0.9, 0.1}, 4000},
        // words that add up to 0: the unit reports 0xABCD1234 instead
        DspCase{"zero sum", "SB70", 2, {1, 0x7FFFFFFF, 0x80000000}, {}, {0.9, 0.1}, 4000}),
    [](const testing::TestParamInfo<DspCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "carried SB60" becomes
        // "carried_SB60". The results must also be unique within the suite.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(DspLoadWithoutImage, ReportsErrorAndLeavesTheUnitInItsFirmware)
{
    Unit unit({});
    // Neither a board is selected nor a file loaded, which is what leaves the load without an
    // image.
    CUpgradeDataDSP images;
    RecordingHost host;
    LogCapture log;
    EXPECT_EQ(LoadDspFirmware(unit.port, host, images), ModuleResult::LoadError);
    EXPECT_TRUE(log.InOrder({"start DSP upgrade", "no DSP image available"})) << log.All();
    EXPECT_FALSE(log.Has("download boot loader error"));
    EXPECT_TRUE(host.m_segmentSets.empty());
    // The unit still answers its text commands: it was never asked into upgrade mode.
    EXPECT_EQ(QueryUnit(unit.port, "Main.Model", 1000), "K330");
    unit.Stop();
    // Checked in the transcript as well, since a unit that had entered and left upgrade mode would
    // also answer the query above.
    EXPECT_EQ(unit.Transcript().find("Main.Upgrade"), std::string::npos);
}

TEST(DspImageChecksum, ZeroSumBecomesTheMarker)
{
    // The sum is taken modulo 2^32: 0x80000000 twice gives 0 and so the marker, while 0xFFFFFFFF +
    // 3 wraps to 2 and stays as it is. No words at all also add up to 0, so the null pointer with
    // count 0 gives the marker too.
    const uint32_t zero[] = {0x80000000u, 0x80000000u};
    const uint32_t some[] = {0xFFFFFFFFu, 3u};
    EXPECT_EQ(DspImageChecksum(zero, 2), 0xABCD1234u);
    EXPECT_EQ(DspImageChecksum(some, 2), 2u);
    EXPECT_EQ(DspImageChecksum(nullptr, 0), 0xABCD1234u);
}

// ---- cancellation ----

// The wizard closes while an image is on its way: the load stops between chunks or blocks, and
// the retry loop ends without a question.
TEST(BoardLoadCancelled, StopsMidImageWithoutAskingTheUser)
{
    // Both boards are fitted in each round, and each round gets a new unit and host, so the cancel
    // count starts at zero again.
    for (const bool dsp : {true, false})
    {
        Unit unit({"--dsp-board", "SB70", "--video-board", "H450"});
        CUpgradeDataDSP images;
        ASSERT_TRUE(images.SelectBoard(2));
        RecordingHost host;
        // The second movement of the bar comes while the image is being sent, so the cancel
        // strikes in mid transfer and not before the load has begun.
        host.m_cancelAtProgress = 2;
        LogCapture log;
        ModuleResult result = ModuleResult::None;
        const auto start = std::chrono::steady_clock::now();
        const LoadOutcome outcome = LoadWithRetry(unit.port, host, dsp ? "DSP" : "Video", [&] {
            return dsp ? (result = LoadDspFirmware(unit.port, host, images)) == ModuleResult::ProgramOk
                       : (result = LoadGx40bFirmware(unit.port, host, GX40B_IMAGE, GX40B_IMAGE_SIZE)) == ModuleResult::ProgramOk;
        });
        // A cancel ends as Terminated, the same outcome as the user's own choice. As m_answers is
        // empty, a question would fail the test inside AskRetry as well.
        EXPECT_EQ(outcome, LoadOutcome::Terminated);
        EXPECT_TRUE(host.m_askedFor.empty());
        EXPECT_EQ(result, ModuleResult::ProgramError) << log.All();
        // The bar moves as data goes out, so a third entry would mean that the load went on after
        // it could see the cancel.
        EXPECT_EQ(host.m_progress.size(), 2u) << "nothing more was sent after the cancel";
        // only a bound against hanging: the whole image would take far longer on a real line
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

// ---- faults and the retry question ----

enum class Board
{
    Dsp,
    Gx40,
    Gx40b
};

struct FaultCase
{
    const char* name;
    Board board;
    std::vector<std::string> options;     // the simulator's, besides the board
    // The number of answers is checked against the number of questions, so an answer left over
    // fails the test just as a missing one does.
    std::vector<RetryChoice> answers;     // to the retry questions, in order
    LoadOutcome outcome;
    // The result of the last attempt, as each attempt overwrites the one before. A case that is
    // retried with success therefore expects ProgramOk here.
    ModuleResult result;
    std::vector<std::string> lines;       // in this order
    // Must not occur anywhere in the log, whichever attempt wrote it. A retried case cannot list
    // "program OK" here, because its second attempt logs that line.
    std::vector<std::string> absentLines;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class LoadFault : public testing::TestWithParam<FaultCase>
{
};

TEST_P(LoadFault, GivesItsResultAndLogLinesAndFollowsTheAnswer)
{
    const FaultCase& c = GetParam();
    std::vector<std::string> options = c.options;
    const char* board = c.board == Board::Gx40 ? "H400" : "H450";
    options.insert(options.end(), {"--video-board", board, "--dsp-board", "SB70"});
    Unit unit(options);

    // Images of a few kilobytes, the board's own programming time: the simulator at full speed
    // takes the words at once, but the loader cannot tell before the unit answers and gives them
    // the time they take on a real line (over a minute for the carried master) before its wait for
    // an answer that a fault keeps back begins.
    CUpgradeDataDSP dsp;
    ASSERT_TRUE(dsp.SelectBoard(2));
    ASSERT_TRUE(dsp.LoadFromFile(WriteDspFile(unit.Dir(), "master.txt", Words(1024, 5)), 0));
    ASSERT_TRUE(dsp.LoadFromFile(WriteDspFile(unit.Dir(), "slave.txt", Words(512, 6)), 1));
    CUpgradeDataGX40 gx40;
    CUpgradeDataGX40B gx40b;
    RecordingHost host;
    host.m_answers.assign(c.answers.begin(), c.answers.end());
    LogCapture log;
    ModuleResult result = ModuleResult::None;
    const std::function<bool()> loadOnce = [&] {
        switch (c.board)
        {
        case Board::Dsp:
            return (result = LoadDspFirmware(unit.port, host, dsp)) == ModuleResult::ProgramOk;
        case Board::Gx40:
            return (result = LoadGx40Firmware(unit.port, host, GX40_IMAGE, GX40_IMAGE_SIZE)) == ModuleResult::ProgramOk;
        case Board::Gx40b:
            return (result = LoadGx40bFirmware(unit.port, host, GX40B_IMAGE, GX40B_IMAGE_SIZE)) == ModuleResult::ProgramOk;
        }
        return false;
    };
    const wxString moduleName = c.board == Board::Dsp ? "DSP" : "Video";

    const LoadOutcome outcome = LoadWithRetry(unit.port, host, moduleName, loadOnce);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(log.InOrder(c.lines)) << log.All();
    for (const std::string& line : c.absentLines)
        EXPECT_FALSE(log.Has(line)) << line;
    EXPECT_EQ(host.m_askedFor.size(), c.answers.size());
    for (const wxString& asked : host.m_askedFor)
        EXPECT_EQ(asked, moduleName);
}

using R = RetryChoice;

// Cases answered with Retry limit the fault with "--fault-loads 1", so that attempt 2 meets a
// healthy board; the others end on the first failure. Checksums are read in order and the first
// wrong one ends the attempt, so with image 1 wrong there is no line about image 2. In the last
// case the first attempt has already written the right data and only a reported checksum was
// wrong, so attempt 2 finds 0 sectors to program.
INSTANTIATE_TEST_SUITE_P(
    Faults, LoadFault,
    testing::Values(
        // the DSP board
        FaultCase{"dsp_no_announcement", Board::Dsp, {"--fault-no-announce"}, {R::Skip}, LoadOutcome::Skipped,
                  ModuleResult::LoadError, {"start DSP upgrade", "download boot loader error", "skip step selected"},
                  {"2 image(s) to download"}},
        FaultCase{"dsp_no_ok_before_image_2_then_retry", Board::Dsp, {"--fault-ack-miss", "2", "--fault-loads", "1"},
                  {R::Retry}, LoadOutcome::Loaded, ModuleResult::ProgramOk,
                  {"download OK image 1", "download error image 2", "retry selected", "attempt 2",
                   "download OK image 2", "checksum OK image 2", "DSP upgrade completed successfully"},
                  {}},
        FaultCase{"dsp_wrong_checksum_1_then_terminate", Board::Dsp, {"--fault-checksum", "dsp:1"}, {R::Terminate},
                  LoadOutcome::Terminated, ModuleResult::ChecksumError,
                  {"download OK image 2", "checksum error image 1", "terminate selected"},
                  {"checksum OK image 2", "checksum error image 2", "checksum OK image 1"}},
        FaultCase{"dsp_missing_checksum_2_then_skip", Board::Dsp, {"--fault-no-checksum", "dsp:2"}, {R::Skip},
                  LoadOutcome::Skipped, ModuleResult::ChecksumError,
                  {"checksum OK image 1", "timeout reading checksum", "checksum error image 2", "skip step selected"},
                  {}},
        // the GX40 board
        FaultCase{"gx40_ng_then_skip", Board::Gx40, {"--fault-ack-ng", "65"}, {R::Skip}, LoadOutcome::Skipped,
                  ModuleResult::ProgramError, {"start H400 upgrade", "block 65: refused", "programming error", "skip step selected"},
                  {"program OK"}},
        // one "OK" short: the last acknowledgement read is the first half of the checksum
        FaultCase{"gx40_missing_ack_then_retry", Board::Gx40, {"--fault-ack-miss", "4096", "--fault-loads", "1"},
                  {R::Retry}, LoadOutcome::Loaded, ModuleResult::ProgramOk,
                  {"block 4096: bad reply", "programming error", "retry selected", "attempt 2", "program OK",
                   "checksum OK", "H400 upgrade completed successfully"},
                  {}},
        FaultCase{"gx40_wrong_checksum_then_terminate", Board::Gx40, {"--fault-checksum", "gx40"}, {R::Terminate},
                  LoadOutcome::Terminated, ModuleResult::ChecksumError, {"program OK", "checksum error", "terminate selected"},
                  {"checksum OK"}},
        FaultCase{"gx40_no_program_mode_then_skip", Board::Gx40, {"--fault-no-program-mode"}, {R::Skip},
                  LoadOutcome::Skipped, ModuleResult::LoadError, {"download boot loader OK", "error initiating program mode"},
                  {"program OK"}},
        // the GX40B board
        FaultCase{"gx40b_no_program_mode_then_skip", Board::Gx40b, {"--fault-no-program-mode"}, {R::Skip},
                  LoadOutcome::Skipped, ModuleResult::LoadError, {"error initiating program mode", "skip step selected"},
                  {"program OK"}},
        FaultCase{"gx40b_50_current_checksums_then_skip", Board::Gx40b, {"--fault-current-crcs", "50"}, {R::Skip},
                  LoadOutcome::Skipped, ModuleResult::LoadError,
                  {"start H450 upgrade", "download boot loader OK", "current checksum of sector 50: timeout",
                   "error reading current checksums", "skip step selected"},
                  {"program OK"}},
        FaultCase{"gx40b_ng_then_terminate", Board::Gx40b, {"--fault-ack-ng", "3"}, {R::Terminate},
                  LoadOutcome::Terminated, ModuleResult::ProgramError, {"block 3: refused", "programming error", "terminate selected"},
                  {"program OK"}},
        FaultCase{"gx40b_wrong_checksum_7_then_retry", Board::Gx40b, {"--fault-checksum", "gx40b:7", "--fault-loads", "1"},
                  {R::Retry}, LoadOutcome::Loaded, ModuleResult::ProgramOk,
                  {"program OK", "final checksum of sector 7 failed", "checksum error", "retry selected", "attempt 2",
                   "0 sector(s) to program", "checksums OK"},
                  {}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

} // namespace
