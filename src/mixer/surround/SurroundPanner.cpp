// The surround panner window: opening and binding, the title, the field drawing
// (grid, sound-field rings, speakers, source), dragging the source, OK and Cancel.
#include "mixer/surround/SurroundPanner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "DSP/filters/EqDesign.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/render/BusRouting.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"
#include "engine/signal/RUBBBAND.h"
#include "mixer/MixerHooks.h"
#include "ui/widgets/ShellColours.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "ui/controls/dialog/BK_DialogSkin.h"
#include "platform/win/windows/Sizing.h"
#include "mixer/routing/MatrixWindow.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/StripLevels.h"
#include "mixer/surround/SurroundFiles.h"
#include "mixer/surround/SurroundPannerField.h"
#include "mixer/surround/PanSettingsDialog.h"
#include "mixer/surround/SpeakerSetupDialog.h"
#include "mixer/surround/StereoPanner.h"
#include "ui/skin/MixerLayout.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SkinBitmap.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

int32_t PannerField::FieldToPixelX(double x) const { return static_cast<int32_t>(std::floor(Width() * (x / 1000.0) + 0.5)); }
int32_t PannerField::FieldToPixelY(double y) const { return static_cast<int32_t>(std::floor(Height() * (y / 666.0) + 0.5)); }
int32_t PannerField::PixelToFieldX(int32_t px) const {
    return Width() > 0 ? static_cast<int32_t>(std::floor(px * 1000.0 / Width() + 0.5)) : 0;
}
int32_t PannerField::PixelToFieldY(int32_t py) const {
    return Height() > 0 ? static_cast<int32_t>(std::floor(py * 666.0 / Height() + 0.5)) : 0;
}

bool AbbreviateName(const char* name, char* buffer, int size) {
    if (size <= 0 || !buffer) return false;
    int n = 0;
    buffer[0] = 0;
    if (!name) return false;
    for (int i = 0; name[i] && n < size - 1; ++i) {
        const char c = name[i];
        const bool take = i == 0 || name[i - 1] == ' ' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (take) buffer[n++] = c;
    }
    buffer[n] = 0;
    return n > 0;
}

void ZoomPannerField(PannerField* f, int32_t zoom) {
    zoom = std::clamp(zoom, 2, 7);
    const double q = std::pow(1.1, zoom);
    f->right = static_cast<int16_t>(q * f->baseRight);
    f->bottom = static_cast<int16_t>((f->right - f->left) * 2 / 3 + f->top);
}

int32_t CascadePannerTop(int32_t trackNumber, int32_t clientHeight, int32_t windowHeight) {
    const int32_t free = clientHeight - windowHeight;
    if (free <= 0) return 0;
    return ((trackNumber + 1) * 45) % free;
}

void PannerSizingRect(int edge, int32_t baseWidth, int32_t baseHeight, RECT* r) {
    const int32_t minW = static_cast<int32_t>(1.05 * baseWidth), minH = static_cast<int32_t>(1.13 * baseHeight);
    if (minW <= 0 || minH <= 0) return;
    const bool left = edge == 1 || edge == 4 || edge == 7, top = edge == 3 || edge == 4 || edge == 5;
    if (r->right - r->left < minW) {
        if (left) r->left = r->right - minW;
        else r->right = r->left + minW;
    }
    if (r->bottom - r->top < minH) {
        if (top) r->top = r->bottom - minH;
        else r->bottom = r->top + minH;
    }
    if (edge == 6) {
        const int32_t w = static_cast<int32_t>(static_cast<int64_t>(r->bottom - r->top) * minW / minH);
        if (left) r->left = r->right - w;
        else r->right = r->left + w;
    } else {
        const int32_t h = static_cast<int32_t>(static_cast<int64_t>(r->right - r->left) * minH / minW);
        if (top) r->top = r->bottom - h;
        else r->bottom = r->top + h;
    }
}

void ConstrainSourceMove(int constraint, double cx, double cy, double* x, double* y, double* cache) {
    constexpr double kPi = 3.14159265358979323846;
    switch (constraint) {
        case kDragKeepX: *x = cx; break;
        case kDragKeepY: *y = cy; break;
        case kDragKeepDistance: {
            if (*cache == kDragNotTaken) *cache = std::hypot(cx - 500, cy - 333);
            if (*x == 500 && *y == 333) *x = cx, *y = cy;
            const double a = std::atan2(*y - 333, *x - 500);
            *x = 500 + *cache * std::cos(a), *y = 333 + *cache * std::sin(a);
            break;
        }
        case kDragKeepDirection: {
            if (*cache == kDragNotTaken) *cache = std::atan2(cy - 333, cx - 500) * 180 / kPi;
            double r = std::hypot(*x - 500, *y - 333);
            const double b = std::atan2(*y - 333, *x - 500) * 180 / kPi;
            // Within 80 degrees of the opposite direction the point crosses the centre.
            const double off = std::fabs(std::remainder(b - (*cache + 180), 360.0));
            if (off <= 80) r = -r;
            const double a = *cache * kPi / 180;
            *x = 500 + r * std::cos(a), *y = 333 + r * std::sin(a);
            break;
        }
        default: break;
    }
}

namespace {
std::string FileNameOf(const char* path) {
    std::string s = path ? path : "";
    const size_t cut = s.find_last_of("\\/");
    return cut == std::string::npos ? s : s.substr(cut + 1);
}
}  // namespace

CPANSUR::CPANSUR(HWND parent, SurroundPanInfo* sp, ProjektInfo* pi, bool force, int templateId)
    : CBK_BeautyDialog(templateId, parent), project(pi), pan(sp), forced(force) {
    stereo = templateId == kStereoPannerTemplate;
    InitSurroundPanInfo(&saved);
    if (!pi || !sp) return;
    SurroundSetup* setup = GetSurroundSetup(pi);
    trackNumber = static_cast<int16_t>(setup ? setup->PannerTrack : -1);
    saved = *sp;
    if (trackNumber < 0) {
        surroundLayout = true;
        return;
    }
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        if (index == trackNumber) track = t;
    index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        if (track && (track->si_BusFlags & kRouteToBus) && track->si_OutputTarget == index && HasExtraChannels(t))
            surroundLayout = true;
    // Forced open for a track panned in stereo: the surround window edits the record
    // without touching the track (no automation, no two-channel switch, no stereo pan).
    if (force && !stereo && !surroundLayout && !(track && IsSurroundTrack(pi, track, 0))) {
        surroundLayout = true;
        track = nullptr;
    }
}

PannerSkinValues ReadPannerSkinValues(const std::string& folder) {
    PannerSkinValues v;
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    const std::string file = plat::os::ToLocalPath(dir + kDialogSkinIni);
    auto text = [&](const char* key, std::string* out) {
        return plat::os::GetPrivateProfileString(kPannerSkinSection, key, "", *out, 256, file) > 0;
    };
    auto whole = [&](const char* key, int32_t* value) {
        std::string t;
        if (text(key, &t)) *value = std::atoi(t.c_str());
    };
    auto rect = [&](const char* key, RECT* r) {
        std::string t;
        int a = 0, b = 0, c = 0, d = 0;
        if (text(key, &t) && std::sscanf(t.c_str(), "%d %d %d %d", &a, &b, &c, &d) == 4) *r = RECT{a, b, c, d};
    };
    auto colour = [&](const char* key, COLORREF* c) {
        std::string t;
        int r = 0, g = 0, b = 0;
        if (text(key, &t) && std::sscanf(t.c_str(), "%d %d %d", &r, &g, &b) == 3) *c = pg::RGB(r, g, b);
    };
    rect("rcBtnRec", &v.recordButton);
    rect("rcDIBPeakInput", &v.inputPeakPicture);
    rect("rcDIBPeakOutput", &v.outputPeakPicture);
    whole("nInputPeaks", &v.inputPeaks);
    whole("nInputPeakThickness", &v.inputThickness);
    whole("nInputPeakDistance", &v.inputDistance);
    whole("nInputPeakOffset", &v.inputOffset);
    whole("nInputPeakRange", &v.inputRange);
    whole("nIputPeakHeadBuffer", &v.inputHeadBuffer);
    whole("nInputPeakHighPos", &v.inputHighPos);
    whole("nInputPeakLowPos", &v.inputLowPos);
    whole("nInputPeakHighLevel", &v.inputHighLevel);
    whole("nInputPeakLowLevel", &v.inputLowLevel);
    whole("nOutputPeakOffset", &v.outputOffset);
    whole("nOutputPeakRange", &v.outputRange);
    whole("nOutputPeakHeadBuffer", &v.outputHeadBuffer);
    whole("nOutputPeakHighPos", &v.outputHighPos);
    whole("nOutputPeakLowPos", &v.outputLowPos);
    whole("nOutputPeakHighLevel", &v.outputHighLevel);
    whole("nOutputPeakLowLevel", &v.outputLowLevel);
    whole("nPeakMAXThickness", &v.peakMaxThickness);
    whole("nPeakMAXGap", &v.peakMaxGap);
    colour("crPeakMAX", &v.peakMaxColour);
    PannerSkinColors& c = v.colours;
    colour("colorDotedGridLine", &c.dottedGrid);
    colour("colorLegendText", &c.legend);
    colour("colorShadowGridLine", &c.shadowGrid);
    colour("colorZeroGridLine", &c.zeroGrid);
    colour("colorNameText", &c.name);
    colour("colorNameTextDisable", &c.nameDisabled);
    colour("colorVolumeText", &c.volumeText);
    colour("colorDelayText", &c.delayText);
    colour("colorVolumeBG", &c.volumeBack);
    colour("colorDelayBG", &c.delayBack);
    return v;
}

