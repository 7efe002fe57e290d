// The effect object: construction, state names and reports, mode and switch
// memory, properties and formats, reference counting and copies, play control and
// engine resets.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/TestEffects.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

namespace {

// One reported trace line. The texts are copied into strings, so a record does not depend on how
// long the sink's pointers stay valid.
struct TraceRecord {
    int32_t level;
    std::string text, context;
};
// Global because the sink is a plain function without a user pointer. It keeps growing, so a test
// must clear it before installing the sink.
std::vector<TraceRecord> g_trace;
void CollectTrace(int32_t level, const char* text, const char* context) {
    // Null pointers are stored as empty strings, since a std::string must not be built from null.
    g_trace.push_back({level, text ? text : "", context ? context : ""});
}

// An effect that counts its destruction.
class CountedEffect : public TestEffect {
public:
    // deaths points to a counter of the test and must outlive the effect. Through it a test can
    // see that the effect was deleted without touching the freed object.
    explicit CountedEffect(int* deaths) : deaths_(deaths) {}
    ~CountedEffect() override { ++*deaths_; }
    // Records the global and parameter bits of each reset in order instead of acting on them, and
    // gives the answer the test has chosen.
    int32_t ResetEngine(uint32_t g, uint32_t p) override {
        resets.push_back({g, p});
        return resetAnswer;
    }
    std::vector<std::pair<uint32_t, uint32_t>> resets;
    int32_t resetAnswer = 0;

private:
    int* deaths_;
};

// Play information with only the flags chosen: block size and minimum are -1 and the rate is 0.
// Tests that need real values fill the record themselves.
EffectPlayInfo Info(int32_t flags) { return {flags, -1, -1, 0, 0}; }

}  // namespace

TEST(EffectObject, NewEffectStartsOpenedDefaultAndUnmodified) {
    TestEffect e(kTestEffectId, kModeOff, kCapFloat);
    EXPECT_EQ(e.GetState(), EFFECT_OPENED);
    EXPECT_TRUE(e.HasFlags(EFFECT_DEFAULT));
    EXPECT_FALSE(e.TestModified(false));
    EXPECT_FALSE(e.IsOn());
    EXPECT_EQ(e.GetRefCount(), 1);
    EXPECT_EQ(e.GetSampleRate(), 44100);
    // Only kCapFloat was passed in, so the constructor must have added both of the remember
    // capabilities.
    EXPECT_TRUE(e.TestCapabilityFlags(kCapRememberBypass));
    EXPECT_TRUE(e.TestCapabilityFlags(kCapRememberSwitch));
    int32_t v = 0;
    EXPECT_EQ(e.GetProperty(3, &v), 0);
    EXPECT_EQ(v, 2);
    // Property 11 is the working format. It follows the capabilities: float stereo with kCapFloat,
    // and 16-bit stereo for the second effect, which has none.
    EXPECT_EQ(e.GetProperty(11, &v), 0);
    EXPECT_EQ(v, kFmtFloatStereo);
    // A null destination and an unknown property number have different error codes, -3 and -1.
    EXPECT_EQ(e.GetProperty(2, nullptr), -3);
    EXPECT_EQ(e.GetProperty(99, &v), -1);
    TestEffect s(kTestEffectId, 0, 0);
    s.GetProperty(11, &v);
    EXPECT_EQ(v, kFmtShortStereo);
    EXPECT_TRUE(s.IsOn());
}

