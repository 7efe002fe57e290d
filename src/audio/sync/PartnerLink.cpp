// Partner registration, the codes the program sends and the handler of received
// codes, and the local channel that carries them between the programs.
#include "audio/sync/PartnerLink.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/sync/SyncControl.h"
#include "audio/sync/SyncState.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "platform/os/net/LocalChannel.h"

int32_t PartnerStarted = 0;
// Is 1 only while code 103 closes the record window, so that code running inside that call can
// tell that a partner asked for the stop.
int32_t PartnerStopMark = 0;

namespace {

// The first count entries are in use, without gaps or duplicates and in order of registration. Bit
// 0 of echo keeps a received code from being sent back.
PartnerTable g_table{};
PartnerSender g_sender;
std::unique_ptr<plat::os::LocalChannel> g_channel;
struct PendingRangeState {
    int32_t start = 0;
    bool pending = false;
} g_pendingRange;

struct ReceivedFrame {
    int32_t peer;
    plat::os::ChannelFrame frame;
};

// Frames posted to the main frame's queue and not yet handled. A frame whose message is
// never delivered (the program ends first, or the frame is gone) is freed with the set.
struct PendingFrames {
    // Frames are added by the channel's callbacks and taken out in the main frame's handler, so
    // adding and removing both hold this lock.
    std::mutex lock;
    std::unordered_set<ReceivedFrame*> frames;
    ~PendingFrames() {
        for (ReceivedFrame* f : frames) delete f;
    }
};
PendingFrames& Pending() {
    static PendingFrames pending;
    return pending;
}

// Hands a frame to the main thread through the main frame's queue.
void PostFrame(int32_t peer, const plat::os::ChannelFrame& frame) {
    auto* copy = new ReceivedFrame{peer, frame};
    {
        // The frame enters the set before it is posted: the handler may run before
        // PostMainFrameMessage returns, and TakeFrame would turn away a frame it cannot find.
        std::lock_guard<std::mutex> g(Pending().lock);
        Pending().frames.insert(copy);
    }
    // After a successful post the handler owns the copy and may already have freed it, so it is
    // not touched again. A failed post takes it back and deletes it here.
    if (PostMainFrameMessage(WM_PARTNER_FRAME, 0, reinterpret_cast<intptr_t>(copy))) return;
    std::lock_guard<std::mutex> g(Pending().lock);
    Pending().frames.erase(copy);
    delete copy;
}

// Takes a posted frame back from the pending set; null when it is not one of ours.
std::unique_ptr<ReceivedFrame> TakeFrame(intptr_t lParam) {
    auto* f = reinterpret_cast<ReceivedFrame*>(lParam);
    std::lock_guard<std::mutex> g(Pending().lock);
    // The pointer is only looked up, not read, until the set confirms it. Erasing it under the
    // lock also makes a second message with the same pointer return null.
    if (!f || Pending().frames.erase(f) == 0) return nullptr;
    return std::unique_ptr<ReceivedFrame>(f);
}

bool Off() { return (Sync().flags & SYF_PARTNER_OFF) != 0; }

bool SendTo(int32_t window, uint32_t kind, int32_t w, int32_t l, const std::string& text = std::string()) {
    if (g_sender) return g_sender(window, kind, w, l, text);
    if (!g_channel) return false;
    plat::os::ChannelFrame f;
    f.kind = kind;
    f.wParam = w;
    f.lParam = l;
    f.text = text.substr(0, plat::os::kMaxFrameText);
    return g_channel->Send(window, f);
}

// Sends a code to every registered partner in order.
void SendAll(int32_t code, int32_t value, const std::string& text = std::string()) {
    for (int i = 0; i < g_table.count; ++i) SendTo(g_table.windows[i], kCmSyncMessage, code, value, text);
}

// The common rule of the echo-guarded codes: the first one that runs while a received
// code is (or was left) being handled is the echo of that code; it is swallowed and
// ends the echo.
bool EchoGuardedSend(int32_t code, int32_t value, const std::string& text = std::string()) {
    if (Off() || g_table.count == 0) return false;
    // Example: code 102 sets the bit and calls StartPlay. If that leads to SendPartnerStart, the
    // send ends here and clears the bit; a second guarded send during the same code goes out.
    if (g_table.echo & 1) {
        g_table.echo &= ~1;
        return false;
    }
    SendAll(code, value, text);
    return true;
}

std::string WithExtension(const std::string& path, const char* ext) {
    const size_t slash = path.find_last_of("\\/");
    // A dot counts only behind the last separator: with ".vip", "a.b\song" becomes "a.b\song.vip"
    // and "song.tmp" becomes "song.vip".
    const size_t dot = path.rfind('.');
    std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot) : path;
    return base + ext;
}