// The window's skin: the dialog's pictures from the skin folder, its values and its
// colour frames. False (after telling the user) when the skin does not load.
bool CPANSUR::LoadPannerSkin() {
    std::string folder = SkinBitmapsFolder();
    CBK_DialogSkin skin;
    // The skin names no missing picture itself: the window tells the folder once.
    const bool loaded = skin.Load(kPannerSkinSection, this, kEffectSkinMode & ~0x08, kDialogSkinIni, folder.c_str(),
                                  "v8_style_pansur.bmp", "v8_style_pansur_down.bmp", "", "") != 0;
    if (!OnSkinError(loaded, 1, "Dialog graphics missing in: ", folder.c_str())) {
        skinMissing = true;
        return false;
    }
    skin.ApplyToDialog(this, kEffectSkinFlags);
    skinValues = ReadPannerSkinValues(folder);
    const RECT meterRects[2] = {skinValues.inputPeakPicture, skinValues.outputPeakPicture};
    for (int k = 0; k < 2; ++k)
        if (!skinMeterPictures[k][0].CopyFrom(skin.DialogBitmap(0), &meterRects[k]) ||
            !skinMeterPictures[k][1].CopyFrom(skin.DialogBitmap(1), &meterRects[k]))
            skinMeterPictures[k][0] = CBK_DIB(), skinMeterPictures[k][1] = CBK_DIB();
    RegisterPannerControls(skin);
    // The colour frames, the background frame (the last) the dialog's own.
    static const struct {
        const char* name;
        int id, kind;
    } kFrames[7] = {{"IDC_S_FRAME_GRAPHIC", 4415, 8},   {"IDC_S_FRAME_SPEAKER", 4384, 1},
                    {"IDC_S_FRAME_AUTOMATION", 104, 1}, {"IDC_S_FRAME_GROUP", 1003, 1},
                    {"IDC_S_FRAME_PRESETS", 850, 3},    {"IDC_S_FRAME_DLGBUTTONS", 4409, 4},
                    {"IDC_S_FRAME_BIG", 844, 7}};
    for (int i = 0; i < 7; ++i) {
        HWND frame = Item(kFrames[i].id);
        if (!frame) continue;
        skin.SkinColorFrame(kFrames[i].name, &frames[i], kFrames[i].id, kFrames[i].kind, 0, 0, 0, nullptr);
        // A frame goes behind the controls it holds.
        pw::SetWindowPos(frame, pw::HWND_BOTTOM, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
    }
    return true;
}

CPANSUR::~CPANSUR() = default;

// Every form of the title ends in five blanks and the project's file name, so that
// the panners of equally numbered tracks of two open projects are told apart.
std::string CPANSUR::Title() const {
    SurroundSetup* setup = project ? GetSurroundSetup(project) : nullptr;
    std::string t;
    // One string at a time: the string table lends a shared buffer.
    const auto trackPart = [&] {
        t += " - ";
        t += LoadResString(1088, "Track");
        t += ": " + std::to_string(trackNumber + 1);
    };
    if (stereo) {
        t = LoadResString(40376, "Stereo");
        trackPart();
    } else if (twoChannel) {
        t = LoadResString(40375, "2-channel surround");
        trackPart();
    } else {
        t = LoadResString(224, "Surround Panning Module:");
        t += " ";
        t += setup ? setup->SetupName : "";
        if (trackNumber < 0) {
            t += " - ";
            t += LoadResString(876, "Object Editor");
        } else {
            trackPart();
        }
    }
    t += "     ";
    t += FileNameOf(project ? project->pi_Name : nullptr);
    return t;
}

bool CPANSUR::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    pan->WindowOpen = 0;
    // Without its skin the window sets up nothing; its opener closes it.
    if (!LoadPannerSkin()) return true;
    if (stereo) {
        SetPannerTitle();
        RECT wr{};
        pw::GetWindowRect(Handle(), &wr);
        baseWindowW = wr.right - wr.left;
        baseWindowH = wr.bottom - wr.top;
        if (track) {
            const MixChannel& c = track->si_MixChannel;
            savedStereo[0] = c.mc_Pan, savedStereo[1] = c.mc_PanCentreAttenuation, savedStereo[2] = c.mc_ChannelMode;
            savedWidth = c.mc_Width;
        }
        for (int id : {kStereoPanKnob, kStereoWidthKnob}) {
            pw::SendMessage(Item(id), pw::TBM_SETRANGE, 1, pw::MAKELPARAM(0, 200));
            pw::SendMessage(Item(id), pw::TBM_SETTIC, 0, 100);
        }
        ShowStereoPanValues();
        ShowTwoChannelBox();
        FillPannerPresetList();
        // As the surround panner: the focus on Play/Stop (false: the dialog keeps it).
        if (HWND play = Item(kPannerPlayStop)) {
            pw::SetFocus(play);
            return false;
        }
        return true;
    }
    // A stereo project's track switched to "2 Channel Surround On".
    twoChannel = track && (track->si_TrackFlags & kTrackTwoChannelSurround) && !surroundLayout;
    {
        SurroundSetup* s = GetSurroundSetup(project);
        layoutFlags = s && s->LfeCount > 0 ? 0x40u : 0u;
        if (twoChannel) layoutFlags = (layoutFlags & ~(0x40u | 0x200u)) | 0x4000u;
        else layoutFlags &= ~(0x1u | 0x200u | 0x4000u);
        if (track) layoutFlags |= 0x100u;
    }
    pw::ShowWindow(Item(kPannerTwoChannel), twoChannel ? pw::SW_SHOW : pw::SW_HIDE);
    ShowTwoChannelBox();
    pw::SetScrollRange(Item(kPannerFadeBar), pw::SB_CTL, 0, 100, false);
    ShowFadeLength();
    FillPannerPresetList();
    SurroundSetup* setup = GetSurroundSetup(project);
    if (setup && setup->LfeCount == 0)
        for (int id : {kPannerLfeEdit, kPannerLfeLabel, kPannerLfeUnit}) pw::ShowWindow(Item(id), pw::SW_HIDE);
    if (!HasCenterSpeaker(setup))
        for (int id : {kPannerCenterEdit, kPannerCenterLabel, kPannerCenterPercent}) pw::ShowWindow(Item(id), pw::SW_HIDE);
    SetFieldGeometry(true);
    SetPannerTitle();
    ShowDivergencyLabels();
    // The panner modes, the pan groups and the speaker channels.
    HWND modes = Item(kPannerModeCombo), groups = Item(kPannerGroupCombo);
    for (const char* t : {"Sound field  - Mode", "Panning Law - Mode", "Angle - Mode", "Matrix - Mode"})
        pw::SendMessage(modes, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    pw::SendMessage(modes, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::clamp(pan->PannerMode, 0, 3)), 0);
    HWND sources = Item(kPannerSourceModeCombo);
    for (const char* t : {"Mono", "X-Sym.", "Y-Sym.", "XY-Sym.", "Parallel", "Stereo Thru"})
        pw::SendMessage(sources, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    pan->SourceMode = appliedSourceMode = std::clamp(pan->SourceMode, 0, 5);
    pw::SendMessage(sources, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(pan->SourceMode), 0);
    if (HasSecondSourcePoint(pan->SourceMode)) FollowPartner(0);
    // The ball pictures of the skin; a missing one is named, and the field then stays
    // without points until the window is made again.
    std::string failed;
    if (!LoadPannerBalls(SkinBitmapsFolder(), &balls, &failed)) {
        SkinShowMessage("Could not load graphics: " + failed, "Error");
        pointsMissing = true;
    }
    // The display options.
    pw::CheckDlgButton(Handle(), kPannerShowVolume, (pan->ShowFlags & 1) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kPannerShowDelay, (pan->ShowFlags & 2) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kPannerShowNames, pan->ShowNames == 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kPannerShowField, pan->ShowSoundField == 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    // Position automation belongs to tracks; "Draw" only while it is on.
    pw::CheckDlgButton(Handle(), kPannerAutomationOn, IsPannerAutomationOn() ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::EnableWindow(Item(kPannerAutomationOn), track != nullptr);
    pw::EnableWindow(Item(kPannerAutomationDraw), IsPannerAutomationOn());
    if (IsPannerAutomationOn()) ReadPannerAutomation(-1);
    pw::CheckDlgButton(Handle(), kPannerLfeOnly, (pan->TrackFlags & 1) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::SendMessage(groups, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>("No"));
    for (int g = 1; g <= 16; ++g)
        pw::SendMessage(groups, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(std::to_string(g).c_str()));
    pan->PanGroup = std::clamp(pan->PanGroup, 0, 16);
    pw::SendMessage(groups, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(pan->PanGroup), 0);
    FillChannelCombo(false);
    ShowPosition();
    ShowChannel();
    if (pan->PannerMode == 3) ShowMatrix(true);
    SetupMeters();
    pw::SetTimer(Handle(), kPannerMeterTimer, 100, nullptr);
    // Every group shown by the layout; the centre and LFE rows stay hidden where the
    // setup has no such speaker.
    uint32_t shown = kPannerAllGroups;
    if (!HasCenterSpeaker(setup)) shown &= ~kPannerGroupCentre;
    if (setup && setup->LfeCount == 0) shown &= ~kPannerGroupLfe;
    UpdateControlGroups(2, shown);
    UpdateControlGroups(1, kPannerAllGroups);
    // The window opens with the focus on Play/Stop (false: the dialog keeps it there).
    if (HWND play = Item(kPannerPlayStop)) {
        pw::SetFocus(play);
        return false;
    }
    return true;
}

SurroundPanInfo* CopySurroundPanInfo(SurroundPanInfo* d, const SurroundPanInfo* s, uint32_t flags) {
    if (!d || !s || d == s) return d;
    auto bit = [&](int b) { return (flags & (1u << b)) != 0; };
    if (bit(0)) std::memcpy(d->PosX, s->PosX, sizeof d->PosX);
    if (bit(1)) std::memcpy(d->PosY, s->PosY, sizeof d->PosY);
    if (bit(2)) d->FadeOffset = s->FadeOffset;
    if (bit(3)) d->FadeCurvePara = s->FadeCurvePara;
    if (bit(4)) d->FadeLenght = s->FadeLenght;
    if (bit(5)) d->AutoLengthMode = s->AutoLengthMode;
    if (bit(6)) d->SigmaConstLevel = s->SigmaConstLevel;
    if (bit(7)) d->SigmaKonstFlag = s->SigmaKonstFlag;
    if (bit(8)) d->LfeVolume = s->LfeVolume;
    if (bit(9)) d->LfeOn = s->LfeOn;
    if (bit(10)) d->TrackFlags = bit(22) ? s->TrackFlags : (s->TrackFlags & ~1) | (d->TrackFlags & 1);
    if (bit(11)) d->PanFlags = s->PanFlags;
    if (bit(12)) std::memcpy(d->MatrixVol, s->MatrixVol, sizeof d->MatrixVol);
    if (bit(13)) std::memcpy(d->Delay, s->Delay, sizeof d->Delay);
    if (bit(14)) std::memcpy(d->TrackOffset, s->TrackOffset, sizeof d->TrackOffset);
    if (bit(15)) std::memcpy(d->GainDb, s->GainDb, sizeof d->GainDb);
    if (bit(16)) d->SourceMode = s->SourceMode;
    if (bit(17)) d->PannerMode = s->PannerMode;
    if (bit(18)) std::memcpy(d->PairOffset, s->PairOffset, sizeof d->PairOffset);
    if (bit(19)) d->CenterLevel = s->CenterLevel;
    if (bit(20)) std::memcpy(d->ChannelFlags, s->ChannelFlags, sizeof d->ChannelFlags);
    if (bit(21)) d->PanLawLevel = s->PanLawLevel;
    return d;
}

int32_t PannerDelaySamples(double ms, double rate) {
    if (!(ms > 0.0)) ms = 0.0;
    return static_cast<int32_t>(std::floor(ms * rate * 0.001 + 0.5));
}

void TypeLfeLevel(SurroundPanInfo* sp, double db) {
    if (!sp) return;
    if (!sp->LfeOn) {
        sp->LfeOn = 1;
        return;
    }
    sp->LfeVolume = static_cast<float>(std::pow(10.0, std::clamp(db, -90.0, 10.0) / 20.0));
}

bool CPANSUR::IsLfeChannel() const {
    SurroundSetup* setup = project ? GetSurroundSetup(project) : nullptr;
    return setup && FindLfeSpeaker(setup) >= 0 && FindLfeSpeaker(setup) == channel;
}

// The selected channel's volume, mute and delays (in milliseconds).
void CPANSUR::ShowChannel() {
    const double rate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100.0;
    const int32_t c = std::clamp(channel, 0, kMaxSurroundSpeakers - 1);
    char text[32];
    const double volume = IsLfeChannel() ? pan->LfeVolume : pan->TrackOffset[c];
    if (volume <= 0.00001) std::snprintf(text, sizeof text, "off");
    else std::snprintf(text, sizeof text, "%.1f", 20 * std::log10(volume));
    pw::SetDlgItemText(Handle(), kPannerChannelVolume, text);
    const bool muted = IsLfeChannel() ? pan->LfeOn == 0 : (pan->ChannelFlags[c] & 1) != 0;
    pw::CheckDlgButton(Handle(), kPannerChannelMute, muted ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    for (int side = 0; side < 2; ++side) {
        std::snprintf(text, sizeof text, "%.2f", pan->Delay[c][side] * 1000.0 / rate);
        pw::SetDlgItemText(Handle(), side == 0 ? kPannerDelayLeft : kPannerDelayRight, text);
    }
}

// One item per speaker of the setup, in its order. A list that still names the same
// speakers keeps its choice; a changed one (Setup..., another layout) starts again
// at the first item, as does every list when `keep` is false. The channel's edits
// follow the choice.
void CPANSUR::FillChannelCombo(bool keep) {
    HWND combo = Item(kPannerChannelCombo);
    if (!combo) return;
    SurroundSetup* setup = GetSurroundSetup(project);
    const int32_t speakers = setup ? GetSpeakerCount(setup) : 0;
    std::vector<std::string> names;
    for (int32_t i = 0; i < speakers; ++i) {
        const int32_t order = std::clamp(setup->SpeakerOrder[i], 0, kMaxSurroundSpeakers - 1);
        names.emplace_back(setup->SpeakerName[order], strnlen(setup->SpeakerName[order], sizeof setup->SpeakerName[order]));
    }
    bool same = keep && pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0) == static_cast<intptr_t>(names.size());
    for (size_t i = 0; same && i < names.size(); ++i) {
        char text[256] = "";
        pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(text));
        same = names[i] == text;
    }
    int32_t item = same ? static_cast<int32_t>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0)) : 0;
    if (item < 0 || item >= speakers) item = 0;
    if (!same) {
        pw::SendMessage(combo, pw::CB_RESETCONTENT, 0, 0);
        for (const std::string& n : names) pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(n.c_str()));
    }
    pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(item), 0);
    channel = speakers > 0 ? std::clamp(setup->SpeakerOrder[item], 0, speakers - 1) : 0;
    ShowChannel();
}

// An edit that lost the focus: at most 9 characters read as a number.
void CPANSUR::TakeEdit(int id) {
    std::string text = pw::GetDlgItemString(Handle(), id);
    if (text.size() > 9) text.resize(9);
    const double v = std::atof(text.c_str());
    const double rate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100.0;
    const int32_t c = std::clamp(channel, 0, kMaxSurroundSpeakers - 1);
    switch (id) {
        case kPannerEditX:
        case kPannerEditY: {
            // Typed in display units, -100..100 (+100 left and front).
            const double shown = std::clamp(v, -100.0, 100.0);
            const int k = HasSecondSourcePoint(pan->SourceMode) ? selectedPoint : 0;
            const double u = PannerValueFromDisplay(id == kPannerEditX ? 0 : 1, shown, pan->PannerMode, rate);
            if (id == kPannerEditX) pan->PosX[k] = std::clamp(static_cast<int32_t>(u), 0, 1000);
            else pan->PosY[k] = std::clamp(static_cast<int32_t>(u), 0, 666);
            FollowPartner(k);
            break;
        }
        case kPannerChannelVolume: {
            const float gain = static_cast<float>(std::pow(10.0, std::clamp(v, -90.0, 10.0) / 20.0));
            pan->TrackOffset[c] = gain;
            if (IsLfeChannel()) pan->LfeVolume = gain;
            ShowChannel();
            break;
        }
        case kPannerCenterEdit: pan->CenterLevel = static_cast<float>(v * 0.01); break;
        case kPannerDivergencyEdit:
            // Matrix mode has no divergency; the panning law mode its level, the others
            // the fade length.
            if (pan->PannerMode == 3) return;
            if (pan->PannerMode == 1) pan->PanLawLevel = static_cast<float>(std::fabs(v));
            else pan->FadeLenght = std::clamp(static_cast<int32_t>(PannerValueFromDisplay(2, v, pan->PannerMode, rate)), 0, 200);
            ShowFadeLength();
            break;
        case kPannerLfeEdit: {
            // While the LFE is off a typed level only switches it on; either way the
            // edit then shows the level it plays at (a typed level limited to 10 dB).
            TypeLfeLevel(pan, v);
            {
                char shown[32];
                const double db = pan->LfeVolume > 0 ? 20 * std::log10(pan->LfeVolume) : -90.0;
                std::snprintf(shown, sizeof shown, "%.0f", std::clamp(db, -90.0, 10.0) + 0.0);
                pw::SetDlgItemText(Handle(), kPannerLfeEdit, shown);
            }
            // The LFE's own volume and mute box follow when it is the chosen channel.
            if (IsLfeChannel()) ShowChannel();
            Recompute();
            pw::InvalidateRect(Handle(), nullptr, false);
            PropagatePannerToAllTracks();
            return;
        }
        case kPannerDelayLeft:
        case kPannerDelayRight:
            pan->Delay[c][id == kPannerDelayLeft ? 0 : 1] =
                static_cast<float>(std::min(PannerDelaySamples(v, rate), 44100));
            ShowChannel();
            PropagatePannerToAllTracks();
            return;
        default: return;
    }
    Recompute();
    ShowPosition();
    pw::InvalidateRect(Handle(), nullptr, false);
    PropagatePannerToAllTracks();
}

// Matrix mode starts from the gains the panner makes now, so the sound does not jump.
void CPANSUR::SetPannerMode(int32_t mode) {
    if (mode < 0 || mode > 3) return;
    if (mode == 3 && pan->PannerMode != 3) {
        float g[2 * kMaxSurroundSpeakers] = {};
        ComputeSurroundGains(project, pan, 0, 0, g);
        for (int32_t i = 0; i < kMaxSurroundSpeakers; ++i) pan->MatrixVol[i][0] = g[2 * i], pan->MatrixVol[i][1] = g[2 * i + 1];
    }
    pan->PannerMode = mode;
    ShowPannerMode();
    Recompute();
    ShowPosition();
    if (project) UpdateStripSurroundDisplays(project, project->pi_RangeInfo.ri_Left, true);
    if (!stereo) RelayoutAfterSize();
    pw::InvalidateRect(Handle(), nullptr, true);
    PropagatePannerToAllTracks();
}

// What the stored panner mode shows: the scales, the divergency's label, and in
// matrix mode the matrix window in place of the field and of the controls only the
// field's modes use (position, divergency, centre); leaving it brings them back.
void CPANSUR::ShowPannerMode() {
    if (stereo || !Handle()) return;
    const int32_t mode = std::clamp(pan->PannerMode, 0, 3);
    // The panning law's display positions fill a little less of the field: its scales
    // are compressed to match.
    if (mode < 2) {
        legendX.SetScale(mode == 0 ? 1.0 : 0.93);
        legendY.SetScale(mode == 0 ? 1.0 : 0.89);
        for (int id : {kPannerLegendX, kPannerLegendY})
            if (HWND c = Item(id)) pw::InvalidateRect(c, nullptr, false);
    }
    ShowDivergencyLabels();
    const uint32_t fieldGroups = kPannerGroupPosition | kPannerGroupDivergency | kPannerGroupField;
    const bool matrix = mode == 3;
    if (matrix) {
        UpdateControlGroups(3, fieldGroups | kPannerGroupCentre);
    } else {
        UpdateControlGroups(2, fieldGroups | (HasCenterSpeaker(GetSurroundSetup(project)) ? kPannerGroupCentre : 0u));
    }
    const bool open = matrixKey && GetMatrixPanInfo(matrixKey) == pan;
    if (matrix != open) ShowMatrix(matrix);
}

// The divergency's label and unit by the panner mode: the width of the sound field in
// percent, or the panning law's level in dB.
void CPANSUR::ShowDivergencyLabels() {
    if (stereo || !Handle()) return;
    const bool law = pan->PannerMode == 1;
    // The angle mode names its divergency in the program's own words.
    const char* label = law ? "Pan-Law:" : pan->PannerMode == 2 ? "Breite:" : LoadResString(40374, "Width:");
    pw::SetDlgItemText(Handle(), kPannerDivergencyLabel, label);
    pw::SetDlgItemText(Handle(), kPannerDivergencyUnit, law ? "dB" : "%");
}

void CPANSUR::SetFieldGeometry(bool takeBase) {
    if (takeBase) {
        // The hidden group box gives the field's base: its left and top, its right less 10.
        if (HWND b = Item(kPannerFieldBox)) {
            RECT box{};
            pw::GetWindowRect(b, &box);
            pw::POINT lt{box.left, box.top}, rb{box.right, box.bottom};
            pw::ScreenToClient(Handle(), &lt);
            pw::ScreenToClient(Handle(), &rb);
            field.left = static_cast<int16_t>(lt.x);
            field.top = static_cast<int16_t>(lt.y);
            field.baseRight = static_cast<int16_t>(rb.x - 10);
            field.baseBottom = static_cast<int16_t>((field.baseRight - field.left) * 0.6333333 + field.top);
            field.right = field.baseRight;
            field.bottom = field.baseBottom;
        }
        RECT wr{};
        pw::GetWindowRect(Handle(), &wr);
        baseWindowW = wr.right - wr.left;
        baseWindowH = wr.bottom - wr.top;
    }
    PlaceLegends();
    pw::InvalidateRect(Handle(), nullptr, false);
}

namespace {
// How a control follows a size change (dx, dy), by its id: 1 right, 2 down, 4 wider,
// 8 taller; the others stay.
int PannerControlFollow(int id) {
    switch (id) {
        case 1: case 2: case 103: case 57670: return 1 | 2;
        case 102: case 114: case 115: case 530: case 532: case 545: case 546: case 552: case 553: case 554:
        case 556: case 557: case 559: case 567: case 1170: case 4406: case 4408: case 4483: return 2;
        case 564: return 2;  // the fade length's text goes with its scroll bar
        case 104: case 117: case 265: case 266: case 267: case 527: case 550: case 551: case 555: case 560:
        case 657: case 813: case 1003: case 4070: case 4384: case 4407: case 4410: case 4412: case 4414: case 4417:
            return 1;
        // The stereo controls of the surround template sit in the right column.
        case 485: case 486: case 1024: case 1025: case 3986: case 3987: case 3988: case 3989: case 3990:
        case 3991: case 3992: case 3993:
            return 1;
        case 4409: return 2 | 4;
        case 850: return 4;
        case 844: case 4415: return 4 | 8;
        default: break;
    }
    if (id >= 4385 && id <= 4388) return 2;
    if (id >= 4396 && id <= 4404) return 2;
    if (id >= 4390 && id <= 4395) return 1;
    return 0;
}
}  // namespace

