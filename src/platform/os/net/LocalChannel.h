// A message channel between programs of the same user on one machine: a local
// (AF_UNIX stream) socket in the user's runtime folder that carries small framed
// messages. The listening side accepts only peers that run under its own user id
// (checked through the socket's peer credentials); frames have a bounded size and a
// peer that sends a malformed frame is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat::os {

// One frame: a kind (what the window message was), two 32-bit words and an optional
// short text (a file name, at most kMaxFrameText bytes).
struct ChannelFrame {
    uint32_t kind = 0;
    int32_t wParam = 0;
    int32_t lParam = 0;
    uint32_t flags = 0;  // bit 0: the sender waits for a reply frame
    std::string text;
};
constexpr uint32_t kMaxFrameText = 1024;
constexpr uint32_t kFrameWantsReply = 0x1;
constexpr uint32_t kFrameIsReply = 0x2;

// The default path of a named channel: $XDG_RUNTIME_DIR/<name>.sock, else a folder
// of the user's own (mode 0700) under the temp folder.
std::string LocalChannelPath(const std::string& name);

class LocalChannel {
public:
    // Frames arrive on the channel's reader thread with the sending peer's id
    // (ids start at 1 and are never reused while the channel lives).
    using Receiver = std::function<void(int32_t peer, const ChannelFrame& frame)>;
    // A peer that connected (true) or went away (false).
    using PeerEvent = std::function<void(int32_t peer, bool connected)>;

    LocalChannel();
    ~LocalChannel();
    LocalChannel(const LocalChannel&) = delete;
    LocalChannel& operator=(const LocalChannel&) = delete;

    // Listens at the path (a stale socket file there is replaced); false on failure or
    // when another program listens there already.
    bool Listen(const std::string& path, Receiver receiver, PeerEvent event = nullptr);
    // Connects to a listening channel; the listener is peer 1 of this side.
    bool Connect(const std::string& path, Receiver receiver);
    // Stops the reader thread and closes every connection (and the socket file of a listener).
    void Close();

    // Sends a frame to one peer; false when the peer is gone or the write failed.
    bool Send(int32_t peer, const ChannelFrame& frame);
    // Number of connected peers.
    int32_t PeerCount() const;
    // Drops one peer.
    void Drop(int32_t peer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::os
