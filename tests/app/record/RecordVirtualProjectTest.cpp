// Recording into a virtual project through the program's own start-up: the file
// source delivers a sox-made signal, StartRecord records the armed tracks into record
// files named after the tracks, live objects grow on the tracks while the run
// records, punch recording places its take between the punch markers with the
// crossfades, loop recording wraps, a discard cuts the file back or deletes it, and
// the silence stop ends a run. Every recorded file is compared with the delivered
// signal sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/RecordFromFileFixture.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/shell/DiskHelpers.h"
#include "app/wiring/EngineWiring.h"
#include "app/commands/PlayRecordCommands.h"
#include "app/shell/Qor4App.h"
#include "app/record/RecordTakeObjects.h"
#include "app/settings/Settings.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputUnits.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "engine/samples/VPointer.h"
#include "engine/samples/PeakData.h"
#include "audio/play/PeakThread.h"
#include "audio/record/RecordUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/WaveOpen.h"
#include "audio/play/PlaybackThread.h"
#include "edit/wave/InsertWave.h"
#include "edit/markers/MarkerLists.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "engine/samples/PeakData.h"
#include "audio/play/PeakThread.h"
#include "engine/projects/VipUndo.h"
#include "fxdialogs/visual/VisuAnalyzers.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "midi/Metronome.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Window.h"
#include "storage/open/OpenProjects.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

constexpr int32_t kRate = 44100;

class RecordVip : public RecordFromFileFixture<> {
protected:
    void SetUp() override {
        setenv("TMPDIR", dir_.Path().c_str(), 1);
        folder_ = plat::os::ToWindowsPath(dir_.Path());
        if (folder_.back() != '\\') folder_ += '\\';
    }
    // A mono 16-bit input of `seconds` and its raw samples.
    std::vector<int16_t> MakeInput(const std::string& synth, const char* source = "file:") {
        const std::string in = dir_.File("in.wav");
        EXPECT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(in) + " " + synth));
        const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
        std::vector<int16_t> v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        setenv("QOR_AUDIO_IN", (source + in).c_str(), 1);
        return v;
    }
    bool Start() {
        if (!StartProgram("headless", nullptr, qortest::NoDitherSettings(dir_.File("Qor8_E.ini")))) return false;
        started_ = true;
        qortest::UsePlainRecordSettings(folder_);
        return true;
    }
    // A virtual project of `tracks` tracks whose first track is armed as a mono track
    // recording under `name`.
    ProjektInfo* MakeVip(int tracks, const char* name, int32_t length) {
        ProjektRequest r = qortest::VirtualProjectRequest("song.VIP", tracks, length, kRate, folder_.c_str());
        r.pr_VisibleTracks = tracks;
        ProjektInfo* v = CreateProjekt(&r);
        if (!v) return nullptr;
        v->pi_Length = length;
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        std::snprintf(t->si_RecordFileName, sizeof t->si_RecordFileName, "%s%s.HDP", folder_.c_str(), name);
        t->si_TrackFlags |= 0x100;
        t->si_InputMode = 8;
        t->si_InputDevice = 0;
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
        return v;
    }
    // Pumps the program's messages until the source has delivered `frames`; `each`
    // runs after every message. Then the run is stopped (kept or discarded).
    void RecordAll(ProjektInfo* vip, size_t frames, int keep, const std::function<void()>& each = nullptr) {
        AudioInUnit* u = &GetAudioInUnits()[0];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            pw::MSG m;
            while (pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE)) {
                pw::DispatchMessage(&m);
                if (each) each();
            }
            if (!Recording) break;
            MmTime t{plat::audio::TIME_SAMPLES, 0};
            DLLwaveInGetPosition(u, u->ru_DeviceHandle, &t);
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the source delivered " << t.value << " of " << frames << " frames; written "
                              << u->ru_Samples[0] << "\n" << log_.Text();
                break;
            }
            if (t.value >= frames) break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (!Recording) return;
        // The keep-take question answered with keep or delete.
        RecordRunHooks& h = GetRecordRunHooks();
        const RecordRunHooks saved = h;
        h.askKeepTake = keep ? [](ProjektInfo*, int) { return 1; } : [](ProjektInfo*, int) { return 0; };
        StopRecord(vip, 1);
        h = saved;
    }
    // Waits (10 s at most) until the peak thread has finished the wave project's peaks.
    static void WaitForPeaksOf(ProjektInfo* wave) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto pending = [wave] {
            if (wave->pi_State & (PS_PEAKSQUEUED | PS_PEAKSWORKING)) return true;
            for (SampleInfo* t = HeadOf<SampleInfo>(&wave->pi_TrackList); t; t = NextOf(t))
                if (t->si_TrackFlags2 & TF2_PEAKSPENDING) return true;
            return false;
        };
        while (pending() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(pending()) << "the peak thread did not finish the take";
    }
    // How many of the take's peak entries differ from the input's extremes over the
    // same 128 frames (each channel's maximum and minimum from 0, or the larger
    // magnitude); every entry the take has so far is read; 1 when none can be read.
    static int64_t PeakMismatches(SampleInfo* si, const std::vector<int16_t>& input, int channels) {
        SampleInfo* peaks = si->si_PeakSample;
        const bool pairs = (si->si_TrackFlags2 & TF2_ASYMMETRIC) != 0;
        VPointer* vp = peaks ? CreateSamplePointer(peaks, 0, VP_READ, "test", __LINE__, 1) : nullptr;
        if (!vp) return 1;
        const int64_t perGroup = channels * (pairs ? 2 : 1);
        const int64_t groups = std::min<int64_t>(peaks->si_Size / perGroup, static_cast<int64_t>(input.size()) / channels / 128);
        int64_t wrong = 0;
        for (int64_t g = 0; g < groups; ++g)
            for (int c = 0; c < channels; ++c) {
                float hi = 0, lo = 0;
                for (int64_t f = g * 128; f < (g + 1) * 128; ++f) {
                    const float v = input[static_cast<size_t>(f * channels + c)];
                    hi = std::max(hi, v);
                    lo = std::min(lo, v);
                }
                wrong += ReadPointerValue(vp) != (pairs ? hi : std::max(hi, -lo));
                if (pairs) wrong += ReadPointerValue(vp) != lo;
            }
        DeleteVPointer(vp);
        return wrong;
    }
    std::vector<int16_t> FileSamples(ProjektInfo* wave) {
        SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
        if (!si || !si->si_Extension) return {};
        const std::string path = si->si_Extension->se_FileName;
        const std::string raw = qortest::Shell("sox " + qortest::Quote(plat::os::ToLocalPath(path)) + " -t raw -");
        std::vector<int16_t> v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    }
    static std::vector<PlayListEntry*> Objects(ProjektInfo* vip, int track) {
        std::vector<PlayListEntry*> v;
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        for (int i = 0; t && i < track; ++i) t = NextOf(t);
        for (PlayListEntry* o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr; o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) v.push_back(o);
        return v;
    }
    // An open wave project with a file in the record folder: `bits` 16 or 32 (float), mono.
    ProjektInfo* MakeRecordFile(const std::string& name, int bits) {
        const std::string file = name + ".WAV";
        ProjektRequest r{};
        r.pr_Sample.sr_Bits = bits;
        r.pr_Sample.sr_Flags = SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = file.c_str();
        std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s%s", folder_.c_str(), file.c_str());
        r.pr_Sample.sr_Folder = folder_.c_str();
        r.pr_SampleRate = kRate;
        r.pr_Tempo = 120.0;
        r.pr_Resolution = 384;
        return CreateProjekt(&r);
    }
    // The message boxes and two-choice requesters of the program, collected.
    void CollectMessages() {
        AppHooks& h = GetAppHooks();
        h.showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages_.push_back(text);
            return pw::IDOK;
        };
        h.runTwoChoice = [this](const std::string& text, const std::string& first, const std::string& second,
                                uint32_t, int*) {
            messages_.push_back(text + "|" + first + "|" + second);
            return 1;
        };
    }
    std::vector<std::string> FilesInFolder() {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
            if (e.path().extension() != ".ini" && e.path().filename() != "in.wav" && e.path().filename() != "mounts")
                v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
    std::vector<std::string> messages_;
    static MarkerListEntry* Marker(ProjektInfo* pi, int32_t at, const char* name, uint32_t flags) {
        RangeRequest q;
        q.rr_Start = at;
        q.rr_Name = name;
        q.rr_Mode = 1;
        MarkerListEntry* m = NewCursorEntry(pi, q, 1);
        if (m) m->mle_Flags |= flags;
        return m;
    }
    // The bed: 4 s of a quiet 100 Hz sine, made by sox.
    std::string MakeBedFile() {
        const std::string bedFile = dir_.File("bed.wav");
        EXPECT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(bedFile) + " synth 4 sine 100 vol 0.3"));
        return bedFile;
    }
    // The whole bed as one object from 0 on `track`, without fades; its wave project in *bed.
    void AddBedObject(ProjektInfo* vip, int track, const std::string& bedFile, ProjektInfo** bed) {
        *bed = OpenWaveAsProjekt(plat::os::ToWindowsPath(bedFile));
        ASSERT_NE(*bed, nullptr);
        (*bed)->pi_RangeInfo.ri_Left = 0;
        (*bed)->pi_RangeInfo.ri_Right = 4 * kRate;
        GI->gi_CurrentProject = *bed;
        ASSERT_NE(InsertWaveObject(vip, 0, track, 0xC0C0C0, 0x808080, 0, "bed", 0, nullptr, 1, 0), nullptr);
        GI->gi_CurrentProject = nullptr;
        Objects(vip, track)[0]->ple_FadeIn = Objects(vip, track)[0]->ple_FadeOut = 0;
    }
    // Punch recording (10 ms crossfades) into a 5 s project "Gtr" whose first track
    // holds the bed.
    void StartPunchOverBed(ProjektInfo** vip, ProjektInfo** bed) {
        ASSERT_TRUE(Start());
        GetEngineSettings().Flags = 0x4;
        GetEngineSettings().PunchCrossfadeMs = 10;
        GetEngineSettings().RecordRefresh = 1;
        const std::string bedFile = MakeBedFile();
        *vip = MakeVip(2, "Gtr", 5 * kRate);
        ASSERT_NE(*vip, nullptr);
        (*vip)->pi_CrossfadeOption = 1;
        ASSERT_NO_FATAL_FAILURE(AddBedObject(*vip, 0, bedFile, bed));
    }
    std::string folder_;
};

}  // namespace

