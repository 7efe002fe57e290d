// The "Buffer Settings" dialog (2880): playback buffer sizes, plug-in buffer
// limits, the play cache behaviour and its memory, and the ".bfs" / ".dxs"
// preset files in the preset folder. ShowBufferSettings copies the current
// values in and takes them back on OK. The play cache is reached through
// CacheDialogModel, which the integrator connects to the disk cache.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/dialogs/DialogClass.h"

struct CacheDialogInfo {
    int32_t usedTracks = 0;
    int32_t sampleRate = 44100;
    int32_t bytesPerSample = 4;
    int32_t readChunk = 0;  // samples
};

// The play cache and engine state the dialog reads and changes; members may be empty.
struct CacheDialogModel {
    std::function<int()> largestCacheStep;             // highest usable index of the megabyte table
    std::function<void()> resetCacheAverages;           // measured averages := -1
    std::function<void()> updateReadChunk;
    std::function<bool()> cacheProjectExists;
    std::function<void()> restartStopPreload;           // stop-time preload flag, held bytes, position reset
    std::function<bool()> playCacheRunning;
    std::function<bool()> isPlaying;
    std::function<void()> redrawCacheProject;
    std::function<bool()> asioRunning;
    std::function<int32_t()> asioPreferredBufferSize;
    std::function<bool(CacheDialogInfo*)> info;         // for an open virtual project
    std::function<std::string()> presetFolder;          // Windows form with trailing '\'
};
CacheDialogModel& GetCacheDialogModel();

// The megabytes of the cache memory steps (index 0: cache off).
extern const int32_t kCacheMemoryMB[15];
// The size ladder of the plus and minus buttons.
extern const int32_t kBufferLadder[15];
int32_t BufferLadderDown(int32_t value);
int32_t BufferLadderUp(int32_t value);

class CCacheDialog : public plat::win::DialogWindow {
public:
    explicit CCacheDialog(plat::win::HWND parent = nullptr);
    // The values exchanged with the opener.
    int32_t vstAutomation = 256, vstMaxBuffer = 0, dxMaxBuffer = 0, dxPreload = 125;
    int32_t hdBuffer = 0, vipBuffer = 0, bufferNumber = 4, previewBuffer = 8000;

    // Preset files (the same roads the Save, Load and combo selection take).
    bool SaveBufferPreset(const std::string& path);
    bool LoadBufferPreset(const std::string& path);
    bool SaveDxPreset(const std::string& path);
    bool LoadDxPreset(const std::string& path);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnDestroy() override;

private:
    void ShowSettings();
    void ShowCacheSteps();
    void RefreshInfo(bool active);
    void FillPresets();
    void StepCache(int which, int delta);
    int32_t EditValue(int id) const;
    void SetEditValue(int id, int32_t v);
    void SelectPreset(int comboId);
    void DeletePreset(int comboId);
};

// Copies the current settings into the dialog, runs it and takes them back on
// OK; IDOK or IDCANCEL.
int ShowBufferSettings(plat::win::HWND owner = nullptr);
