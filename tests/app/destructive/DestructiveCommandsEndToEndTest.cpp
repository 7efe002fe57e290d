// The destructive processing commands driven as the user drives them: a sox-made
// 16-bit file (stereo and mono, 44100 and 48000 Hz) is opened from the File menu,
// the command is chosen from its menu (its dialog's controls set and OK pressed),
// and the file then holds every channel and sample that the command's arithmetic,
// computed here from the file's original samples, gives; a marked range limits the
// change, and Edit > Undo gives the original bytes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/settings/Settings.h"
#include "app/offline/OfflineCommands.h"
#include "app/shell/MainFrame.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/objects/ObjectEditHooks.h"
#include "engine/base/Progress.h"
#include "engine/Lists.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Registry.h"
#include "engine/projects/Projekt.h"
#include "edit/markers/MarkerLists.h"
#include "edit/wave/OneTrackView.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/OpenByType.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "storage/open/OpenProjects.h"
#include "storage/project/LoadSave.h"

using namespace plat::win;

namespace {

using Pcm = std::vector<int16_t>;

struct Material {
    int channels, rate;
};
constexpr Material kMaterials[] = {{2, 44100}, {1, 44100}, {2, 48000}, {1, 48000}};

int16_t Clamp16(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }
int16_t Negated(int16_t v) { return v == -32768 ? int16_t(32767) : static_cast<int16_t>(-v); }

// The 16-bit fade walk: the gain grows by a slope that bends so that it reaches the
// end gain after the window's values; every value (both channels of a frame one
// step apart) is multiplied and truncated toward zero.
void FadeValues(Pcm& v, size_t first, size_t end, int start, int stop, int curve) {
    const double n = static_cast<double>(end - first);
    if (start > stop) curve = -curve;
    const double g0 = start * 1342177.0, g1 = stop * 1342177.0;
    const double h = (g1 - g0) / n * (1.0 / 134217728.0);
    double slope = h * (curve + 100) * 0.01;
    const double bend = (h - slope) * 2.0 / n;
    double gain = g0 * (1.0 / 134217728.0);
    for (size_t i = first; i < end; ++i) {
        v[i] = Clamp16(std::trunc(v[i] * gain));
        gain += slope;
        slope += bend;
    }
}

// The three simple filters over the window's values, the channels of a frame
// alternating between two states with equal coefficients.
struct FilterChoice {
    bool low, band, high;
    int lowHz, bandHz, width, highHz;
};
void FilterValues(Pcm& v, size_t first, size_t end, int channels, int rate, const FilterChoice& f) {
    const double pi = 3.141592654, fs = rate;
    auto pass = [&](auto step) {
        for (size_t i = first; i < end; ++i) v[i] = step(v[i], (i - first) % static_cast<size_t>(channels));
    };
    if (f.band) {
        const double r = std::exp(-2 * pi * f.width / fs);
        const double a1 = -4 * r * std::cos(2 * pi * f.bandHz / fs) / (1 + r), a2 = r;
        const double b0 = std::sqrt(((1 + r) * (1 + r) - a1 * a1) * (1 - r) / (1 + r));
        double y1[2] = {0, 0}, y2[2] = {0, 0};
        pass([&](int16_t x, size_t c) {
            double u = b0 * x - a1 * y1[c] - a2 * y2[c];
            if (std::fabs(u) < 1e-200) u = 0;
            y2[c] = y1[c];
            y1[c] = u;
            return static_cast<int16_t>(std::trunc(std::clamp(u, -32768.0, 32767.0)));
        });
    }
    // The lowpass and highpass are the one-pole pair with the pole at
    // exp(-2 pi f / fs): unity gain at DC (lowpass) and at half the rate (highpass),
    // their results truncated toward zero as the bandpass's are.
    if (f.low) {
        const double k = std::exp(-2 * pi * f.lowHz / fs);
        double y[2] = {0, 0};
        pass([&](int16_t x, size_t c) {
            y[c] = (1 - k) * x + k * y[c];
            return Clamp16(std::trunc(y[c]));
        });
    }
    if (f.high) {
        const double k = std::exp(-2 * pi * f.highHz / fs);
        double y1[2] = {0, 0}, x1[2] = {0, 0};
        pass([&](int16_t x, size_t c) {
            y1[c] = (1 + k) * 0.5 * (x - x1[c]) + k * y1[c];
            x1[c] = x;
            return Clamp16(std::trunc(y1[c]));
        });
    }
}

struct DestructiveCommands : StartedAppFixture {
    // Two sines (one a channel in stereo) with the extreme values and an odd
    // negative value planted near the start.
    std::string Make(const std::string& name, const Material& m, double seconds = 0.5) {
        const std::string path = dir.File(name);
        const std::string synth = m.channels == 2 ? "synth " + std::to_string(seconds) + " sine 441 sine 662"
                                                  : "synth " + std::to_string(seconds) + " sine 441";
        qortest::Sox("-D -n -r " + std::to_string(m.rate) + " -b 16 -c " + std::to_string(m.channels) + " " +
                     qortest::Quote(dir.File("s.wav")) + " " + synth + " vol 0.6");
        std::string raw = qortest::Shell("sox " + qortest::Quote(dir.File("s.wav")) + " -t raw - 2>/dev/null");
        const int16_t planted[4] = {-32768, 32767, -32767, -3};
        std::memcpy(&raw[4000], planted, sizeof planted);
        qortest::WriteTextFile(dir.File("s.raw"), raw);
        qortest::Sox("-t raw -r " + std::to_string(m.rate) + " -e signed -b 16 -c " + std::to_string(m.channels) + " " +
                     qortest::Quote(dir.File("s.raw")) + " " + qortest::Quote(path));
        return path;
    }
    ProjektInfo* Open(const std::string& path) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(path), false, qortest::OpenWindow::Newest);
    }
    static Pcm Samples(const std::string& file) {
        const std::string raw = qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw -e signed -b 16 - 2>/dev/null");
        Pcm v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    }
    static int Rate(const std::string& file) {
        return std::atoi(qortest::Shell("soxi -r " + qortest::Quote(file) + " 2>/dev/null").c_str());
    }
    static std::vector<uint8_t> Bytes(const std::string& file) { return qortest::ReadFileBytes(file); }
    // "" when equal, else where and how they first differ and how many values do.
    static std::string Difference(const Pcm& got, const Pcm& expected) {
        if (got.size() != expected.size())
            return "length " + std::to_string(got.size()) + " instead of " + std::to_string(expected.size());
        size_t count = 0, first = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != expected[i] && count++ == 0) first = i;
        if (!count) return "";
        return std::to_string(count) + " values differ, the first at " + std::to_string(first) + ": " +
               std::to_string(got[first]) + " instead of " + std::to_string(expected[first]);
    }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Type(HWND dlg, int id, const std::string& text) {
        SetDlgItemText(dlg, id, text.c_str());
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id | (EN_CHANGE << 16)), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void ActivateWindow(ProjektInfo* p) {
        ASSERT_NE(p->pi_Window, nullptr);
        SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(p->pi_Window), 0);
        h.Pump();
    }
    void Check(HWND dlg, int id, bool on) {
        if ((IsDlgButtonChecked(dlg, id) != 0) != on) Press(dlg, id);
    }

    // Runs the command over a marked range and then over the whole project (no
    // range), each time checking the file against `expect` applied to the original
    // values of the window, then Undo against the original bytes. `answer`, when
    // given, handles the command's dialog.
    using Expect = std::function<void(Pcm&, size_t first, size_t end, int channels)>;
    void RangeAndWhole(const Material& m, const std::string& name, unsigned id, const Expect& expect,
                       const std::function<void(HWND)>& answer = nullptr, bool whole = true) {
        const std::string file = Make(name, m);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->pi_Kind, 1);
        const Pcm original = Samples(file);
        const std::vector<uint8_t> bytes = Bytes(file);
        const int32_t length = w->pi_Length;
        ASSERT_EQ(static_cast<size_t>(length) * m.channels, original.size());
        struct Window {
            int32_t left, right;
        } windows[] = {{1001, 12002}, {0, 0}};
        for (const Window& win : windows) {
            if (win.left == win.right && !whole) continue;
            SCOPED_TRACE(win.left == win.right ? "whole project" : "range");
            w->pi_RangeInfo.ri_Left = win.left;
            w->pi_RangeInfo.ri_Right = win.right;
            if (answer) h.AnswerModalWith(answer);
            Command(id);
            const size_t a = static_cast<size_t>(win.left) * m.channels;
            const size_t b = win.left == win.right ? original.size() : static_cast<size_t>(win.right) * m.channels;
            Pcm expected = original;
            expect(expected, a, b, m.channels);
            EXPECT_EQ(w->pi_Length, length);
            EXPECT_EQ(Rate(file), m.rate);
            EXPECT_EQ(Difference(Samples(file), expected), "");
            Command(32968);
            EXPECT_TRUE(Bytes(file) == bytes) << "Undo did not give the original bytes back";
        }
    }
};

