// FFT-filter and vocoder presets through the effects' commands and their bridges:
// round trips of the settings and the curve file, the spectral-simulation name,
// "Range", short and garbage files, the delete check; and the match filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/Vocoder.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/spectral/SpectralPresets.h"
#include "DSP/DspBridgesFixture.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"

namespace {

// The FFT filter as the compound links it: the display parameters and buffers 10, 28, 29.
class PresetFilter : public CAudioEffect {
public:
    // Buffer 10, the curve the presets save and load, starts flat at 1.0, while 28 and 29 are
    // added without initial data. Each has room for 2048 floats, twice what a curve file carries.
    PresetFilter() : CAudioEffect(0, 0) {
        const std::vector<float> ones(2048, 1.0f);
        AddFloatBuffer(10, "bufferfilter", 2048, ones.data(), 0);
        AddFloatBuffer(28, "buffertarget", 2048, nullptr, 0);
        AddFloatBuffer(29, "bufferstored", 2048, nullptr, 0);
        // The parameters share one placeholder name, so the tests can only reach them by id.
        for (int32_t id : {1, 7, 9, 14, 16, 17, 18, 19, 20, 21, 22, 23, 29, 30}) AddParameter(id, "p", -1000, 10000, 0, 0);
    }
    const char* GetName() override { return "FFTFilter"; }
    // The bridge is made for effect 203, but the filter linked to it has to answer with its own
    // id, 202.
    int32_t GetEffectId(uint32_t = 0) override { return 202; }
};

// Drives the preset commands through a real bridge: 8 saves, 7 loads and 9 deletes. Message boxes
// are answered by the fixture, so nothing waits for a user and the tests can check the texts.
struct SpectralPresets : DspBridgesFixture {
    void SetUp() override {
        DspBridgesFixture::SetUp();
        // The base fixture must be set up before the bridge is created. A null bridge ends SetUp
        // here, and gtest then skips the test body.
        bridge.reset(static_cast<DSPA_CompoundInterface*>(CreateDspBridgeForEffect(203)));
        ASSERT_NE(bridge, nullptr);
        bridge->LinkEffect(&filter);
        AppHooks h;
        // The lambda keeps `this`, so it may stay installed only as long as the fixture lives;
        // TearDown replaces it.
        h.showMessageBox = [this](const std::string& t, uint32_t, uint32_t) {
            messages.push_back(t);
            return answer;
        };
        InstallAppHooks(h);
    }
    void TearDown() override {
        // The hooks go first because they point into this fixture. The bridge follows while the
        // filter linked to it still exists and before the base fixture is taken down.
        InstallAppHooks(AppHooks());
        bridge.reset();
        DspBridgesFixture::TearDown();
    }
    // 4096 bytes are 1024 floats, the length of a saved curve. The buffer was added with 2048, so
    // index 1024 is still inside it and can serve as a guard value.
    float* Curve(int32_t id) { return reinterpret_cast<float*>(filter.GetBufferData(id, 4096)); }
    int32_t Save(const std::string& name, std::string* out) {
        // The save command writes the final name back into this array, hence the fixed 260
        // characters instead of the caller's string. Copying at most 259 into a zeroed array keeps
        // it terminated.
        char path[260] = {};
        std::strncpy(path, name.c_str(), 259);
        // The name is handed out whatever the result, so callers must look at the return value
        // before trusting it.
        const int32_t r = bridge->RunEffectCommand(8, path);
        *out = path;
        return r;
    }
    int32_t Load(const std::string& name) {
        // The command takes a writable pointer, so it gets a copy of the name.
        std::string p = name;
        return bridge->RunEffectCommand(7, p.data());
    }
    PresetFilter filter;
    std::unique_ptr<DSPA_CompoundInterface> bridge;
    qortest::ScratchDir dir;
    std::vector<std::string> messages;
    int answer = IDOK;
};

TEST_F(SpectralPresets, FilterPresetsRoundTripInTableOrder) {
    // A rising curve gives neighbouring entries different values, so a shifted or cut file would
    // show: entry 0 is 0.5 and entry 1000 is 0.5 + 1.0 = 1.5.
    for (int32_t k = 0; k < 1024; ++k) Curve(10)[k] = 0.5f + k * 0.001f;
    // Parameter 1 is written as Mix, 17 as ScrollY and 19 as ZoomX; three different values reveal
    // a mix-up between them.
    filter.SetParameterValue(1, 12.5f, false, false);
    filter.SetParameterValue(17, 333.0f, false, false);
    filter.SetParameterValue(19, 7.0f, false, false);
    std::string saved;
    ASSERT_EQ(Save(dir.File("Warm.txt"), &saved), 0);
    // The extension given, .txt, is replaced by .frf rather than kept.
    EXPECT_EQ(saved.substr(saved.size() - 8), "Warm.frf");
    const std::string text = qortest::ReadWholeFile(dir.File("Warm.frf"));
    size_t at = 0;
    for (const char* key : {"UserSaved=1", "SpectralSim=0", "Mix=12.500000", "Mixold=", "LevelFigure=", "Vol2old=",
                            "BypFilter=", "ScrollY=333", "ScrollX=", "ScrollYFilter=", "ZoomX=7", "Resolution=2048",
                            "Drawmode=", "ShowNotes=", "Freq_lin_vs_log=", "dB_lin_vs_log="}) {
        // Each search starts where the previous key was found, so a key that is present but out of
        // order fails as well.
        const size_t next = text.find(key, at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("Warm.frfx")).size(), 4096u);
    // Curve and parameters are overwritten first, so the values checked below can only come from
    // the files.
    for (int32_t k = 0; k < 1024; ++k) Curve(10)[k] = 1.0f;
    filter.SetParameterValue(1, 0.0f, false, false);
    filter.SetParameterValue(17, 0.0f, false, false);
    ASSERT_EQ(Load(dir.File("Warm.frf")), 0);
    EXPECT_EQ(Curve(10)[0], 0.5f);
    EXPECT_FLOAT_EQ(Curve(10)[1000], 1.5f);
    EXPECT_EQ(filter.GetParameterValue(1), 12.5f);
    EXPECT_EQ(filter.GetParameterValue(17), 333.0f);
    EXPECT_EQ(filter.GetParameterValue(19), 7.0f);
    // A spectral-simulation preset saved as Bright.frf becomes "Bright (Clone).frf";
    // a name holding "clone" in any case stays.
    filter.SetParameterValue(29, 1.0f, false, false);
    // Parameter 29 at 1 marks the preset as a spectral simulation, which changes the name of both
    // the .frf and its .frfx curve file.
    ASSERT_EQ(Save(dir.File("Bright.frf"), &saved), 0);
    EXPECT_EQ(saved.substr(saved.size() - 18), "Bright (Clone).frf");
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("Bright (Clone).frfx")).size(), 4096u);
    ASSERT_EQ(Save(dir.File("myCLONE.frf"), &saved), 0);
    EXPECT_EQ(saved.substr(saved.size() - 11), "myCLONE.frf");
}

