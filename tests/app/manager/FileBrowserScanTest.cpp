// The file browser's listing without a window: patterns, parents, a folder made with
// sox read through the file system, a large system folder against find(1), the
// order of entries and the network cache over a fake enumerator.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/manager/ExplorerScan.h"
#include "app/manager/NetworkCache.h"
#include "platform/os/net/Network.h"
#include "platform/os/files/Path.h"

namespace po = plat::os;

namespace {

// Empty pieces are dropped, so an empty text gives an empty list and not a list holding one empty
// pattern. The rows with "" in the pattern table rest on this: with no pattern at all, neither
// "a.wav" nor "noext" may match.
std::vector<std::string> Split(const char* text) {
    std::vector<std::string> out;
    std::string s = text, piece;
    std::stringstream in(s);
    while (std::getline(in, piece, ';'))
        if (!piece.empty()) out.push_back(piece);
    return out;
}

// Sorting makes the comparison independent of the order in which the folder was read. The order is
// by byte value, and '[' comes before the small letters, which is why "[..]" and "[sub]" lead the
// expected lists.
std::vector<std::string> Texts(const ScanResult& r) {
    std::vector<std::string> out;
    for (const CExplorerItem* i : r.entries) out.push_back(i->text);
    std::sort(out.begin(), out.end());
    return out;
}

// The entries are raw pointers which the tests delete themselves. Clearing the list afterwards
// leaves no dangling pointers behind in the result.
void Free(ScanResult* r) {
    for (CExplorerItem* i : r->entries) delete i;
    r->entries.clear();
}

// The table fixes two special patterns: "*" takes only names without an extension, so "a.wav"
// fails it, while "*.*" takes every name in the table, even "noext", which has no dot. An
// extension must match as a whole, so "a.wave" is not listed under "*.wav".
TEST(FileBrowserScan, PatternsMatchByExtensionWithoutRegardToCase) {
    struct Case {
        const char* name;
        const char* patterns;
        bool listed;
    } cases[] = {
        {"a.WAV", "*.wav;*.bwf", true},   {"a.Bwf", "*.wav;*.bwf", true},  {"a.wav", "*.mp3", false},
        {"x.l", "*.L;*.R", true},         {"noext", "*", true},            {"a.wav", "*", false},
        {"a.wav", "", false},             {"noext", "", false},            {"a.b.c", "*.*", true},
        {"noext", "*.*", true},           {"a.wave", "*.wav", false},      {"song.VIP", "*.vip", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesPatterns(c.name, Split(c.patterns)), c.listed) << c.name << " with " << c.patterns;
}

// A parent keeps its trailing backslash, so it can serve as a path to scan in turn. A drive root
// and the single backslash have nothing above them and give the empty path, which is the drive
// list.
TEST(FileBrowserScan, ParentOfAPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Music\\Live\\", "C:\\Music\\"}, {"\\\\Server\\data\\", "\\\\Server\\"}, {"C:\\", ""},
        {"\\tmp\\x\\", "\\tmp\\"},            {"\\tmp\\", "\\"},                      {"\\", ""}};
    for (const auto& [path, parent] : cases) EXPECT_EQ(ParentOfPath(path), parent) << path;
}

struct BrowserFolder : ::testing::Test {
    qortest::ScratchDir dir;
    std::string folder;
    CNetworkCache cache;
    std::atomic<bool> stop{false};
    void SetUp() override {
        // The mixed case of the extensions tests the pattern match. ".x.wav" fits the wave pattern
        // as well, so only its leading dot can keep it out of the listing.
        for (const char* f : {"a.WAV", "b.wav", ".x.wav"})
            qortest::Shell("sox -n -r 44100 -c 1 -b 16 '" + dir.File(f) + "' synth 0.1 sine 440 2>&1");
        qortest::Shell("sox -n -r 44100 -c 1 '" + dir.File("c.ogg") + "' synth 0.1 sine 440 2>&1");
        qortest::Shell("echo notes > '" + dir.File("notes.txt") + "'; mkdir '" + dir.File("sub") + "' '" +
                       dir.File(".hidden") + "'");
        // The path has to end in a backslash, because the cases build the expected paths by
        // appending names directly to it.
        folder = po::ToWindowsPath(dir.Path());
    }
    // Turns a filter number into its pattern text, splits that and scans the scratch folder. The
    // caller owns the entries of the result and has to free them.
    ScanResult Scan(int filter) {
        ScanRequest r;
        r.path = folder;
        r.patterns = Split(FilterPatternText(filter));
        ScanResult out;
        ScanLevel(r, &cache, &po::ReadFolder, stop, &out);
        return out;
    }
};

// Folders and the parent entry appear under every filter tried here, since patterns apply to files
// only: filter 6 matches none of the files and still lists both. Filter 1 gives the wave files, 0
// adds the ogg file and 9 adds the text file.
TEST_F(BrowserFolder, EachFilterListsItsFilesAndNeverDotNames) {
    struct Case {
        int filter;
        std::vector<std::string> texts;
    } cases[] = {{1, {"[..]", "[sub]", "a", "b"}},
                 {0, {"[..]", "[sub]", "a", "b", "c"}},
                 {9, {"[..]", "[sub]", "a", "b", "c", "notes"}},
                 {6, {"[..]", "[sub]"}}};
    for (const Case& c : cases) {
        ScanResult r = Scan(c.filter);
        EXPECT_EQ(Texts(r), c.texts) << "filter " << c.filter;
        EXPECT_EQ(r.parent, ParentOfPath(folder));
        for (CExplorerItem* i : r.entries) {
            if (i->text == "a") {
                EXPECT_EQ(i->type, EXP_FILE);
                EXPECT_EQ(i->path, folder + "a.WAV");
                // The type column shows the extension without its dot and in the case the file has
                // on disk, although the match ignored that case.
                EXPECT_EQ(i->GetColumnText(2), "WAV");
                EXPECT_EQ(i->size, static_cast<int64_t>(std::filesystem::file_size(dir.File("a.WAV"))));
                // The size is rounded to the nearest KB. Here 0.1 s at 44100 Hz, mono, 16 bit is
                // 8820 bytes of samples, with a 44 byte header 8864; adding 512 and dividing by
                // 1024 gives 9.
                EXPECT_EQ(i->GetColumnText(3), std::to_string((i->size + 512) / 1024) + " KB");
                EXPECT_NE(i->time, 0u);
            }
            if (i->text == "[sub]") {
                EXPECT_EQ(i->type, EXP_FOLDER);
                // A folder's path carries the trailing backslash and a file's does not, so a
                // folder entry can be scanned by its path as it stands.
                EXPECT_EQ(i->path, folder + "sub\\");
                EXPECT_EQ(i->GetColumnText(2), "");
            }
            if (i->text == "[..]") EXPECT_EQ(i->type, EXP_PARENT);
        }
        Free(&r);
    }
}

TEST_F(BrowserFolder, AFolderThatCannotBeReadKeepsTheParentAndListsNothing) {
    ScanRequest r;
    r.path = folder + "missing\\";
    r.patterns = {"*.*"};
    // A folder that cannot be read yields no parent of its own, so the one handed in with the
    // request comes back. Not even the "[..]" entry is listed then.
    r.previousParent = "kept";
    ScanResult out;
    ScanLevel(r, &cache, &po::ReadFolder, stop, &out);
    EXPECT_TRUE(out.entries.empty());
    EXPECT_EQ(out.parent, "kept");
}

TEST_F(BrowserFolder, AStoppedScanFreesWhatItMade) {
    // The flag is set before the scan begins. Filter 9 would otherwise list six entries, so an
    // empty result shows that the flag was obeyed.
    stop = true;
    ScanResult r = Scan(9);
    EXPECT_TRUE(r.entries.empty());
}

TEST(FileBrowserScan, ALargeSystemFolderListsWhatFindLists) {
    ScanRequest r;
    r.path = "\\usr\\bin\\";
    r.patterns = {"*.*"};
    CNetworkCache cache;
    std::atomic<bool> stop{false};
    ScanResult out;
    ScanLevel(r, &cache, &po::ReadFolder, stop, &out);
    std::set<std::string> listed, found;
    for (const CExplorerItem* i : out.entries) {
        // The parent entry has no counterpart in the output of find, which starts one level below
        // the folder.
        if (i->type == EXP_PARENT) continue;
        const std::string name = i->path.substr(r.path.size());
        // Cutting off the scanned path leaves the bare name. A folder's name still ends in a
        // backslash, which find does not print, so the last character goes too.
        listed.insert(i->type == EXP_FOLDER ? name.substr(0, name.size() - 1) : name);
    }
    std::stringstream names(qortest::Shell("find /usr/bin -mindepth 1 -maxdepth 1 ! -name '.*' -printf '%f\\n'"));
    // The names from find go through the same path conversion, so that both sets hold the same
    // spelling.
    for (std::string line; std::getline(names, line);) found.insert(po::ToWindowsPath(line));
    // Two empty sets would compare equal, so this keeps the test from passing when find printed
    // nothing.
    EXPECT_GT(found.size(), 50u);
    EXPECT_EQ(listed, found);
    for (CExplorerItem* i : out.entries) delete i;
}

// Leaves text and icon as the constructor set them, so the name order expected below has to come
// from the path. The caller owns the entry.
CExplorerItem* Entry(uint32_t type, const std::string& path, int64_t size = -1, uint32_t time = 0) {
    auto* e = new CExplorerItem;
    e->type = type;
    e->path = path;
    e->size = size;
    e->time = time;
    return e;
}

// The list asks an entry for its icon's area before drawing (no device context):
// every kind answers with the 16 x 16 area, so the text starts at the same place.
TEST(FileBrowserScan, AnIconMeasuredWithoutADeviceContextGivesItsArea) {
    for (int icon : {ICON_DRIVE, ICON_FOLDER, ICON_FILE, ICON_AUDIO, ICON_NETWORK, ICON_SERVER, ICON_PARENT}) {
        std::unique_ptr<CExplorerItem> e(Entry(EXP_FILE, "\\m\\a.wav"));
        e->icon = icon;
        // Starting from -1 shows up a side that the call leaves unwritten, which a start from 0
        // would hide for left and top.
        plat::win::RECT r{-1, -1, -1, -1};
        EXPECT_EQ(e->DrawIcon(nullptr, 4, 0, 200, 17, 0, &r), 1) << icon;
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, 16) << icon;
        EXPECT_EQ(r.bottom, 16) << icon;
    }
}