// A take into the arrangement: the file is named after the track, a live object grows
// on the track while the run records (the source in real time, so that no overflow
// memory holds back the growth), and at the stop the take object starts at the
// range start and plays the whole file, which equals the input.
TEST_F(RecordVip, TakeFileNamedAfterTheTrackAndLiveObjectGrows) {
    const std::vector<int16_t> input = MakeInput("synth 3.3 sine 300:5000 vol 0.8", "file-rt:");
    ASSERT_TRUE(Start());
    ProjektInfo* vip = MakeVip(2, "Vocals", 10 * kRate);
    ASSERT_NE(vip, nullptr);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 44100;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    std::vector<int32_t> lengths;
    // The take's peaks while it records and after the stop.
    std::vector<int64_t> peakLooks;
    int64_t peakMismatches = 0;
    RecordAll(vip, input.size(), 1, [&] {
        for (PlayListEntry* o : Objects(vip, 0))
            if ((o->ple_Word2 & kTakeLive) && (lengths.empty() || lengths.back() != o->ple_EndZeit - o->ple_StartZeit))
                lengths.push_back(o->ple_EndZeit - o->ple_StartZeit);
        SampleInfo* si = GetAudioInUnits()[0].ru_SI[0];
        SampleInfo* peaks = si ? si->si_PeakSample : nullptr;
        if (!peaks || peaks->si_Size == 0 || (!peakLooks.empty() && peakLooks.back() == peaks->si_Size)) return;
        peakLooks.push_back(peaks->si_Size);
        peakMismatches += PeakMismatches(si, input, 1);
    });
    EXPECT_EQ(Recording, 0);
    // The live object grew step by step while the run recorded, and so did its peaks,
    // which are the input's.
    EXPECT_GE(peakLooks.size(), 2u);
    EXPECT_EQ(peakMismatches, 0);
    ASSERT_GE(lengths.size(), 2u);
    for (size_t i = 1; i < lengths.size(); ++i) EXPECT_GT(lengths[i], lengths[i - 1]);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    EXPECT_STREQ(wave->pi_Name, "VocalsM.HDP");
    // The finished take's peaks, once the peak pass over its file is done.
    WaitForPeaksOf(wave);
    peakMismatches += PeakMismatches(HeadOf<SampleInfo>(&wave->pi_TrackList), input, 1);
    EXPECT_EQ(peakMismatches, 0);
    // The real-time source goes on with silence after the file until the stop.
    const std::vector<int16_t> got = FileSamples(wave);
    ASSERT_GE(got.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(input.size()), got.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(wave->pi_Length, static_cast<int32_t>(got.size()));
    const std::vector<PlayListEntry*> objects = Objects(vip, 0);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->ple_Source, wave);
    EXPECT_EQ(objects[0]->ple_StartZeit, 44100);
    EXPECT_EQ(objects[0]->ple_SourceStart, 0);
    EXPECT_EQ(objects[0]->ple_EndZeit - objects[0]->ple_StartZeit, static_cast<int32_t>(got.size()));
    EXPECT_EQ(objects[0]->ple_Word2 & kTakeLive, 0);
    EXPECT_EQ(objects[0]->ple_Word2 & kTakeFinished, 0);  // the run's finished-take mark is gone
    EXPECT_STREQ(objects[0]->ple_Name, "Take1");
    // The take is marked in the arrangement: a cursor at it and a range over it.
    const MarkerListEntry* cursor = FindCursorByName(vip, "Take1");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->mle_Start, 44100);
    const MarkerListEntry* range = FindRangeByName(vip, "Take1");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->mle_Start, 44100);
    EXPECT_EQ(range->mle_End, objects[0]->ple_EndZeit);
}

// A stereo take's peaks grow with it while it records, each channel's from its own
// values, and stay the input's once the peak pass over the finished file is done.
TEST_F(RecordVip, AStereoTakesPeaksAreItsInputsWhileItRecordsAndAfter) {
    const std::string in = dir_.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(in) + " synth 2.5 sine 300:3000 sine 700 vol 0.7"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    std::vector<int16_t> input(raw.size() / 2);
    std::memcpy(input.data(), raw.data(), input.size() * 2);
    setenv("QOR_AUDIO_IN", ("file-rt:" + in).c_str(), 1);
    plat::audio::SelectInputBackend("file-rt:" + in);
    ASSERT_TRUE(Start());
    ProjektInfo* vip = MakeVip(2, "Duo", 10 * kRate);
    ASSERT_NE(vip, nullptr);
    HeadOf<SampleInfo>(&vip->pi_TrackList)->si_InputMode = 4;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    int64_t looks = 0, wrong = 0, last = -1;
    RecordAll(vip, input.size() / 2, 1, [&] {
        SampleInfo* si = GetAudioInUnits()[0].ru_SI[0];
        SampleInfo* peaks = si ? si->si_PeakSample : nullptr;
        if (!peaks || peaks->si_Size == 0 || peaks->si_Size == last) return;
        last = peaks->si_Size;
        ++looks;
        wrong += PeakMismatches(si, input, 2);
    });
    EXPECT_GE(looks, 2);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
    ASSERT_EQ(si->si_Channels, 2);
    WaitForPeaksOf(wave);
    wrong += PeakMismatches(si, input, 2);
    EXPECT_EQ(wrong, 0);
    plat::audio::SelectInputBackend("");  // back to the device the environment names
}

// A RAM track records into a wave project in memory (".RAP", no file in the record
// folder); the take object plays it, and its sample equals the input sample for sample.
TEST_F(RecordVip, ARamTrackRecordsIntoMemory) {
    const std::vector<int16_t> input = MakeInput("synth 1.5 sine 440:2000 vol 0.6");
    ASSERT_TRUE(Start());
    ProjektInfo* vip = MakeVip(2, "Pad", 10 * kRate);
    ASSERT_NE(vip, nullptr);
    HeadOf<SampleInfo>(&vip->pi_TrackList)->si_TrackFlags |= kTrackRamRecord;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    RecordAll(vip, input.size(), 1);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    EXPECT_STREQ(wave->pi_Name, "PadM.RAP");
    SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
    ASSERT_NE(si, nullptr);
    EXPECT_NE(si->si_Flags & SF_RAM, 0u);
    EXPECT_EQ(si->si_Extension, nullptr);
    ASSERT_EQ(si->si_Size, static_cast<int64_t>(input.size()));
    VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "TEST", __LINE__, 1);
    ASSERT_NE(vp, nullptr);
    size_t differ = 0;
    for (int16_t v : input)
        if (ReadPointerValue(vp) != static_cast<float>(v)) ++differ;
    DeleteVPointer(vp);
    EXPECT_EQ(differ, 0u);
    const std::vector<PlayListEntry*> objects = Objects(vip, 0);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->ple_Source, wave);
    EXPECT_EQ(objects[0]->ple_EndZeit - objects[0]->ple_StartZeit, static_cast<int32_t>(input.size()));
    EXPECT_FALSE(plat::os::FileExistsWin(folder_ + "PadM.WAV"));
    EXPECT_FALSE(plat::os::FileExistsWin(folder_ + "PadM.RAP"));
}

