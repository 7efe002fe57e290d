// A new virtual project made with the program's services installed gives its
// tracks (also one added afterwards) and its master the mix defaults: read back
// from the chunks of the saved project file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "view/editing/ClipCommands.h"
#include "view/editing/MixDefaults.h"

namespace {

// Creates a project with the engine's services installed, adds a track, saves it and checks the
// mix defaults in the raw bytes of the file, not through the loader. Walk flattens the nested RIFF
// lists into FileChunk records that remember their parent list, which tells a track's chunks from
// the master's when both use the same id. Le32, I32 and F32 then read single words at offsets into
// a chunk's data, and ExpectDynamics compares a whole dynamics block. A second test covers the
// life of an object's equalizer in memory, without a file.
struct FileChunk {
    std::string id;
    std::string parent;  // the list type that holds it
    std::string data;
};

// memcpy allows any offset, aligned or not, but takes the bytes in the host's order, so the result
// is right on a little-endian host only. The caller must make sure that four bytes are there.
uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
int32_t I32(const std::string& s, size_t at) { return static_cast<int32_t>(Le32(s, at)); }
float F32(const std::string& s, size_t at) {
    float f;
    std::memcpy(&f, s.data() + at, 4);
    return f;
}

// Every chunk of a RIFF file in file order, lists walked into.
void Walk(const std::string& bytes, size_t at, size_t end, const std::string& parent, std::vector<FileChunk>* out) {
    while (at + 8 <= end) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = Le32(bytes, at + 4);
        const size_t data = at + 8;
        // A chunk that claims more bytes than its list has left ends the walk of that list; the
        // chunks found before it are kept.
        if (data + size > end) break;
        // A list's data begins with its four-letter type, which becomes the parent of the chunks
        // inside; these start four bytes further on.
        if (id == "RIFF" || id == "LIST")
            Walk(bytes, data + 4, data + size, bytes.substr(data, 4), out);
        else
            out->push_back({id, parent, bytes.substr(data, size)});
        // RIFF pads chunks to an even length without counting the pad byte: a chunk of size 5
        // takes 8 + 5 + 1 = 14 bytes.
        at = data + size + (size & 1);
    }
}

// The members stand in the order of the stored words: five floats at offsets 0 to 16, then three
// integers at 20 to 28.
struct DynamicsWords {
    float attack, release, threshold, ratio, gate;
    int32_t amount, level, mode;
};
void ExpectDynamics(const std::string& d, const DynamicsWords& w, const std::string& what) {
    // Eight words of four bytes make 32. A shorter or missing chunk leaves this helper here,
    // before any read past its end, and the calling test goes on with its other checks.
    ASSERT_GE(d.size(), 32u) << what;
    EXPECT_EQ(F32(d, 0), w.attack) << what;
    EXPECT_EQ(F32(d, 4), w.release) << what;
    EXPECT_EQ(F32(d, 8), w.threshold) << what;
    EXPECT_EQ(F32(d, 12), w.ratio) << what;
    EXPECT_EQ(F32(d, 16), w.gate) << what;
    EXPECT_EQ(I32(d, 20), w.amount) << what;
    EXPECT_EQ(I32(d, 24), w.level) << what;
    EXPECT_EQ(I32(d, 28), w.mode) << what;
}

}  // namespace

