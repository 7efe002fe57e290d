#include "app/manager/NetworkCache.h"

#include <strings.h>

#include <cctype>

namespace po = plat::os;

namespace {

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Appends the items of `level` whose parent is `name`.
bool AppendChildren(const std::vector<TNetworkItem>& level, const std::string& name, std::vector<TNetworkItem>* list) {
    for (const TNetworkItem& i : level)
        if (SameName(i.parent, name)) list->push_back(i);
    return !list->empty();
}

}  // namespace

std::string NormaliseNetworkName(const std::string& name) {
    std::string s = name;
    auto any = [&](int (*test)(int)) {
        for (char c : s)
            if (test(static_cast<unsigned char>(c))) return true;
        return false;
    };
    if (!s.empty() && !any(&islower))
        for (size_t i = 1; i < s.size(); ++i) s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    if (s.size() > 2 && s[0] == '\\' && s[1] == '\\' && !any(&isupper))
        s[2] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[2])));
    return s;
}

int CNetworkCache::EnumerateContainer(const TNetworkItem* container, std::vector<TNetworkItem>* target) {
    po::NetworkEnumerator& net = po::GetNetworkEnumerator();
    if (Stopped()) return 0;
    void* handle = net.Open(po::RESOURCE_GLOBALNET, po::RESOURCETYPE_DISK, 0, container);
    if (!handle) return 0;
    for (;;) {
        if (Stopped()) break;
        std::vector<po::NetResource> records;
        const int32_t result = net.Enumerate(handle, 16384, &records);
        if (result != po::NET_NO_ERROR || Stopped()) break;
        for (const po::NetResource& r : records) {
            std::string name = NormaliseNetworkName(r.remoteName);
            TNetworkItem item;
            static_cast<po::NetResource&>(item) = r;
            if (r.displayType == po::RESOURCEDISPLAYTYPE_NETWORK) name = r.provider.empty() ? "Provider" : r.provider;
            item.displayName = name;
            item.parent = container ? container->remoteName : std::string();
            if (r.displayType == po::RESOURCEDISPLAYTYPE_NETWORK && item.displayName.find("Microsoft") == std::string::npos)
                continue;
            if (r.displayType == po::RESOURCEDISPLAYTYPE_SHARE) {
                const size_t slash = name.rfind('\\');
                item.displayName = slash == std::string::npos ? name : name.substr(slash + 1);
                if (SameName(item.displayName, "Netlogon")) continue;
            }
            target->push_back(std::move(item));
        }
    }
    const bool closed = net.Close(handle);
    return closed && !Stopped() ? 1 : 0;
}

void CNetworkCache::Reset() {
    clear();
    domains.clear();
    servers.clear();
    shares.clear();
    EnumerateContainer(nullptr, this);
    for (const TNetworkItem& provider : *this)
        if (!EnumerateContainer(&provider, &domains)) break;
}

void CNetworkCache::GetProviders(std::vector<TNetworkItem>* list) {
    if (notYetFilled && !Stopped()) {
        Reset();
        notYetFilled = Stopped();
    }
    list->insert(list->end(), begin(), end());
}

void CNetworkCache::GetDomains(std::vector<TNetworkItem>* list) const {
    list->insert(list->end(), domains.begin(), domains.end());
}

bool CNetworkCache::GetServers(const std::string& name, std::vector<TNetworkItem>* list) {
    if (AppendChildren(servers, name, list)) return true;
    for (const TNetworkItem& d : domains)
        if (SameName(d.remoteName, name)) {
            const TNetworkItem container = d;
            EnumerateContainer(&container, &servers);
            break;
        }
    return AppendChildren(servers, name, list);
}

bool CNetworkCache::GetShares(const std::string& name, std::vector<TNetworkItem>* list) {
    if (AppendChildren(shares, name, list)) return true;
    for (const TNetworkItem& s : servers)
        if (SameName(s.remoteName, name)) {
            const TNetworkItem container = s;
            EnumerateContainer(&container, &shares);
            break;
        }
    return AppendChildren(shares, name, list);
}

std::string CNetworkCache::GetDomainProvider(const std::string& name) const {
    for (const TNetworkItem& d : domains)
        if (SameName(d.remoteName, name)) return d.provider;
    return {};
}

std::string CNetworkCache::GetServerDomain(const std::string& name) const {
    for (const TNetworkItem& s : servers)
        if (SameName(s.displayName, name)) {
            for (const TNetworkItem& d : domains)
                if (SameName(d.remoteName, s.parent)) return d.displayName;
            return s.parent;
        }
    return {};
}
