// The offline spectral effects with nothing to change give the audio back as it
// was: "FFT Filter / Analyzer..." with its flat curve, "Dehissing..." with the
// reduction at 0 and "Noise Reduction..." with the mix at 0, each run from the
// Offline Effects menu and confirmed with OK on sox-made white noise at -6 dBFS
// (16-bit and float files) and on a -130 dBFS float sine, every sample of every
// channel compared with the untouched copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/restoration/DehisserDialog.h"
#include "fxdialogs/restoration/FftFilterDialog.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;

namespace {

// The values of a WAV file's data chunk, read here as stored (floats as they are,
// 16-bit values / 32768), so that no converter rounds a quiet float input.
std::vector<double> StoredValues(const std::string& path) {
    const std::string b = qortest::ReadWholeFile(path);
    std::vector<double> v;
    if (b.size() < 12) return v;
    int bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = 0;
        std::memcpy(&size, b.data() + at + 4, 4);
        const std::string id = b.substr(at, 4);
        if (id == "fmt ") {
            uint16_t bps = 0;
            std::memcpy(&bps, b.data() + at + 8 + 14, 2);
            bits = bps;
        } else if (id == "data") {
            const size_t end = std::min(b.size(), at + 8 + size);
            for (size_t i = at + 8; i + bits / 8 <= end; i += static_cast<size_t>(bits / 8)) {
                if (bits == 32) {
                    float f;
                    std::memcpy(&f, b.data() + i, 4);
                    v.push_back(f);
                } else {
                    int16_t x;
                    std::memcpy(&x, b.data() + i, 2);
                    v.push_back(x / 32768.0);
                }
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return v;
}

struct SpectralFlatPass : StartedAppFixture {
    void SetUp() override {
        StartedAppFixture::SetUp();
        ResetFftFilterRun();
        ResetDehisserRun();
        ResetNoiseReductionRun();
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
    }
    void TearDown() override {
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    ProjektInfo* Open(const std::string& file) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    }
    void Click(HWND dlg, int id) {
        SendMessage(GetDlgItem(dlg, id), BM_CLICK, 0, 0);
        h.Pump();
    }
    void Type(HWND dlg, int id, const std::string& text) {
        SetDlgItemText(dlg, id, text.c_str());
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    // Picks the noise sample "print" in the noise reduction's list.
    bool ChooseNoisePrint(HWND dlg) {
        HWND list = GetDlgItem(dlg, 251);
        const int n = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[300] = {};
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            if (std::string(buf).rfind("print", 0) != 0) continue;
            SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(251, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
            h.Pump();
            return true;
        }
        return false;
    }
};

TEST_F(SpectralFlatPass, FlatSettingsLeaveEverySampleAsItWas) {
    const struct Material {
        const char* name;
        const char* sox;   // the arguments after "-n -r 44100 -c 2"
        bool isFloat;
    } materials[] = {
        {"white16", "-b 16 {} synth 0.5 whitenoise vol 0.5", false},
        {"whitef", "-e floating-point -b 32 {} synth 0.5 whitenoise vol 0.5", true},
        {"quietf", "-e floating-point -b 32 {} synth 0.5 sine 997 vol -130dB", true},
    };
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("print.wav")) +
                             " synth 1 whitenoise vol 0.1"));
    ASSERT_NE(Open(dir.File("print.wav")), nullptr);
    const struct Effect {
        const char* name;
        int command;
    } effects[] = {{"FFT filter", 226}, {"dehisser", 33322}, {"noise reduction", 33309}};
    for (const Material& m : materials) {
        for (const Effect& e : effects) {
            const std::string tag = std::string(m.name) + " / " + e.name;
            const std::string file = dir.File(std::string(m.name) + "-" + std::to_string(e.command) + ".wav");
            std::string args = m.sox;
            args.replace(args.find("{}"), 2, qortest::Quote(file));
            ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 " + args)) << tag;
            const std::vector<double> original = StoredValues(file);
            ASSERT_EQ(original.size(), 2u * 22050u) << tag;
            ProjektInfo* pi = Open(file);
            ASSERT_NE(pi, nullptr) << tag;
            bool chosen = true;
            h.AnswerModalWith([&](HWND dlg) {
                if (e.command == 226) Click(dlg, 352);  // the flat curve
                if (e.command == 33322) Type(dlg, 498, "0");  // no reduction
                if (e.command == 33309) {
                    chosen = ChooseNoisePrint(dlg);
                    Type(dlg, 255, "0");  // the mix: no reduction
                }
                Click(dlg, IDOK);
            });
            Command(e.command);
            EXPECT_EQ(h.UnansweredModals(), 0) << tag;
            EXPECT_TRUE(chosen) << tag;
            WriteAllPagesForProjekt(pi);
            const std::vector<double> got = StoredValues(file);
            ASSERT_EQ(got.size(), original.size()) << tag;
            double diff = 0.0, signal = 0.0, worst = 0.0, peak = 0.0;
            for (size_t i = 0; i < got.size(); ++i) {
                const double d = got[i] - original[i];
                diff += d * d, signal += original[i] * original[i];
                worst = std::max(worst, std::fabs(d)), peak = std::max(peak, std::fabs(original[i]));
            }
            const double db = diff > 0.0 ? 10.0 * std::log10(diff / signal) : -999.0;
            std::printf("%s: difference %.1f dB below the input, worst %.3g of a peak %.3g\n", tag.c_str(), -db, worst,
                        peak);
            if (!m.isFloat) {
                EXPECT_EQ(worst, 0.0) << tag;  // every 16-bit value as it was
            } else {
                EXPECT_LT(db, -120.0) << tag;  // float rounding
                EXPECT_LT(worst, 1e-5 * peak) << tag;
            }
            CloseProjekt(pi, 1);
            h.Pump();
        }
    }
}

}  // namespace
