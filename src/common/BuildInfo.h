// Identity of one unit: model, boards, build string, versions, hardware word,
// with the product family's name tables and per-model permission masks.
#pragma once

#include <wx/string.h>
#include <cstdint>

class wxChoice;

// Module slots: selection flags, result texts and summary rows, in this order.
enum
{
    MODULE_MAIN = 0,
    MODULE_DSP = 1,
    MODULE_VIDEO = 2,
    MODULE_VXP = 3,
    MODULE_UART = 4,
    MODULE_COUNT = 5
};

// Display rows of the name tables; the board indices of CBuildInfo point into them.
enum
{
    ROW_AUDIO = 0,
    ROW_VIDEO = 1,
    ROW_TUNER = 2,
    ROW_MODEL = 3,
    ROW_COUNT = 4
};

// Video module indices with a meaning of their own.
enum
{
    VIDEO_H400 = 2,
    VIDEO_H420 = 3,
    VIDEO_H450 = 4,
    VIDEO_H500 = 5
};

class CBuildInfo
{
public:
    CBuildInfo();
    virtual ~CBuildInfo() = default;

    void Reset();

    bool SetModel(const wxString& name);
    bool SetConfiguration(int videoBoard, int tuner);
    bool ParseBuildString(const wxString& text);
    bool SetAudioBoard(int index);
    bool DeduceAudioBoard();
    bool ParseHardwareConfig(const wxString& text);
    wxString GetChoiceName(int row) const;
    wxString GetModuleName(int module) const;
    // GUI thread only: refills a choice control with the entries the model allows.
    void FillChoice(wxChoice* choice, int row) const;

    wxString m_model;
    wxString m_build;
    // The build is the model's usual one, taken for a unit that gave no build string it could be
    // read from: it tells nothing of the unit's boards.
    bool m_buildGuessed = false;
    wxString m_mainVersion;
    wxString m_dspVersion;
    wxString m_videoVersion;
    wxString m_videoMcuVersion;
    wxString m_videoVxpVersion;
    wxString m_uartVersion;
    uint32_t m_hardwareConfig;
    int m_audioBoard;
    int m_videoBoard;
    int m_tuner;
    int m_modelIndex;

    // The member index that a display row refers to.
    int GetRowIndex(int row) const;
    // Bit mask of the row entries that the model allows (row 3: every model); 0 without a model.
    unsigned GetRowMask(int row) const;
    // The entry of a row that a fresh choice of it shows: the current one when the model offers
    // it, else the first the model offers; -1 when the model offers none.
    int GetOfferedIndex(int row) const;
};

// Name tables.
int GetRowCount(int row);
const wxChar* GetRowName(int row, int index);
extern const int VIDEO_TOKEN_COUNT;

int FindString(const wxString& text, const wxChar* const* names, int count);
wxString GetAudioBoardName(int index);

// Version texts: v1.23, v1.23 beta 4, v1.23c, v1.23c beta 4.
bool ParseVersion(const wxString& text, int numbers[3], wxChar& letter);
int CompareVersions(const wxString& a, const wxString& b);
