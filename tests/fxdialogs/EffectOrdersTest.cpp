// Effect order files: a track's and an object's orders written and read back,
// names moved to the front by exchanges, comments, remarks, files of another
// kind, and master order files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "TestSupport.h"
#include "engine/signal/EffectKinds.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/EffectOrders.h"
#include "platform/os/files/Path.h"

namespace {

// Lists the entries up to the first 0, which ends an order. The bound of 20 matters for a full
// list, which has no 0 left to stop at.
std::vector<int> Order(const uint8_t* o) {
    std::vector<int> v;
    for (int i = 0; i < 20 && o[i]; ++i) v.push_back(o[i]);
    return v;
}

// Binary mode keeps the line ends exactly as given. Opening truncates the old content and the
// stream closes on return, so the table loops can reuse one path and read it back at once.
void Write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

}  // namespace

// A name found in the order changes places with the entry at the next front position, so the
// displaced kind lands where the named one stood and nothing else shifts.
TEST(EffectOrderFiles, NamedKindsMoveToTheFrontInFileOrder) {
    qortest::ScratchDir dir;
    const std::string file = dir.File("order.eo1");
    const std::string win = plat::os::ToWindowsPath(file);
    // Starts 72, 75 (gain, pan) with 71 (volume) at index 9. Volume then Gain: 71 changes with 72,
    // giving 71, 75, ... 72 at index 9; then 72 changes with 75, giving 71, 72, ... 75 at index 9.
    // Gain then Pan already stand at 0 and 1, so that row leaves the order as it was.
    const std::vector<int> fresh(kNewTrackEffectOrder, kNewTrackEffectOrder + 12);
    const struct {
        const char* what;
        std::string text;
        std::vector<int> out;
    } table[] = {
        {"volume and gain", "TrackEffectOrder=1\r\nVolume\r\nGain\r\n", {71, 72, 70, 4, 69, 2, 200, 39, 74, 75, 38, 73}},
        {"small letters and a remark", "# a comment\r\nTrackEffectOrder=1\r\ngain   remark\r\nPAN\r\n", fresh},
        {"an object file", "ObjectEffectOrder=3\r\nVolume\r\n", fresh},
        {"names before the key line", "Volume\r\nTrackEffectOrder=1\r\n;Gain\r\nFoo\r\nEqualizer\r\n",
         {2, 75, 70, 4, 69, 72, 200, 39, 74, 71, 38, 73}},
        // The second match exchanges the pan back with the place after it.
        {"a name twice", "TrackEffectOrder=1\r\nPan\r\nPan\r\n", fresh},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        Write(file, c.text);
        SampleInfo track{};
        std::memcpy(track.si_MixChannel.mc_EffectOrder, kNewTrackEffectOrder, sizeof kNewTrackEffectOrder);
        // The result 1 says that the file could be read, not that it changed anything: the object
        // file also gives 1 and leaves the track's order alone.
        ASSERT_EQ(ReadEffectOrderFile(&track, nullptr, win, 0), 1);
        EXPECT_EQ(Order(track.si_MixChannel.mc_EffectOrder), c.out);
    }
    SampleInfo track{};
    EXPECT_EQ(ReadEffectOrderFile(&track, nullptr, plat::os::ToWindowsPath(dir.File("missing")), 0), 0);
}

