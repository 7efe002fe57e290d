// The partner protocol: other programs of the user announce themselves, leave, and
// exchange transport, position, file and remote-control codes with the program.
// The messages travel over a local channel (platform os) between the programs; each
// frame carries the window message (open, close, sync, parameter), its two words and
// a file name where the code sends one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Records.h"

// Frame kinds: the four partner messages and the reply to a sent message.
constexpr uint32_t kCmOpenMessage = 1, kCmCloseMessage = 2, kCmSyncMessage = 3, kCmParameterMessage = 4,
                   kCmReply = 5;
// The main frame's message that carries a received frame (lParam: the frame, freed by the handler).
constexpr uint32_t WM_PARTNER_FRAME = 20840;

constexpr int32_t kPartnerSlots = 10;
// The main program's own window id in frames.
constexpr int32_t kMainWindowId = 0;

struct PartnerTable {
    int32_t windows[kPartnerSlots];
    uint16_t syncMessageId;
    uint16_t echo;
    uint16_t count;
};
PartnerTable& GetPartnerTable();

extern int32_t PartnerStarted;
extern int32_t PartnerStopMark;

// What the partner codes need beyond the transport (each may be empty).
struct PartnerHooks {
    // Code 202: opens the project file (".vip") unless it is open already.
    std::function<void(const std::string& path)> loadProjectFile;
    std::function<void(ProjektInfo*, int32_t track, int32_t state)> setTrackRecordReady, setTrackSolo;
    std::function<void(int32_t remoteWord)> decodeRemoteMessage;
    std::function<void(ProjektInfo*, int32_t start, int32_t end)> zoomViewToRange;
    // The remote-control model of the control surfaces (11 .. 15).
    std::function<void(int32_t model)> setRemoteModel;
    // Code 110: a record start of the virtual project at its cursor.
    std::function<void(ProjektInfo*)> startRecord;
    // Milliseconds since the program started (code 202 waits 5000 ms).
    std::function<uint32_t()> msSinceStart;
};
PartnerHooks& GetPartnerHooks();

// Registration (the main frame's handlers). OnCmOpenMessage returns 0 when the table
// is full: an eleventh partner is refused and gets no answer.
int OnCmOpenMessage(int32_t type, int32_t window);
int OnCmCloseMessage(int32_t type, int32_t window);
// A sync code with its value (and the file name of the codes that carry one).
intptr_t OnCmSyncMessage(int32_t code, int32_t value, const std::string& name = std::string());

void SendPartnerPosition(double ms);
void SendPartnerCursor(ProjektInfo* pi);
int SendPartnerPreload(double ms);
void SendPartnerStart();
void SendPartnerStop();
void SendPartnerTrackRecordReady(int32_t track, int32_t state);
void SendPartnerFileLoaded(const std::string& path);
void SendPartnerFileActivated(const std::string& path);
void SendPartnerFileClosed(const std::string& path);
void SendPartnerDocumentClosed(const std::string& path);
void SendPartnerFileSaved(const std::string& path);
void SendPartnerMessage(int32_t code, int32_t value);
// Remote-control feedback: the packed word of a parameter (0 when extra is outside
// 0 .. 255 for a large parameter number, which then sends nothing), posted as code 213;
// a remote event (code 214).
bool PackRemoteWord(int32_t number, int32_t value, int32_t page, int32_t extra, int32_t* word);
void SendPartnerParameter(int32_t number, int32_t value, int32_t page, int32_t extra);
void SendPartnerRemoteEvent(int32_t index, int32_t value);

// The link: listens on the channel path and posts every received frame to the main
// frame (WM_PARTNER_FRAME); false when the channel cannot be opened.
bool StartPartnerLink(const std::string& path);
void StopPartnerLink();
bool PartnerLinkRunning();
// The main frame's handling of a received frame (answers a frame that waits for it).
intptr_t HandlePartnerFrame(intptr_t lParam);
// What sending does with a frame (tests may replace it); default: the link.
using PartnerSender = std::function<bool(int32_t window, uint32_t kind, int32_t w, int32_t l, const std::string& text)>;
void SetPartnerSender(PartnerSender sender);

void ResetPartners();
