// The dialogs of the object and range commands.
#include "view/editing/ObjectCmdDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "edit/markers/MarkerLists.h"
#include "edit/commands/MultiObjectCopy.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/markers/SilenceMarkers.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/VipUndo.h"
#include "engine/projects/Projekt.h"
#include "engine/EngineSettings.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"
#include "view/editing/ObjectCmdCommands.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/ViewState.h"
#include "audio/play/PlayControl.h"
#include "audio/sync/SyncState.h"

namespace pw = plat::win;
namespace po = plat::os;

namespace {
// Implements the dialogs of the object and range commands and the settings they remember. The
// caller constructs a dialog with start values, OnInitDialog puts them into the controls, and OnOK
// reads them back into members that the caller takes after IDOK. The copy and move dialogs show a
// time in four notations: an edited field is parsed, the values that depend on it are derived, and
// all fields are rewritten. The silence dialog also acts on the project while open, through
// RunSilenceMarkers and ShowLevelAsRange. With no settings file set, remembered values last only
// as long as the program.
std::string g_settingsFile;

// Strip silence settings between two uses when there is no settings file.
StripSilenceParams g_stripDefaults;

// Control ids of the templates.
constexpr int kSilenceDb = 1400, kSignalDb = 1401, kMinLength = 1402, kCrossfades = 1403;
// The ids from kCount to kDuration + 3 must stay consecutive: 1410 is the count, 1411 to 1414 the
// offset and 1415 to 1418 the duration in four notations. Loops and index calculations below rely
// on it.
constexpr int kCount = 1410, kDelta = 1411, kDuration = 1415, kGroup = 1419;
// The first of four consecutive ids, one for each notation of the position.
constexpr int kMoveFirst = 1420;
constexpr int kPrefix = 1440, kStartNumber = 1441, kAddTime = 1442, kThreshold = 1443, kThresholdBar = 1444,
              kMinTime = 1445, kMinTimeBar = 1446, kSplit = 1447, kTest = 1448, kDeleteMatching = 1449,
              kDeleteAll = 1450;
constexpr int kRemoveBar1 = 1451, kRemoveEdit1 = 1452, kRemoveBar2 = 1453, kRemoveEdit2 = 1454;
constexpr int kRangeNameEdit = 1455, kMarkerNameEdit = 1456, kUseRecord = 1457;

std::string Text(pw::HWND dlg, int id) { return pw::GetDlgItemString(dlg, id); }
void SetText(pw::HWND dlg, int id, const std::string& t) { pw::SetDlgItemText(dlg, id, t.c_str()); }

// The time and count edits parse their text when they lose the focus after a change.
bool ParseOnFocusLoss(int id, int code, int& changed, const std::function<void(int)>& parse) {
    if (code == pw::EN_CHANGE) {
        changed = id;
        return true;
    }
    // Only an edit that was really changed is parsed. Merely passing through a field would
    // otherwise read its rounded text back and alter the exact value.
    if (code == pw::EN_KILLFOCUS && changed == id) {
        parse(id);
        return true;
    }
    return false;
}

// At OK: the edit changed last is parsed, then the first of `count` edits from `first`
// whose text differs from what the dialog showed.
void ParsePendingEdits(pw::HWND dlg, int first, int count, int changed, const std::string* shown,
                       const std::function<void(int)>& parse) {
    // OK by the Enter key arrives without a loss of focus, so the last edit may still be unparsed.
    // Parsing it rewrites all fields and the shown texts, after which the loop normally finds no
    // difference. The loop stops at its first hit for the same reason: that parse replaces the
    // other texts.
    if (changed) parse(changed);
    for (int i = 0; i < count; ++i)
        if (Text(dlg, first + i) != shown[i]) {
            parse(first + i);
            break;
        }
}

double ReadDouble(const char* section, const char* key, double def) {
    if (g_settingsFile.empty()) return def;
    std::string out;
    po::GetPrivateProfileString(section, key, "", out, 64, g_settingsFile);
    if (out.empty()) return def;
    char* end = nullptr;
    const double v = std::strtod(out.c_str(), &end);
    // When strtod reads nothing, the end pointer stays at the start and the default is used. A
    // number followed by other text still counts, so "-50 dB" gives -50.
    return end == out.c_str() ? def : v;
}

// The four texts of a time value: samples, milliseconds, SMPTE and bars.
void FormatFour(ProjektInfo* pi, int32_t value, bool length, std::string out[4]) {
    // The order of the four texts is the order of the edit controls and of the cases in ParseFour;
    // a change in one place needs the same change in the others.
    char t[64];
    FormatSamples(value, t, sizeof t);
    out[0] = t;
    FormatMilliseconds(pi, value, t, 0, sizeof t);
    out[1] = t;
    FormatSmpte(pi, value, t, 0, 0, sizeof t);
    out[2] = t;
    FormatBarsBeats(pi, value, t, length ? 1 : 0, pi ? pi->pi_SampleRate : 44100, nullptr, 0, sizeof t);
    out[3] = t;
}

int64_t ParseFour(ProjektInfo* pi, int which, const std::string& text, bool length) {
    // The index is the distance of an edit from the first of its group, so it picks the notation
    // in which the text was written.
    switch (which) {
        case 0: return ParseInt64(text.c_str());
        case 1: return ParseMilliseconds(pi, text.c_str());
        case 2: return ParseSmpte(pi, text.c_str(), 0, 0, 0);
        default: return ParseBarsBeats(pi, text.c_str(), length ? 1 : 0, pi ? pi->pi_SampleRate : 44100, nullptr);
    }
}

// Typed times arrive in 64 bits. Limiting them first keeps a huge entry at the end of the range,
// where a plain cast would wrap to an unrelated value.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

void SetObjectCmdSettingsFile(const std::string& file) {
    g_settingsFile = file;
    // An empty name switches the file off, and the state keeps the values it has.
    if (file.empty()) return;
    // The values the dialogs remember, as the last run left them (a key missing or
    // without a number keeps the value of this run).
    ObjectCmdState& st = GetObjectCmdState();
    // Values from the file are forced into a usable range, as the file can be edited by hand: a
    // count of 0 becomes 1 and 20000 becomes 9999.
    st.oc_Copies = std::clamp(po::GetPrivateProfileInt("MultipleObjectCopy", "Copies", st.oc_Copies, file), 1, 9999);
    st.oc_ArrangeMs = static_cast<float>(ReadDouble("ArrangeObjects", "DistanceMillis", st.oc_ArrangeMs));
    st.oc_SilenceDb = std::clamp(ReadDouble("MarkersOnSilence", "ThresholdDb", st.oc_SilenceDb), -60.0, 0.0);
    st.oc_SilenceMs = std::clamp(po::GetPrivateProfileInt("MarkersOnSilence", "MinTimeMillis", st.oc_SilenceMs, file), 1, 2000);
    st.oc_SplitObjects = po::GetPrivateProfileInt("MarkersOnSilence", "SplitVipObjects", st.oc_SplitObjects, file) ? 1 : 0;
}

void SaveObjectCmdState() {
    if (g_settingsFile.empty()) return;
    const ObjectCmdState& st = GetObjectCmdState();
    char t[64];
    std::snprintf(t, sizeof t, "%d", static_cast<int>(st.oc_Copies));
    po::WritePrivateProfileString("MultipleObjectCopy", "Copies", t, g_settingsFile);
    // Nine significant digits are enough to restore a float exactly, and the seventeen used below
    // do the same for a double, so saving and loading repeatedly doesn't shift the values.
    std::snprintf(t, sizeof t, "%.9g", static_cast<double>(st.oc_ArrangeMs));
    po::WritePrivateProfileString("ArrangeObjects", "DistanceMillis", t, g_settingsFile);
    std::snprintf(t, sizeof t, "%.17g", st.oc_SilenceDb);
    po::WritePrivateProfileString("MarkersOnSilence", "ThresholdDb", t, g_settingsFile);
    std::snprintf(t, sizeof t, "%d", static_cast<int>(st.oc_SilenceMs));
    po::WritePrivateProfileString("MarkersOnSilence", "MinTimeMillis", t, g_settingsFile);
    po::WritePrivateProfileString("MarkersOnSilence", "SplitVipObjects", st.oc_SplitObjects ? "1" : "0", g_settingsFile);
}
const std::string& ObjectCmdSettingsFile() { return g_settingsFile; }

ObjectCmdHooks& GetObjectCmdHooks() {
    static ObjectCmdHooks h;
    return h;
}

// Created at the first call and shared by the commands and dialogs. The reference lets callers
// change the one state directly; only SaveObjectCmdState carries it to the file.
ObjectCmdState& GetObjectCmdState() {
    static ObjectCmdState s;
    return s;
}

// --- Strip silence ------------------------------------------------------------------

CStripSilence::CStripSilence(ProjektInfo* project, pw::HWND parent) : DialogWindow(710, parent), m_Project(project) {
    // The last values of this run come first and are replaced by those of the file when there is
    // one, with 100 ms, -60 dB and -50 dB for missing keys.
    m_Params = g_stripDefaults;
    if (!g_settingsFile.empty()) {
        m_Params.ssp_MinLengthMs = po::GetPrivateProfileInt("StripSilence", "MinLengthMillis", 100, g_settingsFile);
        m_Params.ssp_SilenceDb = static_cast<float>(ReadDouble("StripSilence", "SilenceThreshold", -60.0));
        m_Params.ssp_SignalDb = static_cast<float>(ReadDouble("StripSilence", "SignalThreshold", -50.0));
    }
    // The crossfade box follows the project's option each time; it is the one value here that is
    // not taken from the earlier use.
    m_Params.ssp_Crossfade = project && project->pi_CrossfadeOption ? 1 : 0;
}

// Saving in the destructor covers every way of closing. Since only OnOK changes the parameters
// after construction, a cancel just writes back the values that were loaded.
CStripSilence::~CStripSilence() {
    g_stripDefaults = m_Params;
    if (g_settingsFile.empty()) return;
    char t[64];
    std::snprintf(t, sizeof t, "%d", m_Params.ssp_MinLengthMs);
    po::WritePrivateProfileString("StripSilence", "MinLengthMillis", t, g_settingsFile);
    std::snprintf(t, sizeof t, "%f", m_Params.ssp_SilenceDb);
    po::WritePrivateProfileString("StripSilence", "SilenceThreshold", t, g_settingsFile);
    std::snprintf(t, sizeof t, "%f", m_Params.ssp_SignalDb);
    po::WritePrivateProfileString("StripSilence", "SignalThreshold", t, g_settingsFile);
}

bool CStripSilence::OnInitDialog() {
    char t[64];
    std::snprintf(t, sizeof t, "%.1f", m_Params.ssp_SilenceDb);
    SetText(Handle(), kSilenceDb, t);
    std::snprintf(t, sizeof t, "%.1f", m_Params.ssp_SignalDb);
    SetText(Handle(), kSignalDb, t);
    time_.AttachDlgItem(Handle(), kMinLength);
    // The setting is kept in milliseconds while the time control works in samples, so it is
    // converted here with the project and back again in OnOK.
    time_.Init(m_Project, MsToSamples(m_Project, m_Params.ssp_MinLengthMs), SEF_LENGTH, nullptr);
    time_.SetTimeFormat(2, 4, 4);
    pw::CheckDlgButton(Handle(), kCrossfades, m_Params.ssp_Crossfade ? 1 : 0);
    return true;
}

void CStripSilence::OnOK() {
    // A threshold of 0 dB or above is not taken; the signal threshold must lie above
    // the silence threshold.
    char* end = nullptr;
    const std::string a = Text(Handle(), kSilenceDb), b = Text(Handle(), kSignalDb);
    const double silence = std::strtod(a.c_str(), &end);
    // Text without a number, or a value not below 0, leaves the earlier threshold in place; the
    // dialog closes all the same.
    if (end != a.c_str() && silence < 0) m_Params.ssp_SilenceDb = static_cast<float>(silence);
    const double signal = std::strtod(b.c_str(), &end);
    // The comparison uses the silence threshold stored just above, so the order of these two steps
    // matters: both new values are checked against each other and not against an old one.
    if (end != b.c_str() && signal < 0 && signal > m_Params.ssp_SilenceDb) m_Params.ssp_SignalDb = static_cast<float>(signal);
    // The cast drops fractions, so a length is kept in whole milliseconds.
    m_Params.ssp_MinLengthMs = static_cast<int32_t>(SamplesToMs(m_Project, time_.GetTime()));
    m_Params.ssp_Crossfade = pw::IsDlgButtonChecked(Handle(), kCrossfades) ? 1 : 0;
    EndDialog(pw::IDOK);
}

// --- Multiple object copy -------------------------------------------------------------

CMultiObject::CMultiObject(ProjektInfo* project, int32_t count, int32_t delta, pw::HWND parent)
    : DialogWindow(162, parent), m_Count(std::max(1, count)), m_Delta(delta), project_(project) {
    // Multiplied in 64 bits and then limited: 100000 copies at an offset of 44100 would be
    // 4410000000, which ends up as INT32_MAX and doesn't wrap to a wrong duration.
    m_Duration = Clamp32(static_cast<int64_t>(m_Count) * m_Delta);
}

bool CMultiObject::OnInitDialog() {
    pw::CheckDlgButton(Handle(), kGroup, m_Group ? 1 : 0);
    Show();
    return true;
}

void CMultiObject::Show() {
    // Setting the text of an edit sends a change notice as if the user had typed. The flag makes
    // OnCommand ignore these notices, so no field is taken for an edited one.
    filling_ = true;
    SetText(Handle(), kCount, std::to_string(m_Count));
    std::string f[4];
    FormatFour(project_, m_Delta, true, f);
    for (int i = 0; i < 4; ++i) SetText(Handle(), kDelta + i, f[i]);
    FormatFour(project_, m_Duration, true, f);
    for (int i = 0; i < 4; ++i) SetText(Handle(), kDuration + i, f[i]);
    // The texts are read back from the controls, so that the comparison at OK is made with exactly
    // what the controls return. The nine ids fill shown_[0] to shown_[8].
    for (int id = kCount; id <= kDuration + 3; ++id) shown_[id - kCount] = Text(Handle(), id);
    filling_ = false;
    // All fields agree with the values again, so no edit is pending.
    changed_ = 0;
}

void CMultiObject::Parse(int id) {
    const std::string t = Text(Handle(), id);
    if (id == kCount) {
        // The duration is divided by the count: fewer than one copy is not taken.
        const int64_t n = ParseInt64(t.c_str());
        // An entry below 1 keeps the old count, and the upper limit is 100000.
        if (n >= 1) m_Count = Clamp32(std::min<int64_t>(n, 100000));
        m_Duration = Clamp32(static_cast<int64_t>(m_Count) * m_Delta);
    } else if (id >= kDelta && id < kDelta + 4) {
        m_Delta = Clamp32(ParseFour(project_, id - kDelta, t, true));
        // A new count or offset determines the duration. Only a typed duration works the other way
        // round.
        m_Duration = Clamp32(static_cast<int64_t>(m_Count) * m_Delta);
    } else if (id >= kDuration && id < kDuration + 4) {
        m_Duration = Clamp32(ParseFour(project_, id - kDuration, t, true));
        // The division drops the remainder while the duration stays as typed: 100000 for 3 copies
        // gives an offset of 33333, although 3 times that is 99999. The offset is the value the
        // command uses.
        m_Delta = m_Duration / std::max(1, m_Count);
    }
    // Rewriting everything brings the other notations and the dependent values in line with the
    // entry, and puts back a valid text where the entry was not taken.
    Show();
}

bool CMultiObject::OnCommand(int id, int code, pw::HWND) {
    // The group box, 1419, lies just outside this range and is read at OK.
    if (filling_ || id < kCount || id > kDuration + 3) return false;
    return ParseOnFocusLoss(id, code, changed_, [this](int i) { Parse(i); });
}

void CMultiObject::OnOK() {
    // The number of edits is 1415 + 4 - 1410 = 9, the same fields that Show recorded.
    ParsePendingEdits(Handle(), kCount, kDuration + 4 - kCount, changed_, shown_, [this](int i) { Parse(i); });
    m_Group = pw::IsDlgButtonChecked(Handle(), kGroup) ? 1 : 0;
    EndDialog(pw::IDOK);
}

// --- Lock definition ------------------------------------------------------------------

CLockOptions::CLockOptions(uint32_t flags, uint32_t flags4, pw::HWND parent)
    : DialogWindow(170, parent), m_Flags(flags), m_Flags4(flags4) {}

bool CLockOptions::OnInitDialog() {
    int boxes[7];
    LockBitsToBoxes(m_Flags, m_Flags4, boxes);
    // A box may be absent from the dialog template, so each control is looked up before it is
    // used.
    for (int i = 0; i < 7; ++i)
        if (Item(kLockBoxBits[i].lb_Control)) pw::CheckDlgButton(Handle(), kLockBoxBits[i].lb_Control, boxes[i]);
    return true;
}

void CLockOptions::OnOK() {
    int boxes[7];
    // The boxes are filled from the present bits once more before the controls are read. A box
    // without a control then keeps its setting, where an unset array entry would write a random
    // one.
    LockBitsToBoxes(m_Flags, m_Flags4, boxes);
    for (int i = 0; i < 7; ++i)
        if (Item(kLockBoxBits[i].lb_Control))
            boxes[i] = pw::IsDlgButtonChecked(Handle(), kLockBoxBits[i].lb_Control) ? 1 : 0;
    LockBoxesToBits(boxes, &m_Flags, &m_Flags4);
    EndDialog(pw::IDOK);
}

// --- Move objects to --------------------------------------------------------------------

CMoveObject::CMoveObject(ProjektInfo* project, int32_t position, pw::HWND parent)
    : DialogWindow(1552, parent), m_Position(position), project_(project) {}

bool CMoveObject::OnInitDialog() {
    Show();
    return true;
}

void CMoveObject::Show() {
    // Limited before it is displayed, so the user sees the position that will really be used: with
    // a project length of 50000, an entry of 80000 turns into 50000. Without a project there is no
    // upper limit.
    m_Position = std::clamp(m_Position, 0, project_ ? project_->pi_Length : m_Position);
    // Keeps the change notices caused by filling the fields away from the parsing, as in the copy
    // dialog.
    filling_ = true;
    std::string f[4];
    FormatFour(project_, m_Position, false, f);
    for (int i = 0; i < 4; ++i) SetText(Handle(), kMoveFirst + i, f[i]);
    for (int i = 0; i < 4; ++i) shown_[i] = Text(Handle(), kMoveFirst + i);
    filling_ = false;
    changed_ = 0;
}

void CMoveObject::Parse(int id) {
    // The position is parsed as a point in time and not as a length, which makes a difference for
    // the bars notation.
    m_Position = Clamp32(ParseFour(project_, id - kMoveFirst, Text(Handle(), id), false));
    Show();
}

bool CMoveObject::OnCommand(int id, int code, pw::HWND) {
    if (filling_ || id < kMoveFirst || id > kMoveFirst + 3) return false;
    return ParseOnFocusLoss(id, code, changed_, [this](int i) { Parse(i); });
}

void CMoveObject::OnOK() {
    // Also catches an entry confirmed with Enter, whose edit never lost the focus.
    ParsePendingEdits(Handle(), kMoveFirst, 4, changed_, shown_, [this](int i) { Parse(i); });
    EndDialog(pw::IDOK);
}

// --- Range and marker names ---------------------------------------------------------------

CRangeName::CRangeName(pw::HWND parent) : DialogWindow(120, parent), m_Name(LoadResString(21320, "Range")) {}

bool CRangeName::OnInitDialog() {
    // The limit applies to typing only; a longer name set by the program still gets in, which is
    // why OnOK cuts the text to 29 characters again.
    pw::SendDlgItemMessage(Handle(), kRangeNameEdit, pw::EM_LIMITTEXT, 29, 0);
    SetText(Handle(), kRangeNameEdit, m_Name);
    pw::SetFocus(Item(kRangeNameEdit));
    // False tells the dialog handling that the focus has been set here and must not be moved to
    // the first control.
    return false;
}

void CRangeName::OnOK() {
    m_Name = Text(Handle(), kRangeNameEdit).substr(0, 29);
    EndDialog(pw::IDOK);
}

CCursorName::CCursorName(int32_t captionId, pw::HWND parent)
    : DialogWindow(119, parent), m_Caption(captionId) {
    // The caption's string serves as the proposed name as well; with id 0 both stay empty.
    if (captionId) m_Name = LoadResString(captionId, "");
}

CCursorName::CCursorName(const std::string& name, int useRecord, pw::HWND parent)
    : DialogWindow(119, parent), m_Name(name), m_UseRecord(useRecord) {}

bool CCursorName::OnInitDialog() {
    // A caption given as text goes before the string id, and with neither the template's own title
    // remains.
    if (!m_CaptionText.empty())
        pw::SetWindowText(Handle(), m_CaptionText.c_str());
    else if (m_Caption)
        pw::SetWindowText(Handle(), LoadResString(m_Caption, ""));
    SetText(Handle(), kMarkerNameEdit, m_Name);
    // Only 0 and 1 are states of the box; another value, such as the -1 of AskMarkerName, means
    // that the caller has no such option. The box is then also disabled, so the keyboard can't
    // reach it.
    const bool box = m_UseRecord == 0 || m_UseRecord == 1;
    pw::ShowWindow(Item(kUseRecord), box ? pw::SW_SHOW : pw::SW_HIDE);
    pw::EnableWindow(Item(kUseRecord), box);
    if (box) pw::CheckDlgButton(Handle(), kUseRecord, static_cast<uint32_t>(m_UseRecord));
    pw::SetFocus(Item(kMarkerNameEdit));
    return false;
}

void CCursorName::OnOK() {
    m_Name = Text(Handle(), kMarkerNameEdit);
    // Without the box the value stays as the caller gave it, and a hidden control can't turn it
    // into 0.
    if (m_UseRecord == 0 || m_UseRecord == 1) m_UseRecord = pw::IsDlgButtonChecked(Handle(), kUseRecord) ? 1 : 0;
    EndDialog(pw::IDOK);
}

// --- Markers on silence -----------------------------------------------------------------

CCursorsOnSilence::CCursorsOnSilence(ProjektInfo* project, int mode, pw::HWND parent)
    : DialogWindow(1550, parent), m_Project(project), m_Mode(mode) {
    m_ThresholdDb = GetObjectCmdState().oc_SilenceDb;
    m_MinMs = GetObjectCmdState().oc_SilenceMs;
}

void CCursorsOnSilence::ShowValues() {
    filling_ = true;
    char t[64];
    // The text shows whole decibels, and ReadFields takes that text back. A remembered -45.4 is
    // therefore shown as -45 and becomes -45 at the next read.
    std::snprintf(t, sizeof t, "%d", static_cast<int>(std::lround(m_ThresholdDb)));
    SetText(Handle(), kThreshold, t);
    SetText(Handle(), kMinTime, std::to_string(m_MinMs));
    pw::SCROLLINFO si;
    si.fMask = pw::SIF_ALL;
    si.nMin = 0, si.nMax = 60, si.nPage = 10;
    // The bar runs from 0 to 60 for -60 to 0 dB, so -45 dB is position 15. OnMessage converts back
    // by subtracting 60.
    si.nPos = static_cast<int32_t>(std::lround(m_ThresholdDb + 60));
    pw::SetScrollInfo(Item(kThresholdBar), pw::SB_CTL, &si, true);
    // The same structure serves the second bar; its lower limit and its mask carry over from the
    // first.
    si.nMax = 2000, si.nPage = 100, si.nPos = m_MinMs;
    pw::SetScrollInfo(Item(kMinTimeBar), pw::SB_CTL, &si, true);
    filling_ = false;
}

bool CCursorsOnSilence::OnInitDialog() {
    SetText(Handle(), kPrefix, m_Prefix);
    SetText(Handle(), kStartNumber, std::to_string(m_StartNumber));
    SetText(Handle(), kAddTime, std::to_string(m_AddMs));
    // Splitting applies to objects of a virtual project, so the box is disabled for a wave project
    // and for a view of a single one.
    const bool vip = m_Project && m_Project->pi_Kind == 2 && !IsWaveView(m_Project);
    pw::CheckDlgButton(Handle(), kSplit, GetObjectCmdState().oc_SplitObjects ? 1 : 0);
    pw::EnableWindow(Item(kSplit), vip);
    ShowValues();
    return true;
}

// Must run before the members are used, as typed text reaches them only here. Text without a
// number reads as 0, which for the threshold means 0 dB.
void CCursorsOnSilence::ReadFields() {
    m_Prefix = Text(Handle(), kPrefix);
    m_StartNumber = std::atoi(Text(Handle(), kStartNumber).c_str());
    m_AddMs = std::atoi(Text(Handle(), kAddTime).c_str());
    m_ThresholdDb = std::clamp(std::atof(Text(Handle(), kThreshold).c_str()), -60.0, 0.0);
    m_MinMs = std::clamp(std::atoi(Text(Handle(), kMinTime).c_str()), 1, 2000);  // 0 counts as 1
    // This option goes straight into the shared state, so it is kept even when the dialog is
    // cancelled later, unlike the threshold and the minimum time.
    if (Item(kSplit)) GetObjectCmdState().oc_SplitObjects = pw::IsDlgButtonChecked(Handle(), kSplit) ? 1 : 0;
}

bool CCursorsOnSilence::OnCommand(int id, int code, pw::HWND) {
    if (filling_) return false;
    if ((id == kThreshold || id == kMinTime) && code == pw::EN_KILLFOCUS) {
        const double before = m_ThresholdDb;
        ReadFields();
        ShowValues();
        // Drawn only for a changed threshold, because every call also adds an entry to the range
        // history.
        if (m_ThresholdDb != before) ShowLevelAsRange(m_Project, m_ThresholdDb);
        return true;
    }
    if (code != pw::BN_CLICKED) return false;
    switch (id) {
        case kTest:
            ReadFields();
            // A test never splits objects, hence the 0. The dialog passes itself along, so an
            // earlier test is taken back by way of m_Tested before the new scan.
            RunSilenceMarkers(m_Project, m_Mode, 0, this);
            if (m_Project->pi_Kind == 2) CreateUndoProjekt(m_Project, 574, 0, 0);
            // Set after the run and its undo state. If it were set earlier, the first test would
            // undo a step that is not its own.
            m_Tested = 1;
            return true;
        case kDeleteAll: DeleteMarkers(true, false); return true;
        case kDeleteMatching: DeleteMarkers(false, true); return true;
        default: return false;
    }
}

intptr_t CCursorsOnSilence::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg != pw::WM_VSCROLL) return 0;
    // The scroll message carries the handle of its bar in the last parameter, which tells the two
    // bars apart; messages of other bars are left unhandled.
    const pw::HWND bar = reinterpret_cast<pw::HWND>(l);
    const bool threshold = bar == Item(kThresholdBar);
    if (!threshold && bar != Item(kMinTimeBar)) return 0;
    int pos = pw::GetScrollPos(bar, pw::SB_CTL);
    const int page = threshold ? 10 : 100, top = threshold ? 60 : 2000;
    switch (pw::LOWORD(w)) {
        // Up lowers the value, as position 0 is the smallest one at -60 dB or the shortest time.
        case pw::SB_LINEUP: pos -= 1; break;
        case pw::SB_LINEDOWN: pos += 1; break;
        case pw::SB_PAGEUP: pos -= page; break;
        case pw::SB_PAGEDOWN: pos += page; break;
        // While the thumb is dragged its position comes with the message in 16 bits, enough for
        // the largest value of 2000.
        case pw::SB_THUMBPOSITION: case pw::SB_THUMBTRACK: pos = static_cast<int16_t>(pw::HIWORD(w)); break;
        default: break;
    }
    pos = std::clamp(pos, 0, top);
    // Position 15 gives -45 dB. The time bar starts at 0, but a minimum time of 0 is raised to 1
    // ms.
    if (threshold)
        m_ThresholdDb = pos - 60;
    else
        m_MinMs = std::max(1, pos);
    // Sets the bar as well as the text; the bar's stored position doesn't change until the program
    // sets it.
    ShowValues();
    if (threshold) ShowLevelAsRange(m_Project, m_ThresholdDb);
    *handled = true;
    return 0;
}

