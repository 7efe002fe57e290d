// The file browser's cache of the network neighbourhood: providers, domains,
// servers and shares, filled from the system's network enumerator on demand and
// kept while the browser page lives. Each scan works on a copy of its own, which
// the page keeps when the scan completes.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/os/net/Network.h"

struct TNetworkItem : plat::os::NetResource {
    std::string displayName;  // the name shown to the user
    std::string parent;       // remote name of the container it came from ("" at the root)
};

// WORKGROUP -> Workgroup, \\SERVER\DATA -> \\Server\data; mixed case stays. Letters
// beyond ASCII (the names are Windows-1252 text) count by their Unicode case.
std::string NormaliseNetworkName(const std::string& name);
// Whether two network names are the same without regard to case, letters beyond
// ASCII included.
bool SameNetworkName(const std::string& a, const std::string& b);

class CNetworkCache : public std::vector<TNetworkItem> {  // its own elements: the providers
public:
    void GetProviders(std::vector<TNetworkItem>* list);
    void GetDomains(std::vector<TNetworkItem>* list) const;
    bool GetServers(const std::string& domain, std::vector<TNetworkItem>* list);
    bool GetShares(const std::string& server, std::vector<TNetworkItem>* list);
    std::string GetDomainProvider(const std::string& domainRemoteName) const;
    std::string GetServerDomain(const std::string& serverDisplayName) const;
    // Enumerates the container's children (none: the network root) into `target`; 1 or 0.
    int EnumerateContainer(const TNetworkItem* container, std::vector<TNetworkItem>* target);
    void Reset();

    std::vector<TNetworkItem> domains, servers, shares;
    bool notYetFilled = true;
    // The stop flag of the scan that uses the cache: tested before and after every
    // network call; once set nothing more is asked or added.
    const std::atomic<bool>* stop = nullptr;

private:
    bool Stopped() const { return stop && stop->load(); }
};