// "Each Record Take in a new file": the first take of a project whose highest take
// number is 3 goes to base + "_T004"; float recording names its file "_M32".
TEST_F(RecordVip, EachTakeInANewFileNumbersTheFile) {
    const std::vector<int16_t> input = MakeInput("synth 1.5 sine 440 vol 0.5");
    ASSERT_TRUE(Start());
    GetEngineSettings().Flags4 |= 0x10000000u;
    ProjektInfo* vip = MakeVip(2, "Vocals", 10 * kRate);
    ASSERT_NE(vip, nullptr);
    Marker(vip, 100, "take3", 0);
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    RecordAll(vip, input.size(), 1);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    EXPECT_STREQ(wave->pi_Name, "VocalsM_T004.HDP");
    EXPECT_TRUE(FileSamples(wave) == input);
}

// A second run continues the track's open record file at its end; a third run that is
// discarded cuts the file back to what the first two left and leaves no object; a
// discarded take into a new file leaves no file.
TEST_F(RecordVip, ContinuedFileAndDiscard) {
    const std::vector<int16_t> input = MakeInput("synth 1.2 sine 200:3000 vol 0.7");
    const int32_t n = static_cast<int32_t>(input.size());
    ASSERT_TRUE(Start());
    ProjektInfo* vip = MakeVip(2, "Bass", 20 * kRate);
    ASSERT_NE(vip, nullptr);
    const int32_t undoBefore = vip->pi_UndoCount;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    RecordAll(vip, input.size(), 1);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->pi_Length, n);
    // A kept take is one undo step named "Record" that holds the take's object.
    ASSERT_EQ(vip->pi_UndoCount, undoBefore + 1);
    ProjektInfo* undo = HeadOf<ProjektInfo>(&vip->pi_UndoList);
    EXPECT_EQ(std::string(undo->pi_UndoName).rfind("Record\t", 0), 0u) << undo->pi_UndoName;
    EXPECT_EQ(Objects(undo, 0).size(), 1u);
    // The second take starts after the first, in the same file.
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 2 * kRate;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    EXPECT_EQ(GetAudioInUnits()[0].ru_Wave[0], wave);
    RecordAll(vip, input.size(), 1);
    EXPECT_EQ(LastRecordedWaveProject(0), wave);
    EXPECT_EQ(wave->pi_Length, 2 * n);
    std::vector<int16_t> twice = input;
    twice.insert(twice.end(), input.begin(), input.end());
    EXPECT_TRUE(FileSamples(wave) == twice);
    std::vector<PlayListEntry*> objects = Objects(vip, 0);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1]->ple_StartZeit, 2 * kRate);
    EXPECT_EQ(objects[1]->ple_SourceStart, n);
    EXPECT_EQ(objects[1]->ple_EndZeit - objects[1]->ple_StartZeit, n);
    // A discarded third take.
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 4 * kRate;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    RecordAll(vip, input.size(), 0);
    EXPECT_EQ(wave->pi_Length, 2 * n);
    EXPECT_TRUE(FileSamples(wave) == twice);
    EXPECT_EQ(Objects(vip, 0).size(), 2u);
    EXPECT_EQ(vip->pi_UndoCount, undoBefore + 2);  // the discarded take made no undo step
    // A discarded take of another track into a new file leaves nothing behind.
    SampleInfo* first = HeadOf<SampleInfo>(&vip->pi_TrackList);
    first->si_TrackFlags &= ~0x100u;
    SampleInfo* second = NextOf(first);
    std::snprintf(second->si_RecordFileName, sizeof second->si_RecordFileName, "%sSolo.HDP", folder_.c_str());
    second->si_TrackFlags |= 0x100;
    second->si_InputMode = 8;
    second->si_InputDevice = 0;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    ProjektInfo* solo = GetAudioInUnits()[0].ru_Wave[0];
    ASSERT_NE(solo, nullptr);
    EXPECT_STREQ(solo->pi_Name, "SoloM.HDP");
    RecordAll(vip, input.size(), 0);
    EXPECT_FALSE(plat::os::FileExistsWin(folder_ + "SoloM.WAV"));
    EXPECT_FALSE(plat::os::FileExistsWin(folder_ + "SoloM.HDP"));
    EXPECT_FALSE(IsKnownProjekt(solo, 1));
    EXPECT_TRUE(Objects(vip, 1).empty());
}

// Punch recording with a 441-sample crossfade (10 ms at 44.1 kHz): the take starts
// half a crossfade before the punch-in marker P and ends half a crossfade after the
// punch-out marker Q; the object under it ends at P + 220 with a 440-sample fade-out
// and begins again at Q - 220 with a 441-sample fade-in. The take plays the input
// that arrived at its place in the arrangement.
TEST_F(RecordVip, PunchTakeWithCrossfades) {
    const std::vector<int16_t> input = MakeInput("synth 3.3 sine 300:5000 vol 0.8");
    // A bed object of 4 s on the punch track.
    ProjektInfo *vip = nullptr, *bed = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartPunchOverBed(&vip, &bed));
    constexpr int32_t P = 44100, Q = 88200;
    ASSERT_NE(Marker(vip, P, "PI", kPunchInFlag), nullptr);
    ASSERT_NE(Marker(vip, Q, "PO", kPunchOutFlag), nullptr);
    GetEngineSettings().RecordRefresh = 2;  // the run's takes form a group
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    RecordAll(vip, input.size(), 1);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    EXPECT_STREQ(wave->pi_Name, "GtrM.HDP");
    const std::vector<PlayListEntry*> objects = Objects(vip, 0);
    ASSERT_EQ(objects.size(), 3u);
    PlayListEntry* left = objects[0];
    PlayListEntry* take = objects[1];
    PlayListEntry* right = objects[2];
    EXPECT_EQ(left->ple_Source, bed);
    EXPECT_EQ(left->ple_EndZeit, P + 220);
    EXPECT_EQ(left->ple_FadeOut, 440);
    EXPECT_EQ(take->ple_Source, wave);
    EXPECT_EQ(take->ple_StartZeit, P - 220);
    EXPECT_EQ(take->ple_EndZeit, Q + 220);
    // The take starts inside the bed's end, so it crossfades with it; it is the run's
    // only take, in the run's own group (the bed objects have none).
    EXPECT_TRUE(take->ple_Flags & PLE_AUTOXFADE);
    EXPECT_EQ(take->ple_Group, 1);
    EXPECT_EQ(left->ple_Group, 0);
    EXPECT_EQ(right->ple_Source, bed);
    EXPECT_EQ(right->ple_StartZeit, Q - 220);
    EXPECT_EQ(right->ple_FadeIn, 441);
    EXPECT_EQ(right->ple_SourceStart, Q - 220);
    // The file holds the input from the block that contains the punch-in on, and the
    // take plays, at each place, the input that arrived there.
    const std::vector<int16_t> got = FileSamples(wave);
    const int32_t blockStart = (P - 220) / 16384 * 16384;
    ASSERT_GE(static_cast<int32_t>(got.size()), Q + 220 - blockStart);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), input.begin() + blockStart));
    EXPECT_EQ(take->ple_SourceStart, P - 220 - blockStart);
    EXPECT_EQ(FindCursorByName(wave, "Take1") != nullptr, true);
}

// A discarded punch take: the project goes back to how it was before the punch-in
// (the object under the take whole again, no take object), the new take file goes,
// and the take ranges the punch left in it go with it.
TEST_F(RecordVip, ADiscardedPunchTakeLeavesTheTrackAsItWas) {
    const std::vector<int16_t> input = MakeInput("synth 3.3 sine 300:5000 vol 0.8");
    ProjektInfo *vip = nullptr, *bed = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartPunchOverBed(&vip, &bed));
    ASSERT_NE(Marker(vip, 44100, "PI", kPunchInFlag), nullptr);
    ASSERT_NE(Marker(vip, 88200, "PO", kPunchOutFlag), nullptr);
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    ProjektInfo* wave = GetAudioInUnits()[0].ru_Wave[0];
    ASSERT_NE(wave, nullptr);
    RecordAll(vip, input.size(), 0);
    EXPECT_EQ(Recording, 0);
    const std::vector<PlayListEntry*> objects = Objects(vip, 0);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->ple_Source, bed);
    EXPECT_EQ(objects[0]->ple_StartZeit, 0);
    EXPECT_EQ(objects[0]->ple_EndZeit, 4 * kRate);
    EXPECT_EQ(objects[0]->ple_SourceStart, 0);
    EXPECT_EQ(objects[0]->ple_FadeIn, 0);
    EXPECT_EQ(objects[0]->ple_FadeOut, 0);
    EXPECT_FALSE(IsKnownProjekt(wave, 1));
    EXPECT_FALSE(plat::os::FileExistsWin(folder_ + "GtrM.WAV"));
    EXPECT_NE(FindMarkerWithFlags(vip, kPunchInFlag), nullptr);
}