TEST(EffectObject, StateNamesAndReports) {
    EXPECT_STREQ(GetEffectStateName(EFFECT_CALC_ASYNCH), "EFFECT_CALC_ASYNCH");
    EXPECT_STREQ(GetEffectStateName(EFFECT_HAS_ASYNCH_FILL_FUNC), "EFFECT_HAS_ASYNCH_FILL_FUNC");
    // Values without a name give a fixed text rather than null, so a report can print the result
    // directly.
    for (uint32_t unknown : {9u, 0x400u, 0x800u, 0x8000u, 0x10000u})
        EXPECT_STREQ(GetEffectStateName(unknown), "??? (this is not a known state)") << unknown;

    TestEffect e;
    e.SetState(42);  // values above 10 are stored as 0
    EXPECT_EQ(e.GetState(), EFFECT_STATE_UNKNOWN);
    // The opened state is put back because the reports below quote the actual state.
    e.SetState(EFFECT_OPENED);

    g_trace.clear();
    SetEffectTraceSink(CollectTrace);
    EXPECT_FALSE(TestEffectStateFlag(&e, EFFECT_GLOBAL_PLAYING, 2, false, "ctx"));
    EXPECT_FALSE(TestEffectStateFlag(&e, EFFECT_DEFAULT, 4, true, "quiet"));  // level 4 is not reported
    // Unlike the flag test above, the state check does report at level 4, but the record arrives
    // with level 3.
    EXPECT_FALSE(CheckEffectState(&e, EFFECT_CALC, 4, false, "c2"));
    // With the inverted argument the named state is the forbidden one, so being opened fails here
    // and passes in the next call.
    EXPECT_FALSE(CheckEffectState(&e, EFFECT_OPENED, 1, true, "c3"));
    EXPECT_TRUE(CheckEffectState(&e, EFFECT_OPENED, 1, false, "c4"));
    // The sink is removed before the assertions, so a fatal failure among them cannot leave it
    // installed for later tests.
    SetEffectTraceSink(nullptr);
    // Five checks give three reports: the level 4 flag test is silent and the last check passes.
    ASSERT_EQ(g_trace.size(), 3u);
    EXPECT_EQ(g_trace[0].text, "state flag EFFECT_GLOBAL_PLAYING not set ");
    EXPECT_EQ(g_trace[0].context, "ctx");
    EXPECT_EQ(g_trace[1].level, 3);
    EXPECT_EQ(g_trace[1].text, "actual state=EFFECT_OPENED -- required state=EFFECT_CALC ");
    EXPECT_EQ(g_trace[2].text, "wrong state (EFFECT_OPENED) ");
}

TEST(EffectObject, ModeRespectsCapabilitiesAndRemembersSwitchAndBypass) {
    TestEffect fixed(kTestEffectId, 0, kCapNoBypass | kCapNoSwitchOff);
    // Both bits are asked for at once, and each must be dropped because of its own capability.
    fixed.SetMode(kModeBypass | kModeOff, false);
    EXPECT_FALSE(fixed.IsBypassed());
    EXPECT_TRUE(fixed.IsOn());

    TestEffect e;
    // The last argument makes the effect remember its switch position before the change;
    // RestoreSwitch goes back to it and forgets it.
    EXPECT_TRUE(e.SwitchOn(false, false, true));
    EXPECT_FALSE(e.IsOn());
    // Passing true reads the modified flag and clears it, so the next check sees only later
    // changes.
    EXPECT_TRUE(e.TestModified(true));
    EXPECT_TRUE(e.RestoreSwitch());
    EXPECT_FALSE(e.TestModeFlags(kModeSwitchRemembered));
    e.SwitchOn(false, false, false);
    EXPECT_FALSE(e.RestoreSwitch());  // nothing remembered any more

    EXPECT_TRUE(e.SetBypass(true, false, true));
    EXPECT_TRUE(e.IsBypassed());
    EXPECT_FALSE(e.RestoreBypass());  // back to not bypassed
    EXPECT_FALSE(e.TestModeFlags(kModeBypassRemembered));

    // Notification only for a changed mode and only with the notify flag.
    e.changed.clear();
    e.SetMode(e.GetMode(), true);
    e.SetModeFlags(kModeBypass, false);
    e.ClearModeFlags(kModeBypass, true);
    // One entry from three calls: the first changes nothing, the second changes the mode without
    // the notify flag, and only the third does both.
    EXPECT_EQ(e.changed, (std::vector<int32_t>{-1}));

    // Capability 0x80 marks the effect modified when it changes.
    e.TestModified(true);
    e.SetCapabilityFlags(kCapAutoInserted);
    EXPECT_TRUE(e.TestModified(true));
    // Setting a capability that is already set is no change, so the flag cleared just above stays
    // clear. Removing it counts as a change again.
    e.SetCapabilityFlags(kCapAutoInserted);
    EXPECT_FALSE(e.TestModified(false));
    e.ClearCapabilityFlags(kCapAutoInserted);
    EXPECT_TRUE(e.TestModified(false));
}

