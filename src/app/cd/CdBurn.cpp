// Writing audio CDs from the program (see CdBurn.h): the burn report, the disc writing
// procedure over the recorder layer and the session check of a TOC, and the render of
// a project's CD range when burning on the fly.
#include "app/cd/CdBurn.h"
#include "app/cd/CdDrives.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <cstring>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/cd/CdCommands.h"
#include "app/cd/MsgBar.h"
#include "app/options/SelDrv.h"
#include "app/options/CdWriteOptions.h"
#include "app/shell/MainFrame.h"
#include "cd/BurnMessages.h"
#include "cd/CdMarkers.h"
#include "cd/CdRecorder.h"
#include "cd/CdRender.h"
#include "cd/CdTextPacks.h"
#include "cd/CdTextRecord.h"
#include "cd/DiscSession.h"
#include "cd/TocStore.h"
#include "cd/TocText.h"
#include "edit/bounce/Bouncing.h"
#include "edit/bounce/Exporters.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "platform/cdio/AudioDisc.h"
#include "platform/cdio/RecorderKit.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Messages.h"
#include "view/arrangement/ViewState.h"
#include "audio/play/PlayRange.h"
#include "audio/kernels/Dither.h"
#include "audio/record/RecordNames.h"

namespace pw = plat::win;
namespace kit = plat::cdio;

namespace {
std::FILE* g_report = nullptr;
int g_reportNesting = 0;
std::string g_reportPath;
bool g_onTheFly = false;

int ReportCallback(int type, const char* text) {
    WriteBurnMessage(type, BurnReportText(text ? text : ""));
    return 0;
}
}  // namespace

