// The recorder layer over the recorder kit (see CdRecorder.h).
#include "cd/CdRecorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cd/BurnMessages.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "platform/os/files/Profile.h"
#include "platform/win/windows/Messages.h"

namespace kit = plat::cdio;

namespace {
// SelectRecorder and CdRecorder::entry hand out entries of this list, so nobody may go on using
// one after ForgetRecorderList has replaced it.
kit::RecorderList g_list;
bool g_listRead = false;
// 3072 KB, the same default SetDeviceIOParameters falls back to, so the getter gives a usable size
// before the settings are read.
uint32_t g_bufferBytes = 3145728;

// The "DeviceIO" values of the registry stand-in.
int ReadDeviceIO(const char* key, int def) {
    std::string v;
    // A missing value and an empty one both give the default, but text that does not start with a
    // number reads as 0.
    if (!plat::os::RegistryReadString("HKEY_LOCAL_MACHINE", "DeviceIO", key, &v) || v.empty()) return def;
    return static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
}
void WriteDeviceIO(const char* key, int value) {
    plat::os::RegistryWriteString("HKEY_LOCAL_MACHINE", "DeviceIO", key, std::to_string(value));
}

RecorderBarHooks g_recorderBarHooks;

// Does nothing without a bar or before the hook is installed, so callers pass their window on
// unchecked.
void RecorderBarText(plat::win::HWND bar, const std::string& text) {
    if (bar && g_recorderBarHooks.text) g_recorderBarHooks.text(bar, text);
}
// Lets the bar process its messages; true when its Cancel was pressed.
bool RecorderBarCancelled(plat::win::HWND bar) {
    return bar && g_recorderBarHooks.pumpCancelled && g_recorderBarHooks.pumpCancelled(bar);
}

// The kit's entries hold texts in fields of fixed width; the size bounds the search for the
// terminator.
std::string EntryText(const uint8_t* p, size_t size) {
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
}
}  // namespace

// Falls back to the temporary folder as long as no program folder is set.
std::string BurnLogFolder() {
    std::string f = GetEngineSettings().ProgramFolder;
    if (f.empty()) f = GetTempFolder();
    return f;
}

void LogBurn(const std::string& line) { WriteBurnLog(BurnLogFolder(), line); }

void SetRecorderBarHooks(const RecorderBarHooks& hooks) { g_recorderBarHooks = hooks; }

void SetDeviceIOParameters() {
    // The system profile's values are the program's own settings here.
    ReadDeviceIO("UseAspiWin", 1);
    // Any non-zero setting is normalised to 1 before it is written back.
    const int polled = ReadDeviceIO("PolledScsiIO", 0) != 0 ? 1 : 0;
    int kb = ReadDeviceIO("MaxBufferMemKB", 0);
    // Missing, zero and negative sizes become 3072 KB, which is 3145728 bytes for the kit.
    if (kb <= 0) kb = 3072;
    WriteDeviceIO("UseAspiWin", 1);
    WriteDeviceIO("PolledScsiIO", polled);
    WriteDeviceIO("MaxBufferMemKB", kb);
    g_bufferBytes = static_cast<uint32_t>(kb) * 1024u;
    kit::KitSetIoParameters(polled != 0, 1, g_bufferBytes);
}

uint32_t DeviceIOBufferBytes() { return g_bufferBytes; }

bool ReadRecorderList(plat::win::HWND window) {
    if (g_listRead) return true;
    LogBurn("------------ Reading Device Info ----------------");
    RecorderBarText(window, MakeMessageString(8911, 1, {}));
    SetDeviceIOParameters();
    if (kit::KitGetDeviceList(&g_list) != 0) {
        ReportDeviceError(-1);
        LogBurn("------------ done ----------------");
        return false;
    }
    // Set only after the search succeeded; the failure path above leaves it false, so the next
    // call searches again.
    g_listRead = true;
    char line[200];
    std::snprintf(line, sizeof line, "ASDK: %u device(s) found", g_list.count);
    LogBurn(line);
    for (uint32_t i = 0; i < g_list.count; ++i) {
        // Layout of an entry as used here: bytes 0 to 2 are adapter, ID and LUN, texts stand at 4,
        // 13, 30 and 36, and byte 35 is the drive letter by which the rest of this layer finds a
        // recorder.
        const uint8_t* e = g_list.entries[i];
        const std::string name = EntryText(e + 4, 9) + " " + EntryText(e + 13, 17) + " " + EntryText(e + 36, 15);
        std::snprintf(line, sizeof line, "Adapter=%d  ID=%d  LUN=%d   %c:%s Revision:%s", e[0], e[1], e[2], e[35], name.c_str(),
                      EntryText(e + 30, 5).c_str());
        LogBurn(line);
    }
    std::snprintf(line, sizeof line, "ASDK: %u record device(s) available", g_list.count);
    LogBurn(line);
    LogBurn("------------ done ----------------");
    return true;
}