TEST(EffectObject, FormatPropertiesAndWorkingFormats) {
    TestEffect e(kTestEffectId, 0, kCapFloat);
    // 8 is not an accepted format. The refused call leaves the property at 0, as the next read
    // shows.
    EXPECT_EQ(e.SetProperty(4, 8), -8);
    int32_t v = -1;
    e.GetProperty(4, &v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(e.SetProperty(4, kFmtShortMono), 0);
    e.GetProperty(11, &v);
    EXPECT_EQ(v, kFmtFloatMono);  // bit 0 forced by capability 0x10
    EXPECT_EQ(e.SetProperty(2, 1), -1);
    EXPECT_EQ(e.SetProperty(12, 3), 0);
    e.GetProperty(12, &v);
    EXPECT_EQ(v, 3);

    struct Case {
        uint32_t caps;
        int32_t in, want;
    };
    // kCapFloat adds bit 0 and kCapStereo adds bit 1; bits already in the input stay. So 4 becomes
    // 5, 6 or, with both, 7. The last case has no bit 2 and gives 0, no format.
    const Case cases[] = {
        {kCapStereo | kCapFloat, 4, 7}, {kCapStereo, 4, 6}, {kCapFloat, 4, 5}, {0, 4, 4},
        {0, 7, 7},  {kCapStereo, 5, 7}, {0, 5, 5},          {kCapFloat, 6, 7}, {0, 6, 6}, {kCapFloat, 3, 0},
    };
    for (const Case& c : cases) {
        TestEffect t(kTestEffectId, 0, c.caps);
        EXPECT_EQ(t.GetWorkingFormatFor(c.in), c.want) << c.caps << " " << c.in;
    }
    // The short-to-float converter keeps 16-bit stereo while the engine works in 16 bit.
    CAudioEffect* conv = CreateEffect(15, nullptr);
    ASSERT_NE(conv, nullptr);
    // The engine format is a global shared by all tests, so it is saved here and put back below.
    const int32_t saved = EngineSampleFormat;
    EngineSampleFormat = 1;
    EXPECT_EQ(conv->GetWorkingFormatFor(6), 6);
    EngineSampleFormat = 2;
    EXPECT_EQ(conv->GetWorkingFormatFor(6), 7);
    EngineSampleFormat = saved;
    conv->Release();
}

TEST(EffectObject, IniSectionNamesTheEffectAndItsGroup) {
    CAudioEffect* n = CreateEffect(3, nullptr);
    char buf[260];
    EXPECT_TRUE(n->GetIniSection(buf, sizeof buf, -1));
    EXPECT_STREQ(buf, "no effect");
    // A group number adds a suffix of two digits, while -1 stands for no group and adds none.
    EXPECT_TRUE(n->GetIniSection(buf, sizeof buf, 7));
    EXPECT_STREQ(buf, "no effect_G07");
    // A short buffer truncates the name and still counts as success: four bytes hold three
    // characters and the terminator.
    EXPECT_TRUE(n->GetIniSection(buf, 4, -1));
    EXPECT_STREQ(buf, "no ");
    n->Release();
}

TEST(EffectObject, ReleaseCountsDownAndRefusesABusyEffect) {
    int deaths = 0;
    auto* e = new CountedEffect(&deaths);
    // Without the copy flag, Duplicate returns the same object with one more reference. Two calls
    // raise the count from 1 to 3, so three releases are needed.
    EXPECT_EQ(e->Duplicate(0), e);
    EXPECT_EQ(e->Duplicate(0), e);
    EXPECT_EQ(e->Release(), 2);
    EXPECT_EQ(e->Release(), 1);
    e->SetState(EFFECT_CALC);
    // A calculating effect refuses its last release with -1 and keeps the reference, so the caller
    // still owns it and must release it again later.
    EXPECT_EQ(e->Release(), -1);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(e->GetRefCount(), 1);
    e->SetState(EFFECT_OPENED);
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(deaths, 1);
}

// Two threads add and drop references at the same time; the count must end where
// it began and the effect must survive.
TEST(EffectObject, ReferenceCountIsSafeAcrossThreads) {
    int deaths = 0;
    auto* e = new CountedEffect(&deaths);
    // Both threads wait for this event, so their loops start together and overlap instead of
    // running one after the other.
    plat::os::Event go(true, false);
    constexpr int kRounds = 20000;
    auto work = [&] {
        go.Wait();
        for (int i = 0; i < kRounds; ++i) {
            // Each thread drops only the reference it has just added. The count therefore moves
            // between 1 and 3, and no release in the loop may delete the effect.
            e->Duplicate(0);
            e->Release();
        }
    };
    plat::os::Thread a, b;
    a.Start(work);
    b.Start(work);
    go.Set();
    a.Join();
    b.Join();
    EXPECT_EQ(e->GetRefCount(), 1);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(deaths, 1);
}

TEST(EffectObject, ReleaseStopsPlayBeforeDeleting) {
    int deaths = 0;
    auto* e = new CountedEffect(&deaths);
    EffectPlayInfo info = Info(kPlayPull);
    ASSERT_EQ(e->GlobalPlayStart(&info), 0);
    e->SetProperty(4, kFmtShortStereo);
    e->SetProperty(5, kFmtShortStereo);
    ASSERT_EQ(e->LocalPlayStart(0), 0);
    EXPECT_EQ(e->localStarts, 1);
    // The effect is still playing globally and locally here. The last release has to end both by
    // itself and must not refuse as it does for a calculating effect.
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(deaths, 1);
}

TEST(EffectObject, DuplicateWithCopyFlagMakesAnIndependentCopy) {
    // Makes the test effect's id known to the factory, which CreateEffect needs below.
    TestEffectRegistration reg;
    CAudioEffect* e = CreateEffect(kTestEffectId, nullptr);
    ASSERT_NE(e, nullptr);
    e->SetParameterValue(1, 3.5f, false, false);
    e->SetParameterValue(7, 440.0f, false, false);
    const float curve[] = {0.25f, -1.0f, 2.0f};
    CAudioParameterBuffer* b = e->GetParameterBuffer(1);
    // Three floats are 12 bytes, the size the copy's buffer is checked for below.
    b->Write(curve, sizeof curve, 0, 1, true);  // grows to 3 values
    b->Unlock();
    e->SetMode(kModeBypass, false);
    e->SetSampleRate(0, 48000);
    e->SetFifoCount(2, 0);
    e->TestModified(true);

    // Flag 0x4 asks for a new object instead of another reference. The source's count stays 1, and
    // both objects need their own release.
    CAudioEffect* c = e->Duplicate(0x4);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c, e);
    EXPECT_EQ(e->GetRefCount(), 1);
    EXPECT_FLOAT_EQ(c->GetParameterValue(1), 3.5f);
    EXPECT_FLOAT_EQ(c->GetParameterValue(7), 440.0f);
    EXPECT_EQ(c->GetBufferByteSize(1), 12);
    EXPECT_EQ(std::memcmp(c->GetBufferData(1, 12), curve, 12), 0);
    EXPECT_TRUE(c->IsBypassed());
    EXPECT_EQ(c->GetSampleRate(), 48000);
    EXPECT_FALSE(c->TestModified(false));
    int32_t fifos = 0;
    c->GetProperty(12, &fifos);
    EXPECT_EQ(fifos, 2);
    // The copy is independent.
    c->SetParameterValue(1, 9.0f, false, false);
    // The copy's parameter was just set to 9.0; the source must still hold its own 3.5.
    EXPECT_FLOAT_EQ(e->GetParameterValue(1), 3.5f);

    // A busy effect is not copied.
    e->SetState(EFFECT_CALC);
    // A refused copy gives null and adds no reference, so the single release of the source below
    // is enough.
    EXPECT_EQ(e->Duplicate(0x4), nullptr);
    e->SetState(EFFECT_OPENED);
    c->Release();
    e->Release();
}

