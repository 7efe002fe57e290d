// The multiband dynamics editor's rules on an effect instance without its dialog:
// fader mappings, typed values with their limits and linking, the crossover order
// and handle moves, characteristics, the band layout, ".mdy" presets with bad input,
// and the engine's band blocks and change test.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "AudioEffects/effects/DynamicsEffects.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/dynamics/MultibandRecords.h"
#include "TestSupport.h"
#include "audio/kernels/DynamicsBlock.h"
#include "fxdialogs/dynamics/MultibandDynamicsEditor.h"
#include "platform/os/files/Profile.h"

namespace {

// The tests drive the multiband rules on a live effect instance. Each one writes parameters
// through the link, calls a rule function on the engine, then reads the parameters back through
// the same link. SetUp installs the bridges before the effect asks for its own, then takes the
// engine from the bridge and the link from the engine. Both are raw pointers obtained through the
// effect, which is the only one the fixture owns. A fresh effect per test keeps changes to
// LinkFlag, Band or the crossovers from reaching the next test.
struct MultibandRules : ::testing::Test {
    std::unique_ptr<CMultibandDynamics> fx;
    DSPA_Engine* e = nullptr;
    DSPA_ParamLink* link = nullptr;
    void SetUp() override {
        InstallDspBridges();
        fx = std::make_unique<CMultibandDynamics>();
        ASSERT_TRUE(fx->EnsureBridge());
        e = dynamic_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine();
        ASSERT_NE(e, nullptr);
        link = e->Link();
        ASSERT_NE(link, nullptr);
    }
    // Bands count from 1 to 4 here, while the engine's blocks and records count from 0.
    float B(const char* n, int b) { return GetMultibandDynamicsParameter(link, n, b); }
    void SetB(const char* n, int b, float v) { SetMultibandDynamicsParameter(link, n, b, v, false); }
    float F(const char* n) { return GetMultibandFilterParameter(link, n); }
    void SetF(const char* n, float v) { SetMultibandFilterParameter(link, n, v, false); }
};

}  // namespace

TEST_F(MultibandRules, FaderPositionsAndValues) {
    struct Row {
        int row, pos, typ;
        double value;
    };
    // The attack rows fit 10^(pos/100 - 1): position 200 gives 10 and 500 gives 10000. The ratio
    // step depends on "typ": position 90 is 1 + 90 x 0.1 = 10 with typ 1, but 1 + 90 x 0.2 = 19
    // with typ 3.
    const Row toValue[] = {{kMbAttack, 0, 1, 0.1},   {kMbAttack, 200, 1, 10.0}, {kMbAttack, 500, 1, 10000.0},
                           {kMbRatio, 0, 1, 1.0},    {kMbRatio, 90, 1, 10.0},   {kMbRatio, 90, 3, 19.0},
                           {kMbGain, 0, 1, -10.0},   {kMbThresh, 54, 1, -6.0},  {kMbGate, 0, 1, -100.0}};
    for (const Row& r : toValue) EXPECT_NEAR(MbFaderValue(r.row, r.pos, r.typ), r.value, 1e-3) << r.row << " " << r.pos;
    // The effect's defaults give positions 10, 54, 230, 300 (Ratio 5 with "typ" 3).
    float df = 0;
    // Positions are cut off, not rounded: an attack of 12 lies at 100 x (log10(12) + 1) = 207.9
    // and must give 207.
    const Row toPos[] = {{kMbRatio, 10, 1, 2.0},   {kMbRatio, 5, 3, 2.0},    {kMbThresh, 54, 1, -6.0},
                         {kMbAttack, 230, 1, 20.0}, {kMbRelease, 300, 1, 100.0}, {kMbAttack, 207, 1, 12.0},
                         {kMbRatio, 15, 3, 4.0},   {kMbRatio, 30, 1, 4.0},   {kMbGain, 10, 1, 0.0}};
    for (const Row& r : toPos) EXPECT_EQ(MbFaderPosition(r.row, r.value, r.typ), r.pos) << r.row << " " << r.value;
    GetMultibandDynamicsParameter(link, "attack", 1, &df);
    EXPECT_EQ(MbFaderPosition(kMbAttack, df, 1), 230);
}