void CCursorsOnSilence::DeleteMarkers(bool ask, bool matching) {
    EngineSettings& s = GetEngineSettings();
    // Bit 0x40 remembers that the user no longer wants to be asked. It is set only after the
    // question was answered with yes, so a refusal never silences it.
    if (ask && !(s.Flags3 & 0x40)) {
        int again = 1;
        if (!TwoChoiceRequester(LoadResString(1052, "Would you like to delete all markers ?"), 501, 21368, &again, 0))
            return;
        if (!again) s.Flags3 |= 0x40;
    }
    const RangeInfo& r = m_Project->pi_RangeInfo;
    int32_t from = std::min(r.ri_Left, r.ri_Right), to = std::max(r.ri_Left, r.ri_Right);
    // Without a marked range the whole project is meant: 700 to 700 becomes 0 to the project
    // length, while 5000 to 2000 is merely put in order.
    if (from == to) from = 0, to = m_Project->pi_Length;
    std::string part;
    // Only the first 12 characters of the prefix are compared. An empty one passes no filter at
    // all, which makes the same call as deleting all markers.
    if (matching) part = Text(Handle(), kPrefix).substr(0, 12);
    DeleteCursorEntries(m_Project, from, to, matching && !part.empty() ? part.c_str() : nullptr, m_Mode == 1 ? 512 : 0,
                        1, 0, 0);
    CreateUndoProjekt(m_Project, 573, 0, 0);
}