void CPANSUR::RelayoutPannerControls() {
    RECT client{};
    pw::GetClientRect(Handle(), &client);
    if (lastClientW < 0) {
        lastClientW = client.right, lastClientH = client.bottom;
        return;
    }
    const int32_t dx = client.right - lastClientW, dy = client.bottom - lastClientH;
    if (dx == 0 && dy == 0) return;
    lastClientW = client.right, lastClientH = client.bottom;
    for (HWND c = pw::GetWindow(Handle(), pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT)) {
        const int follow = PannerControlFollow(pw::GetDlgCtrlID(c));
        if (!follow) continue;
        RECT r{};
        pw::GetWindowRect(c, &r);
        pw::POINT p{r.left, r.top};
        pw::ScreenToClient(Handle(), &p);
        pw::SetWindowPos(c, nullptr, p.x + ((follow & 1) ? dx : 0), p.y + ((follow & 2) ? dy : 0),
                         r.right - r.left + ((follow & 4) ? dx : 0), r.bottom - r.top + ((follow & 8) ? dy : 0),
                         pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_NOREDRAW);
    }
    pw::InvalidateRect(Handle(), nullptr, true);
}

// After the user sized the window: the controls move by their places, and the field
// takes the largest zoom step that fits the area between the meters, below the input
// meter's title and above the display boxes.
void CPANSUR::RelayoutAfterSize() {
    RelayoutPannerControls();
    HWND in = Item(kPannerInputMeter), out = Item(kPannerOutputMeter), names = Item(kPannerShowNames),
         title = Item(kPannerInputTitle);
    if (!in || !out || !names || !title || field.baseRight <= 0 || field.baseBottom <= 0) {
        pw::InvalidateRect(Handle(), nullptr, true);
        return;
    }
    const auto clientRect = [&](HWND c) {
        RECT r{};
        pw::GetWindowRect(c, &r);
        pw::POINT lt{r.left, r.top}, rb{r.right, r.bottom};
        pw::ScreenToClient(Handle(), &lt);
        pw::ScreenToClient(Handle(), &rb);
        return RECT{lt.x, lt.y, rb.x, rb.y};
    };
    RECT area{clientRect(in).right + 5, clientRect(title).top, clientRect(out).left - 5, clientRect(names).top - 25};
    const bool legends = pan->PannerMode == 0 || pan->PannerMode == 1;
    if (legends) area.top += kPannerLegendHeight, area.left += kPannerLegendWidth;
    const PannerField sized = FieldForFreeArea(area, field.baseRight, field.baseBottom, pan->PannerMode, &pan->Zoom);
    field.left = sized.left, field.top = sized.top, field.right = sized.right, field.bottom = sized.bottom;
    if (legends) PlaceLegends();
    pw::InvalidateRect(Handle(), nullptr, true);
}

// The scales around the field: the top one from 20 pixels left of the field to 20
// right of it, drawing over the field's width; the side one from the field's top to
// 20 below its bottom, drawing over the field's height.
void CPANSUR::PlaceLegends() {
    if (HWND x = Item(kPannerLegendX)) {
        pw::SetWindowPos(x, nullptr, field.left - 20, field.top - kPannerLegendHeight, field.Width() + 40,
                         kPannerLegendHeight, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
        legendX.SetRange(RECT{20, 0, field.Width() + 20, kPannerLegendHeight});
        pw::InvalidateRect(x, nullptr, false);
    }
    if (HWND y = Item(kPannerLegendY)) {
        pw::SetWindowPos(y, nullptr, field.left - kPannerLegendWidth, field.top, kPannerLegendWidth,
                         field.Height() + 20, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
        legendY.SetRange(RECT{0, 0, kPannerLegendWidth, field.Height()});
        pw::InvalidateRect(y, nullptr, false);
    }
}

PannerField FieldForFreeArea(const RECT& area, int16_t baseRight, int16_t baseBottom, int32_t pannerMode, int32_t* zoom) {
    PannerField f;
    f.left = static_cast<int16_t>(area.left), f.top = static_cast<int16_t>(area.top);
    f.baseRight = baseRight, f.baseBottom = baseBottom;
    // The field of step z ends at 1.1^z times the base right edge (step 1 at the base);
    // the step is the largest whose right and bottom edges stay within the area. (The
    // area's width over the base right edge would leave out the field's own left
    // margin and choose a smaller step than fits.)
    auto sized = [&](int32_t z, int16_t* right, int16_t* bottom) {
        const double q = z == 1 ? 1.0 : std::pow(1.1, z);
        *right = static_cast<int16_t>(q * baseRight);
        *bottom = static_cast<int16_t>((*right - f.left) * 2.0 / 3.0 + f.top);
    };
    int32_t z = 1;
    for (int32_t next = 2; next <= 40; ++next) {
        int16_t r = 0, b = 0;
        sized(next, &r, &b);
        if (r > area.right || b > area.bottom) break;
        z = next;
    }
    if (zoom) *zoom = z;
    sized(z, &f.right, &f.bottom);
    if (pannerMode == 2) {
        // The angle mode's field sits a quarter of the spare width to the right.
        const int32_t shift = ((area.right - area.left) - (f.right - f.left)) / 4;
        f.left = static_cast<int16_t>(f.left + shift), f.right = static_cast<int16_t>(f.right + shift);
    }
    return f;
}

namespace {
float PeakToDb(float peak) { return peak > 0.0f ? 20.0f * std::log10(peak) : -100.0f; }
}  // namespace

// The meters' pictures: the unlit bar and the lit one, green below -12 dB, yellow to
// -3 dB, red above, both as tall as the meters.
void CPANSUR::SetupMeters() {
    HWND in = Item(kPannerInputMeter), out = Item(kPannerOutputMeter);
    if (!in || !out) return;
    RECT ir{}, orc{};
    pw::GetClientRect(in, &ir);
    pw::GetClientRect(out, &orc);
    const int32_t w = std::max(ir.right, orc.right), h = std::max(ir.bottom, orc.bottom);
    if (w <= 0 || h <= 0 || !meterUnlit.Create(w, h, 24, 0) || !meterLit.Create(w, h, 24, 0)) return;
    meterUnlit.FillRectColor(RECT{0, 0, w, h}, pg::RGB(32, 36, 44));
    meterLit.FillRectColor(RECT{0, 0, w, h}, pg::RGB(70, 200, 90));
    meterLit.FillRectColor(RECT{0, 0, w, h * 12 / 80}, pg::RGB(230, 200, 60));
    meterLit.FillRectColor(RECT{0, 0, w, h * 3 / 80}, pg::RGB(230, 60, 50));
    const float inputRange = static_cast<float>(std::abs(skinValues.inputRange));
    const float outputRange = static_cast<float>(std::abs(skinValues.outputRange));
    // The skin's pictures where it has them, else the drawn unlit and lit columns.
    const auto setup = [&](CBK_PeakMeterCtrl& meter, int id, float range, int k, RECT drawn) {
        const CBK_DIB* p = skinMeterPictures[k];
        if (!p[0].IsEmpty() && !p[1].IsEmpty())
            meter.Setup(id, range, &p[0], &p[1], 0x40, RECT{0, 0, p[0].Width(), std::abs(p[0].Height())});
        else
            meter.Setup(id, range, &meterUnlit, &meterLit, 0x40, drawn);
    };
    if (inputMeter.SubclassDlgItem(kPannerInputMeter, Handle())) {
        setup(inputMeter, kPannerInputMeter, inputRange, 0, ir);
        // The skin's bars: two channels, their thickness, distance and first offset.
        inputMeter.SetChannels(std::clamp(skinValues.inputPeaks, 1, 2), std::max(1, skinValues.inputThickness),
                               std::max(0, skinValues.inputDistance), std::max(0, skinValues.inputOffset),
                               pg::RGB(20, 22, 26));
        for (int c = 0; c < 2; ++c) inputMeter.SetLevel(-100.0f, true, c, false);
    }
    if (outputMeter.SubclassDlgItem(kPannerOutputMeter, Handle())) setup(outputMeter, kPannerOutputMeter, outputRange, 1, orc);
    // Each meter's label strip directly under it, as wide as the meter.
    const auto under = [](HWND strip, HWND meter) {
        if (!strip || !meter) return;
        AlignWindowTo(strip, meter, 1, 1, false, nullptr);
        AlignWindowTo(strip, meter, 8, 4, false, nullptr);
        AlignWindowTo(strip, meter, 2, 2, true, nullptr);
    };
    under(Item(4416), in);
    under(Item(kPannerOutputLabels), out);
    outputChannels = 0;
    BuildOutputMeterLabels(GetSurroundSetup(project));
    ReadMeters();
}

// The timer's reading: the peaks since the last reading, in dB; the block starts over.
void CPANSUR::ReadMeters() {
    SurroundPanMeters* m = GetSurroundPanMeters(pan, 1);
    if (!m) return;
    if (inputMeter.Handle())
        for (int c = 0; c < 2; ++c)
            inputMeter.SetLevel(std::max(-std::fabs(static_cast<float>(skinValues.inputRange)), PeakToDb(m->InputPeak[c])), true, c, true);
    m->InputPeak[0] = m->InputPeak[1] = 0.0f;
    SurroundSetup* setup = GetSurroundSetup(project);
    const int32_t n = std::min(outputChannels, kMaxSurroundSpeakers);
    if (outputMeter.Handle() && n > 0) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t channel = twoChannel || stereo || !setup ? i : std::clamp(setup->SpeakerOrder[i], 0, n - 1);
            outputMeter.SetLevel(std::max(-std::fabs(static_cast<float>(skinValues.outputRange)), PeakToDb(m->OutputPeak[i])), true,
                                 channel, true);
        }
    }
    for (float& p : m->OutputPeak) p = 0.0f;
}