TEST(MixDefaultsStart, NewProjectTracksAndMasterCarryTheMixDefaultsInTheSavedFile) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    const char* oldTmp = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards oldTmp
    // only tells whether the variable was set at all.
    const std::string keptTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", dir.Path().c_str(), 1);
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = qortest::VirtualProjectRequest("mix.VIP", 2, 44100, 44100, folder.c_str());
    r.pr_VisibleTracks = 2;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    // A track added to the new project gets the same defaults.
    ASSERT_NE(InsertNewTracks(v, INT_APPEND, 1, -1), nullptr);
    const std::string path = folder + "mix.VIP";
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);
    FreeAllPages();
    FreeGlobalInfo();
    // The scratch folder goes with the test: the next ones use the system's again.
    if (oldTmp) setenv("TMPDIR", keptTmp.c_str(), 1);
    else unsetenv("TMPDIR");

    // The engine was given a Windows path, while the test reads the file itself and needs the
    // local form.
    const std::string bytes = qortest::ReadWholeFile(plat::os::ToLocalPath(path));
    std::vector<FileChunk> chunks;
    Walk(bytes, 0, bytes.size(), "", &chunks);
    // Matches keep their file order, so index k means the same track in comps and in echoes.
    auto all = [&](const std::string& id, const std::string& parent) {
        std::vector<std::string> found;
        for (const FileChunk& c : chunks)
            if (c.id == id && c.parent == parent) found.push_back(c.data);
        return found;
    };

    const DynamicsWords channel{50.0f, 150.0f, -10.0f, 1.0f, -100.0f, 0, -20, 1};
    const std::vector<std::string> records = all("trci", "trck");
    // Two tracks come from the request and one from InsertNewTracks.
    ASSERT_EQ(records.size(), 3u);
    const uint8_t order[12] = {72, 75, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73};
    for (const std::string& t : records) {
        EXPECT_EQ(Le32(t, 0x000), 64u);
        EXPECT_EQ(I32(t, 0x024), 32767);
        EXPECT_EQ(std::memcmp(t.data() + 0x148, order, sizeof order), 0);
    }
    const std::vector<std::string> comps = all("tcmp", "trck"), echoes = all("teco", "trck");
    ASSERT_EQ(comps.size(), 3u);
    ASSERT_EQ(echoes.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        ExpectDynamics(comps[k], channel, "track " + std::to_string(k));
        const std::string& e = echoes[k];
        const int32_t words[9] = {0, 9830, 1, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(I32(e, 0), 250) << k;
        // Word i lies at offset 4 + 4 * i, after the leading 250: i = 1 reads offset 8 and expects
        // 9830.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(I32(e, 4 + 4 * i), words[i]) << k << " word " << i;
        EXPECT_EQ(F32(e, 28), 250.0f) << k;
        // No delayed signal, the direct signal at unity, no option bits.
        EXPECT_EQ(I32(e, 32), 0) << k;
        EXPECT_EQ(I32(e, 36), 32767) << k;
        EXPECT_EQ(I32(e, 40), 0) << k;
    }
    const float freq[4] = {100.0f, 1000.0f, 10000.0f, 5000.0f};
    for (int b = 0; b < 4; ++b) {
        // The digit follows the band index, so b = 3 gives teq4, which is paired with freq[3],
        // 5000. The frequencies do not rise with the band number.
        const std::string id = std::string("teq") + static_cast<char>('1' + b);
        const std::vector<std::string> bands = all(id, "trck");
        ASSERT_EQ(bands.size(), 3u) << id;
        for (const std::string& w : bands) {
            EXPECT_EQ(F32(w, 0), 0.0f) << id;
            EXPECT_EQ(F32(w, 4), freq[b]) << id;
            EXPECT_EQ(F32(w, 8), 1.0f) << id;
            EXPECT_EQ(I32(w, 12), 0) << id;
        }
    }

    // The master: its dynamics, limiter and multiband blocks and its word tables.
    auto master = [&](const std::string& id) {
        // Ids such as teq1 occur in the tracks as well, so chunks held by a trck list are passed
        // over. An id that is not found gives an empty string, which the size checks then report.
        for (const FileChunk& c : chunks)
            if (c.id == id && c.parent != "trck") return c.data;
        return std::string();
    };
    ExpectDynamics(master("comp"), channel, "comp");
    ExpectDynamics(master("limi"), DynamicsWords{2.0f, 6.0f, -0.2f, 1.0f, -100.0f, 0, -20, 3}, "limi");
    for (const char* id : {"com1", "com2", "com3", "com4"}) ExpectDynamics(master(id), channel, id);
    const std::string eq1 = master("teq1");
    ASSERT_EQ(eq1.size(), 16u);
    EXPECT_EQ(F32(eq1, 4), 100.0f);
    const std::string mufi = master("mufi"), dhss = master("dhss"), ster = master("ster");
    // The exact sizes are asserted first because the reads below do not check their bounds; the
    // furthest one in ster ends at byte 60 of 84.
    ASSERT_EQ(mufi.size(), 64u);
    ASSERT_EQ(dhss.size(), 40u);
    ASSERT_EQ(ster.size(), 84u);
    const int32_t mufiInts[4] = {1, 700, 3000, 10000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(I32(mufi, 4 * i), mufiInts[i]) << i;
    EXPECT_EQ(F32(mufi, 16), 15.0f);
    EXPECT_EQ(I32(dhss, 0), 20);
    EXPECT_EQ(I32(dhss, 4), 2048);
    EXPECT_EQ(I32(dhss, 24), 1);
    EXPECT_EQ(F32(dhss, 28), 1.0f);
    EXPECT_EQ(I32(ster, 4), 500);
    EXPECT_EQ(I32(ster, 8), 11000);
    EXPECT_EQ(F32(ster, 40), 100.0f);
    EXPECT_EQ(I32(ster, 56), 100);
}

TEST(MixDefaultsStart, ObjectEqualizerIsMadeWithDefaultsAndDroppedWhenNeutral) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    PlayListEntry* o = CreatePlayListEntry("T", 1, PLE_OBJECT);
    ASSERT_NE(o, nullptr);
    ObjectEqualizer* eq = GetOrCreateObjectEqualizer(o);
    ASSERT_NE(eq, nullptr);
    // A second call hands back the equalizer the object already has, so edits made through eq are
    // not replaced.
    EXPECT_EQ(GetOrCreateObjectEqualizer(o), eq);
    PlayListEntry* other = CreatePlayListEntry("U", 1, PLE_OBJECT);
    EXPECT_EQ(ObjectEqualizersDiffer(other, other), 0);
    // The two count as different as soon as o has been given an equalizer and other has not,
    // before any value is edited.
    EXPECT_EQ(ObjectEqualizersDiffer(o, other), 1);
    // Edited, the equalizer stays; edited back to the defaults at level 0, it goes.
    const ObjectEqualizer* shared = GetObjectEqualizerOrDefault(other);
    // One changed value is enough to make the equalizer worth keeping, so the drop that follows
    // must leave it attached.
    reinterpret_cast<float*>(eq)[0] = 3.0f;
    DropNeutralObjectEqualizer(o);
    ASSERT_NE(o->ple_Equalizer, nullptr);
    // Copies 16 words of four bytes over the edited values, taken from the equalizer returned for
    // the object that was given none.
    std::memcpy(eq, shared, 16 * 4);
    // This time the object lets go of its equalizer, so eq must not be used after this call.
    DropNeutralObjectEqualizer(o);
    EXPECT_EQ(o->ple_Equalizer, nullptr);
    FreePlayListEntry(o);
    FreePlayListEntry(other);
    FreeGlobalInfo();
}
