// The built-in network enumerator: no network provider on this system.
#include "platform/os/net/Network.h"

#include <atomic>

namespace plat::os {

namespace {

// Callers reach one process-wide enumerator through an atomic pointer, which starts at a built-in
// object that opens nothing. The pointer does not own its target, so an installed enumerator must
// outlive its use here.
class NoNetwork : public NetworkEnumerator {
public:
    void* Open(uint32_t, uint32_t, uint32_t, const NetResource*) override { return nullptr; }
    int32_t Enumerate(void*, size_t, std::vector<NetResource>*) override { return NET_ERROR_NO_MORE_ITEMS; }
    bool Close(void*) override { return false; }
};

NoNetwork g_none;
std::atomic<NetworkEnumerator*> g_current{&g_none};

}  // namespace

NetworkEnumerator& GetNetworkEnumerator() { return *g_current.load(); }
void SetNetworkEnumerator(NetworkEnumerator* e) { g_current.store(e ? e : &g_none); }

}  // namespace plat::os
