// Debian VST plug-ins used as a user does: the DPF three-band equaliser and the LSP
// stereo compressor chosen from the track head's effect menu ("VST FX", the LSP ones in
// their folder's sub-menu), then Tools > Track Bouncing with 32-bit float output. The
// source is noise with a moving level (music-like: its level rises and falls, so the
// compressor works); the bounced file equals the same library run by a small host of
// the test's own over the same input, sample by sample on both channels.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "LeakCheckPause.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "platform/vst/VstAbi.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"
#include "storage/open/OpenAudio.h"
#include "storage/project/LoadSave.h"
#include "view/commands/DynamicMenus.h"
#include "view/heads/HeadHooks.h"
#include "view/arrangement/Qor4View.h"
#include "engine/memory/GlobalInfo.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

constexpr const char* kDpfEq = "/usr/lib/vst/3BandEQ-vst.so";
constexpr const char* kLspFolder = "/usr/lib/vst/lsp-plugins/";
constexpr const char* kLspCompressor = "compressor-stereo.so";
constexpr const char* kLspCore = "lsp-plugins-vst2-1.2.5.so";

intptr_t MenuBounceReferenceCallback(vst::Effect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case vst::audioMasterVersion: return 2400;
        case vst::audioMasterGetSampleRate: return 44100;
        case 17: return 512;  // the block size
        default: return 0;
    }
}

