/*
 * Keeps a unit's model, boards and build string in step with fixed tables of what each model may
 * have, and parses the texts they are read from. Boards are held as indices into the name tables,
 * and the model's masks decide which indices the setters accept. The model therefore comes first:
 * without one the board masks are 0 and every board is refused. ParseBuildString also looks at the
 * hardware word, so ParseHardwareConfig has to run before it, just as DeduceAudioBoard needs
 * m_dspVersion filled in. The version functions at the end work on text alone.
 */
#include "common/BuildInfo.h"

#include <wx/intl.h>
#include <wx/regex.h>

namespace
{
const wxChar* const AUDIO_NAMES[] = {wxT("SB60"), wxT("SB60q"), wxT("SB70"), wxT("SB70q")};
const wxChar* const VIDEO_NAMES[] = {wxT("K210/K220"), wxT("K200/K230/K240"), wxT("H400"),
                                     wxT("H420"),      wxT("H450"),           wxT("H500")};
const wxChar* const TUNER_NAMES[] = {wxT("XM"), wxT("DAB")};
const wxChar* const MODEL_NAMES[] = {wxT("K300"), wxT("K310"), wxT("K330"), wxT("K340")};
// Same order as VIDEO_NAMES, one token per video index; indices 3 and 4 share a token.
const wxChar* const VIDEO_TOKENS[] = {wxT("K1XX"), wxT("GX20"), wxT("GX40"), wxT("GX40B"), wxT("GX40B"), wxT("VXP")};
// In English; the summary page translates them.
const char* const MODULE_NAMES[] = {wxTRANSLATE("Main"), wxTRANSLATE("DSP"), wxTRANSLATE("Video MCU"),
                                   wxTRANSLATE("Video VXP"), wxTRANSLATE("UART")};

struct Row
{
    const wxChar* const* names;
    int count;
};
// Indexed by the ROW_ constants, so the order must follow them, and each count must match its
// array.
const Row ROWS[ROW_COUNT] = {{AUDIO_NAMES, 4}, {VIDEO_NAMES, 6}, {TUNER_NAMES, 2}, {MODEL_NAMES, 4}};

// Which DSP boards, video modules and tuners each model may have (bit n = index n allowed).
struct ModelMasks
{
    unsigned audio, video, tuner;
};
// Same order as MODEL_NAMES. For example 0x1C has bits 2, 3 and 4 set.
const ModelMasks MODEL_MASKS[] = {
    {0x0F, 0x10, 0x03}, // K300: H450 only
    {0x0F, 0x1C, 0x03}, // K310: H400, H420, H450
    {0x0F, 0x10, 0x03}, // K330
    {0x0F, 0x10, 0x03}, // K340
};

// The same build token names the H420 and the H450; the top four bits of the
// hardware configuration word are 1 on an H420.
const uint32_t H420_MARK = 1;

// The match covers the whole text only because the callers' patterns carry ^ and $; nothing is
// anchored here.
bool MatchesWhole(const wxString& text, const wxChar* pattern)
{
    wxRegEx re(pattern, wxRE_EXTENDED | wxRE_ICASE | wxRE_NOSUB);
    return re.IsValid() && re.Matches(text);
}

bool InRange(int index, int count)
{
    return index >= 0 && index < count;
}
} // namespace

const int VIDEO_TOKEN_COUNT = 6;

int GetRowCount(int row)
{
    return InRange(row, ROW_COUNT) ? ROWS[row].count : 0;
}

// Null for an unset index (-1) as well as for an unknown row. The row is checked first because the
// second test reads ROWS[row].
const wxChar* GetRowName(int row, int index)
{
    if (!InRange(row, ROW_COUNT) || !InRange(index, ROWS[row].count))
        return nullptr;
    return ROWS[row].names[index];
}

// Exact, case-sensitive comparison; the first match wins, so "GX40B" gives 3 (H420) and never 4.
int FindString(const wxString& text, const wxChar* const* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (text == names[i])
            return i;
    return -1;
}

wxString GetAudioBoardName(int index)
{
    return InRange(index, 4) ? wxString(AUDIO_NAMES[index]) : wxString(_("unknown"));
}

CBuildInfo::CBuildInfo()
{
    Reset();
}

// Index -1 means not known. With no model set, the board setters refuse until SetModel has
// succeeded.
void CBuildInfo::Reset()
{
    m_model.clear();
    m_build.clear();
    m_buildGuessed = false;
    m_mainVersion.clear();
    m_dspVersion.clear();
    m_videoVersion.clear();
    m_videoMcuVersion.clear();
    m_videoVxpVersion.clear();
    m_uartVersion.clear();
    m_hardwareConfig = 0;
    m_audioBoard = -1;
    m_videoBoard = -1;
    m_tuner = -1;
    m_modelIndex = -1;
}

