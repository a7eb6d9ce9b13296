#pragma once
// Names in the file system as the menu sees them.
#include <cstdint>
#include <string>

// The full name of a relative name in the current directory; the file need not exist. Empty when the
// current directory cannot be named (it was removed).
std::string ExpandFileName(const std::string& name);

// True when an entry of that name exists, whatever it is: a plain file, a hidden one, a folder.
bool FileExists(const std::string& name);

// The decimal number in a text, blanks around it skipped. EConvertError when it is none.
std::int32_t StrToInt(const std::string& text);
