// Text from outside the program as every front end shows it: control characters written out, the
// rest as it stands.
#include "common/OutsideText.h"

#include <gtest/gtest.h>

namespace
{
TEST(OutsideText, ControlCharactersAreWrittenOutAndTheRestStands)
{
    const struct
    {
        wxString text;
        wxString shown;
    } cases[] = {
        {"K3X0012345", "K3X0012345"},
        {"K3X\x1b[2J", "K3X\\x1B[2J"},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
        {"OK\rFAILED", "OK\\x0DFAILED"},
        {"a\nb\tc", "a\\x0Ab\\x09c"},
        {wxString("\0x", 2), "\\x00x"},
        {"\x7f", "\\x7F"},
        {wxString::FromUTF8("\xC2\x9B" "2J"), "\\x9B2J"},
        {wxString::FromUTF8("Caf\xC3\xA9 \xE2\x86\x92"), wxString::FromUTF8("Caf\xC3\xA9 \xE2\x86\x92")},
        {wxString::FromUTF8("abc\xE2\x80\xAE" "fdp.exe"), "abc\\u202Efdp.exe"},
        {wxString::FromUTF8("line\xE2\x80\xA8two"), "line\\u2028two"},
        {"back\\slash", "back\\slash"},
    };
    // Both sides are compared as UTF-8 bytes, so the result does not depend on the locale.
    for (const auto& c : cases)
        EXPECT_EQ(EscapeOutsideText(c.text).ToStdString(wxConvUTF8), c.shown.ToStdString(wxConvUTF8));
}

// A valid sequence is decoded first and then treated as a character: C2 9B is U+009B and gives
// \x9B once. F4 90 80 80 would be U+110000, past the last code point, so its four bytes are
// written out.
TEST(OutsideText, BytesThatAreNotUtf8AreWrittenOutOneByOne)
{
    const struct
    {
        std::string bytes;
        wxString shown;
    } cases[] = {
        {"plain.s19", "plain.s19"},
        {"caf\xC3\xA9.s19", wxString::FromUTF8("caf\xC3\xA9.s19")},
        {"caf\xE9.s19", "caf\\xE9.s19"},
        {"\xC3", "\\xC3"},
        {"\xC0\xAF", "\\xC0\\xAF"},          // an overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"\xF0\x9F\x93\x81", wxString::FromUTF8("\xF0\x9F\x93\x81")},
        {"a\x1b" "b", "a\\x1Bb"},
        {"\xC2\x9B", "\\x9B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeOutsideBytes(c.bytes).ToStdString(wxConvUTF8), c.shown.ToStdString(wxConvUTF8)) << c.bytes;
}
} // namespace