// A kept punch run is one undo step: the copy made at the punch-out already holds the
// take (the run's stop replaces it rather than adding a second step), undo brings the
// object under the take back whole, and redo brings the take back, which plays the
// input that arrived at its place.
TEST_F(RecordVip, AKeptPunchRunIsUndoneToTheStateBeforeIt) {
    const std::vector<int16_t> input = MakeInput("synth 3.3 sine 300:5000 vol 0.8");
    ASSERT_TRUE(Start());
    GetEngineSettings().Flags = 0x4;
    const std::string bedFile = MakeBedFile();
    ProjektInfo* vip = MakeVip(2, "Gtr", 5 * kRate);
    ASSERT_NE(vip, nullptr);
    ProjektInfo* bed = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddBedObject(vip, 0, bedFile, &bed));
    CreateUndoProjekt(vip, 0, 0, 0);
    constexpr int32_t P = 44100, Q = 88200;
    ASSERT_NE(Marker(vip, P, "PI", kPunchInFlag), nullptr);
    ASSERT_NE(Marker(vip, Q, "PO", kPunchOutFlag), nullptr);
    const int32_t undoBefore = vip->pi_UndoCount;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    // While the run still records after the punch-out, the newest copy holds the take.
    // (On a fast run the input may end before the pump sees that moment: then only
    // the single undo step below is checked.)
    size_t objectsInPunchOutCopy = 0;
    bool seenAfterPunchOut = false;
    RecordAll(vip, input.size(), 1, [&] {
        ProjektInfo* newest = HeadOf<ProjektInfo>(&vip->pi_UndoList);
        if (Recording && LastUndoOperationId() == kPunchOutUndoOperation && newest) {
            objectsInPunchOutCopy = Objects(newest, 0).size();
            seenAfterPunchOut = true;
        }
    });
    if (seenAfterPunchOut) EXPECT_EQ(objectsInPunchOutCopy, 3u);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(Objects(vip, 0).size(), 3u);
    ASSERT_EQ(vip->pi_UndoCount, undoBefore + 1);
    EXPECT_EQ(std::string(HeadOf<ProjektInfo>(&vip->pi_UndoList)->pi_UndoName).rfind("Record\t", 0), 0u);
    // Undo: the bed whole again, no take.
    UndoProjekt(vip, 0);
    ASSERT_EQ(vip->pi_UndoPosition, 1);
    std::vector<PlayListEntry*> objects = Objects(vip, 0);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->ple_Source, bed);
    EXPECT_EQ(objects[0]->ple_StartZeit, 0);
    EXPECT_EQ(objects[0]->ple_EndZeit, 4 * kRate);
    EXPECT_EQ(objects[0]->ple_SourceStart, 0);
    // Redo: the take between the punch points plays the input that arrived there.
    RedoProjekt(vip);
    ASSERT_EQ(vip->pi_UndoPosition, 0);
    objects = Objects(vip, 0);
    ASSERT_EQ(objects.size(), 3u);
    PlayListEntry* take = objects[1];
    ASSERT_EQ(take->ple_Source, wave);
    EXPECT_EQ(take->ple_StartZeit, P);
    EXPECT_EQ(take->ple_EndZeit, Q);
    const std::vector<int16_t> got = FileSamples(wave);
    const int32_t from = take->ple_SourceStart, count = take->ple_EndZeit - take->ple_StartZeit;
    ASSERT_GE(static_cast<int32_t>(got.size()), from + count);
    EXPECT_TRUE(std::equal(got.begin() + from, got.begin() + from + count, input.begin() + P));
}

// While the project plays, a growing punch take ends one sample before the play
// position when the take reaches past it; at the punch-out it gets its whole length.
TEST_F(RecordVip, APunchTakeStaysClearOfThePlayPositionUntilItEnds) {
    ASSERT_TRUE(Start());
    const std::string takeFile = dir_.File("take.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(takeFile) + " synth 2 sine 300 vol 0.5"));
    ProjektInfo* wave = OpenWaveAsProjekt(plat::os::ToWindowsPath(takeFile));
    ASSERT_NE(wave, nullptr);
    ProjektInfo* vip = MakeVip(2, "Gtr", 5 * kRate);
    ASSERT_NE(vip, nullptr);
    GetEngineSettings().Flags = 0x4 | 0x400;
    AudioInUnit& u = GetAudioInUnits()[3];
    u.ru_Projekt = vip;
    u.ru_Wave[0] = wave;
    u.ru_Record[0] = 1;
    u.ru_Track[0] = 0;
    u.ru_LiveId[0] = 0;  // no take of an earlier run
    u.ru_StartOffset = kRate;
    u.ru_PunchStart[0] = 1000;
    u.ru_PunchEnd[0] = 1000 + kRate;
    AudioOutUnit* out = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i) out[i].pu_PlayPosition = kRate + 30000;
    MultiDeviceMode = 0;  // the first unit plays (an earlier run may have used several)
    PlaybackActive = 1;
    UpdatePunchTakeObject(&u, 0, 0);
    std::vector<PlayListEntry*> objects = Objects(vip, 0);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->ple_StartZeit, kRate);
    EXPECT_EQ(objects[0]->ple_EndZeit, kRate + 30000 - 1);
    EXPECT_EQ(objects[0]->ple_SourceStart, 1000);
    FinishPunchTake(&u, 0, 0, 0);
    PlaybackActive = 0;
    objects = Objects(vip, 0);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->ple_EndZeit, 2 * kRate);
    EXPECT_EQ(objects[0]->ple_Word2 & kTakeLive, 0);
    u.ru_Projekt = nullptr;
    u.ru_Wave[0] = nullptr;
    u.ru_Record[0] = 0;
}

// Recording without playback with the follow option: once the growing take leaves
// the current section, the section moves so that the take's end stays a twelfth of
// its width before the right edge; the width stays.
TEST_F(RecordVip, TheSectionFollowsTheLiveTake) {
    const std::vector<int16_t> input = MakeInput("synth 3.3 sine 300:5000 vol 0.8", "file-rt:");
    ASSERT_TRUE(Start());
    ProjektInfo* vip = MakeVip(2, "Vocals", 10 * kRate);
    ASSERT_NE(vip, nullptr);
    GetEngineSettings().Flags = 0x1;
    GetEngineSettings().Flags5 &= ~0x60000u;  // the small record window is on, also for transport starts
    TrackDisplay* d = SectionDisplay(vip);
    ASSERT_NE(d, nullptr);
    constexpr int32_t W = 3 * kRate / 2;
    d->td_VisibleStart = 0;
    d->td_VisibleEnd = W;
    d->td_Width = 600;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    int followed = 0, checked = 0;
    RecordAll(vip, input.size(), 1, [&] {
        if (!Recording) return;
        for (PlayListEntry* o : Objects(vip, 0)) {
            if (!(o->ple_Word2 & kTakeLive)) continue;
            const int32_t end = o->ple_EndZeit;
            ASSERT_EQ(d->td_VisibleEnd - d->td_VisibleStart, W);
            ++checked;
            if (d->td_VisibleStart == 0) {
                EXPECT_LE(end, W - W / 12);
            } else {
                ++followed;
                EXPECT_GE(end, d->td_VisibleStart);
                EXPECT_LE(end, d->td_VisibleEnd - W / 12);
            }
        }
    });
    EXPECT_GT(checked, 0);
    EXPECT_GT(followed, 0);
    EXPECT_GT(d->td_VisibleStart, 0);
    // Without the option the section stays.
    GetEngineSettings().Flags = 0;
    d->td_VisibleStart = 0;
    d->td_VisibleEnd = W;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 5 * kRate;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    RecordAll(vip, input.size(), 1);
    EXPECT_EQ(d->td_VisibleStart, 0);
    EXPECT_EQ(d->td_VisibleEnd, W);
}