// The commands without a dialog, each with its arithmetic.
TEST_F(DestructiveCommands, MenuCommandsFollowTheirArithmetic) {
    struct Case {
        unsigned id;
        const char* what;
        Expect expect;
        bool stereoOnly;
    } cases[] = {
        {32868, "amplitude / 2",
         [](Pcm& v, size_t a, size_t b, int) {
             for (size_t i = a; i < b; ++i) v[i] = static_cast<int16_t>(v[i] >> 1);
         }, false},
        {32869, "amplitude * 2",
         [](Pcm& v, size_t a, size_t b, int) {
             for (size_t i = a; i < b; ++i) v[i] = Clamp16(v[i] * 2.0);
         }, false},
        {32870, "invert both",
         [](Pcm& v, size_t a, size_t b, int) {
             for (size_t i = a; i < b; ++i) v[i] = Negated(v[i]);
         }, false},
        // A mono track is the left channel: "Left" inverts it, "Right" leaves it.
        {33264, "invert left",
         [](Pcm& v, size_t a, size_t b, int ch) {
             for (size_t i = a; i < b; i += static_cast<size_t>(ch)) v[i] = Negated(v[i]);
         }, false},
        {33265, "invert right",
         [](Pcm& v, size_t a, size_t b, int ch) {
             if (ch == 2)
                 for (size_t i = a + 1; i < b; i += 2) v[i] = Negated(v[i]);
         }, false},
        {32871, "reverse",
         [](Pcm& v, size_t a, size_t b, int ch) {
             const size_t frames = (b - a) / static_cast<size_t>(ch);
             for (size_t f = 0; f < frames / 2; ++f)
                 for (int c = 0; c < ch; ++c)
                     std::swap(v[a + f * ch + c], v[a + (frames - 1 - f) * ch + c]);
         }, false},
        {32867, "set zero",
         [](Pcm& v, size_t a, size_t b, int) { std::fill(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b), 0); },
         false},
        {33257, "switch channels",
         [](Pcm& v, size_t a, size_t b, int) {
             for (size_t i = a; i < b; i += 2) std::swap(v[i], v[i + 1]);
         }, true},
    };
    int k = 0;
    for (const Case& c : cases)
        for (const Material& m : kMaterials) {
            if (c.stereoOnly && m.channels != 2) continue;
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(m.channels) + " ch " + std::to_string(m.rate) + " Hz");
            RangeAndWhole(m, "c" + std::to_string(k++) + ".wav", c.id, c.expect);
        }
}

// Differentiate needs a range: each value minus the value of its own channel
// before it (the first of each channel minus itself), clamped.
TEST_F(DestructiveCommands, DifferentiateOverTheRange) {
    for (const Material& m : kMaterials) {
        SCOPED_TRACE(std::to_string(m.channels) + " ch " + std::to_string(m.rate));
        RangeAndWhole(m, "d" + std::to_string(m.channels) + std::to_string(m.rate) + ".wav", 33238,
                      [](Pcm& v, size_t a, size_t b, int ch) {
                          int prev[2] = {v[a], ch == 2 ? v[a + 1] : 0};
                          for (size_t i = a; i < b; ++i) {
                              const size_t c = (i - a) % static_cast<size_t>(ch);
                              const int x = v[i];
                              v[i] = Clamp16(x - prev[c]);
                              prev[c] = x;
                          }
                      },
                      nullptr, false);
    }
}

// Fade In/Out: the presets, a typed value clamped into its range, OK; the file
// follows the fade walk over the range (the whole project without one).
TEST_F(DestructiveCommands, FadeDialogOkFadesTheRange) {
    struct Case {
        const char* what;
        std::function<void(DestructiveCommands*, HWND)> set;
        int start, end, curve;
    } cases[] = {
        {"fade out, log.", [](DestructiveCommands* t, HWND d) { t->Press(d, 1196), t->Press(d, 1194); }, 100, 0, -100},
        {"fade in, exp.", [](DestructiveCommands* t, HWND d) { t->Press(d, 1195), t->Press(d, 1192); }, 0, 100, 100},
        {"typed 250 -> 200, 50 %, curve 30",
         [](DestructiveCommands* t, HWND d) {
             t->Type(d, 1180, "250");
             EXPECT_EQ(GetDlgItemString(d, 1180), "200");
             t->Type(d, 1185, "50");
             t->Type(d, 1190, "30");
         },
         200, 50, 30},
        {"presets 50 and 0, linear", [](DestructiveCommands* t, HWND d) { t->Press(d, 1183), t->Press(d, 1189), t->Press(d, 1193); },
         50, 0, 0},
    };
    int k = 0;
    for (const Case& c : cases)
        for (const Material& m : kMaterials) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(m.channels) + " ch " + std::to_string(m.rate) + " Hz");
            RangeAndWhole(
                m, "f" + std::to_string(k++) + ".wav", 32872,
                [&](Pcm& v, size_t a, size_t b, int) { FadeValues(v, a, b, c.start, c.end, c.curve); },
                [&](HWND d) {
                    c.set(this, d);
                    Press(d, IDOK);
                });
            // The percentages are kept for the next opening; the curve is not.
            EXPECT_EQ(GetSettings().FadeStartFaktor, c.start);
            EXPECT_EQ(GetSettings().FadeEndFaktor, c.end);
        }
    // The next opening shows them, with curve 0; Cancel leaves the file alone.
    const std::string file = Make("fc.wav", kMaterials[0]);
    ASSERT_NE(Open(file), nullptr);
    const std::vector<uint8_t> bytes = Bytes(file);
    std::string shown[3];
    h.AnswerModalWith([&](HWND d) {
        for (int i = 0; i < 3; ++i) shown[i] = GetDlgItemString(d, 1180 + 5 * i);
        Press(d, IDCANCEL);
    });
    Command(32872);
    EXPECT_EQ(shown[0], "50");
    EXPECT_EQ(shown[1], "0");
    EXPECT_EQ(shown[2], "0");
    EXPECT_TRUE(Bytes(file) == bytes);
}

