// The line reader on the unit's replies: arbitrary bytes, every line taken or matched against a
// reply pattern, must neither read outside its buffers nor loop.
#include "FakeSerialPlatform.h"

#include "serial/ComPort.h"

#include <wx/log.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxLogNull quiet;
    fake_serial::Feed(data, size);
    CComPort port;
    if (!port.Open("ttyFUZZ", 115200))
        return 0;
    wxString line;
    // Lines as the settings retrieval takes them, then waits for replies as detection does.
    for (int i = 0; i < 4 && port.ReadLine(line, 1000); ++i)
    {
    }
    while (port.WaitForLine(line, "^Main\\.Model=", true, 1000))
    {
    }
    return 0;
}
