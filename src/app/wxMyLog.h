// The log target: every message becomes one time-stamped line in "log.txt" in the current
// directory; error-level messages also pop up an "Error" box over the wizard. A line the file
// cannot take (a full disk) is dropped, said once on stderr, never logged back into this target.
#pragma once

#include "wizard/gui/MessageBox.h"

#include <wx/ffile.h>
#include <wx/log.h>
#include <wx/thread.h>
#include <wx/weakref.h>
#include <wx/window.h>

class wxMyLog : public wxLogStderr
{
public:
    // parent: the window the error boxes belong to; it may go away before the log does.
    explicit wxMyLog(wxWindow* parent, MessageBoxFn messageBox = DefaultMessageBox());

    static const char* const FILE_NAME;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    wxWeakRef<wxWindow> m_parent;
    wxFFile m_file;
    wxCriticalSection m_fileLock;
    MessageBoxFn m_messageBox;
};
