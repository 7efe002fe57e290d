// Windows-1252 program text and UTF-8 at the file-system, font and clipboard edges.
#pragma once

#include <string>
#include <string_view>

namespace plat::os {

std::string Cp1252ToUtf8(const std::string& s);
// Windows-1252 text as Unicode characters, one for each byte.
std::wstring Cp1252ToWide(const std::string& s);
// Characters that Windows-1252 cannot hold become '?'.
std::string Utf8ToCp1252(const std::string& s);

// File names between the local file system (UTF-8, or any bytes) and the program's
// Windows-1252 form, exactly both ways: each byte of a name that is not the UTF-8 of
// a Windows-1252 character (invalid UTF-8, characters 1252 lacks, U+0081) is held
// as the byte 0x81 followed by its two upper-case hex digits, so that two different
// local names never meet in one program name.
std::string LocalNameToCp1252(const std::string& bytes);
std::string Cp1252NameToLocal(const std::string& name);

// ASCII/Windows-1252 case fold (not the locale's): letters A-Z and the accented
// capitals of 1252 map to their small forms.
char FoldCase1252(char c);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace plat::os