TEST(FileBrowserScan, FoldersPrecedeFilesAndStayAscending) {
    std::unique_ptr<CExplorerItem> up(Entry(EXP_PARENT, "\\m\\")), a(Entry(EXP_FOLDER, "\\m\\x\\a\\")),
        b(Entry(EXP_FOLDER, "\\m\\x\\b\\")), f1(Entry(EXP_FILE, "\\m\\x\\one.wav", 10, 5)),
        f2(Entry(EXP_FILE, "\\m\\x\\two.aif", 20, 3)), net(Entry(EXP_NETWORK, "\\\\"));
    // Column 1 is the name, 2 the extension, 3 the size and 4 the time. For one.wav (size 10, time
    // 5) against two.aif (20, 3), wav follows aif and gives 1, 10 before 20 gives -1, and 5 after
    // 3 gives 1. Column 7 holds nothing to compare and gives 0. Folders go by name even in the
    // size column, and the network entry comes after a folder.
    struct Case {
        CExplorerItem *x, *y;
        int column, descending, result;
    } cases[] = {
        // Folders ascending both ways (descending, +1 puts A in front of B).
        {a.get(), b.get(), 1, 0, -1}, {a.get(), b.get(), 1, 1, 1},
        {b.get(), a.get(), 3, 1, -1},  {up.get(), a.get(), 1, 1, 1},
        {a.get(), f1.get(), 1, 0, -1}, {a.get(), f1.get(), 1, 1, 1},  // folders before files
        {f1.get(), a.get(), 1, 0, 1},  {f1.get(), a.get(), 1, 1, -1},
        {f1.get(), f2.get(), 1, 0, -1}, {f1.get(), f2.get(), 1, 1, -1},  // files: the list turns them
        {f1.get(), f2.get(), 2, 0, 1},  {f1.get(), f2.get(), 3, 0, -1}, {f1.get(), f2.get(), 4, 0, 1},
        {f1.get(), f2.get(), 7, 0, 0},  {net.get(), a.get(), 1, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareExplorerItems(c.x, c.y, c.column, c.descending), c.result)
            << c.x->path << " vs " << c.y->path << " column " << c.column << " descending " << c.descending;
}

// Names compare without regard to case in the user's collation, letters beyond ASCII
// included: "\xC9z" (capital E acute) follows "\xE9a" (small e acute) as "ez" follows "ea".
TEST(FileBrowserScan, NamesCompareWithoutRegardToCaseBeyondAscii) {
    // The literals are split after \xE9 because a hex escape takes every hex digit that follows:
    // the "a" of the name would become part of the escape. "z" is no hex digit, so \xC9z can stay
    // in one piece.
    struct Case {
        const char *x, *y;
        int result;
    } cases[] = {
        {"\\m\\\xC9z.wav", "\\m\\\xE9" "a.wav", 1},
        {"\\m\\\xE9" "a.wav", "\\m\\\xC9z.wav", -1},
        {"\\m\\\xC9.wav", "\\m\\\xE9.wav", 0},
        {"\\m\\B.wav", "\\m\\a.wav", 1},
    };
    for (const Case& c : cases) {
        // Size and time are the same on both sides, so only the names can decide.
        std::unique_ptr<CExplorerItem> x(Entry(EXP_FILE, c.x, 1, 1)), y(Entry(EXP_FILE, c.y, 1, 1));
        EXPECT_EQ(CompareExplorerItems(x.get(), y.get(), 1, 0), c.result) << c.x << " vs " << c.y;
    }
}

// ---- The network over a fake enumerator ----

struct FakeNetwork : po::NetworkEnumerator {
    // The network tree is kept as a flat list in which each node names its parent, and children
    // are found by searching for that name.
    struct Node {
        std::string container;  // remote name of the parent ("" root)
        po::NetResource r;
    };
    std::vector<Node> nodes;
    // Counts the calls of Open, so that a test can tell an answer from the cache from a new
    // enumeration.
    int opens = 0;
    struct Handle {
        std::string container;
        bool served = false;
    };
    void Add(const std::string& parent, uint32_t displayType, const std::string& remote, const std::string& provider) {
        Node n;
        n.container = parent;
        n.r.displayType = displayType;
        n.r.remoteName = remote;
        n.r.provider = provider;
        nodes.push_back(n);
    }
    // A null resource stands for the root, whose children were added with an empty parent name.
    // The handle made here lives until Close deletes it.
    void* Open(uint32_t, uint32_t, uint32_t, const po::NetResource* c) override {
        ++opens;
        return new Handle{c ? c->remoteName : std::string()};
    }
    // The first call on a handle delivers all the children at once, ignoring the size asked for;
    // the second reports the end. The parent name is compared exactly, so the cache must hand back
    // "WORKGROUP" as it was delivered, not the "Workgroup" that is shown.
    int32_t Enumerate(void* h, size_t, std::vector<po::NetResource>* out) override {
        auto* handle = static_cast<Handle*>(h);
        if (handle->served) return po::NET_ERROR_NO_MORE_ITEMS;
        handle->served = true;
        for (const Node& n : nodes)
            if (n.container == handle->container) out->push_back(n.r);
        return po::NET_NO_ERROR;
    }
    bool Close(void* h) override {
        delete static_cast<Handle*>(h);
        return true;
    }
};

struct BrowserNetwork : ::testing::Test {
    FakeNetwork net;
    CNetworkCache cache;
    std::atomic<bool> stop{false};
    void SetUp() override { po::SetNetworkEnumerator(&net); }
    // The fake is a member of the fixture and dies with it, so it must be unset before then, or
    // later tests would reach a destroyed object.
    void TearDown() override { po::SetNetworkEnumerator(nullptr); }
    void Build() {
        // The provider's name is the provider; its remote name is its own.
        net.Add("", po::RESOURCEDISPLAYTYPE_NETWORK, "Microsoft Windows Network", "Microsoft Windows Network");
        net.Add("", po::RESOURCEDISPLAYTYPE_NETWORK, "Other Net", "Other Net");
        net.Add("Microsoft Windows Network", po::RESOURCEDISPLAYTYPE_DOMAIN, "WORKGROUP", "Microsoft Windows Network");
        net.Add("WORKGROUP", po::RESOURCEDISPLAYTYPE_SERVER, "\\\\SERVER", "Microsoft Windows Network");
        net.Add("WORKGROUP", po::RESOURCEDISPLAYTYPE_SERVER, "\\\\Server1", "Microsoft Windows Network");
        net.Add("\\\\SERVER", po::RESOURCEDISPLAYTYPE_SHARE, "\\\\SERVER\\DATA", "Microsoft Windows Network");
        // This share must not show up: the listing of the server below expects DATA alone.
        net.Add("\\\\SERVER", po::RESOURCEDISPLAYTYPE_SHARE, "\\\\SERVER\\NETLOGON", "Microsoft Windows Network");
    }
    // The path alone chooses the level: empty is the drive list, two backslashes the domains,
    // three and a name the servers of that domain, two and a name the shares of that server.
    ScanResult Scan(const std::string& path) {
        ScanRequest r;
        r.path = path;
        ScanResult out;
        ScanLevel(r, &cache, &po::ReadFolder, stop, &out);
        return out;
    }
    // Keeps the order of the entries, unlike Texts, so the expected lists fix the order as well.
    static std::vector<std::pair<std::string, std::string>> TextsAndPaths(const ScanResult& r) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const CExplorerItem* i : r.entries) out.emplace_back(i->text, i->path);
        return out;
    }
};