// The filter dialog: frequencies typed, filters ticked, OK; the file follows the
// filters' recurrences (bandpass, then lowpass, then highpass) over the range.
TEST_F(DestructiveCommands, FilterDialogOkFiltersTheRange) {
    const FilterChoice cases[] = {
        {true, false, false, 4000, 2000, 1000, 1000},
        {false, true, true, 4000, 2500, 400, 1500},
        {true, true, true, 3000, 1200, 800, 300},
        {false, false, false, 4000, 2000, 1000, 1000},
    };
    int k = 0;
    for (const FilterChoice& f : cases)
        for (const Material& m : kMaterials) {
            SCOPED_TRACE("filter case " + std::to_string(k / 4) + " " + std::to_string(m.channels) + " ch " +
                         std::to_string(m.rate) + " Hz");
            RangeAndWhole(
                m, "p" + std::to_string(k++) + ".wav", 32936,
                [&](Pcm& v, size_t a, size_t b, int ch) { FilterValues(v, a, b, ch, m.rate, f); },
                [&](HWND d) {
                    Type(d, 1207, std::to_string(f.lowHz));
                    Type(d, 1203, std::to_string(f.bandHz));
                    Type(d, 1206, std::to_string(f.width));
                    Type(d, 1200, std::to_string(f.highHz));
                    Check(d, 1209, f.low);
                    Check(d, 1205, f.band);
                    Check(d, 1202, f.high);
                    Press(d, IDOK);
                },
                false);
            const SettingsRecord& s = GetSettings();
            EXPECT_EQ(s.PassSelect, (f.low ? 1 : 0) | (f.band ? 2 : 0) | (f.high ? 4 : 0));
            EXPECT_EQ(s.LowPassCenter, f.lowHz);
            EXPECT_EQ(s.BandPassCenter, f.bandHz);
            EXPECT_EQ(s.BandPassWidth, f.width);
            EXPECT_EQ(s.HighPassCenter, f.highHz);
        }
    // Without a range: "No range marked!" and no dialog.
    const std::string file = Make("pn.wav", kMaterials[1]);
    ASSERT_NE(Open(file), nullptr);
    const std::vector<uint8_t> bytes = Bytes(file);
    const size_t before = h.Modals().size();
    Command(32936);
    ASSERT_EQ(h.Modals().size(), before + 1);
    EXPECT_NE(h.Modals().back().text.find("No range marked!"), std::string::npos) << h.Modals().back().text;
    EXPECT_TRUE(Bytes(file) == bytes);
}

// Remove DC Offset: the measured mean of each channel (or of both together) is
// subtracted and the result rounded.
TEST_F(DestructiveCommands, RemoveDcOffsetOkSubtractsTheMeans) {
    for (const bool separate : {true, false})
        for (const Material& m : kMaterials) {
            SCOPED_TRACE(std::string(separate ? "separate " : "together ") + std::to_string(m.channels) + " ch " +
                         std::to_string(m.rate) + " Hz");
            const std::string name = std::string("dc") + (separate ? "s" : "t") + std::to_string(m.channels) +
                                     std::to_string(m.rate) + ".wav";
            // An offset of its own for each channel: left up by 0.03 of full scale,
            // right (or the mono channel) down by 0.05.
            const std::string base = Make("b" + name, m);
            const std::string file = dir.File(name);
            if (m.channels == 1) {
                qortest::Sox("-D " + qortest::Quote(base) + " " + qortest::Quote(file) + " dcshift -0.05");
            } else {
                qortest::Sox("-D " + qortest::Quote(base) + " " + qortest::Quote(dir.File("l" + name)) + " remix 1 dcshift 0.03");
                qortest::Sox("-D " + qortest::Quote(base) + " " + qortest::Quote(dir.File("r" + name)) + " remix 2 dcshift -0.05");
                qortest::Sox("-D -M " + qortest::Quote(dir.File("l" + name)) + " " + qortest::Quote(dir.File("r" + name)) + " " +
                             qortest::Quote(file));
            }
            ProjektInfo* w = Open(file);
            ASSERT_NE(w, nullptr);
            const Pcm original = Samples(file);
            const std::vector<uint8_t> bytes = Bytes(file);
            w->pi_RangeInfo.ri_Left = 2000;
            w->pi_RangeInfo.ri_Right = 15000;
            h.AnswerModalWith([&](HWND d) {
                for (int i = 0; i < 100000 && GetDlgItemString(d, 1223).empty(); ++i) {
                    h.Advance(50);
                    h.Pump();
                }
                if (m.channels == 2) Check(d, 1229, separate);
                Press(d, IDOK);
            });
            Command(33197);
            const size_t ch = static_cast<size_t>(m.channels), a = 2000 * ch, b = 15000 * ch;
            float mean[2] = {0, 0};
            for (size_t c = 0; c < ch; ++c) {
                double sum = 0;
                for (size_t i = a + c; i < b; i += ch) sum += original[i];
                mean[c] = static_cast<float>(sum / ((b - a) / ch));
            }
            if (ch == 2 && !separate) mean[0] = mean[1] = (mean[0] + mean[1]) * 0.5f;
            Pcm expected = original;
            for (size_t i = a; i < b; ++i)
                expected[i] = Clamp16(std::nearbyint(static_cast<double>(original[i]) - mean[(i - a) % ch]));
            EXPECT_EQ(Difference(Samples(file), expected), "");
            Command(32968);
            EXPECT_TRUE(Bytes(file) == bytes);
        }
}

// Sampledata * 2 and / 2 work on the whole project, whatever range is marked:
// the length and the rate double (new frames the truncated mean of their
// neighbours) or halve (each pair of frames averaged, truncated).
TEST_F(DestructiveCommands, DoubleAndHalveTheSampleData) {
    for (const unsigned id : {32951u, 32952u})
        for (const Material& m : kMaterials) {
            SCOPED_TRACE(std::to_string(id) + " " + std::to_string(m.channels) + " ch " + std::to_string(m.rate));
            const std::string file = Make("h" + std::to_string(id) + std::to_string(m.channels) + std::to_string(m.rate) + ".wav", m);
            ProjektInfo* w = Open(file);
            ASSERT_NE(w, nullptr);
            const Pcm x = Samples(file);
            const std::vector<uint8_t> bytes = Bytes(file);
            const size_t ch = static_cast<size_t>(m.channels), frames = x.size() / ch;
            w->pi_RangeInfo.ri_Left = 100;
            w->pi_RangeInfo.ri_Right = 300;
            Command(id);
            Pcm expected;
            if (id == 32951) {
                expected.resize(2 * x.size());
                for (size_t k = 0; k < frames; ++k)
                    for (size_t c = 0; c < ch; ++c) {
                        const int before = x[(k == 0 ? 0 : k - 1) * ch + c];
                        expected[(2 * k + 1) * ch + c] = x[k * ch + c];
                        expected[2 * k * ch + c] = static_cast<int16_t>((x[k * ch + c] + before) / 2);
                    }
            } else {
                expected.resize(frames / 2 * ch);
                for (size_t k = 0; k < frames / 2; ++k)
                    for (size_t c = 0; c < ch; ++c)
                        expected[k * ch + c] = static_cast<int16_t>((x[2 * k * ch + c] + x[(2 * k + 1) * ch + c]) / 2);
            }
            EXPECT_EQ(w->pi_Length, static_cast<int32_t>(expected.size() / ch));
            EXPECT_EQ(Rate(file), id == 32951 ? 2 * m.rate : m.rate / 2);
            EXPECT_EQ(Difference(Samples(file), expected), "");
            // The range follows the new time scale.
            EXPECT_EQ(w->pi_RangeInfo.ri_Left, id == 32951 ? 200 : 50);
            EXPECT_EQ(w->pi_RangeInfo.ri_Right, id == 32951 ? 600 : 150);
            Command(32968);
            EXPECT_TRUE(Bytes(file) == bytes);
            EXPECT_EQ(Rate(file), m.rate);
            EXPECT_EQ(Difference(Samples(file), x), "");
            EXPECT_EQ(w->pi_Length, static_cast<int32_t>(frames));
        }
}

}  // namespace

