/*
 * Builds the network tree lazily: one scan brings providers and domains, while servers and shares
 * are fetched when a domain or server is first asked for. GetServers searches only the domains
 * already held and GetShares only the servers already held, so callers work down from GetProviders
 * through GetServers to GetShares. The levels are flat lists tied together by name: an item's
 * parent is the remote name of its container, compared without case. EnumerateContainer makes the
 * network calls and tests the stop flag around them. Names are Windows-1252 bytes and become wide
 * characters for case work.
 */
#include "app/manager/NetworkCache.h"

#include <locale.h>
#include <wctype.h>

#include "platform/os/files/Text.h"

namespace po = plat::os;

namespace {

// Case tests and mappings by Unicode, whatever the user's locale.
locale_t CaseLocale() {
    static const locale_t loc = [] {
        // Made once and kept for the whole run. If C.UTF-8 is not installed the user's own locale
        // is tried, and if that fails too the null result sends the callers to the plain functions
        // without a locale argument.
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

// A Windows-1252 name as Unicode characters.
std::wstring Wide(const std::string& text) { return po::Cp1252ToWide(text); }

// Unicode characters back to Windows-1252.
std::string Narrow(const std::wstring& text) {
    std::string u;
    // Each character is written as UTF-8 according to its range, because the final conversion
    // starts from UTF-8: µ (U+00B5) becomes the bytes C2 B5.
    for (wchar_t w : text) {
        const auto cp = static_cast<uint32_t>(w);
        if (cp < 0x80) {
            u += static_cast<char>(cp);
        } else if (cp < 0x800) {
            u += static_cast<char>(0xC0 | (cp >> 6));
            u += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            u += static_cast<char>(0xE0 | (cp >> 12));
            u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            u += static_cast<char>(0xF0 | (cp >> 18));
            u += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return po::Utf8ToCp1252(u);
}

std::wstring Folded(const std::string& text) {
    std::wstring w = Wide(text);
    const locale_t loc = CaseLocale();
    for (wchar_t& c : w) c = static_cast<wchar_t>(loc ? towlower_l(static_cast<wint_t>(c), loc) : towlower(static_cast<wint_t>(c)));
    return w;
}

bool SameName(const std::string& a, const std::string& b) { return SameNetworkName(a, b); }

// Appends the items of `level` whose parent is `name`.
bool AppendChildren(const std::vector<TNetworkItem>& level, const std::string& name, std::vector<TNetworkItem>* list) {
    for (const TNetworkItem& i : level)
        if (SameName(i.parent, name)) list->push_back(i);
    // This tells whether the list holds anything at all, so GetServers and GetShares count on
    // being handed an empty list.
    return !list->empty();
}

}  // namespace

bool SameNetworkName(const std::string& a, const std::string& b) { return a == b || Folded(a) == Folded(b); }

std::string NormaliseNetworkName(const std::string& name) {
    std::wstring s = Wide(name);
    const locale_t loc = CaseLocale();
    auto lower = [&](wchar_t c) { return loc ? iswlower_l(static_cast<wint_t>(c), loc) != 0 : iswlower(static_cast<wint_t>(c)) != 0; };
    auto upper = [&](wchar_t c) { return loc ? iswupper_l(static_cast<wint_t>(c), loc) != 0 : iswupper(static_cast<wint_t>(c)) != 0; };
    auto any = [&](auto test) {
        for (wchar_t c : s)
            if (test(c)) return true;
        return false;
    };
    // A character whose other case Windows-1252 cannot hold (µ, ƒ) keeps its form.
    auto change = [&](wchar_t c, bool up) {
        const auto w = static_cast<wint_t>(c);
        const auto to = static_cast<wchar_t>(up ? (loc ? towupper_l(w, loc) : towupper(w)) : (loc ? towlower_l(w, loc) : towlower(w)));
        // The new form goes to Windows-1252 and back; if it does not return unchanged, the old
        // character stays.
        return to == c || Wide(Narrow(std::wstring(1, to))) == std::wstring(1, to) ? to : c;
    };
    // Without a single lower-case letter, everything after the first character is lowered. In
    // \\SERVER\DATA that first character is a backslash, so the result here is \\server\data and
    // the next step has to raise the S again.
    if (!s.empty() && !any(lower))
        for (size_t i = 1; i < s.size(); ++i) s[i] = change(s[i], false);
    // Index 2 is the first character behind the two backslashes. The test sees the string as
    // already changed, so names that arrived in lower case get their capital here too.
    if (s.size() > 2 && s[0] == L'\\' && s[1] == L'\\' && !any(upper)) s[2] = change(s[2], true);
    return Narrow(s);
}

// Gives 0 when stopped, or when opening or closing fails. Items added before a stop or an error
// remain in the target.
int CNetworkCache::EnumerateContainer(const TNetworkItem* container, std::vector<TNetworkItem>* target) {
    po::NetworkEnumerator& net = po::GetNetworkEnumerator();
    if (Stopped()) return 0;
    void* handle = net.Open(po::RESOURCE_GLOBALNET, po::RESOURCETYPE_DISK, 0, container);
    if (!handle) return 0;
    for (;;) {
        if (Stopped()) break;
        std::vector<po::NetResource> records;
        const int32_t result = net.Enumerate(handle, 16384, &records);
        // The end of the list and a failure both leave the loop here, and records fetched while
        // the stop flag was being set are dropped. The handle is still closed below.
        if (result != po::NET_NO_ERROR || Stopped()) break;
        for (const po::NetResource& r : records) {
            std::string name = NormaliseNetworkName(r.remoteName);
            TNetworkItem item;
            // Copies only the inherited record; the display name and parent are filled in
            // separately.
            static_cast<po::NetResource&>(item) = r;
            if (r.displayType == po::RESOURCEDISPLAYTYPE_NETWORK) name = r.provider.empty() ? "Provider" : r.provider;
            item.displayName = name;
            item.parent = container ? container->remoteName : std::string();
            // A network entry is kept only when its provider name contains this exact text, case
            // included. Entries without a provider name were just called "Provider" and so drop
            // out as well.
            if (r.displayType == po::RESOURCEDISPLAYTYPE_NETWORK && item.displayName.find("Microsoft") == std::string::npos)
                continue;
            if (r.displayType == po::RESOURCEDISPLAYTYPE_SHARE) {
                // A share is shown without its server: \\Server\data becomes data.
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
    // The providers must be in place before this loop. It adds to another vector, so the iteration
    // stays valid, and the first provider that fails ends the scan.
    for (const TNetworkItem& provider : *this)
        if (!EnumerateContainer(&provider, &domains)) break;
}

void CNetworkCache::GetProviders(std::vector<TNetworkItem>* list) {
    if (notYetFilled && !Stopped()) {
        Reset();
        // A stopped scan leaves the flag set, so the next call scans again; a completed scan
        // counts as filled even if it found nothing.
        notYetFilled = Stopped();
    }
    list->insert(list->end(), begin(), end());
}

void CNetworkCache::GetDomains(std::vector<TNetworkItem>* list) const {
    list->insert(list->end(), domains.begin(), domains.end());
}

// Answers from the cache if it can. A domain without known servers is not remembered as empty, so
// the network is asked again on each call.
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

// The server is looked up by display name, not remote name. If its domain is not held, the
// parent's remote name is returned; an unknown server gives an empty string.
std::string CNetworkCache::GetServerDomain(const std::string& name) const {
    for (const TNetworkItem& s : servers)
        if (SameName(s.displayName, name)) {
            for (const TNetworkItem& d : domains)
                if (SameName(d.remoteName, s.parent)) return d.displayName;
            return s.parent;
        }
    return {};
}
