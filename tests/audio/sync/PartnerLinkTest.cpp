// The partner protocol: registration with its ten places, the codes sent and
// answered, and the local channel between two programs (frames, answers, and peers
// that send what is not a frame).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "TestSupport.h"
#include "audio/sync/PartnerLink.h"
#include "audio/sync/SyncControl.h"
#include "audio/sync/SyncState.h"
#include "engine/base/AppServices.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/os/net/LocalChannel.h"

namespace {

struct Sent {
    int32_t window;
    uint32_t kind;
    int32_t w, l;
    std::string text;
    bool operator==(const Sent&) const = default;
};

class PartnerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetPartners();
        ResetSyncState();
        SetPartnerSender([this](int32_t window, uint32_t kind, int32_t w, int32_t l, const std::string& text) {
            sent.push_back({window, kind, w, l, text});
            return true;
        });
    }
    void TearDown() override {
        ResetPartners();
        ResetSyncState();
        if (GI) GI->gi_CurrentProject = nullptr;
        EngineTest::TearDown();
    }
    std::vector<Sent> sent;
};

// Main frame posts collected across threads.
struct PostQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<uint32_t, intptr_t>> q;
    bool Next(std::pair<uint32_t, intptr_t>* out) {
        std::unique_lock<std::mutex> lk(m);
        if (!cv.wait_for(lk, std::chrono::seconds(10), [this] { return !q.empty(); })) return false;
        *out = q.front();
        q.pop_front();
        return true;
    }
};

}  // namespace

TEST_F(PartnerTest, TheTableHoldsTenPartnersAndRefusesAnEleventh) {
    for (int32_t w = 101; w <= 110; ++w) EXPECT_EQ(OnCmOpenMessage(5, w), 1);
    EXPECT_EQ(GetPartnerTable().count, 10);
    EXPECT_EQ(OnCmOpenMessage(5, 111), 0);
    EXPECT_EQ(GetPartnerTable().count, 10);
    EXPECT_EQ(sent.size(), 10u);  // each registered partner got one answer, the eleventh none
    EXPECT_EQ(sent[0], (Sent{101, kCmOpenMessage, 1, kMainWindowId, ""}));
    // Announcing twice registers once; the main program's own broadcast is not a partner.
    EXPECT_EQ(OnCmOpenMessage(5, 105), 1);
    EXPECT_EQ(OnCmOpenMessage(1, 200), 1);
    EXPECT_EQ(sent.size(), 10u);
    // Leaving moves the later partners up; the freed place takes a new partner.
    EXPECT_EQ(OnCmCloseMessage(5, 103), 1);
    EXPECT_EQ(GetPartnerTable().count, 9);
    EXPECT_EQ(GetPartnerTable().windows[2], 104);
    EXPECT_EQ(OnCmOpenMessage(5, 111), 1);
    EXPECT_EQ(GetPartnerTable().windows[9], 111);
}

TEST_F(PartnerTest, CodesSentAndAnswered) {
    auto holder = std::make_unique<ProjektInfo>();
    ProjektInfo& pi = *holder;
    pi.pi_SampleRate = 48000;
    pi.pi_Length = 480000;
    pi.pi_Kind = 1;
    GI->gi_CurrentProject = &pi;
    Sync().fx = 1.0;
    OnCmOpenMessage(5, 7);
    sent.clear();
    // The cursor at 44100 samples of a 44.1 kHz project is 1000 ms.
    auto other = std::make_unique<ProjektInfo>();
    other->pi_SampleRate = 44100;
    other->pi_RangeInfo.ri_Left = 44100;
    SendPartnerCursor(other.get());
    SendPartnerStart();
    SendPartnerFileSaved("C:\\Audio\\take.wav");
    EXPECT_EQ(sent, (std::vector<Sent>{{7, kCmSyncMessage, 100, 1000, ""},
                                       {7, kCmSyncMessage, 102, 0, ""},
                                       {7, kCmSyncMessage, 304, 0, "C:\\Audio\\take.HDP"}}));
    // Code 100 moves the cursor of a 48 kHz wave project; beyond its end nothing happens.
    EXPECT_EQ(OnCmSyncMessage(100, 2000), 1);
    EXPECT_EQ(pi.pi_RangeInfo.ri_Left, 96000);
    EXPECT_EQ(OnCmSyncMessage(100, 20000), 1);
    EXPECT_EQ(pi.pi_RangeInfo.ri_Left, 96000);
    EXPECT_EQ(GetPartnerTable().echo & 1, 0);
    EXPECT_EQ(OnCmSyncMessage(207, 0), 0);  // idle
    EXPECT_EQ(OnCmSyncMessage(211, 1), 1);
    EXPECT_TRUE(GetEngineSettings().VisualizerFlags & 0x1);
    // While a received code is handled nothing is echoed back.
    GetPartnerTable().echo |= 1;
    sent.clear();
    SendPartnerStop();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(GetPartnerTable().echo & 1, 0);
    // Partner messages off: nothing is sent or answered.
    Sync().flags |= SYF_PARTNER_OFF;
    SendPartnerStop();
    SendPartnerStop();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(OnCmSyncMessage(207, 0), 0);
    Sync().flags &= ~SYF_PARTNER_OFF;
}