int32_t Trunc32(double x) {
    // Casting NaN or a value outside int32_t is undefined in C++, so such values become 0.
    if (std::isnan(x) || x >= 2147483647.0 || x <= -2147483648.0) return 0;
    return static_cast<int32_t>(x);
}

int32_t MsToSamples(const ProjektInfo* pi, int32_t ms) { return Trunc32(static_cast<double>(ms) * SyncRate(pi) * 0.001); }

}  // namespace

PartnerTable& GetPartnerTable() { return g_table; }
PartnerHooks& GetPartnerHooks() {
    static PartnerHooks hooks;
    return hooks;
}
void SetPartnerSender(PartnerSender sender) { g_sender = std::move(sender); }

int OnCmOpenMessage(int32_t type, int32_t window) {
    // Type 1 is the answer sent further down. It is neither registered nor answered, or two
    // programs would answer each other without end.
    if (window == kMainWindowId || type == 1) return 1;
    for (int i = 0; i < g_table.count; ++i)
        if (g_table.windows[i] == window) return 1;
    // The table has room for ten partners; a further one is refused, not written
    // past the table's end.
    if (g_table.count >= kPartnerSlots) return 0;
    // The entry is made before the remote parameter is sent, because SendAll reaches only the
    // windows in the table.
    g_table.windows[g_table.count++] = window;
    g_table.syncMessageId = static_cast<uint16_t>(kCmSyncMessage);
    SendTo(window, kCmOpenMessage, 1, kMainWindowId);
    if (type >= 11 && type <= 15) {
        if (GetPartnerHooks().setRemoteModel) GetPartnerHooks().setRemoteModel(type);
        SendPartnerParameter(249, 1, 10, 0);
    }
    return 1;
}

int OnCmCloseMessage(int32_t type, int32_t window) {
    if ((type == 12 || type == 14 || type == 15) && GetPartnerHooks().setRemoteModel) GetPartnerHooks().setRemoteModel(11);
    for (int i = 0; i < g_table.count; ++i) {
        if (g_table.windows[i] != window) continue;
        // Later entries move down one place, which keeps the order and leaves no gap. One removal
        // is enough, since opening registers a window only once.
        for (int j = i; j + 1 < g_table.count; ++j) g_table.windows[j] = g_table.windows[j + 1];
        --g_table.count;
        break;
    }
    return 1;
}

void SendPartnerPosition(double ms) { EchoGuardedSend(100, Trunc32(ms / EffectiveFx(Sync().fx))); }

void SendPartnerCursor(ProjektInfo* pi) {
    if (!pi) return;
    SendPartnerPosition(static_cast<double>(pi->pi_RangeInfo.ri_Left) * 1000.0 / SyncRate(pi));
}