// The control states every paint brings up to date.
void CPANSUR::PaintRefresh() {
    // The track's stereo record, changed elsewhere too (the mixer's pan knob, a
    // preset, the track head): both templates show it as it stands.
    if (track) ShowStereoPanValues(true);
    if (stereo) return;
    SurroundSetup* setup = GetSurroundSetup(project);
    const bool surroundOn = setup && setup->SurroundOn;
    const bool stereoState = !(surroundLayout || surroundOn || (track && (track->si_TrackFlags & kTrackTwoChannelSurround)));
    EnableSurroundControls(stereoState);
    if (HWND two = Item(kPannerTwoChannel)) {
        pw::EnableWindow(two, !surroundOn);
        pw::CheckDlgButton(Handle(), kPannerTwoChannel,
                           track && (track->si_TrackFlags & kTrackTwoChannelSurround) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    }
    if (HWND b = Item(kPannerSpeakerSetup)) pw::EnableWindow(b, surroundOn || surroundLayout);
    if (HWND b = Item(kPannerLfeSettings)) pw::EnableWindow(b, surroundOn);
    const bool automation = IsPannerAutomationOn();
    pw::CheckDlgButton(Handle(), kPannerAutomationOn, automation ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    if (!automation) pan->PanFlags &= ~1;
    // The record light is on while a touch writes the position during playback.
    if (HWND r = Item(kPannerRecordIndicator))
        pw::EnableWindow(r, automation && PlaybackActive && (pan->PanFlags & 1) && !drawMode);
    if (HWND d = Item(kPannerAutomationDraw)) pw::EnableWindow(d, automation && !inputDisabled);
    // The display options, the fade length, the channel and the edits from the pan info.
    pw::CheckDlgButton(Handle(), kPannerShowVolume, (pan->ShowFlags & 1) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kPannerShowNames, pan->ShowNames == 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kPannerShowField, pan->ShowSoundField == 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kPannerShowDelay, (pan->ShowFlags & 2) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    ShowFadeLength();
    FillChannelCombo(true);
    ShowPosition();
    pw::CheckDlgButton(Handle(), kPannerLoadGlobalSpeakers,
                       (ProgramOptionFlags & kLoadGlobalSpeakersOption) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    BuildOutputMeterLabels(setup);
}

void CPANSUR::ShowMatrix(bool on) {
    if (matrixKey && GetMatrixPanInfo(matrixKey) == pan) DestroyMatrixWindow(matrixKey);
    matrixKey = 0;
    if (on && !stereo && Handle()) matrixKey = OpenSurroundMatrix(project, pan, Handle());
}

// Pan group g: the panners already in the group take this window's settings.
void CPANSUR::SetPanGroup(int32_t g) {
    g = std::clamp(g, 0, 16);
    if (g > 0 && project) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) {
            if (track) {
                SurroundPanInfo* other = GetTrackSurroundPan(t);
                if (!other || other == pan || other->PanGroup != g) continue;
                CopySurroundPanInfo(other, pan, kCopyLinkedPanFields);
                ComputeSurroundGains(project, other, 0, 2, nullptr);
                RefreshSurroundPanner(other);
            } else {
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                    SurroundPanInfo* other = o->ple_SurroundPan;
                    if (!other || other == pan || other->PanGroup != g) continue;
                    CopySurroundPanInfo(other, pan, kCopyLinkedPanFields);
                    ComputeSurroundGains(project, other, 0, 2, nullptr);
                    RefreshSurroundPanner(other);
                }
            }
        }
    }
    pan->PanGroup = g;
    UpdateControls();
}

// With the project's tracks linked, every other track takes this panner's settings.
bool CPANSUR::PropagatePannerToAllTracks(bool always) {
    SurroundSetup* setup = GetSurroundSetup(project);
    if (!setup || (setup->LinkAllTracks != 1 && !always) || !track) return false;
    CopyPannerToAllTracks(trackNumber, project);
    return true;
}

void CPANSUR::ApplyPannerZoom(int32_t zoom) {
    // The old field goes under the light grey and the background before the new size.
    if (pg::HDC dc = pw::GetDC(Handle())) {
        pg::Pen grey(pg::PS_SOLID, 1, pg::RGB(192, 192, 192));
        pg::Brush back(pg::RGB(21, 29, 50));  // the field's background
        dc->SelectObject(&grey);
        dc->SelectObject(&back);
        dc->Rectangle(field.left, field.top, field.right, field.bottom);
        pw::ReleaseDC(Handle(), dc);
    }
    ZoomPannerField(&field, zoom);
    SetFieldGeometry(false);
    const int32_t w = field.right - field.baseRight + baseWindowW, h = field.bottom - field.baseBottom + baseWindowH;
    // The controls follow the window's new size as after a user's resize.
    if (lastClientW < 0) RelayoutPannerControls();
    pw::SetWindowPos(Handle(), nullptr, 0, 0, w, h, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    RelayoutPannerControls();
    if (pan->PannerMode < 2) PlaceLegends();
    pw::InvalidateRect(Handle(), nullptr, true);
}

void CPANSUR::ShowPosition() {
    char text[64];
    // The edits' formats: whole display units for the position, the centre and the LFE;
    // the divergency whole in percent, in tenths of a dB as the panning law's level.
    const int k = HasSecondSourcePoint(pan->SourceMode) ? selectedPoint : 0;
    std::snprintf(text, sizeof text, "%.0f", PannerValueToDisplay(0, pan->PosX[k], pan->PannerMode, 44100.0) + 0.0);
    pw::SetDlgItemText(Handle(), kPannerEditX, text);
    std::snprintf(text, sizeof text, "%.0f", PannerValueToDisplay(1, pan->PosY[k], pan->PannerMode, 44100.0) + 0.0);
    pw::SetDlgItemText(Handle(), kPannerEditY, text);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(std::lround(pan->CenterLevel * 100)));
    pw::SetDlgItemText(Handle(), kPannerCenterEdit, text);
    const bool law = pan->PannerMode == 1;
    const double divergency = law ? PannerValueToDisplay(5, pan->PanLawLevel, 1, 44100.0)
                                  : PannerValueToDisplay(2, pan->FadeLenght, pan->PannerMode, 44100.0);
    std::snprintf(text, sizeof text, law ? "%.1f" : "%.0f", divergency + 0.0);
    pw::SetDlgItemText(Handle(), kPannerDivergencyEdit, text);
    if (pan->LfeOn) {
        double db = pan->LfeVolume > 0 ? 20 * std::log10(pan->LfeVolume) : -90.0;
        std::snprintf(text, sizeof text, "%.0f", std::clamp(db, -90.0, 10.0) + 0.0);
    } else {
        std::snprintf(text, sizeof text, "mute");
    }
    pw::SetDlgItemText(Handle(), kPannerLfeEdit, text);
}

void CPANSUR::Recompute() { ComputeSurroundGains(project, pan, 0, 2, nullptr); }

void CPANSUR::PanSettingsChanged(bool copyAll) {
    ComputeSurroundGains(project, pan, 1, 2, nullptr);
    ShowPosition();
    pw::InvalidateRect(Handle(), nullptr, false);
    PropagatePannerToAllTracks(copyAll);
}

int CPANSUR::OpenPanSettings() {
    SurroundSetup* setup = GetSurroundSetup(project);
    const float offset = pan->FadeOffset, character = pan->FadeCurvePara, level = pan->SigmaConstLevel;
    const int32_t sigma = pan->SigmaKonstFlag, link = setup ? setup->LinkAllTracks : 0;
    const int ok = RunPanSettingsDialog(
        Handle(), project, pan, trackNumber,
        [](void* context, bool copyAll) { static_cast<CPANSUR*>(context)->PanSettingsChanged(copyAll); }, this);
    if (!ok) {
        pan->FadeOffset = offset, pan->FadeCurvePara = character, pan->SigmaConstLevel = level;
        pan->SigmaKonstFlag = sigma;
        if (setup) setup->LinkAllTracks = link;
    }
    Recompute();
    ShowPosition();
    if (ok) UpdateControlGroups(1, kPannerAllGroups);
    UpdateControls();
    pw::InvalidateRect(Handle(), nullptr, false);
    return ok;
}

// The stereo record's values in the edits, knobs and switches.
void CPANSUR::ShowStereoPanValues(bool keepTyped) {
    if (!track || !Handle()) return;
    MixChannel& c = track->si_MixChannel;
    c.mc_PanCentreAttenuation = std::clamp(c.mc_PanCentreAttenuation, 0, 16384);
    fillingStereo = true;
    // A refresh leaves the text the user is typing alone: it is taken on leaving.
    const HWND focus = pw::GetFocus();
    const auto show = [&](int id, const std::string& text) {
        const HWND edit = Item(id);
        if (!edit || (keepTyped && focus && (focus == edit || pw::IsChild(edit, focus)))) return;
        if (pw::GetDlgItemString(Handle(), id) != text) pw::SetDlgItemText(Handle(), id, text.c_str());
    };
    show(kStereoPanEdit, StereoPanText(c.mc_Pan));
    show(kStereoWidthEdit, StereoWidthText(c.mc_Width));
    show(kStereoDampingEdit, StereoDampingText(c.mc_PanCentreAttenuation));
    const int32_t panKnob = StereoPanKnobValue(c.mc_Pan), widthKnob = static_cast<int32_t>(std::lround((c.mc_Width + 1.0) * 100.0));
    // A knob the mouse holds keeps its own place while it turns.
    const HWND held = pw::GetCapture();
    const int32_t knobValues[2] = {panKnob, widthKnob};
    const int knobIds[2] = {kStereoPanKnob, kStereoWidthKnob};
    for (int i = 0; i < 2; ++i) {
        const HWND knob = Item(knobIds[i]);
        if (!knob || (keepTyped && held && (held == knob || held == knobs[i].Handle()))) continue;
        pw::SendMessage(knob, pw::TBM_SETPOS, 1, static_cast<pw::LPARAM>(knobValues[i]));
        if (knobs[i].Handle() && knobs[i].GetPos() != knobValues[i]) knobs[i].SetPos(knobValues[i], false);
    }
    const int ids[4] = {kStereoCopyLeft, kStereoCopyRight, kStereoInvertLeft, kStereoInvertRight};
    for (int bit = 0; bit < 4; ++bit)
        pw::CheckDlgButton(Handle(), ids[bit], (c.mc_ChannelMode >> bit) & 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    fillingStereo = false;
}

// The stereo panner's controls; every change refreshes the strip's pan display.
bool CPANSUR::StereoCommand(int id, int code) {
    if (!track || fillingStereo) return false;
    MixChannel& c = track->si_MixChannel;
    const auto number = [&](int item) {
        std::string text = pw::GetDlgItemString(Handle(), item);
        if (text.size() > 9) text.resize(9);
        return text;
    };
    bool taken = true;
    if (code == pw::EN_KILLFOCUS && id == kStereoPanEdit) {
        c.mc_Pan = StereoPanFromDb(std::atof(number(id).c_str()));
        ShowStereoPanValues();
    } else if (code == pw::EN_KILLFOCUS && id == kStereoWidthEdit) {
        c.mc_Width = StereoWidthFromText(number(id));
        ShowStereoPanValues();
    } else if (code == pw::EN_CHANGE && id == kStereoDampingEdit) {
        c.mc_PanCentreAttenuation = StereoDampingFromDb(std::atof(number(id).c_str()));
    } else if (code == pw::EN_KILLFOCUS && id == kStereoDampingEdit) {
        ShowStereoPanValues();
    } else if (code == pw::BN_CLICKED && id == kStereoDampingAllTracks) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) {
            t->si_MixChannel.mc_PanCentreAttenuation = c.mc_PanCentreAttenuation;
            UpdateStripPan(project, t, 0);
            if (t != track && GetMixerHooks().redrawTrackHead) GetMixerHooks().redrawTrackHead(project, t);
        }
    } else if (code == pw::BN_CLICKED && id >= kStereoCopyLeft && id <= kStereoInvertRight) {
        const int bit = id - kStereoCopyLeft;
        if (pw::IsDlgButtonChecked(Handle(), id) == pw::BST_CHECKED) c.mc_ChannelMode |= 1 << bit;
        else c.mc_ChannelMode &= ~(1 << bit);
    } else {
        taken = false;
    }
    if (taken) {
        UpdateStripPan(project, track, 0);
        // The track head marks a changed stereo image too.
        if (GetMixerHooks().redrawTrackHead) GetMixerHooks().redrawTrackHead(project, track);
    }
    return taken;
}

// The other source point takes its place from point `from` by the source mode.
void CPANSUR::FollowPartner(int from) {
    if (!HasSecondSourcePoint(pan->SourceMode)) return;
    from &= 1;
    double x = pan->PosX[from], y = pan->PosY[from];
    PartnerSourcePosition(pan, from, &x, &y);
    pan->PosX[1 - from] = std::clamp(static_cast<int32_t>(x), -1000, 2000);
    pan->PosY[1 - from] = std::clamp(static_cast<int32_t>(y), -666, 1332);
}

void CPANSUR::SetSourceMode(int32_t m) {
    if (m < 0 || m > 5) return;
    ApplySourceMode(m, appliedSourceMode);
    Recompute();
    ShowPosition();
    pw::InvalidateRect(Handle(), nullptr, false);
    PropagatePannerToAllTracks();
}

// The points of source mode m, coming from the mode `before` the window showed.
void CPANSUR::ApplySourceMode(int32_t m, int32_t before) {
    pan->SourceMode = m;
    appliedSourceMode = m;
    if (!HasSecondSourcePoint(m)) {
        // One point: the first takes the selected one's place.
        if (selectedPoint == 1) pan->PosX[0] = pan->PosX[1], pan->PosY[0] = pan->PosY[1];
        selectedPoint = 0;
    } else {
        if (m == 4 && before != 4) {
            if (!HasSecondSourcePoint(before)) {
                pan->PairOffset[0] = 200.0f, pan->PairOffset[1] = 0.0f;
            } else {
                // Point-field coordinates: y upwards.
                pan->PairOffset[0] = static_cast<float>(pan->PosX[1] - pan->PosX[0]);
                pan->PairOffset[1] = static_cast<float>(pan->PosY[0] - pan->PosY[1]);
            }
        }
        FollowPartner(selectedPoint);
    }
    pw::SendMessage(Item(kPannerSourceModeCombo), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(m), 0);
    // The matrix is made again for the mode set (a mono source's knobs move in pairs),
    // also for the same mode, so that it shows the gains stored with it (a preset).
    if (pan->PannerMode == 3 && matrixKey) ShowMatrix(true);
}

int32_t CPANSUR::HitSourcePoint(int32_t x, int32_t y, int32_t square, bool automated) const {
    if (pan->PannerMode == 3) return -1;
    const int count = HasSecondSourcePoint(pan->SourceMode) ? 2 : 1;
    // The selected point lies on top.
    for (int pass = 0; pass < count; ++pass) {
        const int k = pass == 0 ? (count == 2 ? selectedPoint : 0) : 1 - selectedPoint;
        const bool atAutomation = automated && k == 0;
        const int32_t fx = atAutomation ? pan->AutoPosX[0] : pan->PosX[k], fy = atAutomation ? pan->AutoPosY[0] : pan->PosY[k];
        const int32_t px = field.left + field.FieldToPixelX(fx), py = field.top + field.FieldToPixelY(fy);
        if (std::abs(x - px) <= square && std::abs(y - py) <= square) return k;
    }
    return -1;
}

int32_t CPANSUR::SpeakerUnder(int32_t x, int32_t y, int32_t square) const {
    SurroundSetup* setup = GetSurroundSetup(project);
    for (int32_t i = 0; setup && i < setup->SpeakerCount && i < kMaxSurroundSpeakers; ++i) {
        if (TestSpeakerGroup(setup->SpeakerPlace[i], kSpeakerLfe)) continue;
        int32_t sx = 0, sy = 0;
        SpeakerDisplayPosition(setup, std::clamp(pan->PannerMode, 0, 3), field, i, false, &sx, &sy);
        if (std::abs(x - field.left - sx) <= square && std::abs(y - field.top - sy) <= square) return i;
    }
    return -1;
}

// A speaker point under the pixel; speakers move only in the sound-field mode and
// while the project's setup lets them be dragged; the LFE has no point.
int32_t CPANSUR::HitSpeaker(int32_t x, int32_t y) const {
    SurroundSetup* setup = GetSurroundSetup(project);
    if (!setup || pan->PannerMode != 0 || !(setup->SetupFlags & 4)) return -1;
    for (int32_t i = 0; i < setup->SpeakerCount && i < kMaxSurroundSpeakers; ++i) {
        if (TestSpeakerGroup(setup->SpeakerPlace[i], kSpeakerLfe)) continue;
        int32_t sx = 0, sy = 0;
        SpeakerDisplayPosition(setup, 0, field, i, false, &sx, &sy);
        if (std::abs(x - field.left - sx) <= 8 && std::abs(y - field.top - sy) <= 8) return i;
    }
    return -1;
}

// The dragged speaker to a pixel: the layout is the project's, so every open
// panner of the project shows it.
void CPANSUR::DragSpeakerTo(int32_t px, int32_t py) {
    SurroundSetup* setup = GetSurroundSetup(project);
    if (!setup || draggedSpeaker < 0 || draggedSpeaker >= kMaxSurroundSpeakers) return;
    setup->SpeakerX[draggedSpeaker] = std::clamp(field.PixelToFieldX(px - field.left), 0, 1000);
    setup->SpeakerY[draggedSpeaker] = std::clamp(field.PixelToFieldY(py - field.top), 0, 666);
    Recompute();
    ShowPosition();
    pw::InvalidateRect(Handle(), nullptr, false);
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) {
        SurroundPanInfo* other = GetTrackSurroundPan(t);
        if (other && other != pan && other->WindowOpen) {
            ComputeSurroundGains(project, other, 0, 2, nullptr);
            RefreshSurroundPanner(other);
        }
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (SurroundPanInfo* op = GetObjectSurroundPan(o, 0); op && op != pan && op->WindowOpen) RefreshSurroundPanner(op);
    }
}

bool CPANSUR::IsPannerAutomationOn() {
    if (!track) return false;
    const bool on = (track->si_TrackFlags & kTrackSurroundAutomation) != 0;
    pan->PanFlags = on ? (pan->PanFlags | 2) : (pan->PanFlags & ~2);
    return on;
}

void CPANSUR::LeaveAutomationWriting() {
    pw::EnableWindow(Item(kPannerRecordIndicator), false);
    pw::CheckDlgButton(Handle(), kPannerAutomationDraw, pw::BST_UNCHECKED);
    pw::EnableWindow(Item(kPannerAutomationDraw), false);
    pan->PanFlags &= ~1;
    drawMode = false;
    path.Free();
    pw::InvalidateRect(Handle(), nullptr, false);
    ShowPosition();
    UpdateControls();
}

void CPANSUR::EnableSurroundControls(bool stereoState) {
    for (int id : {kPannerAutomationOn, kPannerRecordIndicator, kPannerAutomationDraw, kPannerShowVolume, kPannerShowNames,
                   kPannerShowField, kPannerShowDelay, kPannerFadeText, kPannerPanSetup, kPannerLfeSettings,
                   kPannerSpeakerSetup, kPannerFadeBar})
        if (HWND c = Item(id)) pw::EnableWindow(c, !stereoState);
    // The stereo controls (the surround template carries them too): usable only in
    // the stereo state.
    for (int id : {kStereoDampingEdit, kStereoCopyLeft, kStereoCopyRight, kStereoInvertLeft, kStereoInvertRight,
                   kStereoPanKnob, kStereoWidthKnob, kStereoPanEdit, kStereoWidthEdit, kStereoDampingAllTracks})
        if (HWND c = Item(id)) pw::EnableWindow(c, stereoState);
    inputDisabled = stereoState;
}

// The setup's speakers as the window shows them: the LFE row only with an LFE
// channel (layout bit 6), the centre row only with a centre speaker, and the output
// meter's labels.
void CPANSUR::ReadSpeakerLayout() {
    if (stereo || !Handle()) return;
    SurroundSetup* setup = GetSurroundSetup(project);
    const bool lfe = setup && setup->LfeCount > 0;
    if (!twoChannel) layoutFlags = lfe ? (layoutFlags | 0x40u) : (layoutFlags & ~0x40u);
    UpdateControlGroups(lfe ? 2 : 3, kPannerGroupLfe);
    if (pan->PannerMode != 3) UpdateControlGroups(HasCenterSpeaker(setup) ? 2 : 3, kPannerGroupCentre);
    BuildOutputMeterLabels(setup);
}

void CPANSUR::SetPannerTitle() {
    if (Handle()) pw::SetWindowText(Handle(), Title().c_str());
}

void CPANSUR::RepaintPanner() {
    if (!Handle()) return;
    pw::InvalidateRect(Handle(), nullptr, false);
    pw::UpdateWindow(Handle());
    if (!stereo) ShowPosition();
}

void CPANSUR::RefreshPannerControls(bool layout) {
    if (!Handle()) return;
    if (layout && !stereo) {
        BuildOutputMeterLabels(GetSurroundSetup(project));
        UpdateControlGroups(1, kPannerAllGroups);
    }
    UpdateControls();
}

namespace {
// The controls of each group (UpdateControlGroups): shown and hidden together.
struct PannerGroupControls {
    uint32_t bit;
    std::vector<int> ids;
};
const std::vector<PannerGroupControls>& PannerGroups() {
    static const std::vector<PannerGroupControls> groups = {
        {kPannerGroupDisplay, {kPannerShowNames, kPannerShowVolume, kPannerShowField}},
        {kPannerGroupMode, {kPannerModeCombo, kPannerModeLabel}},
        {kPannerGroupSourceMode, {kPannerSourceModeCombo, kPannerSourceModeLabel}},
        {kPannerGroupPosition, {kPannerEditX, kPannerEditY, 4399, 4397, 4398}},
        {kPannerGroupDivergency, {kPannerDivergencyEdit, 4388, 4400}},
        {kPannerGroupPanSetup, {kPannerPanSetup}},
        {kPannerGroupCentre, {kPannerCenterEdit, kPannerCenterLabel, kPannerCenterPercent}},
        {kPannerGroupLfe, {kPannerLfeEdit, kPannerLfeLabel, kPannerLfeUnit, kPannerLfeOnly}},
        {kPannerGroupTwoChannel, {kPannerTwoChannel}},
        {kPannerGroupChannel, {4384, kPannerChannelCombo, 4410, kPannerChannelVolume, kPannerChannelMute}},
        {kPannerGroupSetup, {kPannerSpeakerSetup}},
        {kPannerGroupAutomation, {104, kPannerAutomationOn, kPannerAutomationDraw, kPannerRecordIndicator}},
        {kPannerGroupLinkGroup, {1003, kPannerGroupCombo, 4407, 117, 657}},
        {kPannerGroupMeters, {kPannerInputMeter, 4413, 4416, kPannerOutputMeter, 4414, kPannerOutputLabels}},
        {kPannerGroupPresets, {850, kPannerPresetCombo, 4270, kPannerPresetLoad, kPannerPresetSave, kPannerPresetDelete}},
    };
    return groups;
}
}  // namespace