namespace {

// The file's bytes as text (for the Broadcast Wave description it carries).
std::string FileText(const std::string& path) {
    const std::vector<uint8_t> b = qortest::ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

std::string WaveFileOf(ProjektInfo* p) {
    SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
    return t && t->si_Extension ? plat::os::ToLocalPath(t->si_Extension->se_FileName) : std::string();
}

// Stereo-Wave -> 2 Mono writes the marked range of each channel into a mono file
// of its own (sox's "remix 1" / "remix 2" of that range), each carrying the
// coding-history line of the split; a mono project is refused; a drive without
// room asks, and Cancel makes nothing while "Other Directory" writes where the
// file dialog says. 2 Mono -> Stereo-Wave joins two mono files into sox's "-M".
TEST_F(DestructiveCommands, SplitAndJoinChannels) {
    std::filesystem::create_directories(dir.File("made"));
    std::filesystem::create_directories(dir.File("other"));
    const std::string made = plat::os::ToWindowsPath(dir.File("made")) + "\\";
    for (const Material& m : {kMaterials[0], kMaterials[2]}) {
        SCOPED_TRACE(m.rate);
        GetSettings().HDDirectory = made;
        const std::string stem = "Take" + std::to_string(m.rate);
        const std::string file = Make(stem + ".wav", m);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        const std::vector<uint8_t> bytes = Bytes(file);
        w->pi_RangeInfo.ri_Left = 1500;
        w->pi_RangeInfo.ri_Right = 17501;
        Command(33538);
        ProjektInfo* l = FindProjekt((stem + "_Left.HDP").c_str(), 1, 0, made.c_str());
        ProjektInfo* r = FindProjekt((stem + "_Right.HDP").c_str(), 1, 0, made.c_str());
        ASSERT_NE(l, nullptr);
        ASSERT_NE(r, nullptr);
        std::string outs[2];
        EXPECT_EQ(l->pi_Length, 16001);
        EXPECT_EQ(r->pi_Length, 16001);
        for (int c = 0; c < 2; ++c) {
            const std::string out = WaveFileOf(c == 0 ? l : r);
            const std::string ref = dir.File("ref.wav");
            qortest::Sox("-D " + qortest::Quote(file) + " " + qortest::Quote(ref) + " trim 1500s 16001s remix " +
                         std::to_string(c + 1));
            EXPECT_EQ(Difference(Samples(out), Samples(ref)), "");
            EXPECT_EQ(Rate(out), m.rate);
            outs[c] = out;
        }
        EXPECT_TRUE(Bytes(file) == bytes) << "the split changed its source";

        // The two mono files joined again: the source's range, both channels.
        ActivateWindow(l);
        std::string right;
        h.AnswerModalWith([&](HWND d) {
            HWND list = GetDlgItem(d, 1000);
            const int items = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
            // The right channel's file is chosen in the list of mono projects.
            for (int i = 0; i < items; ++i) {
                LVITEM it;
                SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
                LVITEM sel;
                sel.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                sel.state = it.text == stem + "_Right.WAV" ? sel.stateMask : 0;
                SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sel));
            }
            right = GetDlgItemString(d, 1006);
            Press(d, 1004);
            right = GetDlgItemString(d, 1006);
            Press(d, IDOK);
        });
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("made/" + stem + "_Joined.WAV")));
        Command(39720);
        ProjektInfo* j = FindProjekt((stem + "_Joined.HDP").c_str(), 1, 0, made.c_str());
        ASSERT_NE(j, nullptr);
        const std::string joined = WaveFileOf(j);
        qortest::Sox("-D " + qortest::Quote(file) + " " + qortest::Quote(dir.File("ref.wav")) + " trim 1500s 16001s");
        EXPECT_EQ(Difference(Samples(joined), Samples(dir.File("ref.wav"))), "");
        EXPECT_EQ(Rate(joined), m.rate);
        EXPECT_NE(right.find(stem + "_Right.WAV"), std::string::npos) << right;
        // Each product's description carries the line of the step that made it;
        // the split files have it once their projects are closed.
        EXPECT_NE(j->pi_Window, nullptr) << "the joined project has no window";
        for (ProjektInfo* p : {j, l, r}) {
            SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
            ASSERT_TRUE(t && t->si_Extension && t->si_Extension->se_CodingHistory);
            EXPECT_TRUE(t->si_TrackFlags2 & TF2_BWF);
            EXPECT_NE(std::string(t->si_Extension->se_CodingHistory).find(p == j ? "2 Mono Waves - Qorvane" : "16Bit Stereo - Qorvane"),
                      std::string::npos);
            if (p->pi_Window) {
                SendMessage(static_cast<HWND>(p->pi_Window), WM_CLOSE, 0, 0);
                h.Pump();
            } else {
                CloseProjekt(p, 1);
            }
        }
        for (const std::string& out : outs)
            EXPECT_NE(FileText(out).find("\r\nPCM " + std::to_string(m.rate) + "Hz 16Bit Stereo - Qorvane"), std::string::npos);
        // A hard-disk wave project stays loaded after its window closed; closing
        // it writes its chunks.
        if (IsProjektValid(j)) CloseProjekt(j, 1);
        EXPECT_NE(FileText(joined).find("2 Mono Waves - Qorvane"), std::string::npos) << "the joined file's coding history";
        EXPECT_EQ(Difference(Samples(joined), Samples(dir.File("ref.wav"))), "");

        // A drive without room: the question, Cancel, nothing made.
        ActivateWindow(w);
        GetSettings().HDDirectory = plat::os::ToWindowsPath("/proc/self") + "\\";
        h.AnswerModalWith([&](HWND q) { SendMessage(GetDlgItem(q, IDCANCEL), BM_CLICK, 0, 0); });
        const size_t before = h.Modals().size();
        Command(33538);
        ASSERT_EQ(h.Modals().size(), before + 1);
        EXPECT_NE(h.Modals().back().text.find("The free disk space in '"), std::string::npos) << h.Modals().back().text;
        EXPECT_EQ(FindProjekt((stem + "_Left.HDP").c_str(), 1, 0, GetSettings().HDDirectory.c_str()), nullptr);
        // "Other Directory": the file dialog names the place; both channels go there.
        h.AnswerModalKey(VK_RETURN);
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("other/" + stem + "_L.WAV")));
        Command(33538);
        const std::string other = plat::os::ToWindowsPath(dir.File("other")) + "\\";
        ProjektInfo* ol = FindProjekt((stem + "_L.HDP").c_str(), 1, 0, other.c_str());
        ProjektInfo* orr = FindProjekt((stem + "_Right.HDP").c_str(), 1, 0, other.c_str());
        ASSERT_NE(ol, nullptr);
        ASSERT_NE(orr, nullptr);
        qortest::Sox("-D " + qortest::Quote(file) + " " + qortest::Quote(dir.File("ref.wav")) + " trim 1500s 16001s remix 2");
        EXPECT_EQ(Difference(Samples(WaveFileOf(orr)), Samples(dir.File("ref.wav"))), "");
    }
    // A mono project is refused with a message and nothing is made.
    GetSettings().HDDirectory = made;
    const std::string mono = Make("Mono.wav", kMaterials[1]);
    ASSERT_NE(Open(mono), nullptr);
    const size_t before = h.Modals().size();
    Command(33538);
    ASSERT_EQ(h.Modals().size(), before + 1);
    EXPECT_NE(h.Modals().back().text.find("Cannot split Channels in a mono project!"), std::string::npos);
    EXPECT_EQ(FindProjekt("Mono_Left.HDP", 1, 0, made.c_str()), nullptr);
}

// Joining Take_Left and Take_Right asks for the name with the wave file "Take.WAV"
// made unique in the folder (made/Take.WAV exists: "Take1.WAV"); the project is
// named .HDP after the dialog and holds sox's "-M" of both files.
TEST_F(DestructiveCommands, JoinProposesAWaveNameUniqueInTheFolder) {
    std::filesystem::create_directories(dir.File("made"));
    const std::string made = plat::os::ToWindowsPath(dir.File("made")) + "\\";
    GetSettings().HDDirectory = made;
    const std::string left = Make("Take_Left.wav", kMaterials[1]);
    const std::string right = Make("Take_Right.wav", kMaterials[1]);
    std::filesystem::copy_file(left, dir.File("made/Take.WAV"));
    ProjektInfo* l = Open(left);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(Open(right), nullptr);
    ActivateWindow(l);
    h.AnswerModalWith([&](HWND d) {
        HWND list = GetDlgItem(d, 1000);
        const int items = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < items; ++i) {
            LVITEM it;
            SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
            LVITEM sel;
            sel.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            sel.state = it.text == "Take_Right.wav" ? sel.stateMask : 0;
            SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sel));
        }
        Press(d, 1004);
        Press(d, IDOK);
    });
    std::string proposed, title;
    h.AnswerModalWith([&](HWND d) {
        proposed = GetDlgItemString(d, kFdName);
        title = GetWindowString(d);
        Press(d, IDOK);
    });
    Command(39720);
    EXPECT_EQ(title, "Project save as...");
    EXPECT_EQ(proposed, "Take1.WAV");
    ProjektInfo* j = FindProjekt("Take1.HDP", 1, 0, made.c_str());
    ASSERT_NE(j, nullptr);
    qortest::Sox("-D -M " + qortest::Quote(left) + " " + qortest::Quote(right) + " " + qortest::Quote(dir.File("ref.wav")));
    EXPECT_EQ(Difference(Samples(WaveFileOf(j)), Samples(dir.File("ref.wav"))), "");
}

