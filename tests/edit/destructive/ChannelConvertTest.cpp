// Channel conversion: a two-track project split into two mono projects and linked
// back gives the sox-written stereo file's samples again; one track doubled and
// mixed back; the refusals of split and link; the split of a virtual project's sources;
// each conversion without the list lock.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "edit/destructive/ChannelConvert.h"
#include "LockRefusalSupport.h"
#include "edit/wave/ProjectRename.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "storage/AudioFileFixture.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/WavWrite.h"

namespace qortest {
namespace {

// Tests of the channel conversions and the fixture they run on. A test builds small wave projects,
// either from a file made by sox or from a byte pattern, runs one conversion, and then compares
// track bytes, project names, track counts and the files left in the folder. Questions to the user
// go to hooks installed in SetUp, which find the running test through Self() and answer from its
// fields. The last test runs the conversions twice, first with the list lock held elsewhere and
// then with it free, and compares text snapshots of all open wave projects.
class ChannelConvertTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        Self() = this;
        AppHooks h = GetAppHooks();
        // The question's first string is recorded in the same list as the error boxes, so a link
        // that only asks this question leaves exactly one message.
        h.runThreeChoice = [](const std::string& t, const std::string&, const std::string&, const std::string&) {
            Self()->messages.push_back(t);
            return Self()->linkAnswer;
        };
        // The user answers the "name taken" question with "New File Name".
        h.runTwoChoice = [](const std::string&, const std::string&, const std::string&, uint32_t, int*) { return 1; };
        InstallAppHooks(h);
        // The hooks are global. Assigning a fresh record drops a mergeMonoPair that an earlier
        // test put in.
        GetChannelConvertHooks() = ChannelConvertHooks();
    }
    void TearDown() override {
        // KeepRunning is shared by the whole process, so a 0 left by one test would reach the next
        // one.
        KeepRunning = 1;
        AudioFileTest::TearDown();
        setenv("TMPDIR", "/tmp", 1);
    }
    // Returns a reference to the static pointer so that SetUp can assign through the call. The
    // pointer is set anew for each test and has a meaning only while that test runs.
    static ChannelConvertTest*& Self() {
        static ChannelConvertTest* self = nullptr;
        return self;
    }
    // Raw samples of one channel of a file as sox decodes them.
    std::string Channel(const std::string& file, int channel) {
        // -D turns off sox's dither, without which the bytes could not be compared exactly. remix
        // counts channels from 1, so channel 1 belongs to track 0. The output keeps the file's own
        // sample format.
        return Shell("sox -D " + Q(Local(file)) + " -t raw - remix " + std::to_string(channel) + " 2>/dev/null");
    }
    // A wave project whose tracks hold the channels of a file written by sox.
    ProjektInfo* FromStereoFile(const char* name, const std::string& file, int bits, uint32_t kind) {
        const std::string left = Channel(file, 1), right = Channel(file, 2);
        // Each string holds one channel, so bytes divided by bytes per sample gives frames: 0.4 s
        // at 44100 Hz in 16 bits is 35280 bytes, or 17640 frames.
        const int64_t frames = static_cast<int64_t>(left.size()) / (bits / 8);
        ProjektInfo* p = NewProject(name, 2, frames, bits, kind | SF_RIFF);
        if (!p) return nullptr;
        Fill(Track(p, 0), left);
        Fill(Track(p, 1), right);
        return p;
    }
    // The seed makes projects differ, so a test can tell whose track it reads. The i / 7 term
    // keeps the pattern from repeating every 256 bytes: with seed 3, byte 0 is 0 but byte 256 is
    // 768 + 36, which is 36 after the cut to one byte.
    ProjektInfo* Mono(const char* name, int64_t frames, int bits, uint32_t kind, int seed) {
        ProjektInfo* p = NewProject(name, 1, frames, bits, kind | SF_RIFF);
        if (!p) return nullptr;
        std::string b(static_cast<size_t>(frames * (bits / 8)), '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * seed + i / 7);
        Fill(Track(p, 0), b);
        return p;
    }
    // Reads si_Extension without a null test, so call it just for tracks that have a file record,
    // as the hard-disk projects here do.
    static std::string FileOf(SampleInfo* si) { return si->si_Extension->se_FileName; }
    static int WaveProjects() { return sb_Projekts; }
public:
    // Answer to the link question: 1 links into two tracks, 2 cancels, 5 merges into a stereo
    // wave.
    int linkAnswer = 1;
    std::string picked;
};

TEST_F(ChannelConvertTest, SplitAndLinkGiveTheOriginalSamples) {
    struct Case {
        const char* sox;
        int bits;
        uint32_t kind;
    } cases[] = {{"-b 16", 16, SF_FILE}, {"-e floating-point -b 32", 32, SF_FILE}, {"-b 16", 16, SF_RAM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sox) + (c.kind == SF_FILE ? " hd" : " ram"));
        CloseAllOpen();
        // The rounds use the same names, so leftovers such as st1.WA0 would mislead the file
        // checks of the next round. The projects are closed first, since their files lie in this
        // folder.
        for (auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(e.path());
        // The two channels get different frequencies so that exchanged channels show up in the
        // comparison.
        Run(std::string("sox -n -r 44100 ") + c.sox + " -c 2 " + Q(Local("st.wav")) +
            " synth 0.4 sine 300 sine 410 vol 0.8");
        const std::string original = SoxRaw(Local("st.wav"));
        // The two tracks live in st.WA0 and st.WA1, so sox's st.wav stays in place as the
        // reference for the checks after the split.
        ProjektInfo* w = FromStereoFile("st.wav", "st.wav", c.bits, c.kind);
        ASSERT_NE(w, nullptr);
        const int32_t changes = w->pi_ChangeCount;

        // The split keeps w for the left channel and renames it to st1; the right channel goes to
        // a new project, st2. Both must end one above the change count read before.
        SplitToMonoProjekts(w);
        ProjektInfo* n = FindProjekt("st2.HDP", 1, 0, folder.c_str());
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(w->pi_Name, "st1.HDP");
        ASSERT_EQ(w->pi_Mode, 1);
        ASSERT_EQ(n->pi_Mode, 1);
        EXPECT_EQ(n->pi_Length, w->pi_Length);
        EXPECT_EQ(n->pi_SampleRate, 44100);
        EXPECT_EQ(w->pi_ChangeCount, changes + 1);
        EXPECT_EQ(n->pi_ChangeCount, changes + 1);
        EXPECT_TRUE(Content(Track(w, 0)) == Channel("st.wav", 1));
        EXPECT_TRUE(Content(Track(n, 0)) == Channel("st.wav", 2));
        if (c.kind == SF_FILE) {
            // Each project's files carry its own name; the two-track names are gone.
            EXPECT_EQ(FileOf(Track(n, 0)), Win("st2.WAV"));
            // The peak file's extension follows the track's place: .H2 for the first, .H3 for the
            // second. The moved track was second and is now first, so st.H3 has to become st2.H2.
            EXPECT_EQ(FileOf(Track(n, 0)->si_PeakSample), Win("st2.H2"));
            EXPECT_EQ(FileOf(Track(w, 0)), Win("st1.wav"));  // the project keeps its extension
            for (const char* gone : {"st.WA0", "st.WA1", "st.H3"}) EXPECT_FALSE(std::filesystem::exists(Local(gone))) << gone;
        }

        // The right project comes first, the left one second. The left one survives and takes the
        // track, the right one is closed. Exchanged arguments would swap the channels in back.wav.
        ASSERT_EQ(LinkProjekts(n, w), 1);
        EXPECT_EQ(FindProjekt("st2.HDP", 1, 0, folder.c_str()), nullptr);
        ASSERT_EQ(w->pi_Mode, 2);
        if (c.kind == SF_FILE) {
            EXPECT_EQ(FileOf(Track(w, 0)), Win("st1.WA0"));
            EXPECT_EQ(FileOf(Track(w, 1)), Win("st1.WA1"));
            EXPECT_EQ(FileOf(Track(w, 1)->si_PeakSample), Win("st1.H3"));
            for (const char* gone : {"st2.WAV", "st2.H2", "st1.wav"}) EXPECT_FALSE(std::filesystem::exists(Local(gone))) << gone;
        }
        ASSERT_EQ(WriteWavFile(Win("back.wav").c_str(), w), 1);
        EXPECT_TRUE(SoxRaw(Local("back.wav")) == original);
    }
}

TEST_F(ChannelConvertTest, LinkLengthensTheShorterProject) {
    ProjektInfo* left = Mono("left.wav", 1000, 16, SF_FILE, 3);
    ProjektInfo* right = Mono("right.wav", 1500, 16, SF_FILE, 5);
    // Both contents are copied before the link, because the right project no longer exists after
    // it.
    const std::string l = Content(Track(left, 0)), r = Content(Track(right, 0));
    ASSERT_EQ(LinkProjekts(right, left), 1);
    EXPECT_EQ(left->pi_Length, 1500);
    // The 500 missing frames of 16 bits are filled with 1000 zero bytes.
    EXPECT_TRUE(Content(Track(left, 0)) == l + std::string(1000, '\0'));
    EXPECT_TRUE(Content(Track(left, 1)) == r);
    for (const char* gone : {"right.wav", "right.H2", "right.HDP"}) EXPECT_FALSE(std::filesystem::exists(Local(gone))) << gone;
}

TEST_F(ChannelConvertTest, LinkRefusals) {
    ProjektInfo* a = Mono("a.wav", 100, 16, SF_FILE, 3);
    ProjektInfo* b = Mono("b.wav", 100, 16, SF_FILE, 5);
    ProjektInfo* ram = Mono("r.wav", 100, 16, SF_RAM, 7);
    ProjektInfo* wide = Mono("f.wav", 100, 32, SF_FILE, 9);
    ProjektInfo* two = NewProject("two.wav", 2, 100, 16, SF_FILE | SF_RIFF);
    ProjektInfo* stereo = NewProject("st.wav", 1, 100, 16, SF_RAM | SF_STEREO);
    ProjektRequest vr = qortest::VirtualProjectRequest("v.VIP", 1, 100, 44100, folder.c_str());
    ProjektInfo* vip = CreateProjekt(&vr);
    ASSERT_TRUE(a && b && ram && wide && two && stereo && vip);
    Track(stereo, 0)->si_Channels = 2;
    // Each pair breaks the rule its message names while agreeing in what other rows test: stereo
    // and ram are both 16-bit RAM projects, and wide and a are both on hard disk. Keep this when
    // adding a row, or another refusal may answer first.
    struct Case {
        ProjektInfo *right, *left;
        const char* text;
    } cases[] = {
        {a, a, "Can't link project with itself"},
        {vip, a, "Can't link virtual projects!"},
        {two, a, "Wrong track count!"},
        {ram, a, "Can't link a RAM-Project with a HD-Project"},
        {stereo, ram, "Can't link stereo-projects!"},
        {wide, a, "Only projects with the same bit resolution can be linked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, a message from an earlier row could satisfy the check.
        messages.clear();
        EXPECT_EQ(LinkProjekts(c.right, c.left), 0);
        EXPECT_TRUE(SawMessage(c.text));
        EXPECT_EQ(c.left->pi_Mode, c.left == two ? 2 : 1);
    }
    // Cancel asks nothing more; "Merge to Stereo Wave" goes to the merge with the
    // longer length from 0 when neither project has a range.
    linkAnswer = 2;
    messages.clear();
    EXPECT_EQ(LinkProjekts(b, a), 0);
    EXPECT_EQ(messages.size(), 1u);
    // Static, so that the hook can write to it without a capture.
    static int32_t merged[3];
    GetChannelConvertHooks().mergeMonoPair = [](ProjektInfo*, ProjektInfo*, int32_t sl, int32_t sr, int32_t n, int32_t,
                                                int32_t, int32_t) {
        merged[0] = sl, merged[1] = sr, merged[2] = n;
        return 1;
    };
    linkAnswer = 5;
    // Only the length field grows, not the track. That is enough here because the replaced merge
    // reads no samples. The longer of 100 and 150 is expected.
    b->pi_Length = 150;
    EXPECT_EQ(LinkProjekts(b, a), 1);
    EXPECT_EQ(merged[0], 0);
    EXPECT_EQ(merged[1], 0);
    EXPECT_EQ(merged[2], 150);
    // The range is stored backwards on purpose: the merge must get its lower end, 20, as the start
    // and 80 - 20 = 60 as the length. The left project has no range and starts at 0.
    b->pi_RangeInfo.ri_Left = 80, b->pi_RangeInfo.ri_Right = 20;  // only the right one has a range
    EXPECT_EQ(LinkProjekts(b, a), 1);
    EXPECT_EQ(merged[0], 0);
    EXPECT_EQ(merged[1], 20);
    EXPECT_EQ(merged[2], 60);
    EXPECT_EQ(a->pi_Mode, 1);
    EXPECT_EQ(b->pi_Mode, 1);
}

TEST_F(ChannelConvertTest, SplitRefusals) {
    ProjektInfo* four = NewProject("four.wav", 4, 100, 16, SF_RAM);
    ASSERT_NE(four, nullptr);
    const int before = WaveProjects();
    SplitToMonoProjekts(four);
    EXPECT_TRUE(SawMessage("Wrong track count!"));
    EXPECT_EQ(WaveProjects(), before);
    EXPECT_EQ(four->pi_Mode, 4);
    ProjektInfo* used = NewProject("used.wav", 2, 100, 16, SF_RAM);
    // A locked sample counts as used by a virtual project; one locked track of the two is enough
    // to refuse the split.
    LockSample(Track(used, 1));
    SplitToMonoProjekts(used);
    EXPECT_TRUE(SawMessage("Project is used in a VIP"));
    EXPECT_EQ(WaveProjects(), before + 1);
    EXPECT_EQ(ConvertToLRWave(used), 0);
    UnLockSample(Track(used, 1));
}

TEST_F(ChannelConvertTest, DoubledTrackMixesBackToTheOriginal) {
    for (uint32_t kind : {SF_FILE, SF_RAM}) {
        SCOPED_TRACE(kind);
        // The first round's project stays open, so the second needs a name of its own.
        ProjektInfo* p = Mono(kind == SF_FILE ? "mono.wav" : "ram.wav", 3000, 16, kind, 11);
        const std::string original = Content(Track(p, 0));
        const int32_t changes = p->pi_ChangeCount;
        ASSERT_EQ(ConvertToLRWave(p), 1);
        ASSERT_EQ(p->pi_Mode, 2);
        EXPECT_EQ(p->pi_ChangeCount, changes + 1);
        EXPECT_TRUE(Content(Track(p, 0)) == original);
        EXPECT_TRUE(Content(Track(p, 1)) == original);
        EXPECT_EQ(p->pi_VisibleEndChannels[0], 2);
        if (kind == SF_FILE) {
            EXPECT_EQ(FileOf(Track(p, 0)), Win("mono.WA0"));
            EXPECT_EQ(FileOf(Track(p, 1)), Win("mono.WA1"));
            EXPECT_EQ(FileOf(Track(p, 1)->si_PeakSample), Win("mono.H3"));
            EXPECT_FALSE(std::filesystem::exists(Local("mono.wav")));
        }
        EXPECT_EQ(ConvertToLRWave(p), 0);  // two tracks already
        // Two equal tracks must mix to the same values, so the mix has to average: a plain sum
        // would turn 20000 into 40000, past the 16-bit limit.
        ASSERT_EQ(ConvertToOneMono(p), 1);
        ASSERT_EQ(p->pi_Mode, 1);
        EXPECT_TRUE(Content(Track(p, 0)) == original);
        if (kind == SF_FILE) {
            EXPECT_EQ(FileOf(Track(p, 0)), Win("mono.wav"));
            for (const char* gone : {"mono.WA0", "mono.WA1", "mono.H3"})
                EXPECT_FALSE(std::filesystem::exists(Local(gone))) << gone;
        }
    }
}

TEST_F(ChannelConvertTest, SplitOfVirtualProjectSourcesRebindsObjects) {
    ProjektInfo* w = NewProject("src.wav", 2, 500, 16, SF_FILE | SF_RIFF);
    ASSERT_NE(w, nullptr);
    ProjektRequest vr = qortest::VirtualProjectRequest("arr.VIP", 2, 1000, 44100, folder.c_str());
    ProjektInfo* v = CreateProjekt(&vr);
    ASSERT_NE(v, nullptr);
    PlayListEntry* objs[2];
    for (int i = 0; i < 2; ++i) {
        PlayListEntry* o = objs[i] = CreatePlayListEntry("test", 1, PLE_OBJECT);
        o->ple_Source = w;
        o->ple_Sample = Track(w, i);
        // Each object holds a lock on its track. SplitToMonoProjekts refuses such a project,
        // whereas SplitVipSources must split it and rebind the objects.
        LockSample(o->ple_Sample);
        o->ple_EndZeit = 500;
        o->ple_Flags = 1;  // selected
        AddTail(&Track(v, i)->si_ObjectList, &o->node, &Track(v, i)->si_Objects);
    }
    SampleInfo* second = Track(w, 1);
    ASSERT_EQ(SplitVipSources(v), 1);
    ProjektInfo* n = FindProjekt("src2.HDP", 1, 0, folder.c_str());
    ASSERT_NE(n, nullptr);
    // The track record itself moves to the new project instead of being copied, so the object's
    // ple_Sample stays valid and just its ple_Source changes.
    EXPECT_EQ(Track(n, 0), second);
    EXPECT_EQ(objs[0]->ple_Source, w);
    EXPECT_EQ(objs[1]->ple_Source, n);
    EXPECT_EQ(objs[1]->ple_Sample, second);
    EXPECT_STREQ(w->pi_Name, "src1.HDP");
    EXPECT_EQ(FileOf(second), Win("src2.WAV"));

    // A taken target for the new project's file: the user chooses another name.
    ProjektInfo* w2 = NewProject("two.wav", 2, 100, 16, SF_FILE | SF_RIFF);
    // This is the name the second half would take. The name question is answered with "New File
    // Name", which leads to askFileName; the split adds .HDP and .WAV to the picked path.
    WriteBytes(Local("two2.WAV"), "taken");
    picked = Win("picked");
    GetAudioFileHooks().askFileName = [](const char*, const char*, int, std::string* path) {
        *path = Self()->picked;
        return 1;
    };
    ASSERT_NE(w2, nullptr);
    ProjektInfo* n2 = SplitProjektForVip(w2);
    ASSERT_NE(n2, nullptr);
    EXPECT_STREQ(n2->pi_Name, "picked.HDP");
    EXPECT_EQ(FileOf(Track(n2, 0)), Win("picked.WAV"));
    EXPECT_EQ(ReadBytes(Local("two2.WAV")), "taken");
}


// Each conversion without the list lock answers its failure and leaves every open
// project, its tracks (their records, files and values) and the folder's files as they
// were; the refusal is counted once, logged with the lock's holder and shown in one
// box. With the lock free the same conversion does its work.
TEST_F(ChannelConvertTest, ConversionsWithoutTheListLockChangeNothingAndSayWhy) {
    struct Case {
        const char* name;
        std::function<int(ProjektInfo* st, ProjektInfo* a, ProjektInfo* b)> run;  // 1 when done
    };
    // SplitToMonoProjekts returns nothing, so its success is read from whether st2.HDP is open.
    auto opened = [this](const char* name) { return FindProjekt(name, 1, 0, folder.c_str()) != nullptr; };
    const Case cases[] = {
        {"mix two tracks into one", [](ProjektInfo* st, ProjektInfo*, ProjektInfo*) { return ConvertToOneMono(st); }},
        {"mix without the command", [](ProjektInfo* st, ProjektInfo*, ProjektInfo*) { return StereoToOneMono(st); }},
        {"double one track", [](ProjektInfo*, ProjektInfo* a, ProjektInfo*) { return ConvertToLRWave(a); }},
        {"double without the command", [](ProjektInfo*, ProjektInfo* a, ProjektInfo*) { return MonoToTwoTracks(a); }},
        {"split into mono projects",
         [&](ProjektInfo* st, ProjektInfo*, ProjektInfo*) {
             SplitToMonoProjekts(st);
             return opened("st2.HDP") ? 1 : 0;
         }},
        {"split for a virtual project",
         [](ProjektInfo* st, ProjektInfo*, ProjektInfo*) { return SplitProjektForVip(st) ? 1 : 0; }},
        {"link two mono projects", [](ProjektInfo*, ProjektInfo* a, ProjektInfo* b) { return LinkProjekts(b, a); }},
        // The moves keep the counts as documented; the case sets them as a split or a
        // link does, so that the projects close cleanly.
        {"move the last track",
         [](ProjektInfo* st, ProjektInfo* a, ProjektInfo*) {
             const int ok = MoveLastTrack(st, a, 0);
             // The counts change just after a successful move (st from 2 to 1, a from 1 to 2),
             // because a refused one must leave the snapshot equal.
             if (ok) --st->pi_Mode, ++a->pi_Mode;
             return ok;
         }},
        {"move the first track",
         [](ProjektInfo*, ProjektInfo* a, ProjektInfo* b) {
             const int ok = MoveFirstTrack(b, a, 1);
             if (ok) ++a->pi_Mode;
             return ok;
         }},
    };
    // The snapshot includes the address of each track record, so a record replaced by an equal
    // copy also counts as a change. Contents enter as hashes to keep the text short.
    auto state = [this] {
        std::ostringstream o;
        o << "open " << WaveProjects() << '\n';
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
            o << p->pi_Name << " shown";
            for (int s = 0; s < 3; ++s) o << ' ' << p->pi_VisibleStartChannels[s] << '-' << p->pi_VisibleEndChannels[s];
            o << '\n' << DumpProjekt(p);
            for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t))
                o << ' ' << static_cast<void*>(t) << ' ' << FileOf(t) << ' ' << std::hash<std::string>{}(Content(t))
                  << '\n';
        }
        std::vector<std::string> files;
        for (auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.path().filename() != "Crash.log") files.push_back(e.path().filename().string());
        // Directory order is unspecified; unsorted names could make two equal folders look
        // different.
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) o << f << '\n';
        return o.str();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseAllOpen();
        for (auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(e.path());
        ProjektInfo* st = NewProject("st.wav", 2, 3000, 16, SF_FILE | SF_RIFF);
        ASSERT_NE(st, nullptr);
        // 3000 frames of 2 bytes. The second track gets its own value so that a mix or a moved
        // track shows in the hashes.
        Fill(Track(st, 1), std::string(6000, '\x21'));
        ProjektInfo* a = Mono("a.wav", 1000, 16, SF_FILE, 3);
        ProjektInfo* b = Mono("b.wav", 1000, 16, SF_FILE, 5);
        ASSERT_TRUE(a && b);
        const std::string before = state();
        // The counter runs on through all cases, so the checks compare against its value at the
        // start of this one.
        const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
        log.Clear();
        {
            RefusalBoxes boxes;
            int answer;
            uint32_t holder;
            {
                // The lock is held just for this block, and the holder's id is copied out because
                // the log check needs it after cycle is gone.
                ListLockCycle cycle;
                holder = cycle.Holder();
                answer = c.run(st, a, b);
            }
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(state(), before);
            int32_t dead[5];
            GetDeadLockCounts(dead);
            EXPECT_EQ(dead[0], deadBefore + 1);
            const std::string logged = log.Text();
            EXPECT_NE(logged.find("The engine lock ListAccess could not be taken by thread "), std::string::npos)
                << logged;
            EXPECT_NE(logged.find("held by thread " + std::to_string(holder) + " ("), std::string::npos) << logged;
            EXPECT_EQ(boxes.Texts().size(), 1u);
        }
        // The same projects are used again, which also shows that the refusal left them fit for
        // work. The dead-lock count must not rise a second time.
        EXPECT_EQ(c.run(st, a, b), 1);
        EXPECT_NE(state(), before);
        EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
    }
}

}  // namespace
}  // namespace qortest