TEST_F(MultibandRules, TypedValuesKeepTheirLimitsAndLinking) {
    // Linking is off so that each stored value stays in its own band.
    SetF("LinkFlag", 0.0f);
    // The returned text shows the value after limiting, so 0.5 comes back as "1.0".
    EXPECT_EQ(MbStoreBandValue(e, kMbRatio, 1, 0.5), "1.0");
    EXPECT_EQ(B("ratio", 1), 1.0f);
    MbStoreBandValue(e, kMbRatio, 1, 15);
    EXPECT_EQ(B("ratio", 1), 10.0f);
    // The upper ratio limit follows "typ": the same 15 that was cut to 10 is kept once typ is 3.
    SetB("typ", 1, 3.0f);
    MbStoreBandValue(e, kMbRatio, 1, 15);
    EXPECT_EQ(B("ratio", 1), 15.0f);
    EXPECT_EQ(MbStoreBandValue(e, kMbAttack, 2, 20000), "10000.0");
    EXPECT_EQ(B("attack", 2), 10000.0f);
    EXPECT_EQ(MbStoreBandValue(e, kMbGate, 2, -150), "-100");
    EXPECT_EQ(MbStoreBandValue(e, kMbThresh, 2, 5), "0.0");
    // Typed gain reaches lower than the fader, whose position 0 is -10.
    EXPECT_EQ(MbStoreBandValue(e, kMbGain, 2, -30), "-20.0");
    // Linked: band 2's release reaches every band; "thresgain" is left alone.
    SetB("thresgain", 3, 55.0f);
    // Linking goes on only after "thresgain" was set, so that 55 is a value of band 3 that a
    // linked store could overwrite.
    SetF("LinkFlag", 1.0f);
    MbStoreBandValue(e, kMbRelease, 2, 321);
    for (int b = 1; b <= 4; ++b) EXPECT_EQ(B("release", b), 321.0f) << b;
    EXPECT_EQ(B("thresgain", 3), 55.0f);
}

TEST_F(MultibandRules, CharacteristicsAndCopyToAll) {
    SetF("LinkFlag", 0.0f);
    // MbApplyCharacteristic takes no band argument; it works on the band held in "Band", so this
    // must be set first.
    SetF("Band", 2.0f);
    MbApplyCharacteristic(e, 3);  // "Gate"
    EXPECT_EQ(B("threshold", 2), -40.0f);
    EXPECT_EQ(B("ratio", 2), 1.0f);
    EXPECT_EQ(B("attack", 2), 50.0f);
    EXPECT_EQ(B("release", 2), 50.0f);
    EXPECT_EQ(B("thresgain", 2), 0.0f);
    // Band 1 shows that an unlinked characteristic stays in the current band.
    EXPECT_EQ(B("threshold", 1), -100.0f);
    SetF("LinkFlag", 1.0f);
    // Band 2 is still current, so band 1 gets its threshold only through linking. Its "thresgain"
    // of 100 must survive, although the unlinked call set band 2's to 0.
    SetB("thresgain", 1, 100.0f);
    MbApplyCharacteristic(e, 3);
    for (int b = 1; b <= 4; ++b) EXPECT_EQ(B("threshold", b), -40.0f) << b;
    EXPECT_EQ(B("thresgain", 1), 100.0f);
    SetF("Band", 3.0f);
    SetB("typ", 3, 5.0f);
    SetB("thresgain", 4, 77.0f);
    // The source is the current band, 3 here. Its typ reaches every band, but band 4 keeps its own
    // "thresgain".
    MbCopyBandToAll(e, false);
    for (int b = 1; b <= 4; ++b) EXPECT_EQ(B("typ", b), 5.0f) << b;
    EXPECT_EQ(B("thresgain", 4), 77.0f);
}

