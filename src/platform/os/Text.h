// Windows-1252 program text and UTF-8 at the file-system, font and clipboard edges.
#pragma once

#include <string>

namespace plat::os {

std::string Cp1252ToUtf8(const std::string& s);
// Characters that Windows-1252 cannot hold become '?'.
std::string Utf8ToCp1252(const std::string& s);

// ASCII/Windows-1252 case fold (not the locale's): letters A-Z and the accented
// capitals of 1252 map to their small forms.
char FoldCase1252(char c);
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace plat::os
