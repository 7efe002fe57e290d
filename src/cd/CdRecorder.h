// The recorder layer: the record devices of the recorder kit, choosing one, opening
// it for its medium, and the per-disc recorder object through which the session is
// set and the disc written. Every step writes to the burn log (dbk.log).
#pragma once

#include <cstdint>
#include <string>

#include "platform/cdio/RecorderKit.h"
#include "platform/win/windows/Window.h"

// Reads the "DeviceIO" values of the system profile (kept in the program's settings
// here), writes them back ("UseAspiWin" always 1) and hands the buffer to the kit.
void SetDeviceIOParameters();
// The buffer size SetDeviceIOParameters gives the kit, in bytes.
uint32_t DeviceIOBufferBytes();
// The device list (read once per run; a failed read is tried again next time). A
// message bar's window shows the search.
bool ReadRecorderList(plat::win::HWND window = nullptr);
const plat::cdio::RecorderList& RecorderListOf();
// The entry with the letter; 0xFF the first; 0 asks (none: "No CDR Drive found!",
// a box of the owner window when one is given).
const uint8_t* SelectRecorder(plat::win::HWND owner, char letter);
// The choice among several recorders: shown over the owner with the device list
// (a count and the entries, as the kit gives them); the chosen index, or -1.
using RecorderChooser = int32_t (*)(plat::win::HWND owner, const plat::cdio::RecorderList& list);
void SetRecorderChooser(RecorderChooser chooser);
// Forget the list (tests, and a new device search).
void ForgetRecorderList();
// The burn log's folder (the program folder).
std::string BurnLogFolder();
void LogBurn(const std::string& line);
// Logs the kit's status text of a failed call on the handle (-1: the device search).
void ReportDeviceError(int handle);

// The message bar behind a window that recorder operations are given: the text it
// shows, letting it process its messages (true when its Cancel was pressed) and its
// Cancel button. The message bar installs them; a window that is no bar is only the
// owner of the boxes.
struct RecorderBarHooks {
    void (*text)(plat::win::HWND bar, const std::string& text) = nullptr;
    bool (*pumpCancelled)(plat::win::HWND bar) = nullptr;
    void (*enableCancel)(plat::win::HWND bar, bool enable) = nullptr;
};
void SetRecorderBarHooks(const RecorderBarHooks& hooks);

struct CdTrackNode {
    int32_t handle = -1;
    uint8_t letter = 0, b5 = 0, b6 = 0, b7 = 0, b8 = 0;
    uint32_t w12 = 0, w16 = 0;
    CdTrackNode* next = nullptr;
};

class CdRecorder {
public:
    // Opens the medium of the recorder with the letter; the window is the message bar
    // that shows the wait and whose Cancel gives it up (null: none).
    CdRecorder(plat::win::HWND window, char letter);
    ~CdRecorder();
    CdRecorder(const CdRecorder&) = delete;
    CdRecorder& operator=(const CdRecorder&) = delete;

    bool found = false;
    int32_t handle = -1;
    const uint8_t* entry = nullptr;
    const uint8_t* configuration = nullptr;
    const uint8_t* trackTable = nullptr;
    uint8_t trackCount = 0;
    CdTrackNode* tracks = nullptr;
    bool writeOpen = false, sessionSet = false, allowTao = false;
    std::string text;

    bool OpenMedium(plat::win::HWND window);
    const uint8_t* GetConfiguration();
    // The window owns the kit's error boxes of the call.
    bool SetSpeed(plat::win::HWND window, int speed, bool simulate);
    // Switches the recorder to writing. A recorder that cannot write disc-at-once (and
    // track-at-once is not allowed) is refused: with a window as that window's warning
    // box, without one as a burn message and an error box.
    bool BeginWrite(plat::win::HWND window);
    // The kit's answer (the adjusted session record), or null.
    const uint8_t* SetSession(const uint8_t* record, const uint8_t* packs, uint32_t packCount, int mode);
    int64_t Write(const uint8_t* buffer, uint32_t length);
    int64_t Skip(uint32_t count);
    bool CloseTrack();
    bool Finalise(int a, int b, const uint8_t* c);
    const char* ErrorText() const { return text.empty() ? nullptr : text.c_str(); }
    bool EndWrite();
    CdTrackNode* GetTrackList();
    // The recorder's self test; its questions and answers are boxes of the window, the
    // message bar, which shows the test running with its Cancel disabled.
    bool SelfTest(plat::win::HWND window);
    char Letter() const { return entry ? static_cast<char>(entry[35]) : 0; }
    // The device path or image file of the recorder, "" without one.
    std::string DriveName() const;
    std::string Vendor() const;
    std::string Product() const;
    uint32_t Capabilities() const;

private:
    void FreeTracks();
};
