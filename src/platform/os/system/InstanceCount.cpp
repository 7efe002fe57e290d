// The instance slots over POSIX record locks (fcntl): one byte a copy, 64 slots.
#include "platform/os/system/InstanceCount.h"

#include <fcntl.h>
#include <unistd.h>

namespace plat::os {
namespace {

constexpr int32_t kInstanceSlots = 64;
int g_instanceFd = -1;
std::string g_instancePath;

bool InstanceSlotHeld(int fd, int32_t slot) {
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = slot;
    fl.l_len = 1;
    return ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

int32_t CountHeldSlots(int fd) {
    int32_t n = 0;
    for (int32_t i = 0; i < kInstanceSlots; ++i)
        if (InstanceSlotHeld(fd, i)) ++n;
    return n;
}

}  // namespace

int32_t TakeInstanceSlot(const std::string& path) {
    if (g_instanceFd >= 0 && g_instancePath != path) ReleaseInstanceSlot();
    if (g_instanceFd < 0) {
        g_instanceFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (g_instanceFd < 0) return 0;
        g_instancePath = path;
        // The first slot no other process holds (our own locks never show as held).
        for (int32_t i = 0; i < kInstanceSlots; ++i) {
            struct flock fl{};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = i;
            fl.l_len = 1;
            if (::fcntl(g_instanceFd, F_SETLK, &fl) == 0) break;
        }
    }
    return CountHeldSlots(g_instanceFd) + 1;
}

int32_t CountOtherInstances(const std::string& path) {
    if (g_instanceFd >= 0 && path == g_instancePath) return CountHeldSlots(g_instanceFd);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    // A read-only descriptor may still ask about write locks.
    int32_t n = CountHeldSlots(fd);
    ::close(fd);
    return n;
}

void ReleaseInstanceSlot() {
    if (g_instanceFd >= 0) ::close(g_instanceFd);
    g_instanceFd = -1;
    g_instancePath.clear();
}

}  // namespace plat::os
