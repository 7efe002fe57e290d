// The windows of a record run into a virtual project: the small record window
// (CRecordMulti, "Record") with the record time, the remaining capacity and the
// Stop button; the keep-take question after the run (CKeepTrack, "Recording
// finished"); the extended record options of the record dialog.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/frame/Frame.h"
#include "ui/time/SmpteEdit.h"

class CRecordMulti : public plat::win::DialogWindow {
public:
    CRecordMulti(ProjektInfo* project, plat::win::HWND parent = nullptr);
    ~CRecordMulti() override;

    ProjektInfo* project;
    int32_t recordTime = 0;
    int waitingForSync = 0;
    int externSync = 0;
    int stopRequested = 0;
    int modal = 1;
    int32_t windowX = -1, windowY = -1;

    // Shows the record time, the capacity and the remaining time; stops the run when
    // the record length is reached or the capacity is used up.
    void UpdateRecordDisplay();
    void ShowTakeName(int mode);
    // Disk and RAM bytes per frame of the record-ready tracks; factor 2 with a stereo track.
    void GetRecordRates(int32_t* disk, int32_t* ram, int32_t* factor) const;
    // The Stop button: 1 when the run was asked to stop.
    int Stop();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    void OnDestroy() override;
    void PostNcDestroy() override;

private:
    void SavePosition();
    CSmpteEdit lengthEdit_;
};

class CKeepTrack : public plat::win::DialogWindow {
public:
    CKeepTrack(ProjektInfo* project, int showMidiModes, int32_t position, plat::win::HWND parent = nullptr);

    int edited = 0;
    ProjektInfo* project;
    int32_t position;
    int positionChanged = 0;
    int warning = 0;
    int showMidiModes;
    int midiRecordMode;

    void ShowRecordPosition(int32_t position, int apply);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

private:
    int32_t Rate() const;
    void LeaveField(int id);
};

class CExtendedRecordOptions : public plat::win::DialogWindow {
public:
    explicit CExtendedRecordOptions(plat::win::HWND parent = nullptr) : DialogWindow(705, parent) {}

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
};

// 1 keep, 0 discard.
int AskKeepTake(ProjektInfo* project, int askMidi);
void ShowExtendedRecordOptions();
// The open record window, or null.
CRecordMulti* GetRecordMultiWindow();
// Opens the small record window of a run (in its waiting mode while the start waits for sync).
void OpenRecordMultiWindow(ProjektInfo* project, int waitingForSync);
// Refreshes the record window after a recorded buffer.
void RefreshRecordMultiWindow();
// The project window's "&Record" (start or stop) and "Record Pause" commands.
constexpr unsigned kRecordCommand = 33217, kRecordPauseCommand = 33989;
bool RecordTransportCommand(unsigned id, int code, plat::win::CmdUI* ui);
// Installs the record run's hooks (called by StartRecordFrame).
void InstallRecordRunHooks();
