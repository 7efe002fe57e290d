// The convolution editor's snapshots: which parameter changes rebuild the kernel,
// redraw the display, mark the preset modified or count as a damping change alone;
// a fractional value counts as changed for the tests, not for the kernel. And a
// file that moved together with its reference file is found beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

#include "DSP/convolution/ConvChanges.h"
#include "DSP/convolution/DSPA_ConvolutionRT.h"
#include "DSP/convolution/ImpulseResponseShaping.h"
#include "EndToEndSupport.h"
#include "platform/os/files/Path.h"

namespace {

std::map<int32_t, float> CcDefaults() {
    return {{1001, 1}, {1002, 0}, {1003, 0}, {1004, 2},  {1005, 100}, {1006, 100}, {1007, 100},
            {1008, 100}, {1009, 100}, {1010, -6}, {1011, -3}, {1013, 0}, {1014, 0}, {1015, 50}};
}

}  // namespace

TEST(ConvChanges, EachParameterRebuildsRedrawsOrMarksAsItsSetsSay) {
    struct Case {
        int32_t id;
        float value;
        bool kernel;       // differs from what the kernel was built from
        int32_t redraw;    // the display must be redrawn
        int32_t modified;  // the preset was modified
        int32_t damping;   // only the damping changed
    } cases[] = {
        {1005, 40, true, 1, 1, 0},    {1006, 40, true, 1, 1, 0},   {1007, 60, true, 1, 1, 0},
        {1015, 20, true, 1, 1, 0},    {1004, 1, true, 0, 1, 0},    {1009, 30, true, 0, 1, 1},
        {1008, 30, true, 0, 1, 1},    {1001, 2, false, 1, 1, 0},   {1002, 3, false, 1, 0, 0},
        {1003, 50, false, 1, 0, 0},   {1013, 20, false, 1, 0, 0},  {1010, -20, false, 0, 1, 0},
        {1011, -20, false, 0, 1, 0},  {1014, 1, false, 0, 1, 0},
        // A fraction: the tests see a change, the kernel's truncated comparison none.
        {1006, 100.5f, false, 1, 1, 0}, {1009, 99.5f, true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        std::map<int32_t, float> params = CcDefaults();
        const ConvParamReader read = [&](int32_t id) { return params[id]; };
        ConvValues v;
        SnapshotPresetValues(&v, read, "C:\\Ir\\Hall.wav");
        SnapshotAppliedValues(&v, read, "C:\\Ir\\Hall.wav", 0);
        SnapshotDisplayValues(&v, read, "C:\\Ir\\Hall.wav");
        bool kernel = true;
        EXPECT_EQ(CheckConvChanges(v, read, "C:\\Ir\\Hall.wav", &kernel), 0);
        EXPECT_FALSE(kernel);
        EXPECT_EQ(IsPresetModified(v, read, "C:\\Ir\\Hall.wav"), 0);
        params[c.id] = c.value;
        EXPECT_EQ(CheckConvChanges(v, read, "C:\\Ir\\Hall.wav", &kernel), c.redraw) << c.id << " = " << c.value;
        EXPECT_EQ(kernel, c.kernel) << c.id << " = " << c.value;
        EXPECT_EQ(IsPresetModified(v, read, "C:\\Ir\\Hall.wav"), c.modified) << c.id << " = " << c.value;
        EXPECT_EQ(OnlyDampingChanged(v, read, "C:\\Ir\\Hall.wav"), c.damping) << c.id << " = " << c.value;
        // Snapshots taken again see nothing changed.
        SnapshotPresetValues(&v, read, "C:\\Ir\\Hall.wav");
        SnapshotAppliedValues(&v, read, "C:\\Ir\\Hall.wav", 0);
        SnapshotDisplayValues(&v, read, "C:\\Ir\\Hall.wav");
        // Only a fraction of a displayed value still differs from its integer.
        EXPECT_EQ(CheckConvChanges(v, read, "C:\\Ir\\Hall.wav", &kernel),
                  c.redraw && c.value != static_cast<int32_t>(c.value) ? 1 : 0);
        EXPECT_FALSE(kernel);
        EXPECT_EQ(SnapshotLength(&v, read, "C:\\Ir\\Hall.wav"), static_cast<int32_t>(params[1007]));
    }
    // Another response: everything counts as changed, damping alone does not.
    std::map<int32_t, float> params = CcDefaults();
    const ConvParamReader read = [&](int32_t id) { return params[id]; };
    ConvValues v;
    SnapshotPresetValues(&v, read, "C:\\Ir\\Hall.wav");
    SnapshotAppliedValues(&v, read, "C:\\Ir\\Hall.wav", 0);
    SnapshotDisplayValues(&v, read, "C:\\Ir\\Hall.wav");
    bool kernel = false;
    EXPECT_EQ(CheckConvChanges(v, read, "C:\\Ir\\Room.wav", &kernel), 1);
    EXPECT_TRUE(kernel);
    EXPECT_EQ(IsPresetModified(v, read, "C:\\Ir\\Room.wav"), 1);
    params[1009] = 20;
    EXPECT_EQ(OnlyDampingChanged(v, read, "C:\\Ir\\Room.wav"), 0);
}

TEST(ConvChanges, AMovedFileIsFoundBesideItsReference) {
    namespace fs = std::filesystem;
    const std::string root = ::testing::TempDir() + "/lmf_" + std::to_string(::getpid());
    fs::create_directories(root + "/presets/Halls");
    fs::create_directories(root + "/third/Plates");
    fs::create_directories(root + "/presets/Plates");
    fs::create_directories(root + "/old");
    qortest::WriteTextFile(root + "/presets/Halls/Big.wav", "x");
    qortest::WriteTextFile(root + "/presets/Near.wav", "x");
    qortest::WriteTextFile(root + "/presets/Plates/Thin.wav", "x");
    qortest::WriteTextFile(root + "/old/Stay.wav", "x");
    const auto win = [&](const std::string& rel) { return plat::os::ToWindowsPath(root + rel); };
    const std::string reference = win("/presets/Setup.rms");
    struct Case {
        std::string path, third;
        bool found;
        std::string want;
    } cases[] = {
        {win("/old/Stay.wav"), "", true, win("/old/Stay.wav")},                   // where it is
        {"C:\\Gone\\Halls\\Big.wav", "", true, win("/presets/Halls/Big.wav")},    // its folder beside the reference
        {"C:\\Gone\\Else\\Near.wav", "", true, win("/presets/Near.wav")},         // beside the reference itself
        {"C:\\Gone\\presets\\Near.wav", "", true, win("/presets/Near.wav")},      // same folder name: the folder itself
        {"C:\\Gone\\Else\\Thin.wav", win("/third/Plates/x.rms"), true, win("/presets/Plates/Thin.wav")},  // third's folder
        {"C:\\Gone\\Else\\Missing.wav", win("/third/Plates/x.rms"), false, "C:\\Gone\\Else\\Missing.wav"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(LocateMovedFile(&path, reference, c.third), c.found) << c.path;
        EXPECT_EQ(path, c.want) << c.path;
    }
    fs::remove_all(root);
}

// The shaped response as the process reads it: 16-bit values truncated, times the
// decay formula written out here and the envelope gain, 0 from the
// used length on, either channel, counts cut at the response's end.
TEST(ConvChanges, TheShapedResponseReadsAsTheDecayFormulaGives) {
    ImpulseResponse ir;
    ir.channels = 2;
    ir.rate = 8000;
    const int64_t n = 400;
    for (int c = 0; c < 2; ++c)
        for (int64_t i = 0; i < n; ++i)
            ir.samples[c].push_back(static_cast<float>(std::sin(0.05 * i + c) * 0.6));
    IrShapeSettings s;
    s.earlyPercent = 40, s.latePercent = 30, s.lengthPercent = 50, s.earlyTimeMs = 10;  // E = 80, L = 200
    IrState st;
    st.n = static_cast<int32_t>(n), st.l = 200;
    ResetEnvelope(&st, static_cast<int32_t>(n));
    for (int64_t i = 100; i < 150; ++i) SetEnvelopeGain(&st, i, 0.5f);
    auto expected = [&](int c, int64_t i) {
        if (i >= 200) return 0.0;
        const double v = static_cast<int32_t>(ir.samples[c][static_cast<size_t>(i)] * 32768.0f);
        double f = 1.0;
        if (i > 80) f = std::pow((0.85 * 30 + 15) / 100.0, 6.0 * (i - 80) / (200.0 - 80.0));
        else f = std::pow(0.40, 6.0 * (80 - i) / 80.0);
        const double g = i >= 100 && i < 150 ? std::pow(10.0, 5.0 * static_cast<int16_t>(32767.0 * std::log10(0.5) / 5.0) / 32767.0) : 1.0;
        return v * f * g;
    };
    struct Case {
        int64_t first, count;
        int32_t channel;
        int64_t read;
    } cases[] = {{0, 400, 1, 400}, {0, 400, 2, 400}, {150, 100, 2, 100}, {350, 100, 1, 50}, {400, 10, 1, 0}, {0, 10, 3, 0}};
    for (const Case& c : cases) {
        std::vector<float> out(static_cast<size_t>(c.count), -7.0f);
        ASSERT_EQ(ReadShapedImpulseResponse(ir, s, &st, out.data(), c.first, c.count, c.channel), c.read) << c.first;
        for (int64_t i = 0; i < c.read; ++i)
            EXPECT_NEAR(out[static_cast<size_t>(i)], expected(c.channel - 1, c.first + i), 1e-3) << c.first + i;
    }
}

// A freed envelope holds no values and stands for gain 1 everywhere.
TEST(ConvChanges, AFreedEnvelopeLeavesGainOne) {
    IrState st;
    ResetEnvelope(&st, 64);
    SetEnvelopeGain(&st, 10, 0.25f);
    EXPECT_NEAR(GetEnvelopeGain(st, 10), 0.25, 1e-3);
    EXPECT_TRUE(FreeEnvelope(&st));
    EXPECT_TRUE(st.envelope.empty());
    EXPECT_EQ(GetEnvelopeGain(st, 10), 1.0);
}
