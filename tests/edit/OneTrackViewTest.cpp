// One-track views of wave projects: making a view, writing it back, trimming
// objects to a shorter source, the lookups and the view's release on delete.
#include <cstring>

#include "edit/OneTrackView.h"
#include "engine/EngineSettings.h"
#include "engine/GlobalInfo.h"
#include "engine/Paths.h"
#include "engine/Registry.h"
#include "storage/AudioFileFixture.h"
#include "storage/OpenAudio.h"

namespace qortest {
namespace {

// Drives one-track views over wave files made by sox. A test opens a file as a wave project, makes
// a view over it, writes the view back and compares the bytes on disk with those read before the
// open. The view hooks are shared state, so SetUp clears and installs them after the base SetUp,
// and TearDown clears them before the base TearDown.
class OneTrackViewTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        GetOneTrackViewHooks() = OneTrackViewHooks();
        // This must follow the reset above, because the assignment replaces the whole hook struct
        // and would wipe installed hooks.
        InstallOneTrackViewHooks();
        GetEngineSettings().VipDirectory = Win("vip\\");
    }
    void TearDown() override {
        GetOneTrackViewHooks() = OneTrackViewHooks();
        AudioFileTest::TearDown();
    }
    ProjektInfo* OpenWav(const std::string& name) {
        return OpenWaveProjekt(Win(name).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    }
    static int Objects(ProjektInfo* v) { return Track(v, 0)->si_Objects; }
    // Walks the list of track 0 from its head. The result is null when the track holds i objects
    // or fewer.
    static PlayListEntry* Obj(ProjektInfo* v, int i) {
        PlayListEntry* o = HeadOf<PlayListEntry>(&Track(v, 0)->si_ObjectList);
        while (o && i-- > 0) o = NextOf(o);
        return o;
    }
};

TEST_F(OneTrackViewTest, UnchangedViewWritesBackTheSourceFileByteForByte) {
    struct Case {
        const char* sox;
        const char* name;
    } cases[] = {{"-b 16 -c 2", "st16.wav"}, {"-b 16 -c 1", "mono16.wav"}, {"-b 8 -c 1", "mono8.wav"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run("sox -n -r 44100 " + std::string(c.sox) + " " + Q(Local(c.name)) + " synth 0.3 sine 300 sine 440");
        const std::string original = ReadBytes(Local(c.name));
        ProjektInfo* w = OpenWav(c.name);
        ASSERT_NE(w, nullptr);
        ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 0);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(GetShownWaveProjekt(v), w);
        EXPECT_EQ(FindShowingVirtualProjekt(w), v);
        EXPECT_TRUE(w->pi_Flags & PF_ONEWAVEVIEW);
        EXPECT_EQ(v->pi_DrawMode, 2);
        ASSERT_EQ(Objects(v), 1);
        EXPECT_EQ(Obj(v, 0)->ple_StartZeit, 0);
        EXPECT_EQ(Obj(v, 0)->ple_EndZeit, w->pi_Length);
        EXPECT_EQ(v->pi_UndoCount, 1);
        EXPECT_EQ(v->pi_ChangeCount, 0);
        // A copy under another name, then the write back over the source itself.
        ASSERT_EQ(WriteViewBack(v, Win(std::string("copy_") + c.name).c_str(), 1), 1);
        EXPECT_TRUE(ReadBytes(Local(std::string("copy_") + c.name)) == original);
        ASSERT_EQ(WriteViewBack(v, nullptr, 0), 1);
        EXPECT_TRUE(ReadBytes(Local(c.name)) == original);
        // Dropping the last 4 characters removes ".wav", so st16.wav gives st16~.wav. No file of
        // that name may remain after the write over the source.
        EXPECT_FALSE(plat::os::FileExistsWin(Win(c.name).substr(0, Win(c.name).size() - 4) + "~.wav"));
        // The view now shows the written file, as one object again.
        ProjektInfo* shown = GetShownWaveProjekt(v);
        // The project is looked up again through the view instead of reusing w, so the checks
        // below cover what the view holds after the write.
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(Objects(v), 1);
        EXPECT_TRUE(Content(Track(shown, 0)) == SoxRaw(Local(c.name)));
        CloseAllOpen();
    }
}
}  // namespace
}  // namespace qortest