int CBuildInfo::GetRowIndex(int row) const
{
    switch (row)
    {
    case ROW_AUDIO: return m_audioBoard;
    case ROW_VIDEO: return m_videoBoard;
    case ROW_TUNER: return m_tuner;
    case ROW_MODEL: return m_modelIndex;
    default: return -1;
    }
}

unsigned CBuildInfo::GetRowMask(int row) const
{
    // Answered before the model check, so that a model can be offered while none is set.
    if (row == ROW_MODEL)
        return 0x0F;
    if (!InRange(m_modelIndex, 4))
        return 0;
    switch (row)
    {
    case ROW_AUDIO: return MODEL_MASKS[m_modelIndex].audio;
    case ROW_VIDEO: return MODEL_MASKS[m_modelIndex].video;
    case ROW_TUNER: return MODEL_MASKS[m_modelIndex].tuner;
    default: return 0;
    }
}

// Only answers, without changing the member. A K300 (mask 0x10) still holding video index 2 from
// another model gets 4; a K310 (mask 0x1C) with none set gets 2.
int CBuildInfo::GetOfferedIndex(int row) const
{
    const unsigned mask = GetRowMask(row);
    const int member = GetRowIndex(row);
    const auto offered = [mask](int index) { return index >= 0 && index < 32 && (mask & (1u << index)) != 0; };
    if (member < GetRowCount(row) && offered(member))
        return member;
    for (int i = 0; i < GetRowCount(row); ++i)
    {
        if (offered(i))
            return i;
    }
    return -1;
}

// An unknown name changes nothing. Boards and m_build set earlier stay as they were, even if the
// new model does not allow them.
bool CBuildInfo::SetModel(const wxString& name)
{
    const int index = FindString(name, MODEL_NAMES, 4);
    if (index < 0)
        return false;
    m_modelIndex = index;
    m_model = name;
    return true;
}

bool CBuildInfo::SetConfiguration(int videoBoard, int tuner)
{
    // Ranges are checked before the shifts below, as shifting by a negative index is undefined.
    if (!InRange(videoBoard, VIDEO_TOKEN_COUNT) || !InRange(tuner, 2))
        return false;
    if (!(GetRowMask(ROW_VIDEO) & (1u << videoBoard)) || !(GetRowMask(ROW_TUNER) & (1u << tuner)))
        return false;
    // On a K310, video 3 and tuner 0 give "K310_GX40B_XM". Video 4 gives the same text, so only
    // m_videoBoard tells the two apart.
    m_build = m_model + wxT("_") + VIDEO_TOKENS[videoBoard] + wxT("_") + TUNER_NAMES[tuner];
    m_videoBoard = videoBoard;
    m_tuner = tuner;
    return true;
}

bool CBuildInfo::ParseBuildString(const wxString& text)
{
    // The model part is not used: the build is composed again from m_model.
    const int first = text.Find(wxT('_'));
    // "K310_GX40B_DAB" leaves "GX40B_DAB", then token "GX40B" and tuner "DAB". Without an
    // underscore both parts are empty and the lookups fail.
    const wxString rest = first == wxNOT_FOUND ? wxString() : text.Mid(first + 1);
    const wxString token = rest.BeforeFirst(wxT('_'));
    const wxString tunerName = rest.AfterLast(wxT('_'));

    int video = FindString(token, VIDEO_TOKENS, VIDEO_TOKEN_COUNT);
    const int tuner = FindString(tunerName, TUNER_NAMES, 2);
    // FindString gave H420 for the shared token; any other top digit makes it an H450. A hardware
    // word that was not read is 0 and so also means H450.
    if (video == VIDEO_H420 && (m_hardwareConfig >> 28) != H420_MARK)
        video = VIDEO_H450;
    if (video < 0 || tuner < 0)
        return false;
    return SetConfiguration(video, tuner);
}

bool CBuildInfo::SetAudioBoard(int index)
{
    if (!InRange(index, 4) || !(GetRowMask(ROW_AUDIO) & (1u << index)))
        return false;
    m_audioBoard = index;
    return true;
}