void CPANSUR::UpdateControlGroups(int action, uint32_t groups) {
    if (!Handle() || stereo) return;
    const auto show = [&](const std::vector<int>& ids, bool on) {
        for (int id : ids) ShowPannerControl(id, on);
    };
    if (action == 1) {
        if (groups & (kPannerGroupMode | kPannerGroupSourceMode | kPannerGroupPosition | kPannerGroupDivergency |
                      kPannerGroupCentre | kPannerGroupLfe | kPannerGroupDisplay))
            UpdateControls();
        if (groups & kPannerGroupTwoChannel) pw::CheckDlgButton(Handle(), kPannerTwoChannel, pw::BST_CHECKED);
        if (groups & kPannerGroupAutomation)
            pw::CheckDlgButton(Handle(), kPannerAutomationOn, IsPannerAutomationOn() ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        if (groups & kPannerGroupMeters) BuildOutputMeterLabels(GetSurroundSetup(project));
        if (groups & kPannerGroupField) pw::InvalidateRect(Handle(), nullptr, false);
        if ((groups & kPannerGroupMatrix) && matrixKey) RefreshMatrixWindow(matrixKey);
        return;
    }
    if (action != 2 && action != 3) return;
    const bool on = action == 2;
    for (const PannerGroupControls& g : PannerGroups()) {
        if (!(groups & g.bit)) continue;
        if (!on) {
            if (g.bit != kPannerGroupSetup) show(g.ids, false);
            continue;
        }
        if (g.bit == kPannerGroupLfe) {
            // In a two-channel window with an LFE the group keeps its state.
            if (!(layoutFlags & 0x40)) show(g.ids, false);
            else if (!twoChannel) show(g.ids, true);
        } else if (g.bit == kPannerGroupTwoChannel) {
            show(g.ids, (layoutFlags & 0x4000) != 0);
        } else if (g.bit == kPannerGroupAutomation) {
            show(g.ids, (layoutFlags & 0x100) != 0);
        } else if (g.bit == kPannerGroupLinkGroup) {
            show(g.ids, (layoutFlags & 0x200) != 0);
        } else {
            show(g.ids, true);
        }
    }
    if (groups & kPannerGroupField) {
        const bool legends = on && pan->PannerMode < 2;
        for (int id : {kPannerLegendX, kPannerLegendY})
            if (HWND c = Item(id)) pw::ShowWindow(c, legends ? pw::SW_SHOW : pw::SW_HIDE);
        // A hidden field is neither drawn nor pressed; its place is cleared.
        const bool was = fieldShown;
        fieldShown = on;
        pw::InvalidateRect(Handle(), nullptr, was != on);
    }
}

namespace {
// The output meter's bar pitch, gap, label length and staggering by channel count.
struct MeterLayout {
    int32_t pitch, gap, length;
    bool staggered;
};
MeterLayout OutputMeterLayout(int32_t n) {
    switch (n) {
        case 1: case 2: case 3: case 4: return {12, 8, 4, false};
        case 6: return {8, 7, 4, false};
        case 7: return {8, 5, 4, true};
        case 8: return {7, 5, 3, true};
        case 9: return {6, 4, 3, true};
        case 10: return {5, 4, 3, true};
        case 11: return {5, 3, 3, true};
        case 12: return {5, 2, 3, true};
        default: return {7, 7, 3, false};
    }
}
}  // namespace

void CPANSUR::BuildOutputMeterLabels(SurroundSetup* setup) {
    if (!outputMeter.Handle()) return;
    const int32_t n = twoChannel ? 2 : setup ? static_cast<int16_t>(setup->SpeakerCount + setup->LfeCount) : 0;
    const MeterLayout m = OutputMeterLayout(n);
    // The meter takes 1 to 14 channels and keeps its channels for any other count; it
    // is set up again only when the count changes (every paint brings the labels here).
    if (n >= 1 && n <= 14 && n != outputChannels) {
        // The first bar sits at the skin's offset of the output meter.
        outputMeter.SetChannels(n, m.pitch, m.gap, std::max(0, skinValues.outputOffset), pg::RGB(20, 22, 26));
        outputChannels = n;
    }
    meterLabels.clear();
    // The labels are placed in the label strip's pixels, which starts at the meter's
    // left edge: each under its bar's middle.
    outputLabels.SetCount(std::min(n, CPansurBKStatic::kMaxLabels));
    for (int32_t i = 0; i < n && i < CPansurBKStatic::kMaxLabels; ++i) {
        MeterLabel label;
        if (twoChannel || !setup) {
            label.text = i ? "R" : "L";
        } else {
            const int32_t k = FindSpeakerIndex(setup, i);
            char shortName[8] = "";
            if (k >= 0 && k < kMaxSurroundSpeakers) AbbreviateName(setup->SpeakerName[k], shortName, m.length);
            label.text = shortName;
        }
        label.x = static_cast<int32_t>(std::floor((i + 0.5) * m.pitch + 0.5)) + outputMeter.ChannelOffset() + i * m.gap;
        label.y = (m.staggered && (i & 1)) ? 20 : 12;
        outputLabels.SetLabel(i, label.text.c_str(), static_cast<int>(label.text.size()), label.x, label.y);
        meterLabels.push_back(label);
    }
    // Narrow bars: the labels' font is made small enough that neighbours on a row
    // keep a gap between them.
    outputLabels.FitFontToLabels(kPannerMeterLabelGap, kPannerMeterLabelMinFont);
}

// The automated position at a sample position (-1: the range start) becomes the
// shown source; nothing while the position is being written.
void CPANSUR::ReadPannerAutomation(int32_t position) {
    if (!project || !track || project->pi_Kind != 2 || (pan->PanFlags & 1)) return;
    if (position < 0) position = project->pi_RangeInfo.ri_Left;
    double x = 0, y = 0;
    ReadSurroundAutomation(project, track, position, &x, &y);
    // Stopped, the gains follow the automated position at once; the meters' source
    // point takes it in either case.
    if (!PlaybackActive) {
        pan->AutoPosX[0] = static_cast<int32_t>(x);
        pan->AutoPosY[0] = static_cast<int32_t>(y);
        Recompute();
    }
    if (pan->Meters) {
        pan->Meters->PosX[0] = static_cast<int32_t>(x);
        pan->Meters->PosY[0] = static_cast<int32_t>(y);
    }
    if (!IsPannerAutomationOn()) return;
    pan->AutoPosX[0] = static_cast<int32_t>(x);
    pan->AutoPosY[0] = static_cast<int32_t>(y);
    // Where the automated source is drawn counts as the pointer's last place: a touch
    // that ends at the range's end is released there.
    lastPointerX = field.left + field.FieldToPixelX(x);
    lastPointerY = field.top + field.FieldToPixelY(y);
    // While playing with the sound field shown, a loaded machine shows the source
    // less often.
    if (PlaybackActive && pan->ShowSoundField == 1) {
        const AudioOutUnit* unit = GetOutputUnit(project);
        showInterval = NextAutomationShowInterval(showInterval, unit ? unit->pu_Load : 0.0f);
        if (!AutomationShowDue(position, lastShownAt, showInterval)) return;
    }
    lastShownAt = position;
    pw::InvalidateRect(Handle(), nullptr, false);
}

// Writing: the automated position takes the static one's place until it stops.
void CPANSUR::StartWriting() {
    if (!IsPannerAutomationOn()) return;
    pan->PanFlags |= 1;
    pan->SavedPosX[0] = pan->PosX[0];
    pan->SavedPosY[0] = pan->PosY[0];
    pan->PosX[0] = std::clamp(pan->AutoPosX[0], 0, 1000);
    pan->PosY[0] = std::clamp(pan->AutoPosY[0], 0, 666);
}

void CPANSUR::StopWriting() {
    if (!(pan->PanFlags & 1)) return;
    // The track's lane shows the curves just written.
    if (project && track && GetMixerHooks().redrawTrackAndPartner) GetMixerHooks().redrawTrackAndPartner(project, track);
    pan->PanFlags &= ~1;
    pan->PosX[0] = pan->SavedPosX[0];
    pan->PosY[0] = pan->SavedPosY[0];
    if (IsPannerAutomationOn() && !PlaybackActive && drawMode) ReadPannerAutomation(-1);
    Recompute();
    if (project) {
        ++project->pi_Changed;
        // The written automation is one step of Edit > Undo.
        CreateUndoProjekt(project, 505, 0, 0);
    }
}

void CPANSUR::SetAutomationOn(bool on) {
    if (!track || !project) return;
    constexpr uint32_t kAutomationBits = kTrackSurroundAutomation | 0x40000000u;
    if (on) {
        pan->SavedPosX[0] = pan->PosX[0];
        pan->SavedPosY[0] = pan->PosY[0];
        track->si_TrackFlags |= kAutomationBits;
        pw::EnableWindow(Item(kPannerAutomationDraw), !inputDisabled);
    } else {
        pw::EnableWindow(Item(kPannerRecordIndicator), false);
        pw::CheckDlgButton(Handle(), kPannerAutomationDraw, pw::BST_UNCHECKED);
        pw::EnableWindow(Item(kPannerAutomationDraw), false);
        pan->PanFlags &= ~1;
        drawMode = false;
        path.Free();
        // The static position from before "On" returns.
        pan->PosX[0] = pan->SavedPosX[0];
        pan->PosY[0] = pan->SavedPosY[0];
        FollowPartner(0);
        track->si_TrackFlags &= ~kAutomationBits;
    }
    // The track head's automation switch shows the new state.
    if (GetMixerHooks().redrawTrackHead) GetMixerHooks().redrawTrackHead(project, track);
    GetTrackSurroundPan(track);
    ReadPannerAutomation(-1);
    Recompute();
    ShowPosition();
    pw::InvalidateRect(Handle(), nullptr, false);
    PropagatePannerToAllTracks();
}

void CPANSUR::SetDrawMode(bool on) {
    if (!project) return;
    if (project->pi_RangeInfo.ri_Right - project->pi_RangeInfo.ri_Left <= 0) {
        pw::CheckDlgButton(Handle(), kPannerAutomationDraw, pw::BST_UNCHECKED);
        path.Free();
        ShowMessageRes(21266, 0);
        return;
    }
    if (on) {
        pw::EnableWindow(Item(kPannerRecordIndicator), false);
        drawMode = true;
        StartWriting();
    } else {
        drawMode = false;
        StopWriting();
        path.Free();
    }
}

// A press on the field with automation on: in Draw mode a new recording; otherwise
// the position is written from the press on (touch), starting at the pressed place.
void CPANSUR::OnFieldPress(int32_t px, int32_t py, bool movesFirstPoint) {
    if (!IsPannerAutomationOn()) return;
    // Written while playing: the record indicator lights.
    if (PlaybackActive && !drawMode) pw::EnableWindow(Item(kPannerRecordIndicator), true);
    // Every hold writes from the play position of its own press on, never from where an
    // earlier hold or an earlier playback ended (pressed while stopped: from the
    // position where playback then starts).
    lastWritten = PlaybackActive && project ? GetPlayPosition(project) : -1;
    if (drawMode) {
        path.Start(pan->Zoom);
        if (!(pan->PanFlags & 1)) StartWriting();
    } else if (!(pan->PanFlags & 1)) {
        StartWriting();
        if (movesFirstPoint) {
            pan->PosX[0] = std::clamp(field.PixelToFieldX(px - field.left), 0, 1000);
            pan->PosY[0] = std::clamp(field.PixelToFieldY(py - field.top), 0, 666);
            FollowPartner(0);
        }
        Recompute();
    }
}

void CPANSUR::WriteAutomationAtPlay(int32_t position) {
    if (!PlaybackActive || !project || !track || !(pan->PanFlags & 1)) return;
    if (draggedSpeaker >= 0 || !dragging) return;
    const int32_t now = position >= 0 ? position : GetPlayPosition(project);
    const int32_t s = project->pi_RangeInfo.ri_Left, e = project->pi_RangeInfo.ri_Right;
    if (lastWritten < 0) lastWritten = now;
    if (e < lastWritten || now < e || e - s < 32001) {
        WriteHeldPositionTo(now, false);
        return;
    }
    // The play position passed the end of the range: the hold ends there, as a
    // release at the pointer's last place.
    dragging = false;
    pw::ReleaseCapture();
    ReleaseFieldAt(lastPointerX, lastPointerY);
}

namespace {
// A loop's wrap between two reads of the play position: the unit plays its range over
// and over, and the position lies in the range's first part, behind the last write by
// more than half the range. A step back of the heard place behind a block's end is
// shorter than that.
bool LoopWrappedSince(const AudioOutUnit* unit, int32_t last, int32_t now) {
    if (!UnitLoops(unit) || now < unit->pu_RangeStart) return false;
    return static_cast<int64_t>(last) - now > (static_cast<int64_t>(unit->pu_RangeEnd) - unit->pu_RangeStart) / 2;
}
}  // namespace

void CPANSUR::WriteHeldPositionTo(int32_t now, bool closing) {
    // The curve writer takes a step forward of more than half a block and less than
    // two for progress; anything else for a jump (a loop's wrap), which clears the
    // curve from the loop's start. The play position moves by whole blocks, more
    // slowly than this is called: with less than half a block passed over nothing is
    // written yet, and a late call writes the stretch it passed over block by block.
    AudioOutUnit* unit = GetOutputUnit(project);
    const int32_t n = unit ? std::max(unit->pu_Frames, 1) : 1;
    const bool wrapped = LoopWrappedSince(unit, lastWritten, now);
    // The play position is given both as the end of the block the device took and as
    // the place heard, which lies behind it by the output's buffers: a step back within
    // them is the same playback read later, not a wrap, and writes nothing. A loop
    // shorter than the buffers wraps within them all the same.
    const int64_t buffered = static_cast<int64_t>(unit ? std::max(unit->pu_BufferCount, 1) + 1 : 2) * n;
    if (!wrapped && now < lastWritten && static_cast<int64_t>(lastWritten) - now <= buffered) return;
    const bool shortStep = now >= lastWritten && now - lastWritten <= n / 2;
    if (shortStep && !closing) return;
    PlayLock lock(1);
    if (lock.Failed()) return;
    const int32_t x = SurroundXToCurve(pan->PosX[0]), y = SurroundYToCurve(pan->PosY[0]);
    // The held place from the last write on up to `to`.
    auto writeTo = [&](int32_t to) {
        if (to >= lastWritten && to - lastWritten <= n / 2) {
            // Less than half a block after the last write (a tap within one block: at
            // it): the stretch takes the held place all the same.
            for (const auto& [slot, value] : {std::pair{kSurroundXSlot, x}, std::pair{kSurroundYSlot, y}}) {
                DeleteCurvePoints(project, track, to, lastWritten, slot, 0);
                if (RubberListEntry* p = SetCurvePoint(track, to, value, 0, slot, 0)) PruneRedundantPoint(track, p, slot);
            }
            lastWritten = to;
            return;
        }
        while (to > lastWritten && to - lastWritten >= 2 * n) {
            WriteAutomationPoint(unit, project, track, x, lastWritten, lastWritten + n, kSurroundXSlot);
            WriteAutomationPoint(unit, project, track, y, lastWritten, lastWritten + n, kSurroundYSlot);
            lastWritten += n;
        }
        WriteAutomationPoint(unit, project, track, x, lastWritten, to, kSurroundXSlot);
        WriteAutomationPoint(unit, project, track, y, lastWritten, to, kSurroundYSlot);
        lastWritten = to;
    };
    // Wrapped: the pass up to the loop's end, then the writer's jump from the loop's
    // start to the place now played.
    if (wrapped && lastWritten < unit->pu_RangeEnd) writeTo(unit->pu_RangeEnd);
    writeTo(now);
}

void WritePannerAutomationAtPlay(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2 || !PlaybackActive) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        SurroundPanInfo* sp = GetTrackSurroundPan(t);
        if (CPANSUR* w = sp && (sp->PanFlags & 1) ? PannerOf(sp) : nullptr) w->WriteAutomationAtPlay(-1);
    }
}