TEST(EffectObject, CopySettingsFromTakesTheSourcesValues) {
    TestEffectRegistration reg;
    TestEffect src, dst, other(kOtherTestEffectId);
    src.SetParameterValue(2, 0.5f, false, false);
    src.SetMode(kModeOff, false);
    src.TestModified(true);
    EXPECT_EQ(dst.CopySettingsFrom(nullptr, 0), -3);
    // Settings are taken only from an effect with the same id; another id gives -7 and a null
    // source -3.
    EXPECT_EQ(dst.CopySettingsFrom(&other, 0), -7);
    EXPECT_EQ(dst.CopySettingsFrom(&src, 0), 0);
    EXPECT_FLOAT_EQ(dst.GetParameterValue(2), 0.5f);
    EXPECT_FALSE(dst.IsOn());
    EXPECT_FALSE(dst.TestModified(false));
    dst.SetState(EFFECT_CALC);
    // Here the destination is the busy one. It answers -2 and must be back in the opened state
    // before settings can be copied.
    EXPECT_EQ(dst.CopySettingsFrom(&src, 0), -2);
    dst.SetState(EFFECT_OPENED);
}

TEST(EffectObject, GlobalAndLocalPlayFollowTheirRules) {
    TestEffect e;
    EffectPlayInfo bad = Info(0x30);
    EXPECT_EQ(e.GlobalPlayStart(&bad), -14);
    // A refused start leaves the effect's play information at its default, not at the rejected
    // flags.
    EXPECT_EQ(e.GetPlayInfo().flags, kPlayPull);
    EXPECT_FALSE(e.HasFlags(EFFECT_GLOBAL_PLAYING));

    EXPECT_EQ(e.LocalPlayStart(0), -4);  // not playing globally

    EffectPlayInfo info{kPlayQueuedPulled, 100, 400, 48000, 0};
    ASSERT_EQ(e.GlobalPlayStart(&info), 0);
    EXPECT_EQ(info.blockSize, 400);  // raised to the minimum, in the caller's record too
    EXPECT_EQ(e.GetSampleRate(), 48000);
    EXPECT_TRUE(e.HasFlags(EFFECT_GLOBAL_PLAYING | EFFECT_ENGINE_GLOBAL));
    EXPECT_EQ(e.globalStarts, 1);
    int32_t fifos = 0;
    e.GetProperty(12, &fifos);
    // A queued play gets one FIFO at its start, and the global stop at the end brings the count
    // back to 0.
    EXPECT_EQ(fifos, 1);
    EXPECT_EQ(e.GlobalPlayStart(&info), 0);  // already playing: nothing changes
    EXPECT_EQ(e.globalStarts, 1);

    struct Case {
        int32_t in, out, want;
    };
    // Float input with 16-bit output is refused with -1. A format of 0 on either side means it was
    // not set and gives -8.
    for (const Case& c : {Case{7, 6, -1}, Case{0, 6, -8}, Case{6, 0, -8}}) {
        e.SetProperty(4, c.in);
        e.SetProperty(5, c.out);
        EXPECT_EQ(e.LocalPlayStart(0), c.want) << c.in << "->" << c.out;
        EXPECT_FALSE(e.HasFlags(EFFECT_LOCAL_PLAYING));
    }
    e.SetProperty(4, kFmtShortStereo);
    e.SetProperty(5, kFmtFloatStereo);
    ASSERT_EQ(e.LocalPlayStart(0), 0);
    EXPECT_TRUE(e.HasFlags(EFFECT_LOCAL_PLAYING | EFFECT_ENGINE_LOCAL));
    EXPECT_EQ(e.LocalPlayStop(), 0);
    EXPECT_FALSE(e.HasFlags(EFFECT_LOCAL_PLAYING | EFFECT_ENGINE_LOCAL));
    int32_t in = -1;
    e.GetProperty(4, &in);
    // The local stop clears the formats, so they must be set again before the next local start.
    EXPECT_EQ(in, 0);
    EXPECT_EQ(e.localStops, 1);

    EXPECT_EQ(e.GlobalPlayStop(), 0);
    EXPECT_FALSE(e.HasFlags(EFFECT_GLOBAL_PLAYING | EFFECT_ENGINE_GLOBAL));
    e.GetProperty(12, &fifos);
    EXPECT_EQ(fifos, 0);
}

