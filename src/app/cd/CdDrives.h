// The CD drives the program reads audio from: the drive records and their map file,
// the drive list (1671) and drive configuration (1670) dialogs, the "&Load Audio CD
// Track(s)..." command, the tray unlock, the copy of a sector range into a sink with
// its progress window (1669), and the copy error texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cdio/AudioDisc.h"
#include "platform/win/windows/Window.h"

// One drive as the map keeps it.
struct TDriveInfo {
    int32_t targetId = 0;
    int32_t lun = 0;
    int32_t hostAdapter = 0;     // at or above the map's host adapter count: a drive reached by its path
    int32_t type = 0;            // index into the drive type names
    int32_t sectorsPerRead = 27; // 3..999; 0 is taken as 27 wherever a drive is opened
    int32_t syncSectors = 3;     // 1..9
    int32_t copyMode = 0;        // 0 normal, 1 sector synchronisation, 2 burst copy
    std::string vendor;
    std::string name;            // at most 16 characters
    int32_t readSpeed = 0;       // bytes per second, 0 = the drive's default
    int32_t enhancedDetection = 0;
    int32_t extraSync = 0;
    int32_t cdText = 1;          // CD-TEXT of the disc is read and shown
    std::string source;          // the device path or CUE sheet the record reaches
};

// The drive types a record may name (22 names).
int DriveTypeCount();
const char* DriveTypeName(int index);

// The map of the machine's CD drives.
class CMapDrive {
public:
    // With `detect` the drives are found at once.
    explicit CMapDrive(bool detect);
    int GetMaxDrives() const { return static_cast<int>(drives_.size()); }
    int GetMaxHostAdapters() const { return 1; }
    TDriveInfo* GetInfo(int index);
    void SetInfo(int index, const TDriveInfo& info);
    void AppendInfo(const TDriveInfo& info) { drives_.push_back(info); }
    void DeleteInfo(int index);
    // A new detection.
    void Reset();
    // The map file (local path); false when it cannot be read or written. A file
    // that is damaged leaves the map as it was.
    bool Read(const std::string& path);
    bool Store(const std::string& path) const;
    // The same over the file's text.
    bool ReadText(const std::string& text);
    std::string Text() const;

private:
    std::vector<TDriveInfo> drives_;
};

// The map file beside the settings file ("CDImport.cfg"), a local path.
std::string GetDriveMapFile();
// The index of the drive chosen last (for the program's run).
int& SelectedCdDrive();

// Reading needs no driver here: always true.
bool CheckAspi();
// "&Load Audio CD Track(s)..." (33236).
void LoadAudioCdTracks();
// Unlocks the trays of every mapped drive (after a burn).
void UnlockCdDrives();
// The text of a copy error (empty for codes without one), and the box that shows it.
std::string DacErrorText(int code);
void ShowDacError(int code);

// Copy error codes.
constexpr int kDacUnknownDrive = 1, kDacNotReady = 2, kDacReadError = 11, kDacNoCd = 14, kDacAborted = 260,
              kDacSinkError = 512;

// Where copied audio goes: 16-bit stereo frames at 44100 Hz.
class CdAudioSink {
public:
    virtual ~CdAudioSink() = default;
    // False when the frames could not be taken.
    virtual bool Write(int32_t frames, const int16_t* data) = 0;
    virtual int Lasterror() const = 0;
};

class CCopyDlg;

// The copy of a sector range of a disc into a sink, with the copy progress window.
class CMyDAC {
public:
    CMyDAC(plat::cdio::AudioDisc* disc, const TDriveInfo& drive, CdAudioSink* sink, int32_t start, int32_t count,
           plat::win::HWND owner, const std::string& title);
    ~CMyDAC();
    // Copies; false on an error (Lasterror gives its code).
    bool Copy();
    void StopCopy() { stop_ = true; }
    int Lasterror() const { return error_; }
    // The lines the copy added to its progress list.
    const std::vector<std::string>& Lines() const { return lines_; }
    // Tests replace the reads of the disc (sector, count, buffer) -> success.
    static std::function<bool(int32_t, uint32_t, uint8_t*)>& ReadOverride();

    // The notifications of the copy, as the progress window shows them.
    void OnStart();
    void OnProgress(float percent);
    void OnReading(bool on);
    void OnWriting(bool on);
    void OnSync(bool on);
    void OnSyncError();
    void OnReRead(int32_t sector, int32_t count);
    void OnSkipped(int32_t sector, int32_t count);
    void OnEnd();

private:
    void Pump();
    void ShowStates();
    void AddLine(const std::string& line);
    plat::cdio::AudioDisc* disc_;
    TDriveInfo drive_;
    CdAudioSink* sink_;
    int32_t start_, count_;
    std::string title_;
    plat::win::HWND owner_;
    std::unique_ptr<CCopyDlg> dlg_;
    bool reading_ = false, writing_ = false, sync_ = false, stop_ = false;
    int error_ = 0;
    int shownPercent_ = -1;  // the percentage the window shows
    std::chrono::steady_clock::time_point statesShown_{};  // when the lamps were last shown
    std::vector<std::string> lines_;
};

// The drive list (1671) over the map; returns the dialog result.
intptr_t RunDriveList(plat::win::HWND owner, CMapDrive* map);
// The configuration of one drive record (1670); true when OK changed it.
bool RunDriveConfig(plat::win::HWND owner, TDriveInfo* info);