TEST_F(PartnerTest, TwoProgramsTalkOverTheLocalChannel) {
    SetPartnerSender(nullptr);
    PostQueue posts;
    AppHooks hooks;
    hooks.hasMainWindow = [] { return true; };
    hooks.postToMainWindow = [&](uint32_t msg, uintptr_t, intptr_t l) {
        std::lock_guard<std::mutex> g(posts.m);
        posts.q.emplace_back(msg, l);
        posts.cv.notify_all();
        return true;
    };
    InstallAppHooks(hooks);
    qortest::ScratchDir dir;
    const std::string path = dir.File("partners.sock");
    ASSERT_TRUE(StartPartnerLink(path));

    // The partner program: its answers arrive on its own reader thread.
    std::mutex pm;
    std::condition_variable pcv;
    std::vector<plat::os::ChannelFrame> received;
    plat::os::LocalChannel partner;
    ASSERT_TRUE(partner.Connect(path, [&](int32_t, const plat::os::ChannelFrame& f) {
        std::lock_guard<std::mutex> g(pm);
        received.push_back(f);
        pcv.notify_all();
    }));
    auto waitReceived = [&](size_t n) {
        std::unique_lock<std::mutex> lk(pm);
        return pcv.wait_for(lk, std::chrono::seconds(10), [&] { return received.size() >= n; });
    };
    auto handleNext = [&] {
        std::pair<uint32_t, intptr_t> p;
        if (!posts.Next(&p)) return false;
        intptr_t r = 0;
        return HandleSyncFrameMessage(p.first, 0, p.second, &r);
    };
    partner.Send(1, plat::os::ChannelFrame{kCmOpenMessage, 5, 1234, 0, {}});
    ASSERT_TRUE(handleNext());
    EXPECT_EQ(GetPartnerTable().count, 1);
    ASSERT_TRUE(waitReceived(1));
    EXPECT_EQ(received[0].kind, kCmOpenMessage);
    EXPECT_EQ(received[0].wParam, 1);
    // A sent code waits for its answer: the transport state.
    partner.Send(1, plat::os::ChannelFrame{kCmSyncMessage, 207, 0, plat::os::kFrameWantsReply, {}});
    ASSERT_TRUE(handleNext());
    ASSERT_TRUE(waitReceived(2));
    EXPECT_EQ(received[1].kind, kCmReply);
    EXPECT_EQ(received[1].lParam, 0);
    // The answered code leaves the echo set: the next send is taken as its echo and
    // swallowed; the program's own codes after it reach the partner.
    SendPartnerStart();
    EXPECT_EQ(GetPartnerTable().echo & 1, 0);
    SendPartnerStart();
    ASSERT_TRUE(waitReceived(3));
    EXPECT_EQ(received[2].kind, kCmSyncMessage);
    EXPECT_EQ(received[2].wParam, 102);

    // A peer that sends what is not a frame is dropped and leaves the table.
    int raw = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // An oversized frame: the header announces more text than a frame may carry.
    uint8_t frame[20] = {0x51, 0x50, 0x43, 0x48, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    ASSERT_EQ(::send(raw, frame, sizeof frame, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof frame));
    char c;
    EXPECT_EQ(::recv(raw, &c, 1, 0), 0);  // closed by the program
    ::close(raw);
    ASSERT_TRUE(handleNext());  // the dropped peer's goodbye
    EXPECT_EQ(GetPartnerTable().count, 1);

    // The partner leaves.
    partner.Close();
    ASSERT_TRUE(handleNext());
    EXPECT_EQ(GetPartnerTable().count, 0);
    StopPartnerLink();
    InstallAppHooks(AppHooks{});
    std::pair<uint32_t, intptr_t> p;
    while (!posts.q.empty()) {
        p = posts.q.front();
        posts.q.pop_front();
        HandleSyncFrameMessage(p.first, 0, p.second, nullptr);
    }
}

TEST_F(PartnerTest, ControlSurfacesSetTheRemoteModelAndGetParameterWords) {
    int32_t word = 0;
    ASSERT_TRUE(PackRemoteWord(249, 1, 10, 0, &word));
    EXPECT_EQ(word, 1 + ((249 + 10 * 256) << 16));
    ASSERT_TRUE(PackRemoteWord(300, 5, 0, 7, &word));
    EXPECT_EQ(word, static_cast<int32_t>((640u & 0x3FFF) | 0x8000u | (300u & 0xFF) << 16 | 7u << 24));
    EXPECT_FALSE(PackRemoteWord(300, 5, 1, 256, &word));
    int32_t model = 0;
    GetPartnerHooks().setRemoteModel = [&](int32_t m) { model = m; };
    EXPECT_EQ(OnCmOpenMessage(14, 40), 1);
    EXPECT_EQ(model, 14);
    EXPECT_EQ(sent, (std::vector<Sent>{{40, kCmOpenMessage, 1, kMainWindowId, ""},
                                       {40, kCmSyncMessage, 213, 1 + ((249 + 10 * 256) << 16), ""}}));
    EXPECT_EQ(OnCmCloseMessage(14, 40), 1);
    EXPECT_EQ(model, 11);
    GetPartnerHooks() = PartnerHooks{};
}