// A name wholly in capitals is turned to small letters after its first, and a share entirely. A
// mixed name such as "Server1", or one that begins with a small letter and goes on in capitals,
// stays as it is. A server name in small letters gets a capital first, except \xB5, which has no
// capital in Windows-1252.
TEST(NetworkNames, NormalisedAsTheNetworkShowsThem) {
    const std::pair<const char*, const char*> cases[] = {{"WORKGROUP", "Workgroup"},
                                                         {"\\\\SERVER\\DATA", "\\\\Server\\data"},
                                                         {"\\\\SERVER", "\\\\Server"},
                                                         {"\\\\Server1", "\\\\Server1"},
                                                         {"\\\\server", "\\\\Server"},
                                                         // Windows-1252 letters beyond ASCII count by their case.
                                                         {"\xC4RGER\xC4", "\xC4rger\xE4"},
                                                         {"\xE4RGER", "\xE4RGER"},
                                                         {"\\\\\xE4rger", "\\\\\xC4rger"},
                                                         {"\\\\\xB5sic", "\\\\\xB5sic"},
                                                         {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(NormaliseNetworkName(in), out) << in;
}

// \x8A and \x9A are a pair only 16 apart, while the other letters here differ by 32, so a fixed
// offset would not find both. Folding case must not drop the accent either: \xDC is not U.
TEST(NetworkNames, LookUpsIgnoreCaseBeyondAscii) {
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {{"\\\\SERVER", "\\\\server", true},
                 {"\\\\M\xDCLLER", "\\\\m\xFCller", true},
                 {"\xC9TAGE\\\x8A", "\xE9tage\\\x9A", true},
                 {"\\\\M\xDCLLER", "\\\\MULLER", false},
                 {"Workgroup", "Workgroup2", false}};
    for (const auto& c : cases) EXPECT_EQ(SameNetworkName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(BrowserNetwork, TheLevelsOfTheNetworkFromTheDriveListDown) {
    Build();
    ScanResult drives = Scan("");
    ASSERT_FALSE(drives.entries.empty());
    EXPECT_EQ(drives.entries.back()->type, EXP_NETWORK);
    EXPECT_EQ(drives.entries.back()->text, "Microsoft Windows Network");
    EXPECT_EQ(drives.entries.back()->path, "\\\\");
    // This machine's tops, no drive letters: the root, then the home folder.
    EXPECT_EQ(drives.entries.front()->text, "[/]");
    EXPECT_EQ(drives.entries.front()->path, "\\");
    // Root, home folder and network make three, and the check guards the access to the second
    // entry.
    ASSERT_GE(drives.entries.size(), 3u);
    EXPECT_EQ(drives.entries[1]->path, plat::os::HomeFolderWin());
    EXPECT_EQ(drives.entries[1]->text, "[~]  " + plat::os::ShownPath(plat::os::HomeFolderWin()));
    // The provider without "Microsoft" is dropped.
    std::vector<TNetworkItem> providers;
    cache.GetProviders(&providers);
    ASSERT_EQ(providers.size(), 1u);
    Free(&drives);

    ScanResult domains = Scan("\\\\");
    // The text is the normalised name, while the path keeps the name as the network delivered it
    // behind three backslashes.
    EXPECT_EQ(TextsAndPaths(domains), (std::vector<std::pair<std::string, std::string>>{{"Workgroup", "\\\\\\WORKGROUP"}}));
    EXPECT_EQ(domains.parent, "");
    Free(&domains);

    ScanResult servers = Scan("\\\\\\WORKGROUP");
    EXPECT_EQ(TextsAndPaths(servers), (std::vector<std::pair<std::string, std::string>>{
                                          {"Server", "\\\\SERVER"}, {"Server1", "\\\\Server1"}}));
    EXPECT_EQ(servers.parent, "\\\\");
    Free(&servers);

    ScanResult shares = Scan("\\\\SERVER\\");
    EXPECT_EQ(TextsAndPaths(shares), (std::vector<std::pair<std::string, std::string>>{{"data", "\\\\SERVER\\DATA\\"}}));
    // The way up from a server leads to its domain, here in the normalised spelling, so looking up
    // a domain has to ignore case.
    EXPECT_EQ(shares.parent, "\\\\\\Workgroup");
    Free(&shares);

    // A second visit asks the cache, not the network.
    const int opens = net.opens;
    // Small letters and no trailing backslash this time: the cache must still recognise the server
    // it has already listed.
    ScanResult again = Scan("\\\\server");
    EXPECT_EQ(again.entries.size(), 1u);
    ScanResult serversAgain = Scan("\\\\\\workgroup");
    EXPECT_EQ(serversAgain.entries.size(), 2u);
    EXPECT_EQ(net.opens, opens);
    Free(&again);
    Free(&serversAgain);
}

TEST_F(BrowserNetwork, WithoutAMicrosoftProviderTheDriveListHasNoNetwork) {
    net.Add("", po::RESOURCEDISPLAYTYPE_NETWORK, "Other Net", "Other Net");
    // The other provider does have a domain, so the network entry is absent because of the
    // provider's name and not because there was nothing to list.
    net.Add("Other Net", po::RESOURCEDISPLAYTYPE_DOMAIN, "HOME", "Other Net");
    ScanResult drives = Scan("");
    ASSERT_FALSE(drives.entries.empty());
    // The root and the home folder count as drives, so in this list any other type would be a
    // network entry.
    for (const CExplorerItem* i : drives.entries) EXPECT_EQ(i->type, EXP_DRIVE) << i->text;
    Free(&drives);
}

// No fake is installed here, so the result depends on the network fixture having removed its own.
TEST(NetworkNames, TheBuiltInEnumeratorFindsNoNetwork) {
    CNetworkCache cache;
    std::vector<TNetworkItem> providers, domains;
    cache.GetProviders(&providers);
    cache.GetDomains(&domains);
    EXPECT_TRUE(providers.empty());
    EXPECT_TRUE(domains.empty());
}

}  // namespace