void CPANSUR::OnFieldRelease() {
    if (!(pan->PanFlags & 1)) return;
    if (drawMode) {
        WriteSurroundPath(project, track, path, field, project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right);
        path.Free();
        StopWriting();
        RefreshSurroundDisplays(project);
    } else if (IsPannerAutomationOn()) {
        // A touch released while playing writes what it held up to the release.
        if (PlaybackActive && project && track && lastWritten >= 0 && draggedSpeaker < 0) {
            const int32_t now = GetPlayPosition(project);
            if (now >= lastWritten || LoopWrappedSince(GetOutputUnit(project), lastWritten, now))
                WriteHeldPositionTo(now, true);
        }
        StopWriting();
    }
}

void CPANSUR::ReleaseFieldAt(int32_t px, int32_t py) {
    const bool known = px > -5000 && py > -5000;
    if (draggedSpeaker >= 0) {
        if (known) DragSpeakerTo(px, py);
    } else {
        // A release where the last move left the source moves nothing more.
        if (known && pan->PannerMode != 3 && (px != lastPointerX || py != lastPointerY)) MoveSourceToPixel(px, py);
        OnFieldRelease();
    }
    Recompute();
    draggedSpeaker = -1;
    if (known) lastPointerX = px, lastPointerY = py;
    // Every release is a change of the project; the first one shows in its caption.
    if (project) {
        if (GetMixerHooks().markProjectChanged) GetMixerHooks().markProjectChanged(project);
        else ++project->pi_ChangeCount;
    }
}

void CPANSUR::MoveSourceToPixel(int32_t px, int32_t py) {
    if (pw::GetKeyState(pw::VK_SHIFT) < 0) return;
    lastPointerX = px, lastPointerY = py;
    const bool two = HasSecondSourcePoint(pan->SourceMode);
    const int k = two ? selectedPoint : 0;
    double x = field.PixelToFieldX(px - field.left), y = field.PixelToFieldY(py - field.top);
    ConstrainSourceMove(dragConstraint, pan->PosX[k], pan->PosY[k], &x, &y, &dragCache);
    pan->PosX[k] = std::clamp(static_cast<int32_t>(x), 0, 1000);
    pan->PosY[k] = std::clamp(static_cast<int32_t>(y), 0, 666);
    if (two && pan->SourceMode == 4 && pairOffsetKey) {
        // The pair's distance changes; the other point stays.
        pan->PairOffset[0] = static_cast<float>(pan->PosX[1] - pan->PosX[0]);
        pan->PairOffset[1] = static_cast<float>(pan->PosY[0] - pan->PosY[1]);
    } else {
        FollowPartner(k);
    }
    // A drawn recording keeps every accepted move (up to its limit).
    if (drawMode && path.Recording()) path.Record(px - field.left, py - field.top);
    Recompute();
    ShowPosition();
    // The mixer's surround display follows, and a surround track's own pan value
    // (its head) unless its position is automated.
    if (project) {
        UpdateStripSurroundDisplays(project, 0, true);
        if (track && !(track->si_TrackFlags & 0x40000000u) && IsSurroundTrack(project, track, 0))
        {
            const int32_t value = static_cast<int32_t>((pan->PosX[0] * 0.001 - 0.5) * 65536);
            if (GetMixerHooks().setTrackPanValue) GetMixerHooks().setTrackPanValue(project, track, value, trackNumber);
            else SetTrackPan(project, track, trackNumber, value);
        }
    }
    RECT r{field.left, field.top, field.right + 1, field.bottom + 1};
    pw::InvalidateRect(Handle(), &r, false);
}

void CPANSUR::Paint(pg::HDC dc) {
    PannerDrawRequest r;
    r.field = &field;
    r.project = project;
    r.pan = pan;
    r.selectedPoint = selectedPoint;
    r.selectedSide = pw::GetKeyState(pw::VK_SHIFT) < 0;
    r.font = reinterpret_cast<pg::HFONT>(pw::SendMessage(Handle(), pw::WM_GETFONT, 0, 0));
    r.path = &path;
    r.balls = &balls;
    r.colours = &skinValues.colours;
    r.points = !pointsMissing;
    r.sourceGiven = true;
    PannerShownSource(pan, &r.sourceX, &r.sourceY);
    if (fieldShown) DrawPannerField(dc, r);
    if (firstPaint) {
        firstPaint = false;
        if (!PlaybackActive) ShowPosition();
    }
}

intptr_t CPANSUR::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    switch (msg) {
        case kPannerRefreshMessage:
            // The source moved elsewhere (a track head, a preset, the automation);
            // the stereo panner's values come with the paint refresh.
            if (!stereo) ShowPosition();
            pw::InvalidateRect(Handle(), nullptr, false);
            *handled = true;
            return 0;
        case pw::WM_SHOWWINDOW:
            if (w && firstShow) {
                firstShow = false;
                RECT wr{};
                pw::GetWindowRect(Handle(), &wr);
                int32_t left = wr.left, top;
                if (pan->WindowLeft != 0) {
                    left = pan->WindowLeft, top = pan->WindowTop;
                } else {
                    RECT client{};
                    HWND frame = GetMixerHooks().frameWindow ? GetMixerHooks().frameWindow() : nullptr;
                    if (frame) pw::GetClientRect(frame, &client);
                    top = CascadePannerTop(trackNumber, client.bottom - client.top, wr.bottom - wr.top);
                    // The cascade counts in the frame's client area, under its menu bar.
                    if (frame) {
                        pw::POINT origin{0, top};
                        pw::ClientToScreen(frame, &origin);
                        top = origin.y;
                    }
                }
                // Placed in front of the other windows.
                pw::SetWindowPos(Handle(), pw::HWND_TOP, left, top, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
                pw::KeepWindowOnScreen(Handle());
                if (!stereo) ApplyPannerZoom(pan->Zoom);
                // The controls as the record stands now, then laid out as after a size
                // change: the field takes the largest zoom step the window holds.
                UpdateControls();
                RelayoutAfterSize();
            }
            break;
        case pw::WM_TIMER:
            if (w == kPannerMeterTimer) {
                ReadMeters();
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_SIZING:
            // An edge dragged: never below 1.05 x 1.13 of the first size, aspect kept.
            if (!stereo && baseWindowW > 0) PannerSizingRect(static_cast<int>(w), baseWindowW, baseWindowH, reinterpret_cast<RECT*>(l));
            *handled = true;
            return 1;
        case pw::WM_ENTERSIZEMOVE:
            userSizing = true;
            if (lastClientW < 0) {
                            RelayoutPannerControls();
            }
            break;
        case pw::WM_EXITSIZEMOVE:
            userSizing = false;
            break;
        case pw::WM_SIZE:
            if (userSizing && w != 1) RelayoutAfterSize();
            break;
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            PaintRefresh();
            pg::HDC dc = pw::BeginPaint(Handle(), &ps);
            if (dc) Paint(dc);
            pw::EndPaint(Handle(), &ps);
            *handled = true;
            return 0;
        }
        case pw::WM_LBUTTONDOWN: {
            // In its stereo state the window's field takes no mouse input.
            if (inputDisabled) {
                *handled = true;
                return 0;
            }
            const int32_t x = pw::GET_X_LPARAM(l), y = pw::GET_Y_LPARAM(l);
            if (fieldShown && !pointsMissing && x >= field.left && x < field.right && y >= field.top &&
                y < field.bottom) {
                dragging = true;
                dragCache = kDragNotTaken;
                pw::SetCapture(Handle());
                draggedSpeaker = -1;
                lastDragPoint = l;
                lastPointerX = x, lastPointerY = y;
                const int32_t hit = HitSourcePoint(x, y);
                // A press beside the points moves the source there below; one on point 0
                // puts it exactly under the pointer for a touch.
                if (hit >= 0 || HitSpeaker(x, y) < 0) OnFieldPress(x, y, hit == 0);
                if (hit >= 0) {
                    // A press on a source point selects it; the drag moves it from there.
                    selectedPoint = HasSecondSourcePoint(pan->SourceMode) ? hit : 0;
                    ShowPosition();
                    pw::InvalidateRect(Handle(), nullptr, false);
                } else if ((draggedSpeaker = HitSpeaker(x, y)) < 0 && pan->PannerMode != 3) {
                    MoveSourceToPixel(x, y);
                }
                *handled = true;
                return 0;
            }
            break;
        }
        case pw::WM_MOUSEMOVE:
            if (inputDisabled) {
                *handled = true;
                return 0;
            }
            if (dragging) {
                // A pointer that did not move moves nothing.
                if (l == lastDragPoint) {
                    *handled = true;
                    return 0;
                }
                lastDragPoint = l;
                if (draggedSpeaker >= 0) DragSpeakerTo(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l));
                else if (pan->PannerMode != 3) MoveSourceToPixel(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l));
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_LBUTTONUP:
            if (dragging) {
                dragging = false;
                ReleaseFieldAt(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l));
                pw::ReleaseCapture();
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_CAPTURECHANGED: dragging = false; break;
        case pw::WM_ACTIVATE:
            // The remembered pointer positions start afresh with each activation.
            lastPointerX = lastPointerY = -5000;
            pw::InvalidateRect(Handle(), nullptr, false);
            break;
        case pw::WM_RBUTTONDOWN: {
            if (inputDisabled) {
                *handled = true;
                return 0;
            }
            // A right click on a source point opens its pan settings; while automation
            // is read (not written) the first point is taken at its automated place,
            // in a larger square. A right click on a speaker recomputes the gains.
            if (stereo || !fieldShown || pointsMissing || pw::GetCapture()) break;
            const int32_t x = pw::GET_X_LPARAM(l), y = pw::GET_Y_LPARAM(l);
            const bool reading = IsPannerAutomationOn() && !(pan->PanFlags & 1);
            int32_t square = 15, hit = -1;
            if (draggedSpeaker < 0) {
                square = reading ? 25 : 8;
                hit = HitSourcePoint(x, y, square, reading);
            }
            if (hit < 0 && SpeakerUnder(x, y, square) >= 0 && !reading) Recompute();
            draggedSpeaker = -1;
            if (hit >= 0) {
                selectedPoint = HasSecondSourcePoint(pan->SourceMode) ? hit : 0;
                OpenPanSettings();
                *handled = true;
                return 0;
            }
            break;
        }
        case pw::WM_HSCROLL: {
            const HWND bar = reinterpret_cast<HWND>(l);
            if (!stereo && bar && bar == Item(kPannerFadeBar)) {
                ScrollFadeLength(static_cast<int>(pw::LOWORD(w)), static_cast<int>(static_cast<int16_t>(pw::HIWORD(w))));
                *handled = true;
                return 0;
            }
            if (!track || !bar || (bar != Item(kStereoPanKnob) && bar != Item(kStereoWidthKnob))) break;
            TurnStereoKnob(bar, static_cast<int32_t>(pw::SendMessage(bar, pw::TBM_GETPOS, 0, 0)));
            *handled = true;
            return 0;
        }
        case kMsgKnobChanged: {
            // A skinned knob turned: its id and its value.
            HWND knob = Item(static_cast<int>(w));
            if (!track || !knob || (knob != Item(kStereoPanKnob) && knob != Item(kStereoWidthKnob))) break;
            TurnStereoKnob(knob, static_cast<int32_t>(l));
            *handled = true;
            return 0;
        }
        default: break;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// The stereo panner's knobs: pan 0..200 about its centre 100, width 0..200.
void CPANSUR::TurnStereoKnob(HWND knob, int32_t k) {
    if (!track || fillingStereo || !knob) return;
    if (knob == Item(kStereoPanKnob)) track->si_MixChannel.mc_Pan = StereoPanFromKnob(k);
    else if (knob == Item(kStereoWidthKnob)) track->si_MixChannel.mc_Width = static_cast<float>(k * 0.01 - 1);
    else return;
    ShowStereoPanValues();
    UpdateStripPan(project, track, 0);
    if (GetMixerHooks().redrawTrackHead) GetMixerHooks().redrawTrackHead(project, track);
}

void CPANSUR::TogglePlay() {
    if (PlaybackActive) StopPlay(1);
    else if (project && PreLoadPlay(project, 1.0, 0)) StartPlay(project, 0);
}

namespace {
// The keys of typing a number: the digits of both keyboards, the signs, the point and
// the separators, backspace and tab.
bool IsNumericEntryKey(uint32_t vk) {
    return (vk >= 48 && vk <= 57) || (vk >= 96 && vk <= 105) || (vk >= 43 && vk <= 46) || vk == 58 || vk == 107 ||
           vk == 109 || vk == 187 || vk == 189 || vk == 8 || vk == 9;
}
bool IsEditWindow(HWND w) {
    char cls[16] = {};
    return w && pw::GetClassName(w, cls, sizeof cls) > 0 && strcasecmp(cls, pw::WC_EDIT) == 0;
}
}  // namespace

bool CPANSUR::PreTranslateMessage(pw::MSG* msg) {
    if (msg->message == pw::WM_KEYUP) {
        // Any key let go ends the constraint and the pair-offset drag.
        dragConstraint = kDragFree;
        dragCache = kDragNotTaken;
        pairOffsetKey = false;
    }
    if (msg->message == pw::WM_KEYDOWN) {
        // The constraint keys are the field's, whatever control has the focus.
        switch (msg->wParam) {
            case 'Y':
            case 'Z': dragConstraint = kDragKeepX; return true;
            case 'X': dragConstraint = kDragKeepY; return true;
            case 'C': dragConstraint = kDragKeepDistance; return true;
            case 'A': dragConstraint = kDragKeepDirection; return true;
            case pw::VK_CONTROL: pairOffsetKey = true; break;
            default: break;
        }
    }
    // Space is Play/Stop in both templates.
    if (msg->message == pw::WM_KEYDOWN && msg->wParam == pw::VK_SPACE) {
        TogglePlay();
        return true;
    }
    if (msg->message == pw::WM_KEYDOWN && IsNumericEntryKey(static_cast<uint32_t>(msg->wParam))) {
        // Numbers typed into an edit are the dialog's alone: no window below sees them
        // as shortcuts.
        if (IsEditWindow(msg->hwnd)) {
            if (CBK_BeautyDialog::PreTranslateMessage(msg) || pw::IsDialogMessage(Handle(), msg)) return true;
            pw::TranslateMessage(msg);
            pw::DispatchMessage(msg);
            return true;
        }
    }
    // Escape is Cancel also while a knob or field that takes every key has the focus.
    if (msg->message == pw::WM_KEYDOWN && msg->wParam == pw::VK_ESCAPE) {
        OnCancel();
        return true;
    }
    // The main window's shortcuts work while the panner is active: a key pressed
    // outside an edit field (where it is typed) goes to the main frame's accelerators
    // first. Enter stays the dialog's OK.
    if ((msg->message == pw::WM_KEYDOWN || msg->message == pw::WM_SYSKEYDOWN) && msg->wParam != pw::VK_RETURN &&
        !IsEditWindow(msg->hwnd))
        if (auto offer = GetMixerHooks().offerKeyToMainFrame)
            if (offer(msg)) return true;
    return CBK_BeautyDialog::PreTranslateMessage(msg);
}

bool CPANSUR::OnCommand(int id, int code, HWND control) {
    if (code == pw::BN_CLICKED && id == kPannerPlayStop) {
        TogglePlay();
        return true;
    }
    if ((code == pw::BN_CLICKED && (id == kPannerPresetLoad || id == kPannerPresetSave || id == kPannerPresetDelete)) ||
        (code == pw::CBN_SELCHANGE && id == kPannerPresetCombo)) {
        PresetCommand(id);
        return true;
    }
    if (code == pw::BN_CLICKED && id == kPannerHelp) {
        // The panner's help page (its context is the window template's), then the
        // controls as they stand.
        if (GetMixerHooks().openHelp) GetMixerHooks().openHelp(kPannerHelpContext);
        UpdateControls();
        return true;
    }
    if (code == pw::BN_CLICKED && id == kPannerTwoChannel) {
        SwitchTwoChannelSurround(pw::IsDlgButtonChecked(Handle(), id) == pw::BST_CHECKED);
        return true;
    }
    if (StereoCommand(id, code)) return true;
    if (code == pw::EN_KILLFOCUS &&
        (id == kPannerCenterEdit || id == kPannerLfeEdit || id == kPannerDelayLeft || id == kPannerDelayRight ||
         id == kPannerDivergencyEdit ||
         id == kPannerEditX || id == kPannerEditY || id == kPannerChannelVolume)) {
        TakeEdit(id);
        return true;
    }
    if (code == pw::BN_CLICKED &&
        (id == kPannerShowVolume || id == kPannerShowDelay || id == kPannerShowNames || id == kPannerShowField)) {
        const bool on = pw::IsDlgButtonChecked(Handle(), id) == pw::BST_CHECKED;
        if (id == kPannerShowVolume) pan->ShowFlags = on ? (pan->ShowFlags | 1) : (pan->ShowFlags & ~1);
        else if (id == kPannerShowDelay) pan->ShowFlags = on ? (pan->ShowFlags | 2) : (pan->ShowFlags & ~2);
        else if (id == kPannerShowNames) pan->ShowNames = on ? 1 : 0;
        else pan->ShowSoundField = on ? 1 : 0;
        if (on) {
            // A display option switched on: the position shown again while automation
            // plays it (and playback stands), the field redrawn otherwise.
            const bool automation = IsPannerAutomationOn();
            if (automation && !PlaybackActive) ShowPosition();
            if (!automation || (pan->PanFlags & 1)) {
                RECT r{field.left, field.top, field.right + 1, field.bottom + 1};
                pw::InvalidateRect(Handle(), &r, false);
                pw::UpdateWindow(Handle());
            }
        }
        pw::InvalidateRect(Handle(), nullptr, false);
        UpdateControls();
        return true;
    }
    if (id == kPannerCheck265 || id == kPannerCheck266 || id == kPannerCheck267) {
        // One of the three marks at a time; 265 also lays the meter labels out again.
        meterCheck = id;
        if (id == kPannerCheck265) BuildOutputMeterLabels(GetSurroundSetup(project));
        pw::InvalidateRect(Handle(), nullptr, false);
        return true;
    }
    if (code == pw::BN_CLICKED && id == kPannerSpeakerSetup && !stereo) {
        // The project's speakers; every open panner and the mixer follow.
        RunSpeakerSetupDialog(project, nullptr);
        ReadSpeakerLayout();
        UpdateControls();
        if (pan->PannerMode == 3) ShowMatrix(true);
        Recompute();
        ShowPosition();
        RefreshSurroundDisplays(project);
        RefreshOpenPanners(0, -1, project);
        RelayoutAfterSize();
        pw::InvalidateRect(Handle(), nullptr, true);
        return true;
    }
    if (code == pw::BN_CLICKED && id == kPannerPanSetup && !stereo) {
        OpenPanSettings();
        return true;
    }
    if (code == pw::BN_CLICKED && (id == kPannerAutomationOn || id == kPannerAutomationDraw)) {
        const bool on = pw::IsDlgButtonChecked(Handle(), id) == pw::BST_CHECKED;
        if (id == kPannerAutomationOn) SetAutomationOn(on);
        else SetDrawMode(on);
        // The user goes on with playback from here.
        if (HWND play = Item(kPannerPlayStop)) pw::SetFocus(play);
        return true;
    }
    if (code == pw::BN_CLICKED && id == kPannerLoadGlobalSpeakers) {
        // An option of the program's option word; no loading path reads it yet.
        if (pw::IsDlgButtonChecked(Handle(), id) == pw::BST_CHECKED) ProgramOptionFlags |= kLoadGlobalSpeakersOption;
        else ProgramOptionFlags &= ~kLoadGlobalSpeakersOption;
        return true;
    }
    if (code == pw::BN_CLICKED && id == kPannerLfeOnly) {
        const bool on = pw::IsDlgButtonChecked(Handle(), id) == pw::BST_CHECKED;
        pan->TrackFlags = on ? (pan->TrackFlags | 1) : (pan->TrackFlags & ~1);
        Recompute();
        pw::InvalidateRect(Handle(), nullptr, false);
        PropagatePannerToAllTracks();
        return true;
    }
    if (code == pw::BN_CLICKED && id == kPannerChannelMute) {
        const bool on = pw::IsDlgButtonChecked(Handle(), id) == pw::BST_CHECKED;
        const int32_t c = std::clamp(channel, 0, kMaxSurroundSpeakers - 1);
        if (IsLfeChannel()) {
            pan->LfeOn = on ? 0 : 1;
            ShowPosition();
        } else {
            pan->ChannelFlags[c] = on ? (pan->ChannelFlags[c] | 1) : (pan->ChannelFlags[c] & ~1);
        }
        Recompute();
        pw::InvalidateRect(Handle(), nullptr, false);
        PropagatePannerToAllTracks();
        return true;
    }
    if (code == pw::CBN_SELCHANGE) {
        const int32_t item = static_cast<int32_t>(pw::SendMessage(Item(id), pw::CB_GETCURSEL, 0, 0));
        if (id == kPannerModeCombo) {
            SetPannerMode(item);
            return true;
        }
        if (id == kPannerSourceModeCombo) {
            SetSourceMode(item);
            return true;
        }
        if (id == kPannerGroupCombo) {
            SetPanGroup(item);
            return true;
        }
        if (id == kPannerChannelCombo) {
            SurroundSetup* setup = GetSurroundSetup(project);
            const int32_t n = setup ? GetSpeakerCount(setup) : 0;
            if (setup && item >= 0 && item < n) channel = std::clamp(setup->SpeakerOrder[item], 0, n - 1);
            ShowChannel();
            return true;
        }
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

std::string CPANSUR::PresetExtension() const {
    return trackNumber < 0 || forced || (track && IsSurroundTrack(project, track, 0)) ? "sur" : "pan";
}

namespace {
std::string PannerPresetFolder() {
    const MixerHooks& h = GetMixerHooks();
    return h.presetFolder ? h.presetFolder() : std::string();
}
}  // namespace

void CPANSUR::FillPannerPresetList() {
    HWND combo = Item(kPannerPresetCombo);
    if (!combo) return;
    pw::SendMessage(combo, pw::CB_RESETCONTENT, 0, 0);
    pw::EnableWindow(Item(kPannerPresetDelete), false);
    const std::string ext = PresetExtension();
    if (GetMixerHooks().fillPresetCombo) GetMixerHooks().fillPresetCombo(Handle(), kPannerPresetCombo, ext.c_str());
    const auto n = pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0);
    // No entry stays selected; Delete while there is any.
    if (n > 0) pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(n), 0);
    pw::EnableWindow(Item(kPannerPresetDelete), n > 0);
}

void CPANSUR::UpdateControls() {
    if (!Handle()) return;
    if (stereo) {
        ShowStereoPanValues();
        return;
    }
    // The modes as stored (a preset, a file, another track's copy) are applied, not
    // only selected: labels, scales, the matrix window and what the field shows.
    pan->PannerMode = std::clamp(pan->PannerMode, 0, 3);
    pw::SendMessage(Item(kPannerModeCombo), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(pan->PannerMode), 0);
    // A stored source mode is applied coming from the one the window showed: a pair
    // loaded over a single point starts at its default distance; a single point keeps
    // its stored place rather than taking the selected partner's.
    const int32_t sourceMode = std::clamp(pan->SourceMode, 0, 5);
    if (!HasSecondSourcePoint(sourceMode)) selectedPoint = 0;
    ApplySourceMode(sourceMode, appliedSourceMode);
    ShowPannerMode();
    if (project) UpdateStripSurroundDisplays(project, project->pi_RangeInfo.ri_Left, true);
    FillChannelCombo(true);
    pw::SendMessage(Item(kPannerGroupCombo), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::clamp(pan->PanGroup, 0, 16)), 0);
    pw::CheckDlgButton(Handle(), kPannerLfeOnly, (pan->TrackFlags & 1) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kPannerShowVolume, (pan->ShowFlags & 1) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kPannerShowDelay, (pan->ShowFlags & 2) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kPannerShowNames, pan->ShowNames == 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kPannerShowField, pan->ShowSoundField == 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    ShowFadeLength();
    ShowPosition();
    ShowChannel();
    pw::InvalidateRect(Handle(), nullptr, false);
}

void CPANSUR::LoadPreset(const std::string& path) {
    ReadPannerSetupFile(project, track, path, 0, stereo, stereo ? nullptr : pan);
    if (stereo) {
        ShowStereoPanValues();
        UpdateStripPan(project, track, 0);
        if (GetMixerHooks().redrawTrackHead) GetMixerHooks().redrawTrackHead(project, track);
        return;
    }
    Recompute();
    UpdateControls();
    if (project) UpdateStripSurroundDisplays(project, project->pi_RangeInfo.ri_Left, true);
    if (track && IsSurroundTrack(project, track, 0)) PropagatePannerToAllTracks();
}

// Load and Save: the window's template decides the file kind (the stereo panner's
// .pan, every other .sur); the preset list goes by what the window pans.
void CPANSUR::LoadPannerSetup() {
    const std::string ext = stereo ? "pan" : "sur";
    std::string folder = PannerPresetFolder(), name = "Setup." + ext;
    if (!SelectFileRequester(203, &folder, &name, "(*." + ext + ")|*." + ext + "|(*.*)|*.*||")) return;
    LoadPreset(plat::os::ToLocalPath(folder + name));
    if (HWND play = Item(kPannerPlayStop)) pw::SetFocus(play);
}

void CPANSUR::SavePannerSetup() {
    const std::string ext = stereo ? "pan" : "sur";
    std::string folder = PannerPresetFolder(), name = "Setup." + ext;
    if (!SelectFileRequester(203, &folder, &name, "(*." + ext + ")|*." + ext + "|(*.*)|*.*||")) return;
    if (name.find('.') == std::string::npos) name += "." + ext;
    const std::string path = plat::os::ToLocalPath(folder + name);
    if (ext == "pan") {
        if (!track) return;
        WriteStereoPanSetupFile(track->si_MixChannel, path);
    } else {
        WritePannerSetupFile(project, pan, path);
    }
    if (HWND play = Item(kPannerPlayStop)) pw::SetFocus(play);
    FillPannerPresetList();
}

std::string CPANSUR::SelectedPresetPath(int comboId) {
    HWND combo = Item(comboId);
    const auto sel = pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0);
    if (sel < 0) return "";
    char text[256] = "";
    pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel), reinterpret_cast<pw::LPARAM>(text));
    if (!text[0] || std::string(text) == " ") return "";
    const std::string path = plat::os::ToLocalPath(PannerPresetFolder() + text + "." + PresetExtension());
    return plat::os::FileExists(path) ? path : "";
}