TEST_F(MultibandRules, CrossoverOrderHandlesAndBandLayout) {
    // The order rule: freq2 rises to freq1, freq3 to it.
    SetF("FilterType", 3.0f);
    SetF("freq1", 2000), SetF("freq2", 1000), SetF("freq3", 5000);
    MbOrderCrossovers(e, 1.0f);
    EXPECT_EQ(F("freq2"), 2000.0f);
    // freq1 and freq2 both stand at 2000 by now, so 1500 is too low for freq3 and is raised to
    // 2000.
    SetF("freq3", 1500);
    MbOrderCrossovers(e, 1.0f);
    EXPECT_EQ(F("freq3"), 2000.0f);
    // Handles: point 0 to 3000 moves only freq1, to 6000 raises freq2 and freq3.
    SetF("freq1", 500), SetF("freq2", 2000), SetF("freq3", 5000);
    MbMoveCrossover(e, 0, 3000);
    EXPECT_EQ(F("freq1"), 3000.0f);
    EXPECT_EQ(F("freq2"), 3000.0f);  // below freq1 x k, pushed to it
    // The frequencies are set afresh because the last move pushed freq2. With freq2 at 4000 there
    // is room for freq1 at 3000, and nothing else moves.
    SetF("freq1", 500), SetF("freq2", 4000), SetF("freq3", 5000);
    MbMoveCrossover(e, 0, 3000);
    EXPECT_EQ(F("freq2"), 4000.0f);
    MbMoveCrossover(e, 0, 6000);
    EXPECT_EQ(F("freq2"), 6000.0f);
    EXPECT_EQ(F("freq3"), 6000.0f);
    const CrossoverLimits limits;
    EXPECT_FALSE(MbCanMoveCrossover(limits, 1, 20000));
    EXPECT_FALSE(MbCanMoveCrossover(limits, 0, 50));
    // The minimum itself is allowed: point 0 may go to 75 but not to 50.
    EXPECT_TRUE(MbCanMoveCrossover(limits, 0, 75));
    // A crossover far below its minimum goes to the minimum before any logarithm.
    EXPECT_EQ(MbClampCrossover(limits, 0, 1.0000001), 75.0);
    // Band layout: four to two with band 3 current gives band 4; three to two with
    // band 2 gives band 1; one band always band 1.
    struct Case {
        float from, band, to, want;
    };
    // The layout codes are not band counts: 1 is two bands, 2 is three, 3 is four and 4 is a
    // single band. Two bands use numbers 1 and 4, which is why band 3 of four becomes band 4.
    for (const Case& c : {Case{3, 3, 1, 4}, Case{2, 2, 1, 1}, Case{3, 4, 4, 1}, Case{3, 3, 2, 2}}) {
        SetF("FilterType", c.from), SetF("Band", c.band);
        MbSetBandCount(e, static_cast<int32_t>(c.to));
        EXPECT_EQ(F("Band"), c.want) << c.from << "->" << c.to;
    }
    SetF("freq1", 5000), SetF("freq2", 2000), SetF("freq3", 3000);
    // Changing the layout also puts the crossovers in order: with freq1 at 5000, the lower freq2
    // and freq3 must rise.
    MbSetBandCount(e, 3);
    EXPECT_EQ(F("freq2"), 5000.0f);
    EXPECT_GE(F("freq3"), 5000.0f);
}