// The products of a split and of a join carry their coding-history line in the
// file's bext chunk even when the program ends with their windows still open:
// made from plain wave files (no bext of their own), each written file then has
// one, with the source's history and the line of the step that made it.
TEST_F(DestructiveCommands, SplitAndJoinProductsKeepTheirHistoryWhenTheProgramEnds) {
    std::filesystem::create_directories(dir.File("made"));
    const std::string made = plat::os::ToWindowsPath(dir.File("made")) + "\\";
    GetSettings().HDDirectory = made;
    ProjektInfo* w = Open(Make("Song.wav", kMaterials[0]));
    ASSERT_NE(w, nullptr);
    Command(33538);
    ProjektInfo* l = FindProjekt("Song_Left.HDP", 1, 0, made.c_str());
    ASSERT_NE(l, nullptr);
    ASSERT_NE(FindProjekt("Song_Right.HDP", 1, 0, made.c_str()), nullptr);
    ActivateWindow(l);
    h.AnswerModalWith([&](HWND d) {
        HWND list = GetDlgItem(d, 1000);
        const int items = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < items; ++i) {
            LVITEM it;
            SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
            LVITEM sel;
            sel.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            sel.state = it.text == "Song_Right.WAV" ? sel.stateMask : 0;
            SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sel));
        }
        Press(d, 1004);
        Press(d, IDOK);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("made/Joined.WAV")));
    Command(39720);
    ASSERT_NE(FindProjekt("Joined.HDP", 1, 0, made.c_str()), nullptr);
    ExitInstance();
    const struct {
        const char* file;
        const char* line;
    } products[] = {
        {"made/Song_Left.WAV", "\r\nPCM 44100Hz 16Bit Stereo - Qorvane"},
        {"made/Song_Right.WAV", "\r\nPCM 44100Hz 16Bit Stereo - Qorvane"},
        {"made/Joined.WAV", "\r\nPCM 44100Hz 16Bit 2 Mono Waves - Qorvane"},
    };
    for (const auto& p : products) {
        SCOPED_TRACE(p.file);
        const std::string text = FileText(dir.File(p.file));
        const size_t bext = text.find("bext");
        ASSERT_NE(bext, std::string::npos) << "no bext chunk";
        EXPECT_NE(text.find(p.line, bext), std::string::npos) << "no coding-history line in the bext chunk";
    }
    ASSERT_TRUE(InitInstance(options));
}

// Stereo-Wave -> 2 Mono on a virtual project replaces the selected stereo object by
// a left and a right object and leaves the virtual project's window in front. On
// the last track the program can have there is no track for the right object: the
// split is refused with the message of the track limit and leaves nothing behind
// (no new object, no new project, the old object in its place).
TEST_F(DestructiveCommands, SplitInAVirtualProjectKeepsItsWindowInFrontOrLeavesNothing) {
    std::filesystem::create_directories(dir.File("made"));
    GetSettings().HDDirectory = plat::os::ToWindowsPath(dir.File("made")) + "\\";
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    for (const int32_t tracks : {2, kMaxTracks}) {
        SCOPED_TRACE(tracks);
        const std::string stem = "S" + std::to_string(tracks);
        const std::string file = Make(stem + ".wav", kMaterials[0]);
        const std::string wf = plat::os::ToWindowsPath(file);
        ProjektInfo* wave = OpenWaveProjectFile(wf, 32, wf.c_str(), 0);
        ASSERT_NE(wave, nullptr);
        const std::string vipName = stem + ".VIP";  // the request keeps the name's pointer
        ProjektRequest req = qortest::VirtualProjectRequest(vipName.c_str(), tracks, 441000, 44100, folder.c_str());
        req.pr_VisibleTracks = std::min(tracks, 8);
        ProjektInfo* built = CreateProjekt(&req);
        ASSERT_NE(built, nullptr);
        SampleInfo* t = HeadOf<SampleInfo>(&built->pi_TrackList);
        for (int32_t k = 0; k < tracks - 1; ++k) t = NextOf(t);
        qortest::AddFixtureObject(t, wave, 1000, 1000 + 20000, 0);
        ASSERT_NE(SaveProjektFile(built, folder + stem + ".VIP", 1, 0), nullptr);
        DeleteProjekt(built);
        ProjektInfo* v = qortest::OpenFromFileMenu(h, folder + stem + ".VIP", false, qortest::OpenWindow::Newest);
        ASSERT_NE(v, nullptr);
        SampleInfo* last = HeadOf<SampleInfo>(&v->pi_TrackList);
        for (int32_t k = 0; k < tracks - 1; ++k) last = NextOf(last);
        PlayListEntry* o = HeadOf<PlayListEntry>(&last->si_ObjectList);
        ASSERT_NE(o, nullptr);
        o->ple_Flags |= PLE_SELECTED;
        const size_t windows = MdiChildren(GetMainFrameClient()).size(), modals = h.Modals().size();
        Command(33538);
        const HWND active = reinterpret_cast<HWND>(SendMessage(GetMainFrameClient(), WM_MDIGETACTIVE, 0, 0));
        EXPECT_EQ(active, static_cast<HWND>(v->pi_Window));
        // The open wave projects made by the split.
        int products = 0;
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
            products += std::string(p->pi_Name).rfind(stem + "_", 0) == 0;
        if (tracks == 2) {
            PlayListEntry* a = HeadOf<PlayListEntry>(&last->si_ObjectList);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(std::string(a->ple_Source->pi_Name), stem + "_Left.HDP");
            EXPECT_EQ(products, 2);
            EXPECT_EQ(h.Modals().size(), modals);
        } else {
            EXPECT_EQ(products, 0);
            EXPECT_EQ(v->pi_Mode, kMaxTracks);
            EXPECT_EQ(HeadOf<PlayListEntry>(&last->si_ObjectList), o);
            EXPECT_EQ(NextOf(o), nullptr);
            EXPECT_EQ(MdiChildren(GetMainFrameClient()).size(), windows);
            ASSERT_EQ(h.Modals().size(), modals + 1);
            EXPECT_NE(h.Modals().back().text.find("a maximum of 999 tracks"), std::string::npos) << h.Modals().back().text;
        }
    }
}

}  // namespace