std::string BurnReportText(const std::string& message) {
    // Lines end in CR LF (carriage returns of the message dropped), at most 1023
    // characters; then the possible reasons, and for a recorder that refuses a
    // command the pre-emphasis hint.
    std::string out;
    for (char c : message) {
        if (c == '\r') continue;
        if (out.size() + (c == '\n' ? 2 : 1) > 1023) break;
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    out += LoadResString(1165, "");
    if (out.find("Required command not supported") != std::string::npos)
        out += "\n\nMaybe your CD Burner doesn't support the Preemphasis flag in tracks.";
    return out;
}

std::string BurnLogPath() {
    std::string folder = BurnLogFolder();
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder + "BurnReport.log";
}

void BeginBurnLog(const std::string& title) {
    ++g_reportNesting;
    if (g_report) return;
    g_reportPath = BurnLogPath();
    g_report = std::fopen(plat::os::ToLocalPath(g_reportPath).c_str(), "wb");
    if (!g_report) return;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%d.%d.%d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    std::snprintf(time, sizeof time, "%d:%d:%d", t.tm_hour, t.tm_min, t.tm_sec);
    MsgPrint(0, 8950, 1, {date, time, title});
}

void EndBurnLog(bool force) {
    g_reportNesting = force ? 0 : std::max(0, g_reportNesting - 1);
    if (g_reportNesting == 0 && g_report) {
        std::fclose(g_report);
        g_report = nullptr;
    }
}

void WriteBurnMessage(int kind, const std::string& text) {
    static const int captions[] = {3004, 3005, 3006, 3007};
    static const uint32_t styles[] = {pw::MB_ICONINFORMATION, pw::MB_ICONWARNING, pw::MB_ICONERROR, pw::MB_ICONERROR};
    if (kind < 0 || kind > 3) return;
    if (g_report) {
        if (kind == 0) std::fputs("\r\n", g_report);
        else std::fprintf(g_report, "%.29s:\r\n", LoadResString(captions[kind], ""));
        std::fprintf(g_report, "%s\r\n", text.c_str());
        std::fflush(g_report);
        return;
    }
    ShowMessage(std::string(LoadResString(captions[kind], "")) + "\n\n" + text, styles[kind] | pw::MB_TASKMODAL);
}

void SetCdOnTheFly(bool on) { g_onTheFly = on; }
bool CdOnTheFly() { return g_onTheFly; }

namespace {
ProjektInfo* g_cdProject = nullptr;

// The CD range of the project rendered into a temporary 16-bit 44.1 kHz WAV, then
// handed out block by block.
struct RenderedRange {
    std::string path;
    std::FILE* file = nullptr;
    uint64_t left = 0;
    ~RenderedRange() {
        if (file) std::fclose(file);
        if (!path.empty()) std::remove(plat::os::ToLocalPath(path).c_str());
    }
};
std::shared_ptr<RenderedRange> g_rendered;

}  // namespace

bool RenderCdRangeToWave(ProjektInfo* pi, std::string* path) {
    const int32_t start = pi->pi_CdStartOffset, end = GetCdEnd(pi);
    if (end <= start) return false;
    RangeInfo saved = pi->pi_RangeInfo;
    pi->pi_RangeInfo.ri_Left = start;
    pi->pi_RangeInfo.ri_Right = end;
    BouncingIntern(pi, 0, 0, pi->pi_SampleRate == 44100 ? 1 : 3, 0, 0, path, 1, nullptr, EXPORT_WAV, nullptr, 0,
                   BOUNCE_KEEP_RANGE | BOUNCE_NO_REDRAW | BOUNCE_NO_UNDO, 44100);
    pi->pi_RangeInfo = saved;
    return plat::os::FileExistsWin(*path);
}

namespace {
bool RenderCdRange(ProjektInfo* pi, int64_t* frames) {
    g_rendered.reset();
    auto r = std::make_shared<RenderedRange>();
    r->path = std::string(GetTempFolder()) + "CDRender.wav";
    std::string path = r->path;
    if (!RenderCdRangeToWave(pi, &path)) return false;
    r->path = path;
    CdAudioFileInfo info;
    if (!ProbeCdAudioFile(path, &info) || !info.hasHeader) return false;
    r->file = std::fopen(plat::os::ToLocalPath(path).c_str(), "rb");
    if (!r->file || std::fseek(r->file, static_cast<long>(info.dataOffset), SEEK_SET) != 0) return false;
    r->left = info.dataLength;
    *frames = static_cast<int64_t>(info.dataLength / 4);
    g_rendered = r;
    return true;
}

bool PrepareProjectRender(ProjektInfo* pi, bool withImage) {
    int64_t frames = 0;
    if (!RenderCdRange(pi, &frames)) return false;
    std::shared_ptr<RenderedRange> r = g_rendered;
    const int64_t length = static_cast<int64_t>(GetCdEnd(pi)) - pi->pi_CdStartOffset;
    auto source = [r](std::vector<uint8_t>* block) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(r->left, 65536));
        block->assign(n ? n : 65536, 0);  // past the render: silence
        if (n && std::fread(block->data(), 1, n, r->file) != n) return false;
        r->left -= n;
        return true;
    };
    return PrepareCdRender(length, source, withImage ? std::string(GetTempFolder()) + "CD.dmp" : std::string());
}

}  // namespace

void AdvanceCdRenderPosition(const uint8_t*, uint32_t bytes) {
    const int64_t position = CdRenderPosition() + bytes / 4;
    SetCdRenderPosition(position);
    // The play cursor shows how far the disc is written.
    ProjektInfo* pi = g_cdProject;
    if (!pi || !(IsKnownProjekt(pi, 2) || IsKnownProjekt(pi, 1))) return;
    const int64_t at = static_cast<int64_t>(pi->pi_CdStartOffset) + position;
    SetCursorPosition(pi, static_cast<int32_t>(std::clamp<int64_t>(at, 0, pi->pi_Length)), 0x02, -1);
}