// Loop recording: with the current range as the loop, the take of the first pass ends
// at the loop end and the second pass records a new take from the punch-in, which
// replaces the first one on the track as far as it reaches; both takes stay as stored
// ranges of the file, and the file holds the input without a gap.
TEST_F(RecordVip, LoopRecordingWraps) {
    const std::vector<int16_t> input = MakeInput("synth 3.3 sine 300:5000 vol 0.8");
    ASSERT_TRUE(Start());
    GetEngineSettings().Flags = 0x4;
    ProjektInfo* vip = MakeVip(2, "Keys", 5 * kRate);
    ASSERT_NE(vip, nullptr);
    constexpr int32_t L = 88200, In = 22050;
    vip->pi_RangeInfo.ri_Left = 0;
    vip->pi_RangeInfo.ri_Right = L;
    ASSERT_NE(Marker(vip, In, "PI", kPunchInFlag), nullptr);
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    RecordAll(vip, input.size(), 1);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    const std::vector<int16_t> got = FileSamples(wave);
    const int32_t blockStart = In / 16384 * 16384;
    ASSERT_EQ(got.size() + blockStart, input.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), input.begin() + blockStart));
    MarkerListEntry* take1 = FindRangeByName(wave, "Take1");
    MarkerListEntry* take2 = FindRangeByName(wave, "Take2");
    ASSERT_NE(take1, nullptr);
    ASSERT_NE(take2, nullptr);
    // Pass one: from the punch-in to the loop end.
    EXPECT_EQ(take1->mle_Start, In - blockStart);
    EXPECT_EQ(take1->mle_End - take1->mle_Start, L - In);
    // Pass two: the input that arrived one loop later, up to the stop.
    EXPECT_EQ(take2->mle_Start, L + In - blockStart);
    EXPECT_EQ(take2->mle_End, static_cast<int32_t>(got.size()));
    // The track: the second take from the punch-in, then what it left of the first.
    const std::vector<PlayListEntry*> objects = Objects(vip, 0);
    ASSERT_EQ(objects.size(), 2u);
    const int32_t end2 = In + take2->mle_End - take2->mle_Start;
    EXPECT_EQ(objects[0]->ple_StartZeit, In);
    EXPECT_EQ(objects[0]->ple_SourceStart, take2->mle_Start);
    EXPECT_EQ(objects[0]->ple_EndZeit, end2);
    EXPECT_EQ(objects[1]->ple_StartZeit, end2);
    EXPECT_EQ(objects[1]->ple_EndZeit, L);
    EXPECT_EQ(objects[1]->ple_SourceStart, take1->mle_Start + end2 - In);
    for (PlayListEntry* o : objects) EXPECT_EQ(o->ple_Source, wave);
}

// Record while playing: the project plays along from the range start while the armed
// track records. The output equals the project's other track (sox's own copy of its
// object, on both sides) and the take equals the input; the armed track is silent.
TEST_F(RecordVip, RecordWhilePlayingPlaysTheProjectAlong) {
    const std::vector<int16_t> input = MakeInput("synth 2.5 sine 300:5000 vol 0.8", "file-rt:");
    const std::string bedFile = MakeBedFile(), reference = dir_.File("reference.wav"),
                      played = dir_.File("played.wav");
    ASSERT_TRUE(qortest::Sox(qortest::Quote(bedFile) + " -e floating-point -b 32 " + qortest::Quote(reference) +
                             " remix 1 1"));
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file-rt:" + played));
    ASSERT_TRUE(Start());
    GetEngineSettings().Flags = 0x200;
    ProjektInfo* vip = MakeVip(2, "Sax", 6 * kRate);
    ASSERT_NE(vip, nullptr);
    ProjektInfo* bed = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddBedObject(vip, 1, bedFile, &bed));
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    EXPECT_EQ(PlaybackActive, 1);
    // While it records, the live take grows only up to a little before the play position.
    int32_t firstEnd = 0, liveEnd = 0;
    RecordAll(vip, input.size(), 1, [&] {
        if (!Recording || !PlaybackActive) return;
        for (PlayListEntry* o : Objects(vip, 0))
            if (o->ple_Word2 & kTakeLive) {
                if (!firstEnd) firstEnd = o->ple_EndZeit;
                liveEnd = std::max(liveEnd, o->ple_EndZeit);
                if (o->ple_EndZeit > firstEnd) EXPECT_LT(o->ple_EndZeit, GetPlayPosition(vip) - 100);
            }
    });
    EXPECT_GT(liveEnd, firstEnd);
    EXPECT_EQ(PlaybackActive, 0);
    CloseAllAudioOutUnits();
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    const std::vector<int16_t> got = FileSamples(wave);
    ASSERT_GE(got.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), got.begin()));
    const std::vector<PlayListEntry*> takes = Objects(vip, 0);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0]->ple_StartZeit, 0);
    // The output: the bed from the range start, for as long as the run played.
    qortest::WavData out = qortest::ReadWav(played);
    const qortest::WavData ref = qortest::ReadWav(reference);
    ASSERT_GT(out.frames, 2 * kRate) << out.frames;
    // The playback ends with the run; how far past the input it got depends on the
    // machine's speed, but it never runs away (a looping play would write minutes).
    ASSERT_LT(out.frames, 4 * ref.frames);
    out.frames = std::min<int64_t>(out.frames, 2 * kRate);
    qortest::WavData head = ref;
    head.frames = out.frames;
    const qortest::AudioDiff d = qortest::CompareAudio(out, head, qortest::kStartFadeFrames);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, qortest::kMixTolerance) << d;
}

// A count-in of one bar before the cursor (240 BPM, 4/4: one second): the playback
// starts a bar early, from the project start, and the take begins at the cursor with
// what was recorded from there; the cursor is back where it was after the run.
TEST_F(RecordVip, ACountInPlaysABarBeforeTheCursorAndTheTakeStartsThere) {
    const std::vector<int16_t> input = MakeInput("synth 1.5 sine 300:5000 vol 0.8", "file-rt:");
    const std::string bedFile = dir_.File("sweep.wav"), reference = dir_.File("reference.wav"),
                      played = dir_.File("played.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(bedFile) + " synth 4 sine 100:2000 vol 0.3"));
    ASSERT_TRUE(qortest::Sox(qortest::Quote(bedFile) + " -e floating-point -b 32 " + qortest::Quote(reference) +
                             " remix 1 1"));
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file-rt:" + played));
    ASSERT_TRUE(Start());
    EngineSettings& es = GetEngineSettings();
    es.Flags = 0x200;
    es.Flags2 |= 0x8000000u;  // the metronome while recording ...
    es.Flags6 |= 0x4u;        // ... on MIDI (no audio clicks in the output)
    es.MetronomPreCount = 1;
    ProjektInfo* vip = MakeVip(2, "Sax", 6 * kRate);
    ASSERT_NE(vip, nullptr);
    vip->pi_Tempo = 240.0;
    vip->pi_MeterNumerator = vip->pi_MeterDenominator = 4;
    ProjektInfo* bed = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddBedObject(vip, 1, bedFile, &bed));
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kRate;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    EXPECT_EQ(CountInOffset, kRate);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 0);
    RecordAll(vip, input.size(), 1);
    CloseAllAudioOutUnits();
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kRate);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, kRate);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    const std::vector<int16_t> got = FileSamples(wave);
    ASSERT_GE(got.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), got.begin()));
    const std::vector<PlayListEntry*> takes = Objects(vip, 0);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0]->ple_StartZeit, kRate);
    EXPECT_EQ(takes[0]->ple_SourceStart, kRate);
    // The output: the sweep from the project start, not from the cursor.
    qortest::WavData out = qortest::ReadWav(played);
    const qortest::WavData ref = qortest::ReadWav(reference);
    ASSERT_GT(out.frames, kRate) << out.frames;
    out.frames = kRate;
    qortest::WavData head = ref;
    head.frames = kRate;
    const qortest::AudioDiff d = qortest::CompareAudio(out, head, qortest::kStartFadeFrames);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, qortest::kMixTolerance) << d;
}