// A chosen preset is loaded as by Load, then the window is laid out anew.
void CPANSUR::SelectPannerPreset(int comboId) {
    const std::string path = SelectedPresetPath(comboId);
    if (path.empty()) return;
    LoadPreset(path);
    if (HWND play = Item(kPannerPlayStop)) pw::SetFocus(play);
    if (!stereo) RelayoutAfterSize();
}

void CPANSUR::PresetCommand(int id) {
    if (id == kPannerPresetLoad) return LoadPannerSetup();
    if (id == kPannerPresetSave) return SavePannerSetup();
    if (id == kPannerPresetCombo) return SelectPannerPreset(id);
    // Delete: the chosen preset file, after the question.
    const std::string path = SelectedPresetPath(kPannerPresetCombo);
    if (path.empty() || TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFile(path);
    FillPannerPresetList();
}

void CPANSUR::ShowTwoChannelBox() {
    const SurroundSetup* s = project ? GetSurroundSetup(project) : nullptr;
    pw::EnableWindow(Item(kPannerTwoChannel), track && s && s->SurroundOn == 0);
    pw::CheckDlgButton(Handle(), kPannerTwoChannel,
                       track && (track->si_TrackFlags & kTrackTwoChannelSurround) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
}

// The bar shows the fade length within its range; the stored value is left as it is
// (the angle mode keeps widths up to 200, the sound field reads lengths below 0).
void CPANSUR::ShowFadeLength() {
    pw::SetScrollPos(Item(kPannerFadeBar), pw::SB_CTL, std::clamp(pan->FadeLenght, 0, 100), true);
    char t[16];
    std::snprintf(t, sizeof t, "%3d", pan->FadeLenght);
    pw::SetDlgItemText(Handle(), kPannerFadeText, t);
}

void CPANSUR::ScrollFadeLength(int code, int thumb) {
    int32_t v = std::clamp(pan->FadeLenght, 0, 100);
    switch (code) {
        case pw::SB_LINELEFT: v -= 1; break;
        case pw::SB_LINERIGHT: v += 1; break;
        case pw::SB_PAGELEFT: v -= 10; break;
        case pw::SB_PAGERIGHT: v += 10; break;
        case pw::SB_THUMBTRACK:
        case pw::SB_THUMBPOSITION: v = thumb; break;
        case pw::SB_LEFT: v = 0; break;
        case pw::SB_RIGHT: v = 100; break;
        default: return;
    }
    pan->FadeLenght = std::clamp(v, 0, 100);
    ShowFadeLength();
    Recompute();
    ShowPosition();
    PropagatePannerToAllTracks();
    pw::InvalidateRect(Handle(), nullptr, false);
}

void CPANSUR::SwitchTwoChannelSurround(bool on) {
    if (!project || !track) return;
    constexpr uint32_t kPanCurveInUse = 0x40000000u;
    if (on) {
        track->si_TrackFlags |= kTrackTwoChannelSurround;
        // The two-channel surround filter starts from its default bands, designed
        // for the project's rate.
        InitDefaultEqBands(project, &track->si_MixChannel.mc_SurroundPan);
        RefreshSurroundDisplays(project);
        if (track->si_TrackFlags & kTrackSurroundAutomation) track->si_TrackFlags |= kPanCurveInUse;
    } else {
        track->si_TrackFlags &= ~kTrackTwoChannelSurround;
        UpdateMixer(project);
        if (!IsSurroundTrack(project, track, 0)) track->si_TrackFlags &= ~kPanCurveInUse;
    }
    UpdateTwoChannelSurroundFlag(project);
    // The project view shows the track's new state.
    if (GetMixerHooks().redrawTrackAndPartner) GetMixerHooks().redrawTrackAndPartner(project, track);
    // The main frame opens the track's panner again once this one has closed.
    if (HWND frame = GetMixerHooks().frameWindow ? GetMixerHooks().frameWindow() : nullptr)
        pw::PostMessage(frame, 1151, static_cast<pw::WPARAM>(trackNumber), 0);
    Close(false);
}

void UpdateTwoChannelSurroundFlag(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    bool any = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !any; t = NextOf(t))
        any = (t->si_TrackFlags & kTrackTwoChannelSurround) != 0;
    pi->pi_Flags2 = any ? (pi->pi_Flags2 | kProjectTwoChannelSurround) : (pi->pi_Flags2 & ~kProjectTwoChannelSurround);
}

bool HasCenterSpeaker(const SurroundSetup* setup) {
    for (int32_t i = 0; setup && i < setup->SpeakerCount && i < kMaxSurroundSpeakers; ++i)
        if (TestSpeakerGroup(setup->SpeakerPlace[i], 0x00FF)) return true;
    return false;
}

int SetTwoChannelSurround(ProjektInfo* pi, SampleInfo* track, int operation) {
    if (!track) return 0;
    const bool was = (track->si_TrackFlags & kTrackTwoChannelSurround) != 0;
    bool now;
    switch (operation) {
        case 0: now = false; break;
        case -2: return was ? 1 : 0;
        case -1: now = !was; break;
        default: now = true; break;
    }
    if (now) track->si_TrackFlags |= kTrackTwoChannelSurround;
    else track->si_TrackFlags &= ~kTrackTwoChannelSurround;
    UpdateTwoChannelSurroundFlag(pi);
    if (pi) ++pi->pi_ChangeCount;
    return operation == 0 ? 0 : now ? 1 : 0;
}

void RefreshOpenPanners(int mode, int32_t exceptTrack, ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    const auto refresh = [mode](SurroundPanInfo* sp) {
        CPANSUR* w = sp && sp->WindowOpen == 1 ? static_cast<CPANSUR*>(sp->PannerWindow) : nullptr;
        if (!w || !w->Handle()) return;
        if (mode == 0) w->RefreshPannerControls(true);
        else RefreshSurroundPanner(sp);
    };
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        if (index != exceptTrack) refresh(GetTrackSurroundPan(t));
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            refresh(GetObjectSurroundPan(o, 0));
}

void CopyPannerToAllTracks(int32_t trackNumber, ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2 || trackNumber < 0) return;
    SampleInfo* from = nullptr;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !from; t = NextOf(t), ++index)
        if (index == trackNumber) from = t;
    SurroundPanInfo* source = from ? GetTrackSurroundPan(from) : nullptr;
    if (!source) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        SurroundPanInfo* other = t == from ? nullptr : GetTrackSurroundPan(t);
        if (!other || other == source) continue;
        CopySurroundPanInfo(other, source, kCopyLinkedPanFields);
        ComputeSurroundGains(pi, other, 0, 2, nullptr);
        if (CPANSUR* w = PannerOf(other)) w->RefreshPannerControls(false);
    }
}