void ReadCompareReference(uint8_t* buffer, uint32_t bytes, std::FILE* file, uint64_t* referenceLeft) {
    std::memset(buffer, 0, bytes);
    if (!file) {
        ReadCdRenderData(buffer, bytes);
        return;
    }
    // A reference wave project's file ends with its sample data.
    uint32_t n = bytes;
    if (referenceLeft) n = static_cast<uint32_t>(std::min<uint64_t>(n, *referenceLeft));
    const size_t got = std::fread(buffer, 1, n, file);
    if (referenceLeft) *referenceLeft -= got;
}

namespace {

// The read-back compare of the written disc against the image (or a fresh render).
// Whether two drive texts agree, ignoring case, over the shorter one's length (both
// must be given).
bool SameDriveText(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    if (a.empty() || b.empty()) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Reads the written disc back and compares it with the reference, over the burn's
// progress bar (none: no progress is shown). False only when no drive could be used.
bool TestAndCompareCd(ProjektInfo* project, ProjektInfo* reference, const std::string& vendor, const std::string& product,
                      MsgBar* bar) {
    plat::cdio::AudioDisc disc;
    std::vector<std::string> drives = kit::CdDriveSources();
    // The drive that wrote the disc reads it back when the machine's drives name it;
    // otherwise the first drive.
    std::string chosen = drives.empty() ? std::string() : drives.front();
    if (!vendor.empty() && !product.empty() && drives.size() > 1)
        for (const std::string& d : drives) {
            plat::cdio::AudioDisc probe;
            if (probe.Open(d) && SameDriveText(probe.Vendor(), vendor) && SameDriveText(probe.Model(), product)) {
                chosen = d;
                break;
            }
        }
    if (chosen.empty() || !disc.Open(chosen)) {
        ShowMessage("Your CD Drive is not supported !", pw::MB_ICONERROR);
        if (!CdRenderImagePath().empty()) std::remove(CdRenderImagePath().c_str());
        ClearCdRenderImagePath();
        return false;
    }
    int32_t total = 0, first = disc.Tracks().empty() ? 0 : disc.Tracks().front().start;
    for (const kit::DiscTrack& t : disc.Tracks()) total = std::max(total, t.start + t.length);
    if (disc.Tracks().empty()) {
        // The image of the copy is not kept for a disc that cannot be read.
        ShowMessageRes(1184, pw::MB_ICONERROR);
        if (!CdRenderImagePath().empty()) std::remove(CdRenderImagePath().c_str());
        ClearCdRenderImagePath();
        return true;
    }
    // The image holds what was handed out from the first track on (the pause ahead
    // of it is skipped, not handed out), as the disc's first sector does.
    if (bar) {
        MsgBarSetRange(bar, static_cast<uint32_t>(std::max(1, total - first)));
        MsgBarSetPos(bar, 0);
        MsgBarSetText(bar, "Test and compare CD");
        MsgBarSetSubText(bar, "");
        MsgBarEnableCancel(bar, true);
        MsgBarPump(bar);
    }
    // A fresh render for the reference is made without dither, as the disc's audio was
    // rounded once already; the user's dither mode comes back afterwards.
    const int32_t ditherMode = DitherMode.load();
    DitherMode = kDitherNone;
    // The reference: an open wave project's sample data (no further than its end), else
    // the image of the copy, else a fresh render.
    std::FILE* ref = nullptr;
    uint64_t referenceLeft = 0;
    bool limited = false;
    if (reference && IsKnownProjekt(reference, 1)) {
        const std::string wave = GetProjektFileName(reference);
        CdAudioFileInfo info;
        if (ProbeCdAudioFile(wave, &info)) {
            ref = std::fopen(plat::os::ToLocalPath(wave).c_str(), "rb");
            if (ref && std::fseek(ref, static_cast<long>(info.dataOffset), SEEK_SET) != 0) {
                std::fclose(ref);
                ref = nullptr;
            }
            referenceLeft = info.dataLength;
            limited = ref != nullptr;
        }
    }
    const uint64_t referenceData = referenceLeft;
    const long referenceStart = ref ? std::ftell(ref) : 0;
    if (!ref && !CdRenderImagePath().empty()) ref = std::fopen(CdRenderImagePath().c_str(), "rb");
    if (!ref) PrepareProjectRender(project, false);
    CdCompareIo io;
    int shownPercent = -1;
    io.progress = [&](int32_t s, int32_t all) {
        if (!bar) return true;
        const int percent = all > 0 ? static_cast<int>(static_cast<int64_t>(s) * 100 / all) : 100;
        if (percent != shownPercent) {
            shownPercent = percent;
            MsgBarSetSubText(bar, std::to_string(percent) + " %");
        }
        MsgBarSetPos(bar, static_cast<uint32_t>(std::max(0, s)));
        MsgBarPump(bar);
        return MsgBarIsCancelled(bar) == 0;
    };
    bool refused = false;  // Cancel on the question: no final message
    io.readDisc = [&](int32_t lsn, uint32_t n, uint8_t* b) { return disc.ReadAudio(lsn, n, b); };
    io.readReference = [&](uint8_t* b, uint32_t n) { ReadCompareReference(b, n, ref, limited ? &referenceLeft : nullptr); };
    if (ref)
        io.rewindReference = [&] {
            std::fseek(ref, referenceStart, SEEK_SET);
            referenceLeft = referenceData;
        };
    io.askContinue = [&](int32_t s) {
        const uint32_t f = static_cast<uint32_t>(s);
        char text[300];
        std::snprintf(text, sizeof text, LoadResString(1181, ""), FormatCdFrames(f).c_str());
        refused = TwoChoiceRequester(text, 21247, 21368, nullptr, 0) != 1;
        return !refused;
    };
    bool cancelled = false;
    const int64_t errors = CompareCdAudio(io, total - first, &cancelled);
    if (bar) {
        MsgBarSetPos(bar, static_cast<uint32_t>(std::max(1, total - first)));
        MsgBarSetSubText(bar, "100 %");
        MsgBarPump(bar);
    }
    if (!refused) {
        char text[200];
        std::snprintf(text, sizeof text, LoadResString(cancelled ? 1182 : 1183, ""), static_cast<int>(errors));
        ShowMessage(text, pw::MB_ICONINFORMATION);
    }
    DitherMode = ditherMode;
    if (ref) std::fclose(ref);
    FinishCdRender();
    if (!CdRenderImagePath().empty()) std::remove(CdRenderImagePath().c_str());
    ClearCdRenderImagePath();
    return true;
}

// The progress bar over the main window for the length of a writing run.
struct BurnBar {
    MsgBar* bar = nullptr;
    BurnBar() {
        CMainFrame* frame = GetMainFrame();
        bar = MsgBarCreateProgress(frame ? frame->Handle() : nullptr);
    }
    ~BurnBar() { MsgBarDestroy(bar); }
    // The bar's window: the owner of the recorder's and the burn's boxes while it is open.
    pw::HWND Window() const { return bar ? MsgBarGetWindow(bar) : nullptr; }
    void Text(const std::string& t) {
        MsgBarSetText(bar, t);
        MsgBarPump(bar);
    }
    bool Cancelled() {
        MsgBarPump(bar);
        return MsgBarIsCancelled(bar) != 0;
    }
};

namespace {
// A medium is written only when it is writable and not closed; one that already holds
// tracks must end with a track of the session the medium reports, so that the new
// session follows on from it.
bool MediumTakesAnotherSession(CdRecorder& recorder, const uint8_t* conf) {
    if (kit::GetU32(conf + 4) == 0 || (conf[13] & 0x40)) return false;
    if (conf[12] == 0) return true;
    const CdTrackNode* last = recorder.GetTrackList();
    if (!last) return false;
    while (last->next) last = last->next;
    return last->b6 == conf[3];
}
}  // namespace

bool WriteDiscs(ProjektInfo* project, CdDataList& toc, const std::string& title, ProjektInfo* reference) {
    BurnBar bar;
    bar.Text(MakeMessageString(8902, 1, {}));
    const uint8_t* entry = ChooseRecorder(nullptr, bar.Window());
    if (!entry) return false;
    const char letter = static_cast<char>(entry[35]);
    auto recorder = std::make_unique<CdRecorder>(bar.Window(), letter);
    if (!recorder->found) return false;
    // Capacity: the free frames the medium reports; a medium that reports none asks.
    const uint8_t* conf = recorder->GetConfiguration();
    const uint32_t free = conf ? kit::GetU32(conf + 8) : 0;
    std::vector<CdAudioSection> sections;
    if (!BuildCdSections(toc, g_onTheFly, &sections)) return false;
    uint64_t end = 0;
    for (const CdAudioSection& s : sections) end = std::max(end, s.address + s.length);
    const uint32_t length = static_cast<uint32_t>(end / 2352);
    if (free < length) {
        const uint32_t excess = std::max<uint32_t>(1, (length - free + 2250) / 4500);
        char text[300];
        std::snprintf(text, sizeof text, LoadResString(123, ""), static_cast<int>(free / 4500), static_cast<int>(excess));
        if (TwoChoiceRequester(text, 21247, 21368, nullptr, 0) != 1) return false;
    }
    CdRecorderInfo info;
    info.writeSpeedFps = conf ? static_cast<int32_t>(kit::GetU32(conf + 104)) : 75;
    info.speedMask = conf ? kit::GetU32(conf + 108) : 1;
    info.flags1 = conf ? kit::GetU32(conf + 68) : 0;
    info.flags2 = conf ? kit::GetU32(conf + 120) : 0;
    info.lastSimulate = conf ? static_cast<int32_t>(kit::GetU32(conf + 112)) : 0;
    CdWriteMode = g_onTheFly ? 0 : 1;
    CRecOpt options(bar.Window(), -1, &info, toc.sessionMode == 1 ? 1 : 0, project);
    if (options.DoModal() != pw::IDOK) return false;
    const bool simulate = options.simulate != 0;
    const int copies = options.copies;
    if (options.multisession) toc.sessionMode = 1;
    const bool compare = !simulate && (GetEngineSettings().Flags6 & 0x8000u) != 0;
    const bool cdText = project && (project->pi_Flags & PF_CDTEXT) != 0;
    if (copies <= 0) return false;
    int done = 0, n = copies;
    bool reportOpen = false;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            char text[300];
            std::snprintf(text, sizeof text, LoadResString(624, ""), static_cast<long>(i));
            if (g_onTheFly) FinishCdRender();
            if (TwoChoiceRequester(text, 21247, 21368, nullptr, 0) != 1) {
                n = i;
                break;
            }
        }
        if (g_onTheFly ? !PrepareProjectRender(project, compare) : (ResetCdRenderPosition(), false)) {
            if (i == 0) return false;
            n = i;
            break;
        }
        if (!recorder) {
            MsgPrint(0, 8952, 1, {static_cast<uint32_t>(i)});
            recorder = std::make_unique<CdRecorder>(bar.Window(), letter);
            if (!recorder->found) {
                recorder.reset();
                continue;
            }
        }
        // Without a configuration the copy is given up silently; an unwritable medium says so.
        const uint8_t* c = recorder->GetConfiguration();
        if (!c || !MediumTakesAnotherSession(*recorder, c)) {
            if (c) {
                MsgPrint(0, 8712, 1, {});
                MsgBox(bar.Window(), pw::MB_ICONERROR, 3006, 8712, 1, {});
            }
            recorder.reset();
            if (i == 0) n = 0;
            continue;
        }
        if (!recorder->SetSpeed(bar.Window(), options.speed, simulate)) {
            recorder.reset();
            if (i == 0) n = 0;
            continue;
        }
        bool written = false;
        if (recorder->BeginWrite(bar.Window())) {
            CdDiscWriter writer(&toc, &sections);
            writer.onTheFly = g_onTheFly;
            writer.bonusTracks = project && (project->pi_Flags & PF_BONUSTRACKS);
            // Texts the user would not burn cut short leave the disc unprepared.
            const bool textsReady = !cdText || BuildCdTextInput(project, &writer.cdTextPacks);
            writer.render = [](uint8_t* b, uint32_t bytes) { return ReadCdRenderData(b, bytes); };
            writer.advance = &AdvanceCdRenderPosition;
            writer.ui.status = [&bar](const std::string& text) { bar.Text(text); };
            writer.ui.progress = [&bar, range = uint32_t(0)](uint64_t done, uint64_t total) mutable {
                // Whole sectors keep the range within 32 bits.
                const uint32_t sectors = static_cast<uint32_t>(std::max<uint64_t>(1, total / 2352));
                if (sectors != range) MsgBarSetRange(bar.bar, range = sectors);
                MsgBarSetPos(bar.bar, static_cast<uint32_t>(done / 2352));
                MsgBarPump(bar.bar);
            };
            if (textsReady && writer.Check(*recorder)) {
                // The report opens with the first prepared copy, which names its disc
                // here; later copies named theirs when their recorder was opened.
                if (!reportOpen) {
                    BeginBurnLog(title);
                    reportOpen = true;
                    if (i == 0) MsgPrint(0, 8952, 1, {static_cast<uint32_t>(i)});
                }
                // Cancel pressed up to here writes nothing; a disc being written cannot
                // be broken off.
                if (!bar.Cancelled()) {
                    MsgBarEnableCancel(bar.bar, false);
                    if (writer.Write(*recorder, simulate)) {
                        ++done;
                        written = true;
                    }
                    MsgBarEnableCancel(bar.bar, true);
                }
            } else if (i == 0) {
                n = 0;
            }
            recorder->EndWrite();
        }
        if (compare && written) {
            if (g_onTheFly) FinishCdRender();
            TestAndCompareCd(project, reference, recorder->Vendor(), recorder->Product(), bar.bar);
        }
        recorder.reset();
        // Cancel on the bar ends the run after this copy.
        if (bar.Cancelled()) {
            n = i + 1;
            break;
        }
    }
    if (reportOpen) {
        EndBurnLog(true);
        const std::string report = g_reportPath;
        if (n == done) MsgBox(bar.Window(), pw::MB_ICONINFORMATION, 3000, 8752, 1, {static_cast<uint32_t>(n), report});
        else MsgBox(bar.Window(), pw::MB_ICONERROR, 3000, 8754, 1, {static_cast<uint32_t>(n), report});
    }
    return n == done && n != 0;
}
}  // namespace