// A one-bar count-in from the project start (120 BPM, 4/4) cannot start before 0: the
// output plays a pre-roll of 98304 frames whose bar of clicks begins at frame 10104 (the
// first-beat click first), then the project from its first frame with the clicks of its
// own beats; the take starts at 0 without the count-in. With playback (record while
// playing) the project's bed follows the pre-roll; without it the count-in unit plays
// the clicks alone. The output is compared with the sox-made clicks and bed frame by
// frame on both channels.
class RecordCountIn : public RecordVip {
protected:
    void Run(bool playAlong) {
        // More input than the count-in: the take keeps what follows it.
        MakeInput("synth 3 sine 300:5000 vol 0.8");
        plat::audio::SelectInputBackend("file:" + dir_.File("in.wav"));  // also after an earlier test of this process
        const std::string played = dir_.File("played.wav"), bedFile = MakeBedFile();
        const std::string clickFiles[2] = {dir_.File("click1.wav"), dir_.File("click2.wav")};
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(clickFiles[0]) + " synth 0.02 sine 1000 vol 0.5"));
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(clickFiles[1]) + " synth 0.02 sine 500 vol 0.25"));
        // Four times real time: the play cache keeps up.
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file-x4:" + played));
        ASSERT_TRUE(Start());
        EngineSettings& es = GetEngineSettings();
        es.Flags = playAlong ? 0x200 : 0;
        es.Flags2 |= 0x8000000u;  // the metronome while recording, as audio clicks
        es.Flags6 &= ~0x804u;
        es.MetronomPreCount = 1;
        es.StudioBuffer = 16384;  // the pre-roll is whole blocks of the play unit
        es.MetronomVolume = 1.0f;
        es.MetronomWave1 = plat::os::ToWindowsPath(clickFiles[0]);
        es.MetronomWave2 = plat::os::ToWindowsPath(clickFiles[1]);
        ASSERT_TRUE(LoadClickSamples());
        ProjektInfo* vip = MakeVip(2, "Vox", 6 * kRate);
        ASSERT_NE(vip, nullptr);
        vip->pi_Tempo = 120.0;
        vip->pi_MeterNumerator = vip->pi_MeterDenominator = 4;
        ProjektInfo* bed = nullptr;
        ASSERT_NO_FATAL_FAILURE(AddBedObject(vip, 1, bedFile, &bed));
        // The take growing on the recording track is not heard: only the bed and clicks.
        HeadOf<SampleInfo>(&vip->pi_TrackList)->si_MixChannel.mc_Flags |= 0x2u;
        // The buffers of a unit that plays no project come back through the main frame's
        // message (MM_WOM_DONE); this program runs without a frame, so the test hands
        // them to the frame's handler on this thread.
        struct Returned {
            std::mutex m;
            std::vector<std::pair<uintptr_t, intptr_t>> v;
        };
        static Returned returned;
        AppHooks& app = GetAppHooks();
        const AppHooks savedApp = app;
        app.postToMainWindow = [](uint32_t msg, uintptr_t w, intptr_t l) {
            if (msg != plat::audio::MM_WOM_DONE) return false;
            std::lock_guard<std::mutex> g(returned.m);
            returned.v.emplace_back(w, l);
            return true;
        };
        const auto handReturned = [] {
            std::vector<std::pair<uintptr_t, intptr_t>> v;
            {
                std::lock_guard<std::mutex> g(returned.m);
                v.swap(returned.v);
            }
            for (const auto& [w, l] : v) OnWomDone(w, l);
        };
        ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
        constexpr int32_t kOffset = 98304, kFirst = 10104, kBeat = 22050;
        EXPECT_EQ(CountInOffset, kOffset);
        EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 0);
        // Until the output has played the pre-roll and a bar of the project.
        AudioOutUnit* out = &GetAudioOutUnits()[0];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const int64_t frames = kOffset + 2 * kBeat + 1000;
        // What the device has played lags the render by the buffers in flight.
        while (Recording && out->pu_RenderPosition < frames - kOffset + 5 * out->pu_Frames) {
            pw::MSG m;
            while (pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE)) pw::DispatchMessage(&m);
            handReturned();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << out->pu_RenderPosition << " kind " << out->pu_SourceKind << " state " << out->pu_State << " counting "
                << CountingIn << " preroll " << MidiPreRollFrames << " inflight " << out->pu_BuffersInFlight;
            std::this_thread::yield();
        }
        RecordAll(vip, 0, 1, handReturned);
        CloseAllAudioOutUnits();
        handReturned();
        app = savedApp;
        EXPECT_EQ(CountingIn, 0);
        const std::vector<PlayListEntry*> takes = Objects(vip, 0);
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(takes[0]->ple_StartZeit, 0);
        EXPECT_EQ(takes[0]->ple_SourceStart, kOffset);

        const qortest::WavData got = qortest::ReadWav(played);
        const qortest::WavData c1 = qortest::ReadWav(clickFiles[0]), c2 = qortest::ReadWav(clickFiles[1]);
        const qortest::WavData sweep = qortest::ReadWav(bedFile);
        ASSERT_EQ(got.channels, 2);
        ASSERT_GE(got.frames, frames);
        std::vector<double> want(static_cast<size_t>(frames), 0.0);
        const auto click = [&](int64_t at, const qortest::WavData& c) {
            for (int64_t i = 0; i < c.frames && at + i < frames; ++i) want[static_cast<size_t>(at + i)] += c.At(i, 0);
        };
        for (int k = 0; k < 4; ++k) click(kFirst + int64_t(k) * kBeat, k == 0 ? c1 : c2);
        for (int k = 0; k < 3; ++k) click(kOffset + int64_t(k) * kBeat, k == 0 ? c1 : c2);
        if (playAlong)
            for (int64_t f = kOffset; f < frames; ++f) want[static_cast<size_t>(f)] += sweep.At(f - kOffset, 0);
        double worst = 0;
        int64_t where = -1;
        for (int64_t f = 0; f < frames; ++f) {
            // The project's start fade.
            if (playAlong && f >= kOffset && f < kOffset + qortest::kStartFadeFrames) continue;
            for (int ch = 0; ch < 2; ++ch) {
                const double d = std::fabs(got.At(f, ch) - want[static_cast<size_t>(f)]);
                if (d > worst) worst = d, where = f;
            }
        }
        EXPECT_LT(worst, 1e-3) << "at frame " << where;

        // The clicks are there: the first-beat click at the pre-roll's bar start.
        EXPECT_GT(std::fabs(got.At(kFirst + 5, 0)), 0.01);
        FreeClickSamples();
        // Back to the devices the environment names, as the fixture's other tests expect.
        plat::audio::SelectOutputBackend("");
        plat::audio::SelectInputBackend("");
    }
};

TEST_F(RecordCountIn, ACountInBeforeTheStartPlaysAPreRollThenTheProject) { Run(true); }
TEST_F(RecordCountIn, ACountInWithoutPlaybackIsPlayedByTheCountInUnit) { Run(false); }

// The silence stop: after eight seconds of signal, thirty seconds of blocks without a
// peak above 1399 end the run by themselves; the take keeps what was recorded.
TEST_F(RecordVip, SilenceStopEndsTheRun) {
    const std::vector<int16_t> input = MakeInput("synth 9 sine 440 vol 0.5 pad 0 40");
    ASSERT_TRUE(Start());
    GetEngineSettings().Flags3 = 0x80000;
    ProjektInfo* vip = MakeVip(1, "Mic", 10 * kRate);
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    AudioInUnit* u = &GetAudioInUnits()[0];
    pw::MSG m;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Recording && std::chrono::steady_clock::now() < deadline) {
        while (pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE)) pw::DispatchMessage(&m);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(u->ru_DeviceHandle, 0u);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    const std::vector<int16_t> got = FileSamples(wave);
    // More than 9 + 30 seconds, less than the whole input.
    EXPECT_GT(got.size(), static_cast<size_t>(39 * kRate));
    EXPECT_LT(got.size(), input.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), input.begin()));
}

// Two tracks on the two sides of one stereo input: each records its channel into its
// own mono file, and the two take objects of the run form one group.
TEST_F(RecordVip, TwoTracksOnOneInputGroupTheirTakes) {
    const std::string in = dir_.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(in) + " synth 2.5 sine 300 sine 700 vol 0.6"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    std::vector<int16_t> pairs(raw.size() / 2);
    std::memcpy(pairs.data(), raw.data(), pairs.size() * 2);
    std::vector<int16_t> side[2];
    for (size_t i = 0; i < pairs.size(); ++i) side[i % 2].push_back(pairs[i]);
    setenv("QOR_AUDIO_IN", ("file:" + in).c_str(), 1);
    ASSERT_TRUE(Start());
    ProjektInfo* vip = MakeVip(3, "Left", 10 * kRate);
    ASSERT_NE(vip, nullptr);
    SampleInfo* first = HeadOf<SampleInfo>(&vip->pi_TrackList);
    first->si_InputMode = 1;
    SampleInfo* second = NextOf(first);
    std::snprintf(second->si_RecordFileName, sizeof second->si_RecordFileName, "%sRight.HDP", folder_.c_str());
    second->si_TrackFlags |= 0x100;
    second->si_InputMode = 2;
    second->si_InputDevice = 0;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    RecordAll(vip, side[0].size(), 1);
    AudioInUnit* u = &GetAudioInUnits()[0];
    (void)u;
    ProjektInfo* waves[2] = {LastRecordedWaveProject(0), LastRecordedWaveProject(1)};
    ASSERT_NE(waves[0], nullptr);
    ASSERT_NE(waves[1], nullptr);
    EXPECT_STREQ(waves[0]->pi_Name, "LeftM.HDP");
    EXPECT_STREQ(waves[1]->pi_Name, "RightM.HDP");
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(FileSamples(waves[k]) == side[k]) << k;
    const std::vector<PlayListEntry*> a = Objects(vip, 0), b = Objects(vip, 1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0]->ple_Source, waves[0]);
    EXPECT_EQ(b[0]->ple_Source, waves[1]);
    EXPECT_EQ(a[0]->ple_EndZeit - a[0]->ple_StartZeit, static_cast<int32_t>(side[0].size()));
    EXPECT_EQ(b[0]->ple_EndZeit - b[0]->ple_StartZeit, static_cast<int32_t>(side[1].size()));
    EXPECT_NE(a[0]->ple_Group, 0);
    EXPECT_EQ(a[0]->ple_Group, b[0]->ple_Group);
}