// Without a file name the user names the preset in the effects' preset folder:
// "Preset.frf" offered, or "Preset (Clone).frf" for a spectral simulation (whose
// chosen name then gets " (Clone)"); Cancel writes nothing.
TEST_F(SpectralPresets, AnEmptyNameIsAskedForInThePresetFolder) {
    struct Asked {
        std::string title, folder, name, filter;
    };
    std::vector<Asked> asked;
    bool choose = true;
    // Only this one hook is added to those from SetUp. It refers to locals of the test, and
    // TearDown clears it before another test can call it.
    GetAppHooks().selectFileWithFilter = [&](int titleId, std::string* folder, std::string* name,
                                             const std::string& filter) {
        // Folder and name are both input and output, so the offered values are recorded before the
        // answer overwrites them.
        asked.push_back({LoadResString(titleId, ""), *folder, *name, filter});
        if (!choose) return false;
        *folder = plat::os::ToWindowsPath(dir.Path());
        *name = "Chosen.frf";
        return true;
    };
    // A path ending in a slash names only a folder and counts as no name, so the second case must
    // ask too.
    const struct {
        std::string given;
        bool sim, choose;
        const char* offered;
        const char* written;  // empty: nothing
    } cases[] = {{"", false, true, "Preset.frf", "Chosen.frf"},
                 {dir.Path() + "/", true, true, "Preset (Clone).frf", "Chosen (Clone).frf"},
                 {"", false, false, "Preset.frf", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given + " " + c.offered);
        asked.clear();
        choose = c.choose;
        // Files left by an earlier case would let the checks below pass without a new save.
        for (const char* f : {"Chosen.frf", "Chosen.frfx", "Chosen (Clone).frf", "Chosen (Clone).frfx"})
            std::remove(dir.File(f).c_str());
        filter.SetParameterValue(29, c.sim ? 1.0f : 0.0f, false, false);
        std::string saved;
        EXPECT_EQ(Save(c.given, &saved), c.choose ? 0 : -2);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, "Name for Effect Setup File...");
        EXPECT_EQ(asked[0].name, c.offered);
        EXPECT_EQ(asked[0].filter, "(*.frf)|*.frf|(*.*)|*.*||");
        const std::string folder = asked[0].folder;
        // The dialog opens in the preset folder even when the given path named another one.
        EXPECT_EQ(folder.substr(folder.size() - 10), "fx-preset\\") << folder;
        if (!c.choose) {
            EXPECT_FALSE(std::ifstream(dir.File("Chosen.frf")).good());
            continue;
        }
        EXPECT_EQ(saved, plat::os::ToWindowsPath(dir.File(c.written)));
        EXPECT_EQ(qortest::ReadWholeFile(dir.File(std::string(c.written) + "x")).size(), 4096u);
        EXPECT_NE(qortest::ReadWholeFile(dir.File(c.written)).find("UserSaved=1"), std::string::npos);
    }
}

