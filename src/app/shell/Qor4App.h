// The application object `CQor4App`, for now only what the settings need: the
// settings file path, the profile functions every subsystem reads and writes its
// settings with, and the program font description. The run-time mode words of the
// shell live here as well.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class MemIniFile;

// The program font description (the fields of a Windows LOGFONT).
struct FontDescription {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    std::string lfFaceName;  // at most 31 characters
    bool operator==(const FontDescription&) const = default;
};

// Run-time mode words (never stored whole). Bits: RunFlags 0x80 partner messages
// enabled ([Special] ENABLE_CM), 0x4 automatic input monitoring ([Factors] Flags3).
extern std::atomic<uint32_t> RunFlags;
extern std::atomic<uint32_t> RunFlags2;

// Line breaks inside stored strings: CR LF <-> 0x8D 0x8A; other bytes unchanged.
std::string EncodeProfileLineBreaks(const std::string& text);
std::string DecodeProfileLineBreaks(const std::string& text);

// "%ld" and "%lf" as the profile functions write and read them. The scanners skip
// leading white space, take what the number's leading characters give and report
// false when there is no number at all.
std::string FormatProfileLong(int32_t value);
std::string FormatProfileDouble(double value);
bool ScanProfileLong(const std::string& text, int32_t& value);
bool ScanProfileDouble(const std::string& text, double& value);

class CQor4App {
public:
    CQor4App();
    virtual ~CQor4App() = default;

    // The settings file (a local path); the default is the program's folder and name
    // with the extension ".ini". Start-up and the toolbar code replace it for the
    // duration of one call.
    const std::string& SettingsFilePath() const { return m_settingsPath; }
    void SetSettingsFilePath(const std::string& path);

    // Moves the settings file to the user's configuration folder when the program's
    // folder cannot be written (see LocateSettingsPath).
    void LocateSettingsFile();

    // The profile operations. `file` null means the settings file. While a MemIniFile
    // is active (SetActiveMemIniFile) the reads other than GetProfileString are
    // answered from it, whatever section or file the caller names.
    virtual int32_t GetProfileInt(const char* section, const char* key, int32_t def, const char* file = nullptr);
    virtual int32_t GetProfileStringBuffer(const char* section, const char* key, const char* def, std::string& buffer,
                                           int32_t size, const char* file = nullptr);
    virtual std::string GetProfileString(const char* section, const char* key, const char* def,
                                         const char* file = nullptr);
    virtual bool WriteProfileInt(const char* section, const char* key, int32_t value);
    virtual bool WriteProfileString(const char* section, const char* key, const char* value);

    bool WriteProfileIntInFile(const char* section, const char* key, int32_t value, const char* file);
    bool WriteProfileIntEx(const char* section, const char* key, int32_t value, const char* file);
    bool WriteProfileStringEx(const char* section, const char* key, const char* value, const char* file);
    int32_t GetProfileIntEx(const char* section, const char* key, int32_t def, const char* file);
    bool WriteProfileDouble(const char* section, const char* key, double value);
    double GetProfileDouble(const char* section, const char* key, double def);

    // The program font and its copy taken after the load (compared by the save).
    FontDescription m_programFont;
    FontDescription m_programFontLoaded;

private:
    std::string FileOrSettings(const char* file) const { return file ? std::string(file) : m_settingsPath; }
    std::string m_settingsPath;
};

// The one application object.
CQor4App& GetQor4App();

// The in-memory reader that answers the profile reads while the toolbar file is read;
// null ends the redirection.
void SetActiveMemIniFile(MemIniFile* reader);
MemIniFile* GetActiveMemIniFile();

// The settings path rule: `defaultPath` when that file is writable (an existing file
// takes the "[Test]" probe and is cut back to its length; a missing one is created)
// and its folder accepts new files; otherwise `configHome`/Brenk/<product>/ plus the
// default path's file name with the extension ".ini", the folders created. An empty
// `configHome` keeps the default path.
std::string LocateSettingsPath(const std::string& defaultPath, const std::string& configHome);
