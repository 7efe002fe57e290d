// The local channel between programs of one user: frames with their text both ways,
// a live listener is not taken over, a leftover socket file is, and frames beyond
// the size limit are neither sent nor accepted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "TestSupport.h"
#include "platform/os/net/LocalChannel.h"

namespace {

struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int32_t, plat::os::ChannelFrame>> frames;
    plat::os::LocalChannel::Receiver Receiver() {
        return [this](int32_t peer, const plat::os::ChannelFrame& f) {
            std::lock_guard<std::mutex> g(m);
            frames.emplace_back(peer, f);
            cv.notify_all();
        };
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return frames.size() >= n; });
    }
};

}  // namespace

TEST(LocalChannel, FramesTravelBothWaysBetweenTwoPrograms) {
    qortest::ScratchDir dir;
    const std::string path = dir.File("chan.sock");
    std::ofstream(path) << "left over";  // a stale file at the path is replaced
    Inbox server, client;
    plat::os::LocalChannel listener, second, peer;
    ASSERT_TRUE(listener.Listen(path, server.Receiver()));
    EXPECT_FALSE(second.Listen(path, server.Receiver()));  // a live listener stays
    ASSERT_TRUE(peer.Connect(path, client.Receiver()));
    plat::os::ChannelFrame f{3, 202, -7, plat::os::kFrameWantsReply, "C:\\Audio\\Mix.vip"};
    ASSERT_TRUE(peer.Send(1, f));
    ASSERT_TRUE(server.WaitFor(1));
    const auto& got = server.frames[0].second;
    EXPECT_EQ(got.kind, 3u);
    EXPECT_EQ(got.wParam, 202);
    EXPECT_EQ(got.lParam, -7);
    EXPECT_EQ(got.flags, plat::os::kFrameWantsReply);
    EXPECT_EQ(got.text, "C:\\Audio\\Mix.vip");
    EXPECT_EQ(listener.PeerCount(), 1);
    ASSERT_TRUE(listener.Send(server.frames[0].first, plat::os::ChannelFrame{5, 1, 2, plat::os::kFrameIsReply, {}}));
    ASSERT_TRUE(client.WaitFor(1));
    EXPECT_EQ(client.frames[0].second.kind, 5u);
    // Text beyond the limit is not sent.
    EXPECT_FALSE(peer.Send(1, plat::os::ChannelFrame{3, 0, 0, 0, std::string(plat::os::kMaxFrameText + 1, 'x')}));
    peer.Close();
    listener.Close();
    EXPECT_FALSE(std::ifstream(path).good());  // the listener removes its socket file
}

TEST(LocalChannel, WithoutARuntimeFolderTheSocketLiesInThePrivateTempFolder) {
    char tmpl[] = "/tmp/qlcXXXXXX";  // short: a socket's path holds at most 107 bytes
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string tmp = std::string(tmpl) + "/";
    const char* oldRun = std::getenv("XDG_RUNTIME_DIR");
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedRun = oldRun ? oldRun : "", savedTmp = oldTmp ? oldTmp : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const std::string path = plat::os::LocalChannelPath("partners");
    const std::string want = tmp + "qor-" + std::to_string(::getuid()) + "/partners.sock";
    EXPECT_EQ(path, want);
    Inbox server;
    plat::os::LocalChannel listener;
    EXPECT_TRUE(listener.Listen(path, server.Receiver()));
    listener.Close();
    if (oldRun) ::setenv("XDG_RUNTIME_DIR", savedRun.c_str(), 1);
    if (oldTmp) ::setenv("TMPDIR", savedTmp.c_str(), 1); else ::unsetenv("TMPDIR");
    std::filesystem::remove_all(tmp);
}
