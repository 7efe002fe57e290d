// Local socket channel between programs of one user: framed messages over AF_UNIX
// stream sockets, one reader thread per channel that polls the listening socket, the
// connections and a wake pipe.
#include "platform/os/net/LocalChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/files/Path.h"

namespace plat::os {

namespace {

// Listen or Connect prepares a socket and the callbacks, then starts a thread in Run, which
// gathers received bytes per peer and lets Drain cut them into frames for the receiver. Send
// writes from its caller's thread, so one mutex guards the peer map and the writes. Callbacks run
// without that mutex and may therefore call Send. Close ends the thread through the wake pipe
// before it closes the descriptors the thread was using.
constexpr uint32_t kMagic = 0x48435051;  // "QPCH"
// Five little-endian words: magic, kind, wParam, lParam, and one with the flags in its low half
// and the text length in its high half. Flags 1 with a 5-byte text give 0x00050001.
constexpr size_t kHeader = 20;

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        // A stream socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
        // write to a closed peer into an error return; otherwise SIGPIPE could end the process.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool SameUser(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, not the peer's own messages. A failed query counts as
    // a different user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == ::getuid();
}

bool FillAddress(const std::string& path, sockaddr_un* a) {
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    // The length must stay below the array's size so that the zeroed structure still ends the path
    // with a zero byte.
    if (path.empty() || path.size() >= sizeof a->sun_path) return false;
    std::memcpy(a->sun_path, path.data(), path.size());
    return true;
}

}  // namespace

std::string LocalChannelPath(const std::string& name) {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // The runtime folder is used only when it is a directory owned by this user; otherwise the
    // path falls back to a folder with the user id in its name.
    if (run && *run && ::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        return std::string(run) + "/" + name + ".sock";
    // The temporary folder comes in Windows form; the socket's path is the system's own.
    std::string dir = ToLocalPath(SystemTempFolder());
    if (!dir.empty() && dir.back() != '/') dir += '/';
    dir += "qor-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    return dir + "/" + name + ".sock";
}

struct LocalChannel::Impl {
    struct Peer {
        int fd = -1;
        std::vector<uint8_t> in;
    };
    int listenFd = -1;
    // The reader polls end 0 and Close writes to end 1; -1 means not open.
    int wake[2] = {-1, -1};
    std::string path;
    bool listener = false;
    Receiver receiver;
    PeerEvent event;
    std::thread thread;
    mutable std::mutex m;  // peers and writes
    std::map<int32_t, Peer> peers;
    int32_t nextId = 1;

    int32_t AddPeer(int fd) {
        std::lock_guard<std::mutex> g(m);
        int32_t id = nextId++;
        peers[id].fd = fd;
        return id;
    }

    void RemovePeer(int32_t id) {
        int fd = -1;
        {
            std::lock_guard<std::mutex> g(m);
            auto it = peers.find(id);
            if (it == peers.end()) return;
            fd = it->second.fd;
            // The entry goes before the descriptor is closed, so Send cannot find a number the
            // system may already have given to another file.
            peers.erase(it);
        }
        if (fd >= 0) ::close(fd);
        if (event) event(id, false);
    }

    // Takes whole frames out of the peer's buffer; false on a malformed frame.
    bool Drain(int32_t id, std::vector<uint8_t>& buf) {
        size_t off = 0;
        while (buf.size() - off >= kHeader) {
            const uint8_t* h = buf.data() + off;
            if (Get32(h) != kMagic) return false;
            const uint32_t flagsAndLen = Get32(h + 16);
            const uint32_t textLen = flagsAndLen >> 16;
            // Checked before waiting for the text, so an oversized length is refused at once
            // instead of making the buffer grow.
            if (textLen > kMaxFrameText) return false;
            // An incomplete frame stays in the buffer and its header is parsed again when more
            // bytes come. With 30 bytes and a first frame of 20 + 5, one frame is delivered and 5
            // bytes remain.
            if (buf.size() - off < kHeader + textLen) break;
            ChannelFrame f;
            f.kind = Get32(h + 4);
            f.wParam = static_cast<int32_t>(Get32(h + 8));
            f.lParam = static_cast<int32_t>(Get32(h + 12));
            f.flags = flagsAndLen & 0xFFFF;
            f.text.assign(reinterpret_cast<const char*>(h + kHeader), textLen);
            off += kHeader + textLen;
            if (receiver) receiver(id, f);
        }
        buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(off));
        return true;
    }

    void Run() {
        for (;;) {
            std::vector<pollfd> fds;
            std::vector<int32_t> ids;
            fds.push_back({wake[0], POLLIN, 0});
            // ids runs parallel to fds: 0 stands for the pipe and -1 for the listening socket,
            // which cannot clash with peer ids as those start at 1.
            ids.push_back(0);
            if (listenFd >= 0) {
                fds.push_back({listenFd, POLLIN, 0});
                ids.push_back(-1);
            }
            {
                // Held only while copying, because poll waits without a time limit and Send needs
                // the same mutex.
                std::lock_guard<std::mutex> g(m);
                for (auto& [id, p] : peers) {
                    fds.push_back({p.fd, POLLIN, 0});
                    ids.push_back(id);
                }
            }
            int r = ::poll(fds.data(), fds.size(), -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return;
            if (fds[0].revents) return;
            for (size_t i = 1; i < fds.size(); ++i) {
                // Hangups and errors count as well as data: recv then reports the end or the
                // error, and the peer is removed.
                if (!fds[i].revents) continue;
                if (ids[i] == -1) {
                    int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c < 0) continue;
                    if (!SameUser(c)) {
                        ::close(c);
                        continue;
                    }
                    int32_t id = AddPeer(c);
                    if (event) event(id, true);
                    continue;
                }
                uint8_t chunk[4096];
                ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) continue;
                    RemovePeer(ids[i]);
                    continue;
                }
                std::vector<uint8_t> buf;
                {
                    std::lock_guard<std::mutex> g(m);
                    auto it = peers.find(ids[i]);
                    if (it == peers.end()) continue;
                    it->second.in.insert(it->second.in.end(), chunk, chunk + n);
                    // The bytes are moved out so that Drain can call the receiver with the mutex
                    // free.
                    buf.swap(it->second.in);
                }
                bool ok = Drain(ids[i], buf);
                if (!ok) {
                    RemovePeer(ids[i]);
                    continue;
                }
                std::lock_guard<std::mutex> g(m);
                auto it = peers.find(ids[i]);
                // The unfinished tail goes back to the front, ready for the next chunk to follow
                // it.
                if (it != peers.end()) it->second.in.insert(it->second.in.begin(), buf.begin(), buf.end());
            }
        }
    }

    bool StartThread() {
        if (::pipe2(wake, O_CLOEXEC) != 0) return false;
        thread = std::thread([this] { Run(); });
        return true;
    }
};