namespace {
// User bits of a digital input carrying Q subcode frames: each frame is 98 symbols of
// 12 bits (a start bit, the Q bit, ten zeros), the last two symbols silent so that the
// next start bit is a sync; Q bits: control and address 0x01, then track, index,
// minutes and seconds in BCD.
void AppendQFrame(std::vector<uint8_t>* bits, int track, int index, int minute, int second) {
    auto bcd = [](int v) { return static_cast<uint32_t>(((v / 10) << 4) | (v % 10)); };
    const uint32_t word = (bcd(track) << 24) | (bcd(index) << 16) | (bcd(minute) << 8) | bcd(second);
    for (int symbol = 0; symbol < 98; ++symbol) {
        if (symbol >= 96) {
            bits->insert(bits->end(), 12, 0);
            continue;
        }
        int q = 0;
        if (symbol == 7) q = 1;  // address 1 (mode 1)
        if (symbol >= 8 && symbol < 40) q = (word >> (31 - (symbol - 8))) & 1;
        bits->push_back(1);
        bits->push_back(static_cast<uint8_t>(q));
        bits->insert(bits->end(), 10, 0);
    }
}
}  // namespace

// CD/DAT markers: 32-bit stereo input whose status bytes carry Q subcode (track 1, then
// track 2 from the 101st Q frame, index 2 of track 2 from the 161st) records, as 16-bit
// audio without the status bits, a file with the markers "Track1", "Track2" and
// " Index2" where the decoder found the changes.
TEST_F(RecordVip, SubcodeBitsBecomeTrackMarkers) {
    constexpr int32_t kFrames = 4 * kRate;
    std::vector<uint8_t> bits(40, 0);
    for (int f = 0; bits.size() < static_cast<size_t>(2 * kFrames); ++f) AppendQFrame(&bits, f < 100 ? 1 : 2, f < 160 ? 1 : 2, 0, f / 75);
    std::vector<int16_t> audio(static_cast<size_t>(2 * kFrames));
    std::vector<uint8_t> raw;
    for (int32_t i = 0; i < 2 * kFrames; ++i) {
        audio[static_cast<size_t>(i)] = static_cast<int16_t>(12000.0 * std::sin(i * 0.01 + (i % 2)));
        const uint32_t v = (static_cast<uint32_t>(static_cast<uint16_t>(audio[static_cast<size_t>(i)])) << 16) | 0x5500u |
                           (static_cast<uint32_t>(bits[static_cast<size_t>(i)]) << 1);
        raw.insert(raw.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 24)});
    }
    const std::string rawFile = dir_.File("in.raw"), in = dir_.File("in.wav");
    {
        std::ofstream f(rawFile, std::ios::binary);
        f.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    }
    ASSERT_TRUE(qortest::Sox("-t raw -r 44100 -e signed-integer -b 32 -c 2 -L " + qortest::Quote(rawFile) + " " +
                             qortest::Quote(in)));
    setenv("QOR_AUDIO_IN", ("file:" + in).c_str(), 1);
    ASSERT_TRUE(Start());
    ProjektInfo* vip = MakeVip(1, "Disc", 10 * kRate);
    ASSERT_NE(vip, nullptr);
    HeadOf<SampleInfo>(&vip->pi_TrackList)->si_InputMode = 4;
    CdDatMarkerReader = 1;
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    EXPECT_EQ(GetAudioInUnits()[0].ru_DataMode, 5);
    const int32_t blockFrames = GetAudioInUnits()[0].ru_BufferBytes / 8;
    RecordAll(vip, static_cast<size_t>(kFrames), 1);
    CdDatMarkerReader = 0;
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    EXPECT_STREQ(wave->pi_Name, "Disc.HDP");
    EXPECT_TRUE(FileSamples(wave) == audio);
    std::vector<std::string> markers;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Flags & (MLE_CDTRACK | MLE_CDINDEX))
            markers.push_back(std::string(m->mle_Name) + ((m->mle_Flags & MLE_CDINDEX) ? "/index@" : "@") +
                              std::to_string(m->mle_Start));
    // A block reports the last Q frame whose end (a sync, at frame 20 + 588 k) it holds,
    // at the frame of its first such sync; a track that differs from the last makes a track
    // marker, an index that differs within the same track an index marker.
    std::vector<std::string> want;
    int lastTrack = 0, lastIndex = 0;
    for (int32_t b = 0; b * blockFrames < kFrames; ++b) {
        int32_t first = -1, lastK = -1;
        for (int32_t k = 1; 20 + 588 * k < std::min((b + 1) * blockFrames, kFrames); ++k) {
            if (20 + 588 * k < b * blockFrames) continue;
            if (first < 0) first = 20 + 588 * k;
            lastK = k;
        }
        if (lastK < 0) continue;
        const int track = lastK - 1 < 100 ? 1 : 2, index = lastK - 1 < 160 ? 1 : 2;
        if (track != lastTrack) want.push_back("Track" + std::to_string(track) + "@" + std::to_string(first));
        else if (index != lastIndex) want.push_back(" Index" + std::to_string(index) + "/index@" + std::to_string(first));
        lastTrack = track;
        lastIndex = index;
    }
    ASSERT_EQ(want.size(), 3u);
    EXPECT_EQ(markers, want);
}

// An open record file that cannot take the run refuses the start with the reason: a
// float file for a 16-bit run, a file project for a RAM track (the requester offers a
// new project). Nothing is written and no other file is made; once the project is
// closed and its file removed the same start records.
TEST_F(RecordVip, AnOpenRecordFileOfAnotherFormatRefusesTheStart) {
    const std::vector<int16_t> input = MakeInput("synth 0.5 sine 440 vol 0.5");
    ASSERT_TRUE(Start());
    CollectMessages();
    struct Case {
        int bits;
        bool ramTrack;
        std::string want;
    } cases[] = {
        {32, false, "The selected file contains 32 bit float audio data. You can't record 16 bit data into this file!"},
        {16, true, "Project 'VocalsM.HDP' and the \nmarked Record-Tracks are not in the \nsame RAM-/HD-Mode.\n"
                   "Create new Project?|New Project|&Cancel"},
    };
    for (const Case& c : cases) {
        messages_.clear();
        ProjektInfo* vip = MakeVip(2, "Vocals", 10 * kRate);
        ASSERT_NE(vip, nullptr);
        if (c.ramTrack) HeadOf<SampleInfo>(&vip->pi_TrackList)->si_TrackFlags |= kTrackRamRecord;
        ProjektInfo* wave = MakeRecordFile("VocalsM", c.bits);
        ASSERT_NE(wave, nullptr);
        ASSERT_STREQ(wave->pi_Name, "VocalsM.HDP");
        const std::vector<std::string> files = FilesInFolder();
        EXPECT_EQ(StartRecord(vip, kRate, 1, 0, 0), 0);
        EXPECT_EQ(Recording, 0);
        EXPECT_EQ(messages_, std::vector<std::string>{c.want});
        EXPECT_EQ(wave->pi_Length, 0);
        EXPECT_EQ(FilesInFolder(), files);
        EXPECT_TRUE(Objects(vip, 0).empty());
        // Closed and its file gone (a record file on disk would be opened again), the
        // project is out of the way: the run starts and records.
        DeleteProjekt(wave);
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
            if (e.path().stem() == "VocalsM") std::filesystem::remove(e.path());
        ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
        RecordAll(vip, input.size(), 1);
        ASSERT_EQ(Objects(vip, 0).size(), 1u);
        EXPECT_EQ(Objects(vip, 0)[0]->ple_EndZeit - Objects(vip, 0)[0]->ple_StartZeit,
                  static_cast<int32_t>(input.size()));
        EXPECT_EQ(messages_.size(), 1u);
        ProjektInfo* take = LastRecordedWaveProject(0);
        ASSERT_NE(take, nullptr);
        if (!c.ramTrack) EXPECT_TRUE(FileSamples(take) == input);
        DeleteProjekt(take);
        DeleteProjekt(vip);
    }
}

// A record folder on a CD-ROM gives way to the program's audio folder; when that lies
// on a CD-ROM too, the start is refused with a message that names the folder, and no
// file is made anywhere.
TEST_F(RecordVip, ARecordFolderOnACdRomRefusesTheStart) {
    const std::vector<int16_t> input = MakeInput("synth 0.5 sine 440 vol 0.5");
    ASSERT_TRUE(Start());
    CollectMessages();
    std::string audio = GetAudioFolder();
    if (!audio.empty() && audio.back() != '\\') audio += '\\';
    std::string audioLocal = plat::os::ToLocalPath(audio);
    if (audioLocal.size() > 1 && audioLocal.back() == '/') audioLocal.pop_back();
    const size_t audioFiles = std::distance(std::filesystem::directory_iterator(audioLocal), {});
    const std::string mounts = dir_.File("mounts");
    std::ofstream(mounts) << "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 " << dir_.Path() << " iso9660 ro 0 0\n/dev/sr1 "
                          << audioLocal << " udf ro 0 0\n";
    SetMountTableFile(mounts);
    ProjektInfo* vip = MakeVip(2, "Vocals", 10 * kRate);
    ASSERT_NE(vip, nullptr);
    EXPECT_EQ(StartRecord(vip, kRate, 1, 0, 0), 0);
    SetMountTableFile("");
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"The folder\n" + plat::os::ShownPath(audio) +
                                                  "\nlies on a CD-ROM drive and cannot take a record file.\n"
                                                  "Please choose a new path for the wave file."});
    for (const std::string& f : FilesInFolder()) EXPECT_NE(f.rfind("Vocals", 0), 0u) << f;
    EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(audioLocal), {})), audioFiles);
    EXPECT_TRUE(Objects(vip, 0).empty());
}

