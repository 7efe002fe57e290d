// An in-memory copy of an ini file (at most 131072 bytes) that answers profile reads
// while the toolbar layout is read, remembering the section it found last.
#pragma once

#include <cstdint>
#include <string>

class MemIniFile {
public:
    MemIniFile() = default;
    explicit MemIniFile(const std::string& path) { Load(path); }

    static constexpr size_t kMaxBytes = 131072;
    static constexpr size_t kMaxLine = 1023;

    // Reads the file (a missing or unreadable one leaves the copy empty).
    void Load(const std::string& path);
    void Free();

    // Length of the value found (at most size - 1 bytes reach `buffer`), 0 when the key
    // was not found; `buffer` then holds the default (empty for a null default).
    int32_t GetString(const char* section, const char* key, const char* def, std::string& buffer, int32_t size);
    int32_t GetInt(const char* section, const char* key, int32_t def);
    double GetDouble(const char* section, const char* key, double def);

    size_t Length() const { return m_bytes.size(); }

private:
    std::string m_bytes;
    size_t m_sectionOffset = 0;  // offset of the section header found last
};