namespace {

// The 16-bit words of a WAV file's data chunk.
Pcm DataWords(const std::string& file) {
    const std::vector<uint8_t> b = qortest::ReadFileBytes(file);
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | static_cast<uint32_t>(b[at + 7]) << 24;
        if (std::memcmp(&b[at], "data", 4) == 0) {
            Pcm v(std::min<size_t>(size, b.size() - at - 8) / 2);
            std::memcpy(v.data(), &b[at + 8], v.size() * 2);
            return v;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

std::vector<float> FloatSamples(const std::string& file) {
    const std::string raw = qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw -e floating-point -b 32 - 2>/dev/null");
    std::vector<float> v(raw.size() / 4);
    std::memcpy(v.data(), raw.data(), v.size() * 4);
    return v;
}

// "Change Bit Resolution to ...": 8 bits writes a new project (each value shifted
// right by 8), float a new project (each value / 32768), both named after the
// source and carrying its coding-history line; 12 bits works in place (each
// value shifted right by 4) and Undo gives the bytes back. The direct commands
// to float and to 16 bits write the same files as the dialog.
TEST_F(DestructiveCommands, BitResolutionDialogAndCommands) {
    const std::string made = plat::os::ToWindowsPath(dir.File("made")) + "\\";
    std::filesystem::create_directories(dir.File("made"));
    GetSettings().HDDirectory = made;
    for (const Material& m : kMaterials) {
        SCOPED_TRACE(std::to_string(m.channels) + " ch " + std::to_string(m.rate));
        const std::string stem = "B" + std::to_string(m.channels) + "_" + std::to_string(m.rate);
        const std::string file = Make(stem + ".wav", m);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        const Pcm x = Samples(file);
        const std::vector<uint8_t> bytes = Bytes(file);
        std::string title;
        auto choose = [&](int entry) {
            h.AnswerModalWith([&, entry](HWND d) {
                title = GetWindowString(d);
                Press(d, 1270 + entry);
                Press(d, IDOK);
            });
        };
        // The display settings, a marker and the value scales the new project takes over.
        w->pi_Displays = 2;
        w->pi_ViewWord = 5;
        w->pi_DrawMode = 1;
        w->pi_RangeInfo.ri_Top = 16384;
        w->pi_RangeInfo.ri_Bottom = -8192;
        SampleInfo* wt = HeadOf<SampleInfo>(&w->pi_TrackList);
        for (int k = 0; k < 2; ++k) {
            wt->si_Displays[k].td_TopValue = 32768.0f;
            wt->si_Displays[k].td_BottomValue = -32768.0f / (k + 1);
            wt->si_Displays[k].td_VisibleEnd = 1000 * (k + 1);
        }
        ASSERT_NE(StoreCursor(w, 3, 0, 0, 777), nullptr);
        // 8 bits: a new project, asked for in the file dialog.
        choose(7);
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("made/" + stem + "_8b.WAV")));
        Command(32914);
        EXPECT_EQ(title, "Change Bit Resolution to ...");
        ProjektInfo* e = FindProjekt((stem + "_8b.HDP").c_str(), 1, 0, made.c_str());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(HeadOf<SampleInfo>(&e->pi_TrackList)->si_Bits, 8);
        EXPECT_EQ(e->pi_Length, w->pi_Length);
        Pcm expected(x.size());
        for (size_t i = 0; i < x.size(); ++i) expected[i] = static_cast<int16_t>((x[i] >> 8) * 256);
        const std::string eight = WaveFileOf(e);
        EXPECT_EQ(qortest::Shell("soxi -b " + qortest::Quote(eight)), "8\n");
        EXPECT_EQ(Difference(Samples(eight), expected), "");
        EXPECT_EQ(Rate(eight), m.rate);
        SampleInfo* et = HeadOf<SampleInfo>(&e->pi_TrackList);
        EXPECT_EQ(e->pi_Displays, 2);
        EXPECT_EQ(e->pi_ViewWord, 5);
        EXPECT_EQ(e->pi_DrawMode, 1);
        EXPECT_EQ(e->pi_CurrentDisplay, 0);
        EXPECT_EQ(e->pi_Named, 0);
        ASSERT_EQ(e->pi_MarkerCounts[0], w->pi_MarkerCounts[0]);
        EXPECT_EQ(FindCursorAt(e, 777, 0, 0) != nullptr, true);
        // 16 to 8 bits: the tracks' value scales shrink by 2^8, their views stay.
        for (SampleInfo* t = et; t; t = NextOf(t))
            for (int k = 0; k < 2; ++k) {
                EXPECT_FLOAT_EQ(t->si_Displays[k].td_TopValue, 128.0f) << k;
                EXPECT_FLOAT_EQ(t->si_Displays[k].td_BottomValue, -128.0f / (k + 1)) << k;
                EXPECT_EQ(t->si_Displays[k].td_VisibleEnd, 1000 * (k + 1)) << k;
                EXPECT_EQ(t->si_Displays[k].td_Project, e) << k;
            }
        ASSERT_TRUE(et->si_Extension && et->si_Extension->se_CodingHistory);
        EXPECT_NE(std::string(et->si_Extension->se_CodingHistory)
                      .find("\r\nPCM " + std::to_string(m.rate) + "Hz 16Bit " + (m.channels == 2 ? "Stereo" : "Mono") + " - Qorvane"),
                  std::string::npos);
        {
            const std::vector<uint8_t> now = Bytes(file);
            size_t at = 0;
            while (at < now.size() && at < bytes.size() && now[at] == bytes[at]) ++at;
            EXPECT_TRUE(now == bytes) << "the conversion changed its source: " << now.size() << " bytes, was "
                                      << bytes.size() << ", first change at " << at;
        }

        // Float through the dialog's last entry.
        ActivateWindow(w);
        choose(16);
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("made/" + stem + "_dlg.WAV")));
        Command(32914);
        ProjektInfo* fd = FindProjekt((stem + "_dlg.HDP").c_str(), 1, 0, made.c_str());
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(HeadOf<SampleInfo>(&fd->pi_TrackList)->si_Bits, 32);
        const std::vector<float> floats = FloatSamples(WaveFileOf(fd));
        ASSERT_EQ(floats.size(), x.size());
        size_t wrong = 0;
        for (size_t i = 0; i < x.size(); ++i) wrong += floats[i] != static_cast<float>(x[i] / 32768.0);
        EXPECT_EQ(wrong, 0u);

        // The direct command to float names the file "_flt" and writes the same values.
        ActivateWindow(w);
        Command(33263);
        ProjektInfo* f = FindProjekt((stem + "_flt.HDP").c_str(), 1, 0, made.c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(FloatSamples(WaveFileOf(f)) == floats);
        // Back to 16 bits: the original values.
        ActivateWindow(f);
        Command(33262);
        ProjektInfo* back = FindProjekt((stem + "_flt_16b.HDP").c_str(), 1, 0, made.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Difference(Samples(WaveFileOf(back)), x), "");

        // 12 bits: in place, with an undo step.
        ActivateWindow(w);
        choose(11);
        Command(32914);
        EXPECT_EQ(HeadOf<SampleInfo>(&w->pi_TrackList)->si_Bits, 12);
        EXPECT_EQ(HeadOf<SampleInfo>(&w->pi_TrackList)->si_MaxValue, 2047);
        EXPECT_EQ(HeadOf<SampleInfo>(&w->pi_TrackList)->si_MinValue, -2048);
        // In place the marked range's vertical values and the track's scale follow too.
        EXPECT_FLOAT_EQ(HeadOf<SampleInfo>(&w->pi_TrackList)->si_Displays[0].td_TopValue, 32768.0f / 16);
        EXPECT_FLOAT_EQ(HeadOf<SampleInfo>(&w->pi_TrackList)->si_Displays[1].td_BottomValue, -32768.0f / 2 / 16);
        EXPECT_EQ(w->pi_RangeInfo.ri_Top, 16384 >> 4);
        EXPECT_EQ(w->pi_RangeInfo.ri_Bottom, -8192 >> 4);
        Pcm shifted(x.size());
        for (size_t i = 0; i < x.size(); ++i) shifted[i] = static_cast<int16_t>(x[i] >> 4);
        EXPECT_EQ(qortest::Shell("soxi -b " + qortest::Quote(file)), "12\n");
        // sox reads no 12-bit files: the data chunk's 16-bit words are compared.
        EXPECT_EQ(Difference(DataWords(file), shifted), "");
        {
            SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList);
            ASSERT_TRUE(t->si_Extension && t->si_Extension->se_CodingHistory);
            EXPECT_NE(std::string(t->si_Extension->se_CodingHistory).find("16Bit"), std::string::npos);
            // The file holds the line too, and the undo below takes it out again.
            EXPECT_NE(FileText(file).find("16Bit " + std::string(m.channels == 2 ? "Stereo" : "Mono") + " - Qorvane"),
                      std::string::npos);
        }
        Command(32968);
        EXPECT_EQ(HeadOf<SampleInfo>(&w->pi_TrackList)->si_Bits, 16);
        EXPECT_TRUE(Bytes(file) == bytes) << "Undo did not give the original bytes back";
        // The history line of the change goes with it.
        {
            SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList);
            const char* history = t->si_Extension ? t->si_Extension->se_CodingHistory : nullptr;
            EXPECT_EQ(std::string(history ? history : "").find("16Bit"), std::string::npos) << history;
        }
    }
}