TEST(EffectOrderFiles, TrackAndObjectOrdersRoundTrip) {
    qortest::ScratchDir dir;
    SampleInfo track{};
    // The zeroed SampleInfo supplies the 0 after these five entries, and the writer stops there.
    const uint8_t custom[5] = {73, 200, 2, 72, 75};
    std::memcpy(track.si_MixChannel.mc_EffectOrder, custom, sizeof custom);
    const std::string eo1 = dir.File("mine.eo1");
    ASSERT_EQ(WriteEffectOrderFile(&track, nullptr, plat::os::ToWindowsPath(eo1)), 1);
    EXPECT_EQ(qortest::ReadWholeFile(eo1), "TrackEffectOrder=1\r\nAUXSendPost\r\nFXInsert\r\nEqualizer\r\nGain\r\nPan\r\n");
    SampleInfo back{};
    // Reading rearranges an existing order instead of replacing it, so the target needs a full one
    // to begin with.
    std::memcpy(back.si_MixChannel.mc_EffectOrder, kNewTrackEffectOrder, sizeof kNewTrackEffectOrder);
    // By name in a folder, with the extension appended.
    ASSERT_EQ(ReadEffectOrderFile(&back, nullptr, plat::os::ToWindowsPath(dir.File("mine")), kEffectOrderAddExtension), 1);
    const std::vector<int> got = Order(back.si_MixChannel.mc_EffectOrder);
    ASSERT_EQ(got.size(), 12u);
    // The seven kinds the file does not name stay in the order, but where the exchanges left them:
    // 70, 69, 39, 74, 71, 38, 4. Hence the size of 12 above and the comparison of the first five
    // alone.
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 5), (std::vector<int>{73, 200, 2, 72, 75}));
    PlayListEntry object{};
    std::memcpy(object.ple_EffectOrder, kObjectEffectOrder, sizeof kObjectEffectOrder);
    const std::string eo3 = dir.File("obj.eo3");
    // With an object given, its order is written and the track's custom one is ignored; the key
    // line changes to match.
    ASSERT_EQ(WriteEffectOrderFile(&track, &object, plat::os::ToWindowsPath(eo3)), 1);
    // rfind with position 0 tests for a prefix, so the names after the first two are left open.
    EXPECT_EQ(qortest::ReadWholeFile(eo3).rfind("ObjectEffectOrder=3\r\nGain\r\nFXInsert\r\n", 0), 0u);
    // A track does not take an object file.
    SampleInfo other{};
    std::memcpy(other.si_MixChannel.mc_EffectOrder, kNewTrackEffectOrder, sizeof kNewTrackEffectOrder);
    ASSERT_EQ(ReadEffectOrderFile(&other, nullptr, plat::os::ToWindowsPath(eo3), 0), 1);
    EXPECT_EQ(std::memcmp(other.si_MixChannel.mc_EffectOrder, kNewTrackEffectOrder, 12), 0);
    // A folder that cannot take the file: nothing written.
    EXPECT_EQ(WriteEffectOrderFile(&track, nullptr, plat::os::ToWindowsPath(dir.File("no/such/x.eo1"))), 0);
}

TEST(EffectOrderFiles, MasterOrderFilesNameMasterKindsOnly) {
    qortest::ScratchDir dir;
    const std::string file = dir.File("m.eo2");
    // Thirty names for a list of 20 bytes: the reader must stop at the twentieth. Repeated names
    // are kept here, unlike in a track's order, where a kind is moved and not added.
    std::string many = "MasterEffectOrder=2\n";
    for (int i = 0; i < 30; ++i) many += "Volume\n";
    const struct {
        const char* what;
        std::string text;
        std::vector<int> out;
    } table[] = {
        {"master kinds", "MasterEffectOrder=2\r\ndehisser\r\nFFTFilter\r\nGain\r\nVocoder\r\n", {35, 32, 84}},
        {"a track file", "TrackEffectOrder=1\r\nDehisser\r\n", {}},
        {"more than twenty", many, std::vector<int>(20, 71)},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        Write(file, c.text);
        uint8_t list[20];
        // Filled with a nonzero value so that the end mark must come from the reader. For the
        // track file this means a 0 in the first byte, though the call still returns 1.
        std::memset(list, 9, sizeof list);
        ASSERT_EQ(ReadMasterEffectOrderFile(plat::os::ToWindowsPath(file), 0, list), 1);
        EXPECT_EQ(Order(list), c.out);
    }
    uint8_t list[20] = {};
    EXPECT_EQ(ReadMasterEffectOrderFile(plat::os::ToWindowsPath(dir.File("none")), kEffectOrderAddExtension, list), 0);
}