TEST(EffectObject, LocalPlayRefusesFormatsTheEffectCannotTake) {
    TestEffect e(kTestEffectId, 0, kCapFloat | kCapStereo);
    EffectPlayInfo info = Info(kPlayPull);
    e.GlobalPlayStart(&info);
    e.SetProperty(4, kFmtShortStereo);
    e.SetProperty(5, kFmtFloatStereo);
    EXPECT_EQ(e.LocalPlayStart(0), -2);  // 16-bit input without a fill source
    EffectPlayInfo inPlace = Info(kPlayInPlace);
    TestEffect p;
    p.GlobalPlayStart(&inPlace);
    // The same pair of formats starts without error in a queued play in the test above; the
    // in-place flag makes the difference.
    p.SetProperty(4, kFmtShortStereo);
    p.SetProperty(5, kFmtFloatStereo);
    EXPECT_EQ(p.LocalPlayStart(0), -1);  // in place needs equal formats
}

TEST(EffectObject, SwitchingOnAndOffWhilePlayingStartsAndStopsEngines) {
    TestEffect e(kTestEffectId, kModeOff);
    EffectPlayInfo info = Info(kPlayPull);
    ASSERT_EQ(e.GlobalPlayStart(&info), 0);
    // Playing and having an engine are separate flags: an effect that is off can be started, and
    // its engines follow when it is switched on.
    EXPECT_FALSE(e.HasFlags(EFFECT_ENGINE_GLOBAL));  // off: no engine yet
    e.SetProperty(4, kFmtShortStereo);
    e.SetProperty(5, kFmtShortStereo);
    ASSERT_EQ(e.LocalPlayStart(0), 0);
    EXPECT_FALSE(e.HasFlags(EFFECT_ENGINE_LOCAL));

    e.SwitchOn(true, false, false);
    EXPECT_TRUE(e.HasFlags(EFFECT_ENGINE_GLOBAL | EFFECT_ENGINE_LOCAL));
    e.SwitchOn(false, false, false);
    EXPECT_FALSE(e.HasFlags(EFFECT_ENGINE_LOCAL));
    // Switching off ends the local engine only; the global one stays for the play that is still
    // running.
    EXPECT_TRUE(e.HasFlags(EFFECT_ENGINE_GLOBAL));
    // A failing local engine leaves the effect not playing locally.
    e.LocalPlayStop();
    e.SwitchOn(true, false, false);
    e.localStartAnswer = -2;
    e.SetProperty(4, kFmtShortStereo);
    e.SetProperty(5, kFmtShortStereo);
    // The start still returns 0 although the engine answered -2. A caller has to look at the
    // playing flag to learn whether the effect runs locally.
    EXPECT_EQ(e.LocalPlayStart(0), 0);
    EXPECT_FALSE(e.HasFlags(EFFECT_LOCAL_PLAYING));
}