// Both results of "Change Bit Resolution to ..." get the coding-history line in the
// bext chunk of their wave files: the project changed in place to 12 bits at once,
// and after Save and the end of the program still; the new 8-bit project when the
// program ends with it open.
TEST_F(DestructiveCommands, BitResolutionResultsKeepTheirHistoryWhenTheProgramEnds) {
    const std::string made = plat::os::ToWindowsPath(dir.File("made")) + "\\";
    std::filesystem::create_directories(dir.File("made"));
    GetSettings().HDDirectory = made;
    const std::string file = Make("Hist.wav", kMaterials[0]);
    ProjektInfo* w = Open(file);
    ASSERT_NE(w, nullptr);
    auto choose = [&](int entry) {
        h.AnswerModalWith([this, entry](HWND d) {
            Press(d, 1270 + entry);
            Press(d, IDOK);
        });
    };
    choose(7);
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("made/Hist_8b.WAV")));
    Command(32914);
    ASSERT_NE(FindProjekt("Hist_8b.HDP", 1, 0, made.c_str()), nullptr);
    ActivateWindow(w);
    choose(11);
    Command(32914);
    SampleInfo* wt = HeadOf<SampleInfo>(&w->pi_TrackList);
    ASSERT_EQ(wt->si_Bits, 12);
    const std::string line = std::string("\r\nPCM 44100Hz 16Bit ") + (kMaterials[0].channels == 2 ? "Stereo" : "Mono") +
                             " - Qorvane";
    ASSERT_TRUE(wt->si_Extension && wt->si_Extension->se_CodingHistory);
    EXPECT_NE(std::string(wt->si_Extension->se_CodingHistory).find(line), std::string::npos);
    // The line in the bext chunk after the audio, once.
    const auto lineInBext = [&](const std::string& path) {
        const std::string text = FileText(path);
        const size_t data = text.find("data"), bext = text.find("bext");
        if (bext == std::string::npos || bext < data) return std::string("no bext chunk after the audio");
        const size_t at = text.find(line, bext);
        if (at == std::string::npos) return std::string("no coding-history line in the bext chunk");
        if (text.find(line, at + 1) != std::string::npos || text.find("bext", bext + 1) != std::string::npos)
            return std::string("the line or the chunk twice");
        return std::string();
    };
    EXPECT_EQ(lineInBext(file), "");
    Command(57603);
    EXPECT_EQ(lineInBext(file), "");
    ExitInstance();
    EXPECT_EQ(lineInBext(file), "");
    EXPECT_EQ(lineInBext(dir.File("made/Hist_8b.WAV")), "");
    ASSERT_TRUE(InitInstance(options));
}

// A clip copied from a 16-bit project and pasted into one changed to 12 bits takes
// the project's resolution: every pasted value is shifted right by 4 like the values
// around it, the file keeps the change's history line, and Undo gives the 12-bit
// file back.
TEST_F(DestructiveCommands, AClipPastedIntoA12BitProjectIsConverted) {
    for (const Material& m : {kMaterials[0], kMaterials[1]}) {
        SCOPED_TRACE(std::to_string(m.channels) + " ch");
        const std::string stem = "P" + std::to_string(m.channels);
        const std::string source = Make(stem + "a.wav", m), file = Make(stem + "c.wav", m, 0.3);
        ProjektInfo* a = Open(source);
        ProjektInfo* c = Open(file);
        ASSERT_TRUE(a && c);
        const Pcm xa = Samples(source), xc = Samples(file);
        ActivateWindow(c);
        h.AnswerModalWith([this](HWND d) {
            Press(d, 1270 + 11);
            Press(d, IDOK);
        });
        Command(32914);
        ASSERT_EQ(HeadOf<SampleInfo>(&c->pi_TrackList)->si_Bits, 12);
        const std::vector<uint8_t> converted = Bytes(file);
        ActivateWindow(a);
        a->pi_RangeInfo.ri_Left = 1000;
        a->pi_RangeInfo.ri_Right = 1100;
        Command(57634);
        ActivateWindow(c);
        c->pi_RangeInfo.ri_Left = c->pi_RangeInfo.ri_Right = 500;
        const int32_t length = c->pi_Length;
        Command(57637);
        ASSERT_EQ(c->pi_Length, length + 100);
        const size_t ch = static_cast<size_t>(m.channels);
        Pcm expected;
        for (size_t i = 0; i < 500 * ch; ++i) expected.push_back(static_cast<int16_t>(xc[i] >> 4));
        for (size_t i = 1000 * ch; i < 1100 * ch; ++i) expected.push_back(static_cast<int16_t>(xa[i] >> 4));
        for (size_t i = 500 * ch; i < xc.size(); ++i) expected.push_back(static_cast<int16_t>(xc[i] >> 4));
        EXPECT_EQ(Difference(DataWords(file), expected), "");
        // The history line of the change stays in the file after the longer audio.
        EXPECT_NE(FileText(file).find(std::string("16Bit ") + (m.channels == 2 ? "Stereo" : "Mono") + " - Qorvane"),
                  std::string::npos);
        Command(32968);
        EXPECT_EQ(c->pi_Length, length);
        EXPECT_TRUE(Bytes(file) == converted) << "Undo did not give the 12-bit bytes back";
    }
}

// The offline-dialog flag the mixer reads stays set from an offline effect's start
// through the processing it goes on to (seen when the processing redraws the
// project's window), and is clear once the command is done (Offline Effects >
// Switch Channels).
TEST_F(DestructiveCommands, TheOfflineDialogFlagCoversTheProcessing) {
    ProjektInfo* w = Open(Make("Flag.wav", kMaterials[0]));
    ASSERT_NE(w, nullptr);
    const std::vector<uint8_t> before = Bytes(WaveFileOf(w));
    static std::vector<bool> seen;
    static void (*redraw)(ProjektInfo*, int) = nullptr;
    seen.clear();
    auto& hook = GetObjectEditHooks().updateProjectWindow;
    redraw = hook;
    struct KeepHook {
        void (*&hook)(ProjektInfo*, int);
        void (*kept)(ProjektInfo*, int);
        ~KeepHook() { hook = kept; }
    } keep{hook, hook};
    hook = [](ProjektInfo* pi, int flags) {
        seen.push_back(OfflineEffectActive != 0);
        if (redraw) redraw(pi, flags);
    };
    EXPECT_EQ(OfflineEffectActive, 0);
    Command(33257);
    EXPECT_EQ(OfflineEffectActive, 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front());
    EXPECT_TRUE(Bytes(WaveFileOf(w)) != before) << "the channels were not switched";
}