// The time is divided by the effective fx here and multiplied by it again when code 101 arrives:
// with a factor of 2, 3000 ms travels as 1500. The result is 1 only when the code went out, so 0
// also covers a swallowed echo.
int SendPartnerPreload(double ms) { return EchoGuardedSend(101, Trunc32(ms / EffectiveFx(Sync().fx))) ? 1 : 0; }
void SendPartnerStart() { EchoGuardedSend(102, 0); }
void SendPartnerStop() { EchoGuardedSend(103, 0); }
void SendPartnerTrackRecordReady(int32_t track, int32_t state) {
    // The track takes the low 16 bits and the state the high ones: track 3 with state 1 gives
    // 0x10003, which code 200 splits the same way.
    EchoGuardedSend(200, static_cast<int32_t>(static_cast<uint32_t>(state) << 16 | (static_cast<uint32_t>(track) & 0xFFFF)));
}
void SendPartnerFileLoaded(const std::string& path) { EchoGuardedSend(202, 0, path); }
void SendPartnerFileActivated(const std::string& path) { EchoGuardedSend(204, 0, path); }
// Codes 302 to 304 bypass the echo guard: they go out even while a received code is handled, and
// they leave the echo bit as it is.
void SendPartnerFileClosed(const std::string& path) {
    if (!Off() && g_table.count) SendAll(302, 0, WithExtension(path, ".HDP"));
}
void SendPartnerDocumentClosed(const std::string& path) {
    if (!Off() && g_table.count) SendAll(303, 0, path);
}
void SendPartnerFileSaved(const std::string& path) {
    if (!Off() && g_table.count) SendAll(304, 0, WithExtension(path, ".HDP"));
}
void SendPartnerMessage(int32_t code, int32_t value) { EchoGuardedSend(code, value); }

bool PackRemoteWord(int32_t number, int32_t value, int32_t page, int32_t extra, int32_t* word) {
    uint32_t w;
    if (number <= 256) {
        // Number 5 on page 2 with value 100 gives 0x02050064. The value is added, not masked, so
        // it must lie in 0 .. 65535 to leave the upper half intact.
        w = static_cast<uint32_t>(value) + (static_cast<uint32_t>(number + page * 256) << 16);
    } else {
        if (extra < 0 || extra > 255) return false;
        // Large numbers use another layout: the value in bits 0 to 13, bit 15 set, the low byte of
        // the number in bits 16 to 23 and extra above. Number 300, value 100, page 0 and extra 2
        // give 100 * 128 = 0x3200 and so 0x022CB200.
        uint32_t v = static_cast<uint32_t>(value) & 0xFFFF;
        if (page == 0) v *= 128;
        else if (page == 1) v *= 32;
        w = (v & 0x3FFF) | 0x8000 | (static_cast<uint32_t>(number & 0xFF) << 16) | (static_cast<uint32_t>(extra) << 24);
    }
    *word = static_cast<int32_t>(w);
    return true;
}

void SendPartnerParameter(int32_t number, int32_t value, int32_t page, int32_t extra) {
    // The echo ends here even when nothing is sent, so feedback raised by a received code is not
    // swallowed.
    g_table.echo &= ~1;
    int32_t word = 0;
    if (Off() || g_table.count == 0 || !PackRemoteWord(number, value, page, extra, &word)) return;
    SendAll(213, word);
}

void SendPartnerRemoteEvent(int32_t index, int32_t value) {
    if (Off() || g_table.count == 0) return;
    SendAll(214, static_cast<int32_t>(static_cast<uint32_t>(value) + (static_cast<uint32_t>(index) << 16)));
}