namespace {
std::string g_lastTocText, g_lastTocPath;
}  // namespace

const std::string& LastBurnTocText() { return g_lastTocText; }
const std::string& LastBurnTocPath() { return g_lastTocPath; }

bool WriteTocFile(ProjektInfo* project, const std::string& tocPath, ProjektInfo* reference) {
    g_cdProject = project;
    g_lastTocPath = tocPath;
    std::ifstream in(plat::os::ToLocalPath(tocPath), std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string text = DecodeTocFile(bytes);
    g_lastTocText = text;
    CCDaudioDoc doc;
    std::vector<TocMessage> msgs;
    // The results window owns the registration of the burn messages for the run.
    CResult result;
    if (result.Handle()) RegisterBurnMessageCallback(ReportCallback, LoadResString(179, "Qorvane"));
    else MsgBox(nullptr, pw::MB_ICONERROR, 3006, 8004, 1, {std::string(LoadResString(179, "Qorvane"))});
    bool ok = doc.Serialize(text, &msgs);
    // The reader's messages: the errors that failed it, or the notices of a read that
    // went on (a file cut where it overlaps another).
    for (const TocMessage& m : msgs) ShowMessage(m.text, m.id == 8116 ? pw::MB_ICONINFORMATION : pw::MB_ICONERROR);
    if (ok) ok = WriteDiscs(project, *doc.toc, "", reference);
    while (RegisterBurnMessageCallback(nullptr, nullptr)) {}
    if (g_onTheFly) FinishCdRender();
    g_rendered.reset();
    // The drives' trays are left unlocked after a burn.
    UnlockCdDrives();
    if (ok) ShowMessageRes(579, pw::MB_ICONINFORMATION);
    return true;
}

bool CCDaudioDoc::Serialize(const std::string& text, std::vector<TocMessage>* messages) {
    DeleteContents();
    toc = new CdDataList;
    const bool ok = ParseTocText(text, false, toc, messages, g_onTheFly) && (g_onTheFly || toc->files.size() + toc->indices.size() >= 2);
    if (!ok) modified = true;
    return ok;
}

bool CCDaudioDoc::Serialize(std::string* text) const {
    if (!toc) return false;
    *text = WriteTocModel(*toc, true);
    return true;
}

bool CCDaudioDoc::ImportToc(const std::string& text, ProjektInfo* project) {
    if (!project) return false;
    const bool onTheFly = g_onTheFly;
    g_onTheFly = false;
    const bool ok = ImportTocIntoProject(project, text);
    g_onTheFly = onTheFly;
    UpdateProjectWindow(project, 1);
    return ok;
}

void CCDaudioDoc::DeleteContents() {
    delete toc;
    toc = nullptr;
}

bool CCDaudioDoc::CommandEnabled(int id) const {
    if (id == 1002 || id == 57600 || id == 57603 || id == 57604) return toc != nullptr;
    return true;
}

bool CCDaudioDoc::OnCommand(int id) {
    if (id == 1150) {
        ShowDiscInfo(toc);
        return true;
    }
    if (id == 1200) {
        TestRecorder();
        return true;
    }
    return false;
}

namespace {
// The recorder selection dialog over the drive table.
int32_t ChooseAmongRecorders(pw::HWND owner, const kit::RecorderList& list) {
    static_assert(offsetof(kit::RecorderList, entries) == 4, "a count, then the 51-byte entries");
    CSelDrv dialog(reinterpret_cast<const uint8_t*>(&list), owner, sizeof list);
    return dialog.DoModal() == 1 ? dialog.m_Selected : -1;
}
}  // namespace

const uint8_t* ChooseRecorder(const uint8_t* entry, pw::HWND window) {
    if (entry) return entry;
    SetRecorderChooser(&ChooseAmongRecorders);
    return SelectRecorder(window, 0);
}

bool TestRecorder() {
    BurnBar bar;
    const uint8_t* entry = ChooseRecorder(nullptr, bar.Window());
    if (!entry) return false;
    CdRecorder recorder(bar.Window(), static_cast<char>(entry[35]));
    return recorder.found && recorder.SelfTest(bar.Window());
}

void InstallCdBurning() {}

// The project's CD-TEXT: the disc's and the CD tracks' texts of their records, the
// CD title and the track markers' names as titles.
bool BuildCdTextInput(ProjektInfo* pi, std::vector<uint8_t>* record) {
    record->clear();
    if (!pi) return true;
    InitCdTextCrcTable();
    std::deque<std::string> pool;
    const CdTextBlock b = BuildCdTextBlock(pi, &pool);
    std::vector<CdTextPack> packs;
    bool ok = true;
    if (EncodeCdTextPacks({b}, &packs) != 0)
        ok = TwoChoiceRequester("ERROR: Cannot convert CD TEXT information.\nYour sum of CD TEXT informations are too long (max. "
                                "2824 letters). Please reduce some entries.",
                                21247, 21368, nullptr, 0) == 1;
    // Continue keeps the packs the encoder made before it stopped.
    for (const CdTextPack& p : packs) record->insert(record->end(), p.begin(), p.end());
    return ok;
}