const kit::RecorderList& RecorderListOf() { return g_list; }

// The flag, the list and the kit's own state are dropped together, so the next ReadRecorderList
// starts a full search.
void ForgetRecorderList() {
    g_listRead = false;
    g_list = kit::RecorderList{};
    kit::KitReset();
}

namespace {
RecorderChooser g_chooser = nullptr;
}  // namespace

void SetRecorderChooser(RecorderChooser chooser) { g_chooser = chooser; }

const uint8_t* SelectRecorder(plat::win::HWND owner, char letter) {
    if (!ReadRecorderList(owner)) return nullptr;
    // Compared as an unsigned byte because char may be signed, in which case 0xFF arrives as -1
    // and would not equal 0xFF.
    if (static_cast<uint8_t>(letter) == 0xFF) return g_list.count ? g_list.entries[0] : nullptr;
    if (letter) {
        for (uint32_t i = 0; i < g_list.count; ++i)
            if (g_list.entries[i][35] == static_cast<uint8_t>(letter)) return g_list.entries[i];
        // A letter that matches no recorder gives null without a box; the message below belongs to
        // the asking case, letter 0.
        return nullptr;
    }
    if (g_list.count == 0) {
        MsgBox(owner, plat::win::MB_ICONWARNING, 3004, 8028, 1, {});
        return nullptr;
    }
    // With a single recorder there is nothing to ask, and without an installed chooser nobody to
    // ask, so the first entry is taken.
    if (g_list.count == 1 || !g_chooser) return g_list.entries[0];
    // Several: the user picks one.
    const int32_t chosen = g_chooser(owner, g_list);
    // The chooser's -1 and any index outside the list end as null, so callers treat both as no
    // choice.
    return chosen >= 0 && static_cast<uint32_t>(chosen) < g_list.count ? g_list.entries[chosen] : nullptr;
}

CdRecorder::CdRecorder(plat::win::HWND window, char letter) {
    if (!ReadRecorderList(window)) return;
    for (uint32_t i = 0; i < g_list.count; ++i)
        if (g_list.entries[i][35] == static_cast<uint8_t>(letter)) entry = g_list.entries[i];
    if (!entry) return;
    // Must be set before OpenMedium, which starts out as failed when it is false. OpenMedium
    // clears it again on failure, so after construction it tells whether a medium is open.
    found = true;
    OpenMedium(window);
}

CdRecorder::~CdRecorder() {
    FreeTracks();
    if (handle != -1) kit::KitClose(handle);
    handle = -1;
    found = false;
}

// The kit's status of a failed call into the burn log (-1: the device search or mapping).
void ReportDeviceError(int handle) { LogBurn("Error Message: " + kit::KitStatusMessage(handle)); }

// Resets the per-disc state, then runs through its steps with one failed flag: once it is set, by
// an error or by Cancel between steps, the later steps are passed over and the common exit at the
// end clears found and closes the handle.
bool CdRecorder::OpenMedium(plat::win::HWND window) {
    handle = -1;
    configuration = trackTable = nullptr;
    trackCount = 0;
    FreeTracks();
    writeOpen = sessionSet = false;
    bool failed = !found;
    LogBurn("------------ Reading Medium ----------------");
    RecorderBarText(window, MakeMessageString(8902, 1, {}));
    SetDeviceIOParameters();
    if (RecorderBarCancelled(window)) failed = true;
    // The stored setting can only switch track-at-once on. If the member is already true and the
    // stored value is 0, the member stays true and 1 is written back.
    if (ReadDeviceIO("AllowTaoRecording", allowTao ? 1 : 0) != 0) allowTao = true;
    WriteDeviceIO("AllowTaoRecording", allowTao ? 1 : 0);
    std::string address;
    if (!failed && kit::KitMapLetter(static_cast<char>(entry[35]), &address) != 0) {
        ReportDeviceError(-1);
        failed = true;
    }
    if (RecorderBarCancelled(window)) failed = true;
    // Each pass tries to open the drive once. The loop ends with a valid handle, or when the user
    // declines to try again.
    while (!failed) {
        handle = kit::KitOpen(address);
        if (handle != -1) {
            const uint8_t* c = GetConfiguration();
            if (!c || c[3] > 1 || kit::GetU32(c + 8) == 0) {
                // The configuration was obtained through this handle and GetConfiguration caches
                // it, so it must be cleared along with the handle or the next pass would judge the
                // new medium by the old data.
                kit::KitClose(handle);
                handle = -1;
                configuration = nullptr;
            }
        }
        if (handle != -1) break;
        // No writable medium: the user may insert one and try again.
        if (TwoChoiceRequester(LoadResString(124, "Please insert a empty writeable CD in your drive."), 21366, 21368, nullptr, 0) != 1)
            failed = true;
    }
    if (RecorderBarCancelled(window)) failed = true;
    if (!failed) {
        configuration = kit::KitGetConfiguration(handle);
        if (configuration) {
            // Bytes 0 and 1 are the first and last track number: 1 and 12 give 12 tracks.
            trackCount = static_cast<uint8_t>(configuration[1] - configuration[0] + 1);
            LogBurn("------------ done ----------------");
            return true;
        }
    }
    // With found cleared, the later calls that test it refuse to work on this recorder.
    found = false;
    if (handle != -1) kit::KitClose(handle);
    handle = -1;
    LogBurn("no valid medium");
    LogBurn("------------ done ----------------");
    return false;
}