intptr_t OnCmSyncMessage(int32_t code, int32_t value, const std::string& name) {
    if (Off()) return 0;
    // Stays set while the code runs, so that a guarded send caused by it counts as its echo. The
    // paths that return early leave it set for the next guarded send.
    g_table.echo |= 1;
    SyncState& s = Sync();
    SyncHooks& h = GetSyncHooks();
    PartnerHooks& ph = GetPartnerHooks();
    ProjektInfo* pi = SyncCurrentProject();
    const bool rda = h.recordDisplayActive && h.recordDisplayActive();
    const bool recording = h.recording && h.recording();
    switch (code) {
    case 100:
        if (pi) {
            const int32_t samples = MsToSamples(pi, value);
            if (IsVirtualProject(pi) || samples < pi->pi_Length) SetSyncRangeStart(pi, samples, 1);
        }
        break;
    case 101:
        if (pi && !rda) {
            s.chaseStartMs = value;
            s.startPositionSamples = Trunc32(static_cast<double>(SyncRate(pi)) * value * 0.001);
            s.startPositionSamples = Trunc32(s.startPositionSamples * EffectiveFx(s.fx));
            if (s.startPositionSamples > pi->pi_Length) {
                s.startTimeCode = 0;
                return 0;  // the echo stays set
            }
            StartTransportAtPosition(s.startPositionSamples);
            // The preload leaves the playing flag at 1. Clearing it lets a further code 101 move
            // the position, since StartTransportAtPosition returns at once while the flag is set.
            SetSyncPlayingFlag(false);
        }
        break;
    case 102:
        if (pi && !rda) {
            if (pi->pi_Length != 0) {
                PartnerStarted = 1;
                StartPlay(pi, 0);
            }
        } else {
            SyncStatus(0, "CM_START but not PPI");
        }
        break;
    case 103:
        StopPlay(2);
        if (recording) {
            if (h.recordDialogExists && h.recordDialogExists() && h.stopRecordingFromDialog) h.stopRecordingFromDialog();
            if (h.recording && h.recording() && h.closeRecordWindow) {
                PartnerStopMark = 1;
                h.closeRecordWindow();
                PartnerStopMark = 0;
            }
        }
        s.flags &= ~(SYF_TC_RUNNING | SYF_TC_ARMED);
        s.lastTimeCodeMs = 0;
        s.startTimeCode = 0;
        break;
    case 106:
        if (pi) {
            g_pendingRange.start = value;
            g_pendingRange.pending = true;
        }
        break;
    case 107:
        if (g_pendingRange.pending && pi) {
            if ((IsVirtualProject(pi) || value < pi->pi_Length) && ph.zoomViewToRange) ph.zoomViewToRange(pi, g_pendingRange.start, value);
            // The start is used up even when the end was out of range; a code 107 without a 106
            // before it does nothing.
            g_pendingRange.pending = false;
        }
        break;
    case 109: {
        // A deferred record start: code 110 comes back through the main frame's queue.
        PostFrame(kMainWindowId, plat::os::ChannelFrame{kCmSyncMessage, 110, value, 0, {}});
        break;
    }
    case 110:
        if (pi && IsVirtualProject(pi)) {
            SetSyncRangeStart(pi, MsToSamples(pi, value), 1);
            if (ph.startRecord) ph.startRecord(pi);
        }
        break;
    case 113:
        if (pi) PostMainFrameMessage(0x0111, 33135, 0);  // WM_COMMAND: the "Draw Wave" mouse mode
        break;
    case 120:
    case 121:
    case 122:
    case 123:
        if (h.remoteTransportKey) {
            // Codes 120 and 121 become keys 18 and 19, codes 122 and 123 keys 16 and 17. The even
            // code of each pair passes true, as OnMidiSyncEvent does for even keys.
            static const int32_t keys[4] = {18, 19, 16, 17};
            h.remoteTransportKey(keys[code - 120], code == 120 || code == 122);
        }
        break;
    case 200:
        if (pi && ph.setTrackRecordReady) ph.setTrackRecordReady(pi, value & 0xFFFF, value >> 16);
        break;
    case 201:
        if (pi && ph.setTrackSolo) ph.setTrackSolo(pi, value & 0xFFFF, value >> 16);
        break;
    case 202:
        // The load is skipped for an empty name, for one over 260 characters and in the first five
        // seconds. A received "song.HDP" is opened as "song.vip".
        if (!name.empty() && name.size() <= 260 && ph.msSinceStart && ph.msSinceStart() > 5000 && ph.loadProjectFile)
            ph.loadProjectFile(WithExtension(name, ".vip"));
        break;
    case 206: break;
    case 207: {
        const bool playing = SyncTransportPlaying();
        return playing && recording ? 3 : recording ? 2 : playing ? 1 : 0;
    }
    case 210: {
        const int32_t p = SyncPlayPosition();
        return p >= 0 && pi ? Trunc32(p * 1000.0 / SyncRate(pi)) : 0;
    }
    case 211:
    case 212: {
        const int32_t bit = code == 211 ? 0x1 : 0x2;
        int32_t& v = GetEngineSettings().VisualizerFlags;
        v = value ? (v | bit) : (v & ~bit);
        break;
    }
    case 213:
        if (ph.decodeRemoteMessage) ph.decodeRemoteMessage(value);
        break;
    case 504: ShuttleSpeedMark = 1; break;
    default: break;
    }
    g_table.echo &= ~1;
    return 1;
}