TEST(EffectObject, EngineResetsApplyAtOnceOrWaitForTheEngine) {
    int deaths = 0;
    auto* e = new CountedEffect(&deaths);
    e->RequestEngineReset(0x4);
    ASSERT_EQ(e->resets.size(), 1u);
    // Outside play the request is applied at once, with no global bits and the parameter bits as
    // given.
    EXPECT_EQ(e->resets[0], std::make_pair(0u, 0x4u));

    // With bit 0x200 the requests are only recorded; the engine start applies them.
    EffectPlayInfo info{kPlayPull | kPlayDeferResets, -1, -1, 22050, 0};
    // Switched off first, so the global start creates no engine and the later request has to wait
    // for the switch-on.
    e->SetMode(kModeOff, false);
    ASSERT_EQ(e->GlobalPlayStart(&info), 0);
    e->RequestEngineReset(0x8);
    EXPECT_EQ(e->resets.size(), 1u);
    e->resetAnswer = 5;
    e->SwitchOn(true, false, false);
    ASSERT_EQ(e->resets.size(), 2u);
    // The start changed the rate from 44100 to 22050, which left global bit 0x1 pending. It is
    // delivered together with the recorded 0x8 in a single call.
    EXPECT_EQ(e->resets[1], std::make_pair(0x1u, 0x8u));  // rate change and parameter bits
    // ResetEngine would answer 5 if it were called again, so 0 shows that the pending bits were
    // used up despite that nonzero answer.
    EXPECT_EQ(e->ApplyPendingEngineReset(), 0);            // nothing pending any more
    e->Release();
    EXPECT_EQ(deaths, 1);
}

TEST(EffectObject, ExternalControlsAndEditor) {
    TestEffect e;
    EXPECT_FLOAT_EQ(e.GetExternalControl(0), 0.0f);
    // A control number that does not exist reads as -1, and its range query returns false.
    EXPECT_FLOAT_EQ(e.GetExternalControl(2), -1.0f);
    float lo, hi, def;
    EXPECT_TRUE(e.GetExternalControlRange(1, &lo, &hi, &def));
    EXPECT_FLOAT_EQ(hi, 240.0f);
    EXPECT_FLOAT_EQ(def, 120.0f);
    EXPECT_FALSE(e.GetExternalControlRange(2, &lo, &hi, &def));
    int32_t* map = e.SetExternalControl(0, 1);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[0], -1);
    EXPECT_EQ(e.OpenEditor(nullptr), -1);  // the base has no editor
    // The failed attempt still leaves its mark in the capabilities, while the confirmed mode flag
    // stays clear. Only the latter tells that an editor really opened.
    EXPECT_TRUE(e.TestCapabilityFlags(kCapEditorOpened));
    EXPECT_FALSE(e.TestModeFlags(kModeEditorConfirmed));
}