// The checks before a take goes onto the end of an existing wave project, called the
// way the record start calls them: a 16-bit file under the float option is refused with
// its message; a mode change asks for a new project (mono/stereo, RAM/disk) and refuses,
// or only warns (bit 0x20) and lets the take go on.
TEST_F(RecordVip, RecordTargetChecksOfAnExistingProject) {
    ASSERT_TRUE(Start());
    CollectMessages();
    ProjektInfo* wave = MakeRecordFile("Take", 16);
    ASSERT_NE(wave, nullptr);
    AudioInUnit* u = &GetAudioInUnits()[1];
    u->ru_ChannelCount = 1;
    u->ru_Record[0] = 1;
    u->ru_Record[1] = 0;
    u->ru_Wave[0] = wave;
    u->ru_Format = 0x2 | 0x20 | 0x40;
    u->ru_Rate = kRate;
    u->ru_Bits = 32;
    GetEngineSettings().Flags |= 0x1000000u;
    EXPECT_EQ(PrepareRecordTargets(u, 0, nullptr, -1), 0);
    GetEngineSettings().Flags &= ~0x1000000u;
    EXPECT_EQ(messages_, std::vector<std::string>{"The selected file contains 16 bit audio data. You can't record 32 "
                                                  "bit float data into this file!"});
    EXPECT_EQ(wave->pi_Flags & PF_RECORDTARGET, 0u);
    const std::string name = wave->pi_Name;
    struct Case {
        uint32_t format;
        int want;
        std::string message;
    } cases[] = {
        {wave->pi_SampleFlags, 1, ""},
        {(wave->pi_SampleFlags & ~0x40u) | 0x80u, 0,
         "Project '" + name + "' and the \nmarked Record-Tracks are not in the \nsame Mono-/Stereo-Mode.\n"
                              "Create new Project?|New Project|&Cancel"},
        {(wave->pi_SampleFlags & ~0x2u) | 0x1u, 0,
         "Project '" + name + "' and the \nmarked Record-Tracks are not in the \nsame RAM-/HD-Mode.\n"
                              "Create new Project?|New Project|&Cancel"},
        {wave->pi_SampleFlags ^ 0x20u, 1, "Warnung Modus ge\xe4ndert, anderes Wave"},
    };
    for (const Case& c : cases) {
        messages_.clear();
        EXPECT_EQ(CheckRecordModeChange(wave, c.format), c.want) << std::hex << c.format;
        EXPECT_EQ(messages_, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    }
    EXPECT_EQ(CheckRecordModeChange(nullptr, 0), 0);
}

// Live input: the project plays while the armed stereo track records, and the track
// plays what comes in instead of its objects. Every render block of the output is
// either silence (the ring had no new block for it) or exactly one block of the
// input, in the order they came in; the take file equals the input.
TEST_F(RecordVip, LiveInputPlaysTheIncomingBlocks) {
    const std::string in = dir_.File("in.wav"), played = dir_.File("played.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(in) +
                             " synth 4 sine 300:900 sine 1200:500 vol 0.7"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    std::vector<int16_t> input(raw.size() / 2);
    std::memcpy(input.data(), raw.data(), input.size() * 2);
    setenv("QOR_AUDIO_IN", ("file-rt:" + in).c_str(), 1);
    plat::audio::SelectInputBackend("file-rt:" + in);  // also after an earlier test of this process
    const std::string output = plat::audio::OutputBackendSpec();
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file-rt:" + played));
    ASSERT_TRUE(Start());
    GetEngineSettings().Flags = 0x8;
    GetEngineSettings().StudioBuffer = 4096;
    ProjektInfo* vip = MakeVip(2, "Live", 6 * kRate);
    ASSERT_NE(vip, nullptr);
    HeadOf<SampleInfo>(&vip->pi_TrackList)->si_InputMode = 4;
    // The transport's record command starts the run with the live switch on.
    RecordCommand(vip);
    ASSERT_NE(Recording.load(), 0) << log_.Text();
    EXPECT_EQ(PunchState, 0x20u);
    EXPECT_EQ(PlaybackActive, 1);
    const AudioInUnit& u = GetAudioInUnits()[0];
    const int32_t N = GetAudioOutUnits()[0].pu_Frames;
    ASSERT_GT(N, 0);
    ASSERT_EQ(u.ru_BufferBytes, 4 * N);  // a record block is a play block
    ASSERT_GT(u.ru_PreRollCount, 0);
    RecordAll(vip, input.size() / 2, 1);
    EXPECT_EQ(PlaybackActive, 0);
    CloseAllAudioOutUnits();
    plat::audio::SelectOutputBackend(output);
    EXPECT_EQ(u.ru_PreRoll[0], nullptr);  // the ring went with the unit
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    const std::vector<int16_t> got = FileSamples(wave);
    ASSERT_GE(got.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), got.begin()));

    const qortest::WavData out = qortest::ReadWav(played);
    ASSERT_EQ(out.channels, 2);
    const int64_t inputBlocks = static_cast<int64_t>(input.size() / 2) / N;
    ASSERT_TRUE(input[0] != 0 && input[1] != 0);
    // The render's stretches may run a few frames ahead of the device blocks (what
    // its unit ring carries over): the first sound found gives where they start.
    int64_t first = 0;
    while (first < out.frames && out.At(first, 0) == 0.0f && out.At(first, 1) == 0.0f) ++first;
    ASSERT_LT(first, out.frames) << "nothing of the input was heard";
    const int64_t d = first % N;
    int64_t last = -1, heard = 0;
    for (int64_t b = 0; (b + 1) * N + d <= out.frames; ++b) {
        const int64_t at = b * N + d;
        bool silent = true;
        for (int64_t i = 0; i < N && silent; ++i) silent = out.At(at + i, 0) == 0.0f && out.At(at + i, 1) == 0.0f;
        if (silent) continue;
        // The block of the input it plays: the first later one that equals it.
        auto equals = [&](int64_t c) {
            for (int64_t i = 0; i < N; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    if (std::fabs(out.At(at + i, ch) - input[static_cast<size_t>(2 * (c * N + i) + ch)] / 32768.0f) >
                        1e-4f)
                        return false;
            return true;
        };
        int64_t k = last + 1;
        while (k < inputBlocks && !equals(k)) ++k;
        ASSERT_LT(k, inputBlocks) << "output block " << b << " is no later block of the input (delay " << d << ")";
        last = k;
        ++heard;
    }
    EXPECT_GT(heard, inputBlocks / 2) << "of " << inputBlocks;
}

// A recording track that the output analysis windows show: its recorded blocks reach
// the output feed as they arrive (the feed monitors), the values the source delivered.
// In a suite of its own: after the other recording cases in one process the file input
// refuses the format (each case passes alone).
class RecordVipFeed : public RecordVip {};
TEST_F(RecordVipFeed, TheShownRecordingTrackFeedsTheOutputWindows) {
    struct FeedProbe : VisuAnalyzer {
        bool Pull() override { return false; }
        bool Compute(VisuDataRequest&, FeedCursor*) override { return false; }
        void Reset(bool) override {}
    } probe;
    probe.status = kAnalyzerContinuous;
    const std::vector<int16_t> input = MakeInput("synth 1 sine 440 vol 0.5");
    ASSERT_TRUE(Start());
    ProjektInfo* vip = MakeVip(2, "Mon", 10 * kRate);
    ASSERT_NE(vip, nullptr);
    VisualisationFeed& feed = OutputFeed();
    const int32_t id = feed.AddReader(&probe, 0);
    feed.Allocate(2 * kRate, 2);
    SetVisualisedChannel(vip, 0);
    ASSERT_EQ(StartRecord(vip, kRate, 1, 0, 0), 1) << log_.Text();
    RecordAll(vip, input.size(), 1);
    EXPECT_TRUE(feed.ExactMode()) << "the feed monitors the recording";
    std::vector<float> got(2 * input.size());
    const int32_t n = feed.ReadFrames(&probe, got.data(), 2, static_cast<int32_t>(input.size()));
    EXPECT_GE(n, static_cast<int32_t>(input.size()) / 2) << "the recorded blocks reached the feed";
    int32_t differ = 0;
    for (int32_t i = 0; i < n; ++i) differ += got[2 * static_cast<size_t>(i)] != input[static_cast<size_t>(i)] / 32768.0f;
    EXPECT_EQ(differ, 0);
    SetVisualisedChannel(nullptr, -1);
    feed.RemoveReader(id);
    feed.FreeRing();
}