// ---- The channel ----

bool StartPartnerLink(const std::string& path) {
    // The running link is closed first, so a failed Listen leaves no link at all.
    StopPartnerLink();
    auto ch = std::make_unique<plat::os::LocalChannel>();
    // Both callbacks only queue a frame; the table and the transport are touched later, in
    // HandlePartnerFrame.
    auto receiver = [](int32_t peer, const plat::os::ChannelFrame& f) {
        PostFrame(peer, f);
    };
    auto event = [](int32_t peer, bool connected) {
        // A partner that went away leaves the table as if it had said goodbye.
        if (connected) return;
        PostFrame(peer, plat::os::ChannelFrame{kCmCloseMessage, 0, peer, 0, {}});
    };
    if (!ch->Listen(path, receiver, event)) return false;
    g_channel = std::move(ch);
    return true;
}

void StopPartnerLink() {
    if (!g_channel) return;
    // The goodbyes need the open channel, so they come before Close. The table itself is not
    // emptied here.
    for (int i = 0; i < g_table.count; ++i) SendTo(g_table.windows[i], kCmCloseMessage, 1, kMainWindowId);
    g_channel->Close();
    g_channel.reset();
}

bool PartnerLinkRunning() { return g_channel != nullptr; }

intptr_t HandlePartnerFrame(intptr_t lParam) {
    std::unique_ptr<ReceivedFrame> r = TakeFrame(lParam);
    if (!r) return 0;
    const plat::os::ChannelFrame& f = r->frame;
    intptr_t result = 0;
    switch (f.kind) {
    // The window of a partner is its connection: what it names in the frame is not trusted.
    case kCmOpenMessage: result = OnCmOpenMessage(f.wParam, r->peer); break;
    case kCmCloseMessage: result = OnCmCloseMessage(f.wParam, r->peer); break;
    case kCmSyncMessage: result = OnCmSyncMessage(f.wParam, f.lParam, f.text); break;
    case kCmParameterMessage: result = 1; break;
    default: return 0;
    }
    // The link may have been stopped while the frame was queued, so the channel is tested again.
    // Frames the program posts to itself carry no flags and get no reply.
    if ((f.flags & plat::os::kFrameWantsReply) && g_channel) {
        plat::os::ChannelFrame reply;
        reply.kind = kCmReply;
        reply.wParam = static_cast<int32_t>(f.kind);
        reply.lParam = static_cast<int32_t>(result);
        reply.flags = plat::os::kFrameIsReply;
        g_channel->Send(r->peer, reply);
    }
    return result;
}

void ResetPartners() {
    // Has to come first: the goodbyes are addressed from the table, which the next line empties.
    // The hooks stay installed.
    StopPartnerLink();
    std::memset(&g_table, 0, sizeof g_table);
    g_sender = nullptr;
    PartnerStarted = PartnerStopMark = 0;
    g_pendingRange = PendingRangeState{};
}
