// The "Synchronization" dialog (1540) that edits the synchronisation state of the
// current project, and the "MIDI Machine Control" setup (496) it opens; the transfer
// of the [Sync] settings between the settings record and the synchronisation state.
#pragma once

#include <cstdint>
#include <string>

#include "audio/sync/SyncState.h"
#include "platform/win/dialogs/DialogClass.h"

class CMMCSetup : public plat::win::DialogWindow {
public:
    explicit CMMCSetup(ProjektInfo* pi, plat::win::HWND parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CSync : public plat::win::DialogWindow {
public:
    explicit CSync(plat::win::HWND parent = nullptr);
    void SetProject(ProjektInfo* pi) { project_ = pi; }
    // Takes the check members from the flags (construction and every ShowSyncDialog).
    void TakeFlags(uint32_t flags);

    int mcIn = 0, mcOut = 0, mtcIn = 0, mtcOut = 0, appIn = 0, chase = 0, mediaIn = 0, hwPitch = 0, sampleAccurate = 0;
    int cardA = 0, cardB = 0, tcOutA = 0, tcOutB = 0;
    int frameRateIndex = -1;
    int32_t syncVelocity = 0, offsetCorrectionMs = 0;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

private:
    void ShowValues();
    void ShowSmpteOffset();
    ProjektInfo* project_ = nullptr;
};

// Runs the dialog for the project: OK writes the state into the project, Cancel
// restores it; the sync ports are reopened after either.
void ShowSyncDialog(ProjektInfo* pi, plat::win::HWND parent = nullptr);
// The one dialog object (made on first use).
CSync& GetSyncDialog();

// The [Sync] keys of the settings record into the synchronisation state (after the
// settings file was read: only chase lock and hardware pitching of the flags are
// taken), and back (before it is written).
void SyncSettingsLoaded();
void SyncSettingsToRecord();

// The offset as a time code text "hh:mm:ss:ff" and back (false for another text).
std::string SmpteOffsetText(int32_t ms, int32_t frameRateType);
bool ParseSmpteOffset(const std::string& text, int32_t frameRateType, int32_t* ms);
