// Names and arguments as the operating system gives them. On Linux a file name is bytes and need
// not be UTF-8 (a file copied from an older system, "caf\xE9.s19"); such a name must still open the
// same file and be shown as it is, not be dropped. A byte that is not UTF-8 is kept in the name as a
// character of the Unicode private use area (U+F700 plus the byte), and the program's file name
// conversion turns it back into the same byte. On Windows names are UTF-16 and come as they are.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <string>

// Makes every file name of the program go to the system as the bytes it came as (Linux; nothing
// elsewhere). Called once at the start of each program, before any name is taken.
void TakeFileNamesAsTheSystemGivesThem();

// An argument or a name from the system (argv, a directory listing) as text: UTF-8 where it is,
// every other byte kept (see above).
wxString FromSystemBytes(const std::string& bytes);

// A file name for a message: as the system has it, every byte that is not UTF-8 and every control
// character written out (\xE9, \x1B), never dropped.
wxString ShowFileName(const wxString& name);

// The command line as main() got it, kept for a program whose toolkit would convert it otherwise.
void KeepSystemArguments(int argc, char** argv);
// The kept command line (FromSystemBytes of each argument); the toolkit's own arguments when none
// was kept (Windows, where they are UTF-16 and whole).
wxArrayString SystemArguments(const wxArrayString& toolkitArguments);