// The bit-resolution commands sit in Offline Effects > Bit Resolution of a wave
// project's menu, each with its status prompt; on a 16-bit project "To 16 Bit" is
// grayed, and choosing "To Float (32 Bit)" there writes the float project.
TEST_F(DestructiveCommands, TheBitResolutionEntriesOfTheOfflineEffectsMenu) {
    const std::string made = plat::os::ToWindowsPath(dir.File("made")) + "\\";
    std::filesystem::create_directories(dir.File("made"));
    GetSettings().HDDirectory = made;
    const std::string file = Make("M.wav", kMaterials[0]);
    ProjektInfo* w = Open(file);
    ASSERT_NE(w, nullptr);
    HWND frame = GetMainFrame()->Handle();
    const auto popupNamed = [](HMENU m, const std::string& text) -> HMENU {
        for (int i = 0; m && i < GetMenuItemCount(m); ++i)
            if (GetMenuString(m, static_cast<UINT>(i), MF_BYPOSITION) == text) return GetSubMenu(m, i);
        return nullptr;
    };
    HMENU bits = popupNamed(popupNamed(GetMenu(frame), "Offline &Effects"), "&Bit Resolution");
    ASSERT_NE(bits, nullptr);
    SendMessage(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(bits), 0);
    const struct {
        UINT id;
        const char* prompt;
        bool enabled;
    } entries[] = {
        {32914, "Changes bit resolution of project", true},
        {33262, "Changes the bit resolution to 16 bit", false},
        {33263, "Changes the bit resolution to float", true},
    };
    ASSERT_EQ(GetMenuItemCount(bits), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(entries[i].id);
        EXPECT_EQ(GetMenuItemID(bits, i), entries[i].id);
        EXPECT_EQ((GetMenuState(bits, entries[i].id, MF_BYCOMMAND) & MF_GRAYED) == 0, entries[i].enabled);
        SendMessage(frame, WM_MENUSELECT, MAKEWPARAM(entries[i].id, 0), reinterpret_cast<LPARAM>(bits));
        EXPECT_EQ(GetStatusText(GetMainFrame()->StatusBar(), 0), entries[i].prompt);
    }
    Command(GetMenuItemID(bits, 2));
    ProjektInfo* f = FindProjekt("M_flt.HDP", 1, 0, made.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(HeadOf<SampleInfo>(&f->pi_TrackList)->si_Bits, 32);
    const Pcm x = Samples(file);
    const std::vector<float> floats = FloatSamples(WaveFileOf(f));
    ASSERT_EQ(floats.size(), x.size());
    size_t wrong = 0;
    for (size_t i = 0; i < x.size(); ++i) wrong += floats[i] != static_cast<float>(x[i] / 32768.0);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

namespace {

// The range typed into the Range Editor limits the next command: Reverse then
// turns only those frames around.
TEST_F(DestructiveCommands, RangeEditorRangeLimitsReverse) {
    for (const Material& m : {kMaterials[1], kMaterials[2]}) {
        SCOPED_TRACE(std::to_string(m.channels) + " ch " + std::to_string(m.rate));
        const std::string file = Make("re" + std::to_string(m.channels) + ".wav", m);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        const Pcm original = Samples(file);
        std::string shownStart, shownLength;
        h.AnswerModalWith([&](HWND d) {
            auto enter = [&](int id, const std::string& text) {
                SetDlgItemText(d, id, text.c_str());
                SendMessage(d, WM_COMMAND, static_cast<WPARAM>(id | (EN_CHANGE << 16)), reinterpret_cast<LPARAM>(GetDlgItem(d, id)));
                SendMessage(d, WM_COMMAND, static_cast<WPARAM>(id | (EN_KILLFOCUS << 16)), reinterpret_cast<LPARAM>(GetDlgItem(d, id)));
                h.Pump();
            };
            enter(1000 + 2 * 4, "12002");  // end, samples
            enter(1000, "1001");           // start, samples
            shownStart = GetDlgItemString(d, 1000);
            shownLength = GetDlgItemString(d, 1000 + 4);
            Press(d, IDOK);
        });
        Command(32937);
        EXPECT_EQ(shownStart, "1.001");
        EXPECT_EQ(shownLength, "11.001");
        EXPECT_EQ(w->pi_RangeInfo.ri_Left, 1001);
        EXPECT_EQ(w->pi_RangeInfo.ri_Right, 12002);
        Command(32871);
        Pcm expected = original;
        const size_t ch = static_cast<size_t>(m.channels), frames = 11001;
        for (size_t f = 0; f < frames / 2; ++f)
            for (size_t c = 0; c < ch; ++c)
                std::swap(expected[(1001 + f) * ch + c], expected[(1001 + frames - 1 - f) * ch + c]);
        EXPECT_EQ(Difference(Samples(file), expected), "");
    }
}

}  // namespace

namespace {

// The key F in a wave project's window opens "Fade In/Out..." and its OK fades
// the whole file, as the menu entry does.
TEST_F(DestructiveCommands, TheKeyFOpensTheFadeDialog) {
    const std::string file = Make("keyf.wav", kMaterials[0]);
    ProjektInfo* w = Open(file);
    ASSERT_NE(w, nullptr);
    ActivateWindow(w);
    h.Pump();
    Pcm expected = Samples(file);
    FadeValues(expected, 0, expected.size(), 100, 0, 0);
    int shown = 0;
    h.AnswerModalWith([&](HWND d) {
        shown = Harness::DialogTemplateId(d);
        Press(d, 1196), Press(d, 1193), Press(d, IDOK);
    });
    h.Key('F');
    h.Pump();
    EXPECT_NE(shown, 0) << "no dialog";
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(Difference(Samples(file), expected), "");
}

// Reverse, Invert, Set Zero and Fade in a one-track view change the view's range of
// the shown wave, and only that; the view's Undo and Redo take that change with
// them.
TEST_F(DestructiveCommands, EditsInAOneTrackViewKeepToItsRange) {
    for (const unsigned id : {32871u, 32870u, 33265u, 32867u, 32872u}) {
        SCOPED_TRACE(id);
        const std::string file = Make("rview" + std::to_string(id) + ".wav", kMaterials[0]);
        ProjektInfo* w = OpenFileByType(file, 1, 0, nullptr, nullptr, 0);
        ASSERT_NE(w, nullptr);
        ProjektInfo* view = CreateVirtualProjektFromWave(w, nullptr, 1);
        ASSERT_NE(view, nullptr);
        if (!view->pi_Window) ShowProjektWindow(view, 1);
        h.Pump();
        ActivateWindow(view);
        const Pcm original = Samples(file);
        view->pi_RangeInfo.ri_Left = 5000;
        view->pi_RangeInfo.ri_Right = 15000;
        if (id == 32872)  // a linear fade out
            h.AnswerModalWith([&](HWND d) { Press(d, 1196), Press(d, 1193), Press(d, IDOK); });
        Command(id);
        Pcm expected = original;
        if (id == 32872)
            FadeValues(expected, 10000, 30000, 100, 0, 0);
        else if (id == 32867)
            std::fill(expected.begin() + 10000, expected.begin() + 30000, 0);
        else if (id == 32871)
            for (size_t f = 0; f < 5000; ++f)
                for (size_t c = 0; c < 2; ++c) std::swap(expected[(5000 + f) * 2 + c], expected[(14999 - f) * 2 + c]);
        else
            for (size_t i = 10000 + (id == 33265 ? 1 : 0); i < 30000; i += id == 33265 ? 2 : 1) expected[i] = Negated(expected[i]);
        EXPECT_EQ(Difference(Samples(file), expected), "");
        // The view's Undo gives the audio back with its objects, Redo does it again.
        Command(32968);
        EXPECT_EQ(Difference(Samples(file), original), "") << "after Undo";
        Command(32969);
        EXPECT_EQ(Difference(Samples(file), expected), "") << "after Redo";
        Command(32968);
        EXPECT_EQ(Difference(Samples(file), original), "") << "after the second Undo";
    }
}

// In a one-track view of a wave file the amplitude commands change the volume of
// the objects over the range, never the file; Undo gives the volumes back.
TEST_F(DestructiveCommands, AmplitudeInAOneTrackViewChangesObjectsNotTheFile) {
    for (const unsigned id : {32869u, 32868u}) {
        SCOPED_TRACE(id);
        const std::string file = Make("view" + std::to_string(id) + ".wav", kMaterials[0]);
        ProjektInfo* w = OpenFileByType(file, 1, 0, nullptr, nullptr, 0);
        ASSERT_NE(w, nullptr);
        ProjektInfo* view = CreateVirtualProjektFromWave(w, nullptr, 1);
        ASSERT_NE(view, nullptr);
        if (!view->pi_Window) ShowProjektWindow(view, 1);
        h.Pump();
        ASSERT_TRUE(IsWaveView(view));
        ActivateWindow(view);
        const std::vector<uint8_t> bytes = Bytes(file);
        view->pi_RangeInfo.ri_Left = 5000;
        view->pi_RangeInfo.ri_Right = 15000;
        Command(id);
        EXPECT_TRUE(Bytes(file) == bytes) << "the file changed";
        // The object is split at the range edges; the middle part's volume changed.
        struct Part {
            int32_t start, end, volume;
        };
        auto parts = [&] {
            std::vector<Part> out;
            SampleInfo* t = HeadOf<SampleInfo>(&view->pi_TrackList);
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT) out.push_back({o->ple_StartZeit, o->ple_EndZeit, ple_Volume(o)});
            return out;
        };
        const std::vector<Part> after = parts();
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(after[1].start, 5000);
        EXPECT_EQ(after[1].end, 15000);
        EXPECT_EQ(after[0].volume, 65535);
        EXPECT_EQ(after[1].volume, id == 32869u ? 131070 : 32767);
        EXPECT_EQ(after[2].volume, 65535);
        Command(32968);
        for (const Part& p : parts()) EXPECT_EQ(p.volume, 65535);
        EXPECT_TRUE(Bytes(file) == bytes);
    }
}

}  // namespace