void CCursorsOnSilence::OnOK() {
    // The focus may still be in an edit when Enter is pressed, so the fields are read here once
    // more.
    ReadFields();
    EndDialog(pw::IDOK);
}

// --- Remove silence confirmation ---------------------------------------------------------------

CRemoveSilence::CRemoveSilence(pw::HWND parent) : DialogWindow(209, parent) {}

bool CRemoveSilence::OnInitDialog() {
    // The range is set before the position, because a position is limited to the range in force at
    // that moment.
    pw::SetScrollRange(Item(kRemoveBar1), pw::SB_CTL, 0, 100, false);
    pw::SetScrollRange(Item(kRemoveBar2), pw::SB_CTL, 0, 100, false);
    pw::SetScrollPos(Item(kRemoveBar1), pw::SB_CTL, m_First, true);
    pw::SetScrollPos(Item(kRemoveBar2), pw::SB_CTL, m_Second, true);
    SetText(Handle(), kRemoveEdit1, std::to_string(m_First));
    SetText(Handle(), kRemoveEdit2, std::to_string(m_Second));
    return true;
}

intptr_t CRemoveSilence::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg != pw::WM_VSCROLL) return 0;
    const pw::HWND bar = reinterpret_cast<pw::HWND>(l);
    const bool first = bar == Item(kRemoveBar1);
    if (!first && bar != Item(kRemoveBar2)) return 0;
    // The line steps start from the bar's own position and stay within 0 to 100; the result goes
    // to the bar, the member and the edit, so all three agree.
    int pos = pw::GetScrollPos(bar, pw::SB_CTL);
    if (pw::LOWORD(w) == pw::SB_LINEUP) pos -= 1;
    if (pw::LOWORD(w) == pw::SB_LINEDOWN) pos += 1;
    pos = std::clamp(pos, 0, 100);
    pw::SetScrollPos(bar, pw::SB_CTL, pos, true);
    (first ? m_First : m_Second) = pos;
    SetText(Handle(), first ? kRemoveEdit1 : kRemoveEdit2, std::to_string(pos));
    *handled = true;
    return 0;
}

void CRemoveSilence::OnOK() {
    // The edits give the final values, so a number typed after the last movement of a bar wins;
    // text without a number counts as 0.
    m_First = std::atoi(Text(Handle(), kRemoveEdit1).c_str());
    m_Second = std::atoi(Text(Handle(), kRemoveEdit2).c_str());
    EndDialog(pw::IDOK);
}