LocalChannel::LocalChannel() : impl_(std::make_unique<Impl>()) {}
LocalChannel::~LocalChannel() { Close(); }

bool LocalChannel::Listen(const std::string& path, Receiver receiver, PeerEvent event) {
    Close();
    sockaddr_un a;
    if (!FillAddress(path, &a)) return false;
    // A socket that still answers belongs to a running program: it is left alone.
    // One that does not is a leftover and is replaced.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    // A listener of this class sees this probe as a peer that connects and soon goes away.
    const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(probe);
    if (live) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::unlink(path.c_str());
    // bind creates the socket file under this mask, leaving access to the owner only. The mask
    // belongs to the whole process, so it is restored right after.
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    impl_->listenFd = fd;
    impl_->path = path;
    impl_->listener = true;
    impl_->receiver = std::move(receiver);
    impl_->event = std::move(event);
    if (!impl_->StartThread()) {
        Close();
        return false;
    }
    return true;
}

bool LocalChannel::Connect(const std::string& path, Receiver receiver) {
    Close();
    sockaddr_un a;
    if (!FillAddress(path, &a)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !SameUser(fd)) {
        ::close(fd);
        return false;
    }
    impl_->receiver = std::move(receiver);
    // Added before the thread starts, so the first poll already covers this connection.
    impl_->AddPeer(fd);
    if (!impl_->StartThread()) {
        Close();
        return false;
    }
    return true;
}

void LocalChannel::Close() {
    Impl& d = *impl_;
    if (d.thread.joinable()) {
        const char c = 1;
        (void)!::write(d.wake[1], &c, 1);
        // The mutex must be free here, since the reader may need it to finish. The reader's own
        // callbacks must not call Close, as a thread cannot join itself.
        d.thread.join();
    }
    for (int& w : d.wake) {
        if (w >= 0) ::close(w);
        w = -1;
    }
    std::lock_guard<std::mutex> g(d.m);
    // Peers closed here cause no disconnect event.
    for (auto& [id, p] : d.peers) ::close(p.fd);
    d.peers.clear();
    if (d.listenFd >= 0) {
        ::close(d.listenFd);
        d.listenFd = -1;
        ::unlink(d.path.c_str());
    }
    d.listener = false;
}

bool LocalChannel::Send(int32_t peer, const ChannelFrame& f) {
    if (f.text.size() > kMaxFrameText) return false;
    std::vector<uint8_t> buf(kHeader + f.text.size());
    Put32(buf.data(), kMagic);
    Put32(buf.data() + 4, f.kind);
    Put32(buf.data() + 8, static_cast<uint32_t>(f.wParam));
    Put32(buf.data() + 12, static_cast<uint32_t>(f.lParam));
    Put32(buf.data() + 16, (f.flags & 0xFFFF) | static_cast<uint32_t>(f.text.size()) << 16);
    std::memcpy(buf.data() + kHeader, f.text.data(), f.text.size());
    // Held through the whole write, so frames sent by several threads do not mix on the stream.
    std::lock_guard<std::mutex> g(impl_->m);
    auto it = impl_->peers.find(peer);
    if (it == impl_->peers.end()) return false;
    return WriteAll(it->second.fd, buf.data(), buf.size());
}

int32_t LocalChannel::PeerCount() const {
    std::lock_guard<std::mutex> g(impl_->m);
    return static_cast<int32_t>(impl_->peers.size());
}

void LocalChannel::Drop(int32_t peer) {
    // Shutting the socket down wakes the reader, which then closes and forgets it.
    std::lock_guard<std::mutex> g(impl_->m);
    auto it = impl_->peers.find(peer);
    // The entry stays, and is counted by PeerCount, until the reader removes it.
    if (it != impl_->peers.end()) ::shutdown(it->second.fd, SHUT_RDWR);
}

}  // namespace plat::os