// Asks the kit once and keeps the pointer until OpenMedium or EndWrite clears it; null without an
// open medium.
const uint8_t* CdRecorder::GetConfiguration() {
    if (!configuration && found && handle != -1) configuration = kit::KitGetConfiguration(handle);
    return configuration;
}

bool CdRecorder::SetSpeed(plat::win::HWND, int speed, bool simulate) {
    GetConfiguration();
    if (kit::KitSetSpeed(handle, speed, simulate) != 0) {
        ReportDeviceError(handle);
        return false;
    }
    return true;
}

bool CdRecorder::BeginWrite(plat::win::HWND window) {
    if (!found) return writeOpen;
    const uint8_t* c = GetConfiguration();
    // The refusal needs a configuration that lacks the disc-at-once capability; when none can be
    // read this test is passed over.
    if (c && !(kit::GetU32(c + 120) & kit::kCapDiscAtOnce) && !allowTao) {
        if (window) {
            MsgBox(window, plat::win::MB_ICONWARNING, 3008, 8154, 2, {});
            return false;
        }
        MsgPrint(2, 8154, 1, {});
        MsgBox(nullptr, plat::win::MB_ICONERROR, 3006, 8154, 1, {});
        writeOpen = false;
        return false;
    }
    // Reopening replaces the handle, so a copy taken earlier must not be used any more. Mode 2 is
    // the writing mode here; EndWrite goes back with mode 0.
    handle = kit::KitReOpen(handle, 2);
    if (handle == -1) {
        ReportDeviceError(handle);
        found = false;
        return writeOpen;
    }
    // Drops the message of an earlier write, so that ErrorText speaks only of failures since this
    // point.
    text.clear();
    writeOpen = true;
    return true;
}

// Comes after BeginWrite and takes effect once per write: a second call returns null until
// EndWrite has cleared sessionSet. Write and Skip return -1 until this has succeeded.
const uint8_t* CdRecorder::SetSession(const uint8_t* record, const uint8_t* packs, uint32_t packCount, int mode) {
    if (!found || !writeOpen || sessionSet) return nullptr;
    if (kit::KitSetSession(handle, record, mode) != 0) {
        text = kit::KitStatusMessage(handle);
        ReportDeviceError(handle);
        return nullptr;
    }
    // The answer is fetched after the record was accepted, and the CD-TEXT packs follow for the
    // lead-in. Only an answer counts as a set session.
    const uint8_t* answer = kit::KitGetSession(handle);
    if (packs && packCount) kit::KitSetLeadInText(handle, packs, packCount);
    sessionSet = answer != nullptr;
    return answer;
}

// Only -1 is treated as failure, and its message is kept for ErrorText; any other result goes to
// the caller unchanged.
int64_t CdRecorder::Write(const uint8_t* buffer, uint32_t length) {
    if (!sessionSet) return -1;
    const int64_t n = kit::KitWrite(handle, buffer, length);
    if (n == -1) {
        text = kit::KitStatusMessage(handle);
        ReportDeviceError(handle);
    }
    return n;
}

int64_t CdRecorder::Skip(uint32_t count) {
    if (!sessionSet) return -1;
    const int64_t n = kit::KitSkip(handle, count);
    if (n == -1) {
        text = kit::KitStatusMessage(handle);
        ReportDeviceError(handle);
    }
    return n;
}

bool CdRecorder::CloseTrack() {
    if (kit::KitCloseTrack(handle, 1) == 0) return true;
    text = kit::KitStatusMessage(handle);
    ReportDeviceError(handle);
    return false;
}