// The library switched on at 44100 Hz with the given parameter values and run over
// planar stereo input in blocks of 512.
bool RunLibraryOffline(const std::string& library, const std::vector<std::pair<int, float>>& settings,
                       const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>* out) {
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    void* symbol = dlsym(module, "VSTPluginMain");
    if (!symbol) symbol = dlsym(module, "main");
    auto entry = reinterpret_cast<vst::EntryProc>(symbol);
    vst::Effect* e = entry ? entry(&MenuBounceReferenceCallback) : nullptr;
    if (!e || e->magic != vst::kEffectMagic || e->numInputs != 2 || e->numOutputs != 2) return false;
    e->dispatcher(e, vst::effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e->dispatcher(e, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    for (const auto& [index, value] : settings) e->setParameter(e, index, value);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    const size_t frames = in[0].size();
    out->assign(2, std::vector<float>(frames, 0.0f));
    std::vector<float> a(512), b(512), l(512), r(512);
    for (size_t at = 0; at < frames; at += 512) {
        const size_t n = std::min<size_t>(512, frames - at);
        std::copy_n(in[0].begin() + static_cast<long>(at), n, a.begin());
        std::copy_n(in[1].begin() + static_cast<long>(at), n, b.begin());
        float* ins[2] = {a.data(), b.data()};
        float* outs[2] = {l.data(), r.data()};
        e->processReplacing(e, ins, outs, static_cast<int32_t>(n));
        std::copy_n(l.begin(), n, (*out)[0].begin() + static_cast<long>(at));
        std::copy_n(r.begin(), n, (*out)[1].begin() + static_cast<long>(at));
    }
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    return true;
}

std::vector<std::string> MenuItemTexts(pw::HMENU m) {
    std::vector<std::string> out;
    for (int i = 0; m && i < pw::GetMenuItemCount(m); ++i)
        out.push_back(pw::GetMenuString(m, static_cast<pw::UINT>(i), pw::MF_BYPOSITION));
    return out;
}

int MenuPosition(pw::HMENU m, const std::string& text) {
    const std::vector<std::string> t = MenuItemTexts(m);
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == text) return static_cast<int>(i);
    return -1;
}

struct DebianPluginMenuBounce : AppInstanceFixture {
    static constexpr int32_t kAt = 2000;  // where the object starts
    ProjektInfo* vip = nullptr;
    SampleInfo* Track() { return HeadOf<SampleInfo>(&vip->pi_TrackList); }

    void SetUp() override {
        if (access(kDpfEq, R_OK) != 0 || access((std::string(kLspFolder) + kLspCompressor).c_str(), R_OK) != 0)
            GTEST_SKIP() << "dpf-plugins-vst and lsp-plugins-vst are not installed";
        ASSERT_NO_FATAL_FAILURE(AppInstanceFixture::SetUp());
        const std::string lsp = kLspFolder;
        for (const char* sub : {"/vst", "/ref"})
            qortest::Shell("mkdir -p '" + dir.Path() + sub + "/lsp-plugins' && cp '" + kDpfEq + "' '" + dir.Path() + sub +
                           "/' && cp '" + lsp + kLspCompressor + "' '" + lsp + kLspCore + "' '" + dir.Path() + sub +
                           "/lsp-plugins/'");
        ::setenv("VST_PATH", (dir.Path() + "/vst").c_str(), 1);
        ASSERT_TRUE(InitInstance(options));
        // Pink noise on the left, brown noise on the right, the level swelling and
        // falling four times a second.
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) +
                                 " synth 0.4 pinknoise brownnoise tremolo 4 90 vol 0.8"));
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = qortest::VirtualProjectRequest("fx.VIP", 1, 100000, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        // The source as an object at kAt.
        v->pi_RangeInfo.ri_Left = kAt;
        v->pi_RangeInfo.ri_StartChannel = 0;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("in.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, v,
                                  nullptr, 1),
                  nullptr);
        v->pi_RangeInfo = RangeInfo{};
        v->pi_RangeInfo.ri_StartChannel = v->pi_RangeInfo.ri_EndChannel = -1;
        ASSERT_NE(SaveProjektFile(v, folder + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(v);
        vip = qortest::OpenFromFileMenu(h, folder + "fx.VIP");
        ASSERT_NE(vip, nullptr);
        ASSERT_NE(HeadOf<PlayListEntry>(&Track()->si_ObjectList), nullptr);
    }

    // Track 1's first effect slot menu: "VST FX", then the folder (when given) and the
    // plug-in, with the keys.
    void InsertFromTheHeadMenu(const std::string& folder, const std::string& name) {
        bool found = false;
        h.AnswerModalWith([&](pw::HWND) {
            pw::HMENU m = CurrentTrackedPopup();
            const int vst = MenuPosition(m, "VST FX");
            ASSERT_GE(vst, 0) << ::testing::PrintToString(MenuItemTexts(m));
            pw::HMENU sub = pw::GetSubMenu(m, vst);
            for (int i = 0; i <= vst; ++i) h.Key(pw::VK_DOWN);
            h.Key(pw::VK_RIGHT);
            if (!folder.empty()) {
                const int f = MenuPosition(sub, folder);
                ASSERT_GE(f, 0) << ::testing::PrintToString(MenuItemTexts(sub));
                for (int i = 0; i < f; ++i) h.Key(pw::VK_DOWN);
                h.Key(pw::VK_RIGHT);
                sub = pw::GetSubMenu(sub, f);
            }
            const int at = MenuPosition(sub, name);
            ASSERT_GE(at, 0) << ::testing::PrintToString(MenuItemTexts(sub));
            for (int i = 0; i < at; ++i) h.Key(pw::VK_DOWN);
            h.Key(pw::VK_RETURN);
            h.Pump();
            found = true;
        });
        SetPopupContext(vip, 27, 0);
        GetHeadHooks().showTrackFxInsertMenu(vip, Track(), 1, 0x4001, 200, 200);
        h.Pump();
        ASSERT_TRUE(found);
        ASSERT_EQ(h.UnansweredModals(), 0);
    }

    // Tools > Track Bouncing: from the start to the last object's end, 32-bit float, stereo.
    void BounceFromTheMenu(const std::string& file) {
        h.AnswerModalWith([&](pw::HWND dlg) {
            for (int id = 155; id <= 159; ++id) pw::CheckDlgButton(dlg, id, id == 157);
            for (int id : {106, 105, 1168}) pw::CheckDlgButton(dlg, id, 0);
            pw::CheckDlgButton(dlg, 1169, 1);
            pw::SendMessage(dlg, pw::WM_COMMAND, 1169, 0);
            for (int id : {271, 272, 1062, 1064}) pw::CheckDlgButton(dlg, id, 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        h.AnswerFileDialog(plat::os::ToWindowsPath(file));
        Command(32960);
        ASSERT_EQ(h.UnansweredModals(), 0);
    }
};

TEST_F(DebianPluginMenuBounce, PluginsChosenFromTheTrackMenuBounceAsTheirLibrariesRunOffline) {
    // The Debian libraries keep blocks of their own past their unloading.
    [[maybe_unused]] qortest::LeakCheckPause pause;
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    ASSERT_EQ(in.channels, 2);
    ASSERT_EQ(in.frames, 17640);
    const struct {
        const char* folder;
        const char* name;
        std::string reference;
        std::vector<std::pair<int, float>> settings;  // none: the plug-in's own defaults
    } cases[] = {
        {"", "3BandEQ-vst", dir.Path() + "/ref/3BandEQ-vst.so", {{0, 0.3f}, {1, 0.55f}, {2, 0.62f}, {3, 0.45f}}},
        {"lsp-plugins", "compressor-stereo", dir.Path() + "/ref/lsp-plugins/" + kLspCompressor, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arrangement's window in front again (a bounce opens its mix in a window of
        // its own): a click on it.
        UpdateProjectWindow(vip, 0);
        h.Pump();
        h.Advance(600);
        h.Click(h.At(static_cast<CQor4View*>(vip->pi_View)->Handle(), 5, 5));
        h.Pump();
        ASSERT_EQ(GI->gi_CurrentProject, vip);
        RemovePluginSlots(&Track()->si_Plugins, 0, 14);
        ASSERT_NO_FATAL_FAILURE(InsertFromTheHeadMenu(c.folder, c.name));
        ASSERT_EQ(CountPluginSlots(Track()->si_Plugins, 0), 1);
        VSTPlugin* p = GetPluginSlot(Track()->si_Plugins, 0);
        ASSERT_NE(p, nullptr);
        for (const auto& [index, value] : c.settings) p->SetParameterValue(index, value);
        const std::string file = dir.File(std::string(c.name) + ".wav");
        ASSERT_NO_FATAL_FAILURE(BounceFromTheMenu(file));
        const qortest::WavData out = qortest::ReadWav(file);
        ASSERT_EQ(out.channels, 2);
        ASSERT_GE(out.frames, kAt + in.frames);
        // The mix ends where the effect's ring-out after the object falls silent, far
        // before the project's end.
        EXPECT_LT(out.frames, vip->pi_Length);
        std::vector<std::vector<float>> placed(2, std::vector<float>(static_cast<size_t>(out.frames), 0.0f));
        for (int64_t f = 0; f < in.frames; ++f)
            for (int ch = 0; ch < 2; ++ch) placed[ch][static_cast<size_t>(kAt + f)] = in.At(f, ch);
        std::vector<std::vector<float>> ref;
        ASSERT_TRUE(RunLibraryOffline(c.reference, c.settings, placed, &ref));
        double change = 0, worst = 0;
        int64_t where = -1;
        for (int64_t f = 0; f < out.frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const size_t i = static_cast<size_t>(f);
                change = std::max(change, std::fabs(double(ref[ch][i]) - placed[ch][i]));
                const double e = std::fabs(static_cast<double>(out.At(f, ch)) - ref[ch][i]);
                if (e > worst) worst = e, where = f;
            }
        EXPECT_GT(change, 0.01) << "the plug-in leaves the sound as it was";
        EXPECT_LT(worst, 1e-5) << "worst at frame " << where;
    }
}

}  // namespace

namespace {

// Both plug-ins on the track, the equaliser with settings of its own (all six of them:
// the library's first coefficients differ from those its own defaults give when set,
// and a restored plug-in has every value set): File > Save Project, the project
// closed and opened again from the File menu. The plug-ins come back from the
// project's records with their states (the compressor's as its chunk), and the bounce
// equals the two libraries run offline one after the other.
TEST_F(DebianPluginMenuBounce, PluginStatesSavedWithTheProjectSoundTheSameOnceOpened) {
    [[maybe_unused]] qortest::LeakCheckPause pause;
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    ASSERT_EQ(in.frames, 17640);
    const std::vector<std::pair<int, float>> eq = {{0, 0.3f}, {1, 0.55f}, {2, 0.62f}, {3, 0.45f}, {4, 0.3f}, {5, 0.1f}};
    RemovePluginSlots(&Track()->si_Plugins, 0, 14);
    ASSERT_NO_FATAL_FAILURE(InsertFromTheHeadMenu("", "3BandEQ-vst"));
    ASSERT_NO_FATAL_FAILURE(InsertFromTheHeadMenu("lsp-plugins", "compressor-stereo"));
    ASSERT_EQ(CountPluginSlots(Track()->si_Plugins, 0), 2);
    VSTPlugin* first = GetPluginSlot(Track()->si_Plugins, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_STREQ(first->GetName(), "3BandEQ-vst");
    for (const auto& [index, value] : eq) first->SetParameterValue(index, value);

    Command(57603);  // File > Save Project
    ASSERT_EQ(h.UnansweredModals(), 0);
    const std::string path = plat::os::ToWindowsPath(dir.File("fx.VIP"));
    CloseProjekt(vip, 1);
    h.Pump();
    vip = qortest::OpenFromFileMenu(h, path);
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(CountPluginSlots(Track()->si_Plugins, 0), 2);
    VSTPlugin* eqBack = GetPluginSlot(Track()->si_Plugins, 0);
    VSTPlugin* compBack = GetPluginSlot(Track()->si_Plugins, 1);
    ASSERT_NE(eqBack, nullptr);
    ASSERT_NE(compBack, nullptr);
    EXPECT_STREQ(eqBack->GetName(), "3BandEQ-vst");
    EXPECT_STREQ(compBack->GetName(), "compressor-stereo");
    EXPECT_FALSE(eqBack->flags & kPlugUnavailable);
    for (const auto& [index, value] : eq) EXPECT_FLOAT_EQ(eqBack->GetParameterValue(index), value) << index;

    const std::string file = dir.File("reopened.wav");
    ASSERT_NO_FATAL_FAILURE(BounceFromTheMenu(file));
    const qortest::WavData out = qortest::ReadWav(file);
    ASSERT_EQ(out.channels, 2);
    ASSERT_GE(out.frames, kAt + in.frames);
    std::vector<std::vector<float>> placed(2, std::vector<float>(static_cast<size_t>(out.frames), 0.0f));
    for (int64_t f = 0; f < in.frames; ++f)
        for (int ch = 0; ch < 2; ++ch) placed[ch][static_cast<size_t>(kAt + f)] = in.At(f, ch);
    std::vector<std::vector<float>> equalised, ref;
    ASSERT_TRUE(RunLibraryOffline(dir.Path() + "/ref/3BandEQ-vst.so", eq, placed, &equalised));
    ASSERT_TRUE(RunLibraryOffline(dir.Path() + "/ref/lsp-plugins/" + kLspCompressor, {}, equalised, &ref));
    double change = 0, worst = 0;
    int64_t where = -1;
    for (int64_t f = 0; f < out.frames; ++f)
        for (int ch = 0; ch < 2; ++ch) {
            const size_t i = static_cast<size_t>(f);
            change = std::max(change, std::fabs(double(ref[ch][i]) - placed[ch][i]));
            const double e = std::fabs(static_cast<double>(out.At(f, ch)) - ref[ch][i]);
            if (e > worst) worst = e, where = f;
        }
    EXPECT_GT(change, 0.01) << "the plug-ins leave the sound as it was";
    EXPECT_LT(worst, 1e-5) << "worst at frame " << where;
}

}  // namespace