// A missing, unmatched or suffix-free version falls back to SB70, so this fails only when the
// model does not allow the board, or none is set.
bool CBuildInfo::DeduceAudioBoard()
{
    // The DSP firmware's letter suffix tells the board.
    int index = 2; // SB70
    wxRegEx start(wxT("^v[1-9]\\.[0-9][0-9]"), wxRE_EXTENDED | wxRE_ICASE | wxRE_NOSUB);
    // Only the start is matched, so text may follow. In "v1.23c" the letter is at position 5,
    // hence the length check.
    if (start.Matches(m_dspVersion) && m_dspVersion.length() > 5)
    {
        switch (static_cast<wxChar>(m_dspVersion[5]))
        {
        case wxT('c'): index = 0; break; // SB60
        case wxT('e'): index = 1; break; // SB60q
        case wxT('d'): index = 3; break; // SB70q
        default: index = 2; break;
        }
    }
    return SetAudioBoard(index);
}

bool CBuildInfo::ParseHardwareConfig(const wxString& text)
{
    // Cleared first, so a refused text leaves 0 rather than the previous unit's word.
    m_hardwareConfig = 0;
    if (text.length() != 8)
        return false;
    uint32_t value = 0;
    for (wxUniChar c : text)
    {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Four bits per digit, first digit highest: eight digits fill the 32 bits exactly, and
        // "10000000" has 1 in its top four bits.
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    m_hardwareConfig = value;
    return true;
}

wxString CBuildInfo::GetChoiceName(int row) const
{
    // For the log and k3xx-flash: in English.
    const wxChar* name = GetRowName(row, GetRowIndex(row));
    return name ? wxString(name) : wxString("unknown");
}

// Gives the untranslated catalogue key; the caller translates it for display. The video slot is
// called "Video MCU" only on an H500.
wxString CBuildInfo::GetModuleName(int module) const
{
    if (!InRange(module, MODULE_COUNT))
        return wxTRANSLATE("unknown");
    if (module == MODULE_VIDEO && m_videoBoard != VIDEO_H500)
        return wxTRANSLATE("Video");
    return MODULE_NAMES[module];
}

// "v1.23c beta 4" gives 1, 23, 4 and letter c; without a letter a space is stored. When no pattern
// fits, the outputs are left untouched.
bool ParseVersion(const wxString& text, int numbers[3], wxChar& letter)
{
    size_t betaAt;
    if (MatchesWhole(text, wxT("^v[1-9]\\.[0-9][0-9]$")))
    {
        letter = wxT(' ');
        betaAt = wxString::npos;
    }
    else if (MatchesWhole(text, wxT("^v[1-9]\\.[0-9][0-9] beta [0-9]*$")))
    {
        letter = wxT(' ');
        // Position of the first beta digit: "v1.23 beta " is 11 characters long, and a letter
        // makes it 12. With no digits the text ends there and the beta number stays 0.
        betaAt = 11;
    }
    else if (MatchesWhole(text, wxT("^v[1-9]\\.[0-9][0-9][a-z]$")))
    {
        letter = text[5];
        betaAt = wxString::npos;
    }
    else if (MatchesWhole(text, wxT("^v[1-9]\\.[0-9][0-9][a-z] beta [0-9]*$")))
    {
        letter = text[5];
        betaAt = 12;
    }
    else
        return false;

    numbers[0] = text[1] - wxT('0');
    numbers[1] = (text[3] - wxT('0')) * 10 + (text[4] - wxT('0'));
    numbers[2] = 0;
    if (betaAt != wxString::npos && betaAt < text.length())
    {
        // The pattern allows only digits here; saturate rather than overflow on a long run.
        long long beta = 0;
        for (size_t i = betaAt; i < text.length(); ++i)
        {
            beta = beta * 10 + (text[i] - wxT('0'));
            // Checked after every digit, so the next multiplication by ten stays well within long
            // long.
            if (beta > 2147483647LL)
            {
                beta = 2147483647LL;
                break;
            }
        }
        numbers[2] = static_cast<int>(beta);
    }
    // A release, and a beta numbered 0, sorts after every numbered beta of the same version.
    if (numbers[2] == 0)
        numbers[2] = 2147483647;
    return true;
}

// 1 means a is newer or the two cannot be compared: a text that does not parse, or different
// letters, gives 1 in either order, so this is no ordering to sort by. "v1.09" against "v1.10"
// gives -1, and "v1.23" against "v1.23 beta 4" gives 1.
int CompareVersions(const wxString& a, const wxString& b)
{
    int na[3], nb[3];
    wxChar la, lb;
    if (!ParseVersion(a, na, la) || !ParseVersion(b, nb, lb))
        return 1;
    if (la != lb)
        return 1;
    for (int i = 0; i < 3; ++i)
    {
        if (na[i] > nb[i])
            return 1;
        if (na[i] < nb[i])
            return -1;
    }
    return 0;
}