// The master chain's effects move to the front in the list's order; the dehisser and
// the FFT filter both name the noise tools' compound, which moves once.
TEST(EffectOrderFiles, AMasterOrderMovesTheCompoundOnce) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ProjektRequest r = qortest::VirtualProjectRequest("m.VIP", 1, 44100, 44100);
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    const uint8_t list[3] = {35, 32, 0};
    EXPECT_EQ(ApplyMasterEffectOrder(v, list), 0);  // no master chain yet
    CreateMasterEffectChain(v);
    EffectSlotArray* slots = GetMasterEffectSlots(v, false);
    ASSERT_TRUE(slots && slots->es_Count > 0);
    auto* chain = dynamic_cast<CAudioEffChain*>(slots->es_Slots[0]);
    ASSERT_NE(chain, nullptr);
    // Emptied so that the chain holds just the three effects appended below, in a known order.
    chain->RemoveAllChildren();
    const EffectCreateInfo info{0, 0, 0, 44100, 0};
    // 203 is the compound that both list entries name, and it starts last. Entry 35 exchanges it
    // with 192 at the front, giving 203, 236, 192. If entry 32 moved it again, to the second
    // place, the result would be 236, 203, 192.
    for (int32_t id : {192, 236, 203}) {
        CAudioEffect* e = CreateEffect(id, &info);
        ASSERT_NE(e, nullptr) << id;
        chain->Append(e);
    }
    // Reads the chain anew at each call, so the same lambda serves before and after a move.
    auto ids = [&] {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < chain->GetChildCount(); ++i) out.push_back(chain->GetChildAt(i)->GetEffectId(0));
        return out;
    };
    ASSERT_EQ(ids(), (std::vector<int32_t>{192, 236, 203}));
    EXPECT_EQ(ApplyMasterEffectOrder(v, list), 1);
    EXPECT_EQ(ids(), (std::vector<int32_t>{203, 236, 192}));
    // Again: already in place, nothing moves.
    EXPECT_EQ(ApplyMasterEffectOrder(v, list), 1);
    EXPECT_EQ(ids(), (std::vector<int32_t>{203, 236, 192}));
    // Teardown runs against the setup: the master effects, then the project, then the global info.
    FreeProjectMasterEffects(v);
    DeleteProjekt(v);
    FreeGlobalInfo();
}

// A master order written and read back puts a rearranged master chain back in the
// order it had; a project without a master chain writes the key line only.
TEST(EffectOrderFiles, AMasterOrderFileRestoresTheChainsOrder) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    qortest::ScratchDir dir;
    const std::string file = dir.File("master.eo2");
    ProjektRequest r = qortest::VirtualProjectRequest("m.VIP", 1, 44100, 44100);
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    // The result is 0 without a master chain, yet the file is created with its key line.
    EXPECT_EQ(WriteMasterEffectOrderFile(v, plat::os::ToWindowsPath(file)), 0);
    {
        std::ifstream f(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "MasterEffectOrder=2\r\n");
    }
    CreateMasterEffectChain(v);
    auto* chain = dynamic_cast<CAudioEffChain*>(GetMasterEffectSlots(v, false)->es_Slots[0]);
    ASSERT_NE(chain, nullptr);
    auto ids = [&] {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < chain->GetChildCount(); ++i) out.push_back(chain->GetChildAt(i)->GetEffectId(0));
        return out;
    };
    const std::vector<int32_t> before = ids();
    // The exchanges below use the children 0, 1, 3 and the last but one, so at least five are
    // needed.
    ASSERT_GT(before.size(), 4u);
    EXPECT_EQ(WriteMasterEffectOrderFile(v, plat::os::ToWindowsPath(file)), 1);
    {
        std::ifstream f(file, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(f), {});
        EXPECT_EQ(text.rfind("MasterEffectOrder=2\r\n", 0), 0u) << text;
        // The line ends on both sides make this a search for a whole line, so a longer name
        // containing this one would not match.
        EXPECT_EQ(text.find(std::string("\r\n") + GetEffectKindName(GetEffectIdKind(200)) + "\r\n"), std::string::npos)
            << text;
    }
    // Rearranged (the last effect, of no master kind, stays the last).
    chain->SwapEffects(chain->GetChildAt(0), chain->GetChildAt(chain->GetChildCount() - 2));
    chain->SwapEffects(chain->GetChildAt(1), chain->GetChildAt(3));
    // Without a real change here, the final comparison with the old order would prove nothing.
    ASSERT_NE(ids(), before);
    uint8_t list[20];
    ASSERT_EQ(ReadMasterEffectOrderFile(plat::os::ToWindowsPath(file), 0, list), 1);
    EXPECT_GT(Order(list).size(), 4u);
    // Each named effect takes the next front place, so the saved sequence is rebuilt from the
    // start of the chain, and the unnamed last effect is left at the end.
    EXPECT_EQ(ApplyMasterEffectOrder(v, list), 1);
    EXPECT_EQ(ids(), before);
    FreeProjectMasterEffects(v);
    DeleteProjekt(v);
    FreeGlobalInfo();
}