TEST_F(MultibandRules, PresetRoundTripAndBadInput) {
    qortest::ScratchDir dir;
    SetF("LinkFlag", 0.0f);
    SetB("threshold", 2, -40.0f);
    SetB("center", 3, -17.5f);
    SetB("typ", 4, 3.0f);
    SetF("freq1", 640.0f);
    const std::string path = dir.File("a.mdy");
    ASSERT_TRUE(WriteMultibandPreset(e, path));
    std::string gate;
    // Reading the raw key checks the file format apart from the preset reader: band 2's threshold
    // is stored as "Gate2" with six decimals.
    plat::os::GetPrivateProfileString("MultiDynamics", "Gate2", "", gate, 100, path);
    EXPECT_EQ(gate, "-40.000000");
    // Every saved value is overwritten first, so that the checks below can pass only if the read
    // restores them.
    SetB("threshold", 2, -90.0f), SetB("center", 3, -1.0f), SetB("typ", 4, 1.0f), SetF("freq1", 900.0f);
    ASSERT_TRUE(ReadMultibandPreset(e, path));
    EXPECT_EQ(B("threshold", 2), -40.0f);
    EXPECT_EQ(B("center", 3), -17.5f);
    EXPECT_EQ(B("typ", 4), 3.0f);
    EXPECT_EQ(F("freq1"), 640.0f);
    EXPECT_EQ(GetMultibandParameterById(link, 140), 0.0f);
    // Binary mode keeps the "\r\n" line ends exactly as given.
    auto write = [&](const std::string& name, const std::string& text) {
        const std::string p = dir.File(name);
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return p;
    };
    MultibandEditorRecords* rec = MultibandRecordsOf(e, true);
    // No "Version": the older filter design; junk and out-of-range values take the limits.
    SetB("typ", 3, 2.0f);
    ASSERT_TRUE(ReadMultibandPreset(e, write("b.mdy", "[MultiDynamics]\r\nFreq_1=0\r\nFreq_2=50000\r\nType1=9\r\n"
                                                      "Type3=6\r\nPrevLen=-5\r\nRatio2=junk\r\nFiltertype=12\r\n")));
    EXPECT_EQ(GetMultibandParameterById(link, 140), 1.0f);
    EXPECT_EQ(F("freq1"), 75.0f);
    EXPECT_EQ(F("freq2"), 19000.0f);
    EXPECT_EQ(B("typ", 1), 1.0f);  // 9 is no code: left as it was
    EXPECT_EQ(B("typ", 3), 6.0f);
    // The record counts bands from 0, so index 2 is band 3; typ 6 is held there as code 5.
    EXPECT_EQ(rec->modeCode[2], 5);
    EXPECT_EQ(B("ratio", 2), 1.0f);
    // 12 is no layout code and ends as 2, three bands.
    EXPECT_EQ(F("FilterType"), 2.0f);
    EXPECT_EQ(GetMultibandParameterById(link, 141), 12000.0f);
    // Version 602-6999: the new design, look-ahead 12000 and on.
    SetMultibandParameterById(link, 141, 300.0f, false);
    // Parameters 141 and 14 get other values beforehand, so the results must come from the read.
    // The file's own keys do not win for this version: PrevLen=5 still gives 12000, and 14 becomes
    // 0 despite DisPrev=1.
    SetMultibandParameterById(link, 14, 1.0f, false);
    ReadMultibandPreset(e, write("c.mdy", "[MultiDynamics]\r\nVersion=700\r\nPrevLen=5\r\nDisPrev=1\r\n"));
    EXPECT_EQ(GetMultibandParameterById(link, 140), 0.0f);
    EXPECT_EQ(GetMultibandParameterById(link, 141), 12000.0f);
    EXPECT_EQ(GetMultibandParameterById(link, 14), 0.0f);
    // A missing file: every default, and false.
    EXPECT_FALSE(ReadMultibandPreset(e, dir.File("missing.mdy")));
    // A false result does not mean that nothing changed: the parameters have been reset to their
    // defaults.
    EXPECT_EQ(F("freq1"), 500.0f);
}

TEST_F(MultibandRules, BandBlocksAndTheChangeTest) {
    // The block's mode is a whole number cut from the float: 2.9 must give 2, not 3.
    SetB("typ", 2, 2.9f);
    SetB("ratio", 2, 3.0f);
    // The block is read only after this call, which carries the parameters over to it.
    e->SyncBandDynamics();
    // Slots count from 0, so + 1 is band 2.
    auto* d = e->Block<DynamicsBlock>(kSlotDynamicsBlocks + 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mode, 2);
    EXPECT_EQ(d->ratio, 3.0f);
    // Invalid snapshots must report a change even with no parameter touched since; recording them
    // then gives the baseline for 0.
    InvalidateMultibandSnapshots(e);
    EXPECT_EQ(e->MultibandSettingsChanged(), 1);
    RecordMultibandSnapshots(e);
    EXPECT_EQ(e->MultibandSettingsChanged(), 0);
    SetB("ratio", 3, 4.0f);
    EXPECT_EQ(e->MultibandSettingsChanged(), 1);
    RecordMultibandSnapshots(e);
    SetB("threshold", 1, -20.0f);
    RecordMultibandSnapshots(e);
    SetB("threshold", 1, -20.5f);  // the snapshot holds whole decibels
    EXPECT_EQ(e->MultibandSettingsChanged(), 1);
    EXPECT_EQ(e->SyncCrossoverSettings(), 1);
    // The crossover record holds whole hertz, so the parameter is cut the same way before
    // comparing.
    EXPECT_EQ(MultibandRecordsOf(e, false)->crossover.freq1, static_cast<int32_t>(F("freq1")));
}