TEST_F(SpectralPresets, ShortGarbageAndForeignFilesAndTheDeleteCheck) {
    const std::string preset = dir.File("Hand.frf");
    qortest::WriteTextFile(preset, "[FFT-Filter-Parameter]\r\nRange=2\r\nZoomX=500\r\nScrollX=300\r\nMix=abc\r\nScrollY=zz\r\n");
    // 250 floats are 1000 bytes, so the curve file ends long before entry 1023, and entry 7 is not
    // a number.
    std::vector<float> part(250, 0.25f);
    part[7] = std::numeric_limits<float>::quiet_NaN();
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the load.
    std::ofstream(preset + "x", std::ios::binary).write(reinterpret_cast<const char*>(part.data()), 1000);
    // With 3.0 everywhere beforehand, a 1.0 after the load shows that the entry was filled in, not
    // left alone.
    for (int32_t k = 0; k < 1024; ++k) Curve(10)[k] = 3.0f;
    ASSERT_EQ(Load(preset), 0);
    // ZoomX=500 is not taken as written: parameter 19 ends at 69.
    EXPECT_EQ(filter.GetParameterValue(19), 69.0f);
    EXPECT_EQ(filter.GetParameterValue(16), 1.0f);
    EXPECT_EQ(filter.GetParameterValue(1), 20.0f);   // garbage: the default
    EXPECT_EQ(filter.GetParameterValue(17), 500.0f);
    EXPECT_EQ(Curve(10)[249], 0.25f);
    EXPECT_EQ(Curve(10)[7], 1.0f);
    // Entry 250 is the first one past the 1000 bytes; from there on the curve is flat.
    EXPECT_EQ(Curve(10)[250], 1.0f);
    EXPECT_EQ(Curve(10)[1023], 1.0f);
    // Curve files read at most 4096 bytes.
    std::vector<float> big(2000, 2.0f);
    std::ofstream(preset + "x", std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(big.data()), 8000);
    // Guard just behind the 1024 floats: the 8000-byte file would turn it into 2.0 if more than
    // 4096 bytes were copied.
    Curve(10)[1024] = 9.0f;
    ASSERT_EQ(Load(preset), 0);
    EXPECT_EQ(Curve(10)[1023], 2.0f);
    EXPECT_EQ(Curve(10)[1024], 9.0f);
    // Without "UserSaved" 1 no delete; a preset this program saved goes after OK.
    std::string path = preset;
    EXPECT_EQ(bridge->RunEffectCommand(9, path.data()), -2);
    // One message in total also means that the two loads above, bad values included, reported
    // nothing.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "You cannot delete a preset not created by spectral simulator.");
    std::string saved;
    ASSERT_EQ(Save(dir.File("Mine.frf"), &saved), 0);
    path = dir.File("Mine.frf");
    // The message hook answers IDOK, which confirms the delete; the curve file has to go with the
    // preset.
    EXPECT_EQ(bridge->RunEffectCommand(9, path.data()), 0);
    EXPECT_FALSE(std::ifstream(dir.File("Mine.frf")).good());
    EXPECT_FALSE(std::ifstream(dir.File("Mine.frfx")).good());
}

