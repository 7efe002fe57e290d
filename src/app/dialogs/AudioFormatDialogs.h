// Format dialogs of the audio files: "File Format" (697) for raw or damaged
// files, "AIFF Format" (652) of the AIFF exporter, and the "Broadcast Wave
// Manager" (430) with its "Broadcast Wave Options" (716). The audio-file side is
// reached through the records below, which the integrator fills from and writes
// back to the projects' bext data (ReadBwfChunks / ComposeUsid and the settings).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"
#include "storage/AudioFileHooks.h"  // WaveFormatChoice (bits 8, 16, 24 or 32 float)

// ---- File format ----
// The values kept between uses (start: 44100 Hz, 16 bits, two channels).
WaveFormatChoice& RememberedWaveFormat();

class CWaveFormat : public plat::win::DialogWindow {
public:
    // Starts from the remembered values; the caller may prefill `value`.
    explicit CWaveFormat(const std::string& fileName, plat::win::HWND parent = nullptr);
    WaveFormatChoice value;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::string file_;
};

// ---- AIFF set-up ----
class CAIFFWriterSetup : public plat::win::DialogWindow {
public:
    CAIFFWriterSetup(uint32_t targetBits, bool isFloat, plat::win::HWND parent = nullptr);
    uint32_t targetBits;
    bool isFloat;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// ---- Broadcast Wave Manager ----
struct BwfRow {
    std::string name, directory;  // row 0: "[Default for new Wave Projects]"
    bool project = false;         // false: the defaults row
    std::string description;      // at most 256
    std::string originator;       // 32
    std::string reference;        // 32
    std::string date, time;       // "yyyy-mm-dd", "hh:mm:ss"
    std::string umid;             // 64
    std::string codingHistory;
    std::string timeStamp;        // shown only
    bool hasBext = false;
    int32_t changes = 0;          // raised when a project row is stored
};

struct BroadcastManagerModel {
    // The organisation code (setting USID_OrgCode) and the USID composer
    // (characters 5..31 from 0..4, with the time when given).
    std::string usidOrgCode;
    std::function<std::string(const std::string& orgCode, const std::string* time)> composeUsid;
    int32_t columnWidth0 = 200, columnWidth1 = 400;  // section Broadcast
};
BroadcastManagerModel& GetBroadcastManagerModel();

class CBroadcast : public plat::win::DialogWindow {
public:
    // rows[0] is the defaults row; `selected` the row of the project it opened for.
    CBroadcast(std::vector<BwfRow>* rows, int selected, plat::win::HWND parent = nullptr);
    int Current() const { return current_; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void Load(int row);
    void Store(int row);
    void ShowUsid(bool on);
    void SaveColumns();
    std::vector<BwfRow>* rows_;
    int current_;
    bool usid_ = false;
    bool loading_ = false;
};

// The Broadcast Wave Manager over the open wave projects, `project`'s row selected
// (row 0, the defaults, without one); true when OK stored the rows.
struct ProjektInfo;
bool ShowBroadcastWaveManager(ProjektInfo* project, ProjektInfo* owner);

class CBroadcastOptions : public plat::win::DialogWindow {
public:
    explicit CBroadcastOptions(plat::win::HWND parent = nullptr) : DialogWindow(716, parent) {}

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