void UpdateTrackPanner(int32_t position, SampleInfo* track) {
    SurroundPanInfo* sp = track ? GetTrackSurroundPan(track) : nullptr;
    CPANSUR* w = sp && sp->WindowOpen == 1 ? static_cast<CPANSUR*>(sp->PannerWindow) : nullptr;
    if (!w || !w->Handle()) return;
    if (sp->PanFlags & 1) w->WriteAutomationAtPlay(position);
    else if (w->IsPannerAutomationOn()) w->ReadPannerAutomation(position);
}

void CPANSUR::FollowPlayedPosition(int32_t position) {
    playedPosition.store(position);
    if (!project || !track || project->pi_Kind != 2 || (pan->PanFlags & 1)) return;
    if (!(track->si_TrackFlags & kTrackSurroundAutomation)) return;
    double x = 0, y = 0;
    ReadSurroundAutomation(project, track, position, &x, &y);
    pan->AutoPosX[0] = static_cast<int32_t>(x);
    pan->AutoPosY[0] = static_cast<int32_t>(y);
    playedMoved.store(true);
}

void CPANSUR::ShowPlayedPosition() {
    if (!playedMoved.exchange(false) || !Handle()) return;
    const int32_t position = playedPosition.load();
    const int32_t x = pan->AutoPosX[0], y = pan->AutoPosY[0];
    if (pan->Meters) {
        pan->Meters->PosX[0] = x;
        pan->Meters->PosY[0] = y;
    }
    lastPointerX = field.left + field.FieldToPixelX(x);
    lastPointerY = field.top + field.FieldToPixelY(y);
    // A loaded machine shows the played source less often.
    if (PlaybackActive && pan->ShowSoundField == 1) {
        const AudioOutUnit* unit = project ? GetOutputUnit(project) : nullptr;
        showInterval = NextAutomationShowInterval(showInterval, unit ? unit->pu_Load : 0.0f);
        if (!AutomationShowDue(position, lastShownAt, showInterval)) return;
    }
    lastShownAt = position;
    pw::InvalidateRect(Handle(), nullptr, false);
}

void FollowPannersAtPlay(ProjektInfo* pi, int32_t position) {
    if (!pi || pi->pi_Kind != 2) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        SurroundPanInfo* sp = GetTrackSurroundPan(t);
        if (CPANSUR* w = sp && sp->WindowOpen == 1 ? PannerOf(sp) : nullptr) w->FollowPlayedPosition(position);
    }
}

void ShowPlayedPanners(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        SurroundPanInfo* sp = GetTrackSurroundPan(t);
        if (CPANSUR* w = sp && sp->WindowOpen == 1 ? PannerOf(sp) : nullptr) w->ShowPlayedPosition();
    }
}

void UpdatePannersAtPosition(int32_t position, ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    SurroundSetup* setup = GetSurroundSetup(pi);
    if (setup && setup->SurroundOn == 1) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) UpdateTrackPanner(position, t);
        UpdateStripSurroundDisplays(pi, position, true);
    } else {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (t->si_TrackFlags & kTrackTwoChannelSurround) UpdateTrackPanner(pi->pi_RangeInfo.ri_Left, t);
    }
}

void AssignSplitSurroundTracks(ProjektInfo* pi, int32_t frontTrack, int32_t rearTrack, int twoChannel) {
    if (!pi || pi->pi_Kind != 2) return;
    constexpr uint32_t kPanCurveInUse = 0x40000000u;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        if (index != frontTrack && index != rearTrack) continue;
        SurroundPanInfo* sp = GetTrackSurroundPan(t);
        if (!sp) continue;
        const bool front = index == frontTrack;
        sp->PosX[0] = sp->SavedPosX[0] = 500;
        sp->PosY[0] = sp->SavedPosY[0] = front ? 33 : 533;
        sp->FadeOffset = 1.0f;
        sp->FadeCurvePara = front ? 100.0f : 77.0f;
        sp->FadeLenght = front ? 96 : 48;
        sp->AutoLengthMode = 0;
        sp->SigmaKonstFlag = 0;
        if (twoChannel == 1) {
            t->si_TrackFlags |= kTrackTwoChannelSurround;
            InitDefaultEqBands(pi, &t->si_MixChannel.mc_SurroundPan);
            UpdateMixer(pi);
            UpdateTwoChannelSurroundFlag(pi);
        }
        t->si_TrackFlags &= ~(kTrackSurroundAutomation | kPanCurveInUse);
        if (t->si_TrackExt) t->si_TrackExt->te_SurroundOn = 0;
        ComputeSurroundGains(pi, sp, 0, 2, nullptr);
        if (GetMixerHooks().redrawTrackHead) GetMixerHooks().redrawTrackHead(pi, t);
        if (CPANSUR* w = PannerOf(sp)) w->LeaveAutomationWriting();
    }
    ++pi->pi_ChangeCount;
}

void CPANSUR::Close(bool cancel) {
    if (closing || !Handle()) return;
    closing = true;
    if (pan->PanFlags & 1) {
        drawMode = false;
        StopWriting();
    }
    path.Free();
    if (cancel && stereo && track) {
        MixChannel& c = track->si_MixChannel;
        c.mc_Pan = savedStereo[0], c.mc_PanCentreAttenuation = savedStereo[1], c.mc_ChannelMode = savedStereo[2];
        c.mc_Width = savedWidth;
        UpdateStripPan(project, track, 0);
    }
    if (cancel) {
        // The bound record keeps its window, meters and place; everything else returns.
        SurroundPanInfo keep = *pan;
        *pan = saved;
        pan->WindowOpen = keep.WindowOpen;
        pan->PannerWindow = keep.PannerWindow;
        pan->Meters = keep.Meters;
        Recompute();
        // The head's pan returns with the source.
        if (project && track && !(track->si_TrackFlags & 0x40000000u) && IsSurroundTrack(project, track, 0))
            SetTrackPan(project, track, trackNumber, static_cast<int32_t>((pan->PosX[0] * 0.001 - 0.5) * 65536));
        // The channel list and the mixer's surround displays show the restored record.
        if (project && !stereo) {
            FillChannelCombo(false);
            UpdateStripSurroundDisplays(project, project->pi_RangeInfo.ri_Left, true);
        }
    } else if (project) {
        ++project->pi_Changed;
    }
    RECT wr{};
    pw::GetWindowRect(Handle(), &wr);
    pan->WindowLeft = wr.left;
    pan->WindowTop = wr.top;
    pan->WindowOpen = 0;
    pan->PannerWindow = nullptr;
    DestroyWindow();
}

void CPANSUR::OnOK() { Close(false); }
void CPANSUR::OnCancel() { Close(true); }
void CPANSUR::PostNcDestroy() {
    if (matrixKey && GetMatrixPanInfo(matrixKey) == pan) DestroyMatrixWindow(matrixKey);
    matrixKey = 0;
    if (pan && pan->PannerWindow == this) pan->PannerWindow = nullptr, pan->WindowOpen = 0;
    delete this;
}

CPANSUR* PannerOf(SurroundPanInfo* sp) {
    return sp && sp->WindowOpen && sp->PannerWindow ? static_cast<CPANSUR*>(sp->PannerWindow) : nullptr;
}

void OpenSurroundPanner(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, bool force) {
    if (!pi || pi->pi_Kind != 2) return;
    SurroundSetup* setup = GetSurroundSetup(pi);
    if (!setup) return;
    SurroundPanInfo* sp = nullptr;
    if (object) {
        setup->PannerTrack = -1;
        sp = GetObjectSurroundPan(object, 1);
    } else if (track) {
        int32_t index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != track; t = NextOf(t)) ++index;
        setup->PannerTrack = index;
        sp = GetTrackSurroundPan(track);
    }
    if (!sp) return;
    if (CPANSUR* open = PannerOf(sp)) {
        pw::SetActiveWindow(open->Handle());
        return;
    }
    HWND frame = GetMixerHooks().frameWindow ? GetMixerHooks().frameWindow() : nullptr;
    // A track panned in stereo (not surround-routed, not forced) gets the stereo panner.
    bool surround = object != nullptr || force || IsSurroundTrack(pi, track, 0);
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !surround; t = NextOf(t), ++index)
        surround = (track->si_BusFlags & kRouteToBus) && track->si_OutputTarget == index && HasExtraChannels(t);
    auto* w = new CPANSUR(frame, sp, pi, force, surround ? kPannerTemplate : kStereoPannerTemplate);
    sp->PannerWindow = w;
    if (!w->Create()) {
        sp->PannerWindow = nullptr;
        delete w;
        return;
    }
    if (w->SkinMissing()) {
        // The user was told which folder lacks the pictures; the window goes.
        pw::DestroyWindow(w->Handle());
        sp->PannerWindow = nullptr, sp->WindowOpen = 0;
        return;
    }
    sp->WindowOpen = 1;
    pw::ShowWindow(w->Handle(), pw::SW_SHOW);
}

void ClosePannerOfTrack(ProjektInfo*, SampleInfo* track, int cancel) {
    SurroundPanInfo* sp = track ? GetTrackSurroundPan(track) : nullptr;
    if (CPANSUR* w = PannerOf(sp)) w->Close(cancel != 0);
    if (sp) sp->PannerWindow = nullptr;
}

void CancelObjectPanner(PlayListEntry* object) {
    if (CPANSUR* w = PannerOf(GetObjectSurroundPan(object, 0))) w->Close(true);
}

void CloseAllPanners(ProjektInfo* pi, int cancel) {
    if (!pi || pi->pi_Kind != 2) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        SurroundPanInfo* sp = GetTrackSurroundPan(t);
        if (sp && sp->WindowOpen) ClosePannerOfTrack(pi, t, cancel);
        // Object panners too: their windows hold the objects' pan info.
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (CPANSUR* w = PannerOf(GetObjectSurroundPan(o, 0))) w->Close(cancel != 0);
    }
}

void RefreshSurroundPanner(SurroundPanInfo* sp) {
    // Posted: the playback thread's display update calls this too.
    if (CPANSUR* w = PannerOf(sp))
        if (w->Handle()) pw::PostMessage(w->Handle(), kPannerRefreshMessage, 0, 0);
}

void SetTrackSurroundPosition(ProjektInfo* pi, SampleInfo* track, int32_t x) {
    SurroundPanInfo* sp = track ? GetTrackSurroundPan(track) : nullptr;
    if (!sp) return;
    sp->PosX[0] = std::clamp(x, 0, 1000);
    ComputeSurroundGains(pi, sp, 0, 2, nullptr);
}

namespace {
// Set by the played-position update (playback thread); the user-interface thread
// redraws the displays on its next meter tick.
std::atomic<bool> g_SurroundDisplaysMoved{false};
}  // namespace

void UpdateStripSurroundDisplays(ProjektInfo* pi, int32_t position, bool redraw) {
    if (!pi || pi->pi_Kind != 2) return;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        if (!IsSurroundTrack(pi, t, 0)) continue;
        SurroundPanInfo* sp = GetTrackSurroundPan(t);
        if (!sp) continue;
        double x, y;
        const bool curve = (t->si_TrackFlags & kTrackPanCurveOn) != 0;
        if (curve && (!sp->WindowOpen || !(sp->PanFlags & 1))) {
            x = 0.5 - GetCurveValueAt(pi, t, position, 1) / 65536.0;
            y = 0.5 + GetCurveValueAt(pi, t, position, 19) / 65536.0;
        } else {
            x = sp->PosX[0] * 0.001;
            y = 1.0 - sp->PosY[0] / 666.0;
        }
        if (curve && sp->WindowOpen) RefreshSurroundPanner(sp);
        SctrlControl* display = FindMixerControl(pi, kSurroundPanDisplay, index, 0);
        if (!display) continue;
        const char* letter = PannerModeLetter(sp);
        if (letter[0] == 'X') x = y = -1.0;
        if (display->posX == x && display->posY == y && !redraw) continue;
        display->posX = x;
        display->posY = y;
        if (redraw) {
            SctrlSetText(display, letter, -1, -1);
            SctrlInvalidateControl(display);
        } else {
            g_SurroundDisplaysMoved.store(true);
        }
    }
}

void RedrawSurroundDisplays(ProjektInfo* pi) {
    if (!g_SurroundDisplaysMoved.exchange(false) || !pi || pi->pi_Kind != 2) return;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        SctrlControl* display = FindMixerControl(pi, kSurroundPanDisplay, index, 0);
        SurroundPanInfo* sp = display ? GetTrackSurroundPan(t) : nullptr;
        if (!sp) continue;
        SctrlSetText(display, PannerModeLetter(sp), -1, -1);
        SctrlInvalidateControl(display);
    }
}

void RefreshSurroundDisplays(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    MixerRelayoutStrips(pi);
    UpdateStripSurroundDisplays(pi, pi->pi_RangeInfo.ri_Left, true);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (SurroundPanInfo* sp = GetTrackSurroundPan(t); sp && sp->WindowOpen) RefreshSurroundPanner(sp);
        // The objects' panners show the same speakers.
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (SurroundPanInfo* sp = o->ple_SurroundPan; sp && sp->WindowOpen) RefreshSurroundPanner(sp);
    }
    if (pw::HWND w = GetMixerWindow(pi)) pw::InvalidateRect(w, nullptr, false);
}

bool LoadSurroundPreset(ProjektInfo* pi, SampleInfo* track, const std::string& path) {
    SurroundPanInfo* sp = track ? GetTrackSurroundPan(track) : nullptr;
    if (!pi || !sp) return false;
    ReadPannerSetupFile(pi, track, path, 0, false, sp);
    RefreshSurroundDisplays(pi);
    return true;
}

void RouteTracksToSurroundBus(ProjektInfo* pi, bool copyNames) {
    SurroundSetup* setup = GetSurroundSetup(pi);
    if (!pi || !setup) return;
    const int32_t n = GetSpeakerCount(setup);
    SampleInfo* bus = FindSurroundAuxBus(pi);
    int32_t busIndex = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != bus; t = NextOf(t)) ++busIndex;
    if (!bus || busIndex < n) return;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && i < n; t = NextOf(t), ++i) {
        const int32_t c = FindSpeakerIndex(setup, i);
        if (c < 0 || c >= kMaxSurroundSpeakers) continue;
        if (copyNames) std::snprintf(t->si_TrackName, sizeof t->si_TrackName, "%.*s", kSurroundNameBytes, setup->SpeakerName[c]);
        t->si_MixChannel.mc_Pan = 0;
        if (SurroundPanInfo* sp = GetTrackSurroundPan(t)) {
            sp->PosX[0] = setup->SpeakerX[c];
            sp->PosY[0] = setup->SpeakerY[c];
            sp->SourceMode = 0;
            std::memset(sp->MatrixVol, 0, sizeof sp->MatrixVol);
            sp->MatrixVol[c][0] = sp->MatrixVol[c][1] = 0.5f;
            sp->PannerMode = 3;
            sp->FadeLenght = 20;
            const bool lfe = (setup->SpeakerPlace[c] & kSpeakerLfe) != 0;
            sp->TrackFlags = lfe ? 1 : 0;
            sp->LfeOn = lfe ? 1 : 0;
            ComputeSurroundGains(pi, sp, 0, 2, nullptr);
        }
        t->si_BusFlags |= ROUTE_TO_BUS;
        t->si_OutputTarget = busIndex;
    }
    UpdateMixer(pi);
}
