#include "serial/UnitProtocol.h"

#include <wx/regex.h>

namespace
{
// ^Main\.Version= for Main.Version: the reply starts with the key, the dots taken literally.
wxString ReplyPattern(const wxString& key)
{
    wxString escaped = key;
    escaped.Replace(".", "\\.");
    return "^" + escaped + "=";
}
}

wxString QueryUnit(CComPort& port, const wxString& key, int timeoutMs)
{
    port.SendCommand(key + "?", true, true);
    const wxString pattern = ReplyPattern(key);
    wxString line;
    if (!port.WaitForLine(line, pattern, true, timeoutMs))
    {
        // A reply whose line end never came still answers; a fragment of any other line
        // does not.
        wxRegEx reply;
        if (!CompileReplyPattern(reply, pattern, true) || !reply.Matches(line))
            return wxString();
    }
    return line.AfterFirst('=');
}

wxString QueryUnit(CComPort* port, const wxString& key, int timeoutMs)
{
    return port != nullptr ? QueryUnit(*port, key, timeoutMs) : wxString();
}

wxString QueryUnit(CComPort& port, const wxString& key)
{
    return QueryUnit(port, key, port.Timings().query.Ms());
}

wxString QueryUnit(CComPort* port, const wxString& key)
{
    return port != nullptr ? QueryUnit(*port, key) : wxString();
}