// A failure goes to the burn log only; text, and with it ErrorText, is left as it was.
bool CdRecorder::Finalise(int a, int b, const uint8_t* c) {
    if (kit::KitFinalise(handle, a, b, c) == 0) return true;
    ReportDeviceError(handle);
    return false;
}

// Leaves the writing mode and returns whether the recorder is still usable. A failed close is
// logged and kept in text, but the reopening is tried regardless, so the drive does not stay in
// writing mode because of it.
bool CdRecorder::EndWrite() {
    if (!found) return false;
    if (writeOpen) {
        if (kit::KitCloseTrack(handle, 0) != 0) {
            text = kit::KitStatusMessage(handle);
            ReportDeviceError(handle);
        }
        handle = kit::KitReOpen(handle, 0);
        if (handle == -1) {
            ReportDeviceError(handle);
            found = false;
        }
        writeOpen = false;
    }
    sessionSet = false;
    // Configuration and track table describe the disc before the write and came through the old
    // handle, so they are dropped and read anew on demand, as is the track list.
    configuration = trackTable = nullptr;
    FreeTracks();
    return found;
}

// Builds the list on the first call and returns the same one afterwards. The recorder owns the
// nodes: they are gone after EndWrite, OpenMedium or destruction, so callers must not delete or
// keep them.
CdTrackNode* CdRecorder::GetTrackList() {
    if (!found) return nullptr;
    if (tracks) return tracks;
    const uint8_t* c = GetConfiguration();
    if (!c) return nullptr;
    if (!trackTable) {
        trackTable = kit::KitGetTrackTable(handle);
        // A failed read of the table is repeated once before it counts as an error.
        if (!trackTable) trackTable = kit::KitGetTrackTable(handle);
        if (!trackTable) {
            ReportDeviceError(handle);
            return nullptr;
        }
    }
    // Runs from the last track down and puts each node in front, so tracks 3, 2, 1 end up as the
    // list 1, 2, 3. The table is indexed by track number with 16 bytes each, which puts track 3 at
    // byte 48.
    for (int n = c[1]; n >= 1 && n >= c[0]; --n) {
        const uint8_t* e = trackTable + 16 * static_cast<size_t>(n);
        auto* node = new CdTrackNode;
        node->handle = handle;
        node->letter = entry[35];
        node->b5 = e[1];
        node->b6 = e[0];
        node->b7 = e[4];
        node->b8 = e[3];
        node->w12 = kit::GetU32(e + 12);
        node->w16 = kit::GetU32(e + 8);
        node->next = tracks;
        tracks = node;
    }
    return tracks;
}

// True means that nothing failed, not that a test ran: a recorder without a self test and a user
// who declines also give true. False stands for no medium or a failed test.
bool CdRecorder::SelfTest(plat::win::HWND window) {
    const uint8_t* c = GetConfiguration();
    if (!found || !c) return false;
    if (!(kit::GetU32(c + 120) & kit::kCapSelfTest)) {
        MsgBox(window, plat::win::MB_ICONINFORMATION, 8030, 8037, 1, {});
        return true;
    }
    if (MsgBox(window, plat::win::MB_OKCANCEL | plat::win::MB_ICONINFORMATION, 8030, 8031, 1, {}) != plat::win::IDOK) return true;
    // The test cannot be broken off once it runs.
    RecorderBarText(window, MakeMessageString(8039, 1, {}));
    if (window && g_recorderBarHooks.enableCancel) g_recorderBarHooks.enableCancel(window, false);
    if (kit::KitSelfTest(handle) != 0) {
        MsgBox(window, plat::win::MB_ICONERROR, 8030, 8035, 1, {});
        return false;
    }
    MsgBox(window, plat::win::MB_ICONINFORMATION, 8030, 8033, 1, {});
    return true;
}

// Leaves tracks null, which is what makes GetTrackList build a new list.
void CdRecorder::FreeTracks() {
    while (tracks) {
        CdTrackNode* n = tracks->next;
        delete tracks;
        tracks = n;
    }
}

// These read only what is already cached and do not ask the kit, so without a configuration the
// texts are empty and the capabilities 0.
std::string CdRecorder::Vendor() const { return configuration ? EntryText(configuration + 20, 9) : std::string(); }
std::string CdRecorder::Product() const { return configuration ? EntryText(configuration + 29, 17) : std::string(); }
std::string CdRecorder::DriveName() const { return entry ? kit::KitDriveName(static_cast<char>(entry[35])) : std::string(); }
uint32_t CdRecorder::Capabilities() const { return configuration ? kit::GetU32(configuration + 120) : 0; }
