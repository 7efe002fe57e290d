// The network neighbourhood as an enumerator of disk resources (providers, domains,
// servers, shares), in the manner of the Windows network functions. On this system
// no provider is built in: the default enumerator opens nothing. Tests install one
// of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::os {

constexpr uint32_t RESOURCEDISPLAYTYPE_DOMAIN = 1, RESOURCEDISPLAYTYPE_SERVER = 2, RESOURCEDISPLAYTYPE_SHARE = 3,
                   RESOURCEDISPLAYTYPE_NETWORK = 6;
constexpr uint32_t RESOURCE_GLOBALNET = 2, RESOURCETYPE_DISK = 1;
constexpr int32_t NET_NO_ERROR = 0, NET_ERROR_NO_MORE_ITEMS = 259;

// One network resource.
struct NetResource {
    uint32_t scope = 0, type = 0, displayType = 0, usage = 0;
    std::string localName, remoteName, comment, provider;
};

class NetworkEnumerator {
public:
    virtual ~NetworkEnumerator() = default;
    // Opens an enumeration of the container's children (none: the network root);
    // a handle, or null when it cannot be opened.
    virtual void* Open(uint32_t scope, uint32_t type, uint32_t usage, const NetResource* container) = 0;
    // Appends as many records as fit a buffer of `bufferBytes`: NET_NO_ERROR,
    // NET_ERROR_NO_MORE_ITEMS at the end, any other value on failure.
    virtual int32_t Enumerate(void* handle, size_t bufferBytes, std::vector<NetResource>* out) = 0;
    // Ends the enumeration; false when closing fails.
    virtual bool Close(void* handle) = 0;
};

// The enumerator in use (the built-in one that finds nothing unless replaced).
NetworkEnumerator& GetNetworkEnumerator();
// Replaces the enumerator (null restores the built-in one).
void SetNetworkEnumerator(NetworkEnumerator* e);

}  // namespace plat::os
