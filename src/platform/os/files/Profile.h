// Private-profile (ini) files with the rules programs written for Windows rely on:
// sections and keys found without regard to case, the first match wins, defaults,
// length limits, deletion by null value or null key, and every other byte of the
// file kept as it stands. Every call reads and writes the file itself (a changed
// file is parsed again), so edits made by hand between calls are seen and kept.
// Texts are bytes (Windows-1252 in practice); nothing is checked as UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace plat::os {

// The Windows-1252 case fold used for ini names (ASCII letters, the accented
// letters 0xC0..0xDE and the pairs Š/š, Œ/œ, Ž/ž, Ÿ/ÿ); other bytes are unchanged.
unsigned char FoldCase1252(unsigned char c);
bool EqualNoCase1252(const std::string& a, const std::string& b);

// Reads the value of `key` in `section` of the ini file at the local path `file`.
// Names are compared without regard to case and without surrounding blanks; the
// value loses its surrounding blanks and one pair of enclosing quotes (' or ").
// When the section or key is missing, `def` (null = "") without trailing blanks is
// used. At most size - 1 bytes reach `out`; the result is the number that did.
// A null section or key, or a size of 0, gives 0 and an empty `out`.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, std::string& out,
                                 uint32_t size, const std::string& file);

// The decimal integer reader: the value (as GetPrivateProfileString reads it, at most
// 29 bytes) with optional leading blanks and sign, then its leading digits
// ("12abc" gives 12, "abc" gives 0); a missing or empty value gives `def`. The
// digits wrap modulo 2^32 as the 32-bit reader does.
int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const std::string& file);

// Writes key=value into the section, creating the file and the section when missing.
// An existing key keeps its place (the first one found); a new key goes after the last
// entry of the first matching section; a new section goes at the end of the file.
// A null value deletes the key; a null key deletes every section of that name with its
// lines. A line break cannot live inside an ini line: CR and LF bytes left in a value
// are stored as blanks. Names containing line breaks, a key containing '=' or a
// section containing ']' are refused. The file is replaced through a temporary file
// in its folder and a rename, never rewritten in place. False when the file is
// read-only or cannot be written (nothing changes then).
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& file);

// The registry stand-in: values kept in an ini file ("registry.ini" in the program's
// folder unless SetRegistryFile names another). The section is the root's name, a
// backslash and the key path ("HKEY_LOCAL_MACHINE\SOFTWARE\Brenk\Player"); the key
// is the value's name, "@" for the key's default value. False when the value is
// missing (out is then empty).
bool RegistryReadString(const std::string& root, const std::string& keyPath, const std::string& valueName,
                        std::string* out);
bool RegistryWriteString(const std::string& root, const std::string& keyPath, const std::string& valueName,
                         const std::string& value);
// Another file for the stand-in (a local path; empty restores the default).
void SetRegistryFile(const std::string& localPath);

// While a ProfileBatch lives, a file already looked at during the batch is not looked
// at again before each call: the reads and writes of one pass over many keys (loading
// or saving all settings) see the file as it was at the batch's first call to it, plus
// the pass's own writes. Edits by hand made during the pass are seen by the next call
// after it. Batches nest; any thread may hold one.
class ProfileBatch {
public:
    ProfileBatch();
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;
};

}  // namespace plat::os