TEST_F(SpectralPresets, VocoderPresetsThroughTheEffectsCommands) {
    CVocoder fx;
    fx.SetParameterValue(1212, -20.0f, false, false);
    fx.SetParameterValue(1201, 33.0f, false, false);
    fx.SetParameterValue(15, 3.0f, false, false);
    std::string talk = dir.File("Talk");
    // Control 3 saves and 2 loads. A name without extension becomes Talk.voc with its curve in
    // Talk.vocx, whereas the .ini given below is kept.
    ASSERT_EQ(fx.Control(3, 0, talk.data()), 0);
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("Talk.vocx")).size(), 4096u);
    std::string ini = dir.File("Talk.ini");
    ASSERT_EQ(fx.Control(3, 0, ini.data()), 0);
    EXPECT_TRUE(std::ifstream(dir.File("Talk.inix")).good());
    fx.SetParameterValue(1212, -50.0f, false, false);
    fx.SetParameterValue(1201, 10.0f, false, false);
    fx.SetParameterValue(15, 1.0f, false, false);
    std::string voc = dir.File("Talk.voc");
    ASSERT_EQ(fx.Control(2, 0, voc.data()), 0);
    EXPECT_EQ(fx.GetParameterValue(1212), -20.0f);
    EXPECT_EQ(fx.GetParameterValue(1201), 33.0f);
    EXPECT_EQ(fx.GetParameterValue(15), 3.0f);
    // The filter mode sets the frame engine's overlap: 1 -> 8, 2 -> 3, 3 -> 7,
    // 4 -> 4, 6 -> 6, 8 -> 9; other modes keep it.
    DSPA_AECInterface* bridge = nullptr;
    // Control 1 hands out the effect's bridge, through which the test reaches the engine's
    // settings.
    fx.Control(1, 0, &bridge);
    DSPA_Engine* engine = bridge ? static_cast<DSPA_BridgeBase*>(bridge)->GetEngine() : nullptr;
    ASSERT_NE(engine, nullptr);
    auto* params = engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    ASSERT_NE(params, nullptr);
    // Parameter 15 came back as 3 from the preset, and mode 3 stands for code 7.
    EXPECT_EQ(params->Filter_Precision, 7);
    // The order matters: modes 5 and 0 come after 8, so they must leave its code 9 in place.
    for (const auto& [mode, precision] : {std::pair{1, 8}, std::pair{2, 3}, std::pair{4, 4}, std::pair{6, 6},
                                          std::pair{8, 9}, std::pair{5, 9}, std::pair{0, 9}}) {
        SCOPED_TRACE(mode);
        // Changing the key in the saved file tests the load alone, without another save.
        plat::os::WritePrivateProfileString("Vocoder-Parameter", "ModeFilter", std::to_string(mode).c_str(), voc);
        ASSERT_EQ(fx.Control(2, 0, voc.data()), 0);
        EXPECT_EQ(params->Filter_Precision, precision);
    }
    // Without its curve file the load fails before anything changes.
    std::remove(dir.File("Talk.vocx").c_str());
    // The preset still holds -20, so a load that applied settings before finding the curve missing
    // would change this -50.
    fx.SetParameterValue(1212, -50.0f, false, false);
    EXPECT_EQ(fx.Control(2, 0, voc.data()), -2);
    EXPECT_EQ(fx.GetParameterValue(1212), -50.0f);
}

TEST(MatchFilter, TargetOverSourceOrFlat) {
    const std::vector<float> source = {2.0f, 4.0f, 0.0f, 8.0f}, target = {4.0f, 1.0f, 0.0f, 8.0f};
    std::vector<float> out(4);
    // Target over source gives 4/2 = 2, 1/4 = 0.25 and 8/8 = 1; where both are zero the entry is
    // 1.
    EXPECT_TRUE(ComputeMatchFilter(source.data(), target.data(), out.data(), 4));
    EXPECT_EQ(out, (std::vector<float>{2.0f, 0.25f, 1.0f, 1.0f}));
    // Here entry 1 has a zero only in the target and entry 2 only in the source. The whole result
    // turns flat, including entry 0, which alone would give 2.
    const std::vector<float> hole = {4.0f, 0.0f, 1.0f, 8.0f};
    EXPECT_FALSE(ComputeMatchFilter(source.data(), hole.data(), out.data(), 4));
    EXPECT_EQ(out, (std::vector<float>(4, 1.0f)));
    EXPECT_FALSE(ComputeMatchFilter(nullptr, hole.data(), out.data(), 4));
}

}  // namespace
