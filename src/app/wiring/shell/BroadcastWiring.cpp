// Start-up of the Broadcast Wave Manager's USID composer (compiled on its own: the
// dialog's records share names with the audio-file hooks' records).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/dialogs/AudioFormatDialogs.h"
#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "app/wiring/shell/ShellServicesWiring.h"
#include "engine/EngineSettings.h"
#include "storage/wave/Broadcast.h"
#include "ui/time/TimeText.h"

namespace {
// The time of today at a picker's "hh:mm:ss" text; false for another text.
bool TimeOfToday(const std::string& text, int64_t* out) {
    int h = 0, m = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return false;
    const time_t now = std::time(nullptr);
    struct tm t{};
    localtime_r(&now, &t);
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    *out = static_cast<int64_t>(std::mktime(&t));
    return true;
}
}  // namespace

void InstallBroadcastManagerHooks() {
    // The Broadcast Wave Manager's USID: the organisation code, then the serial, the
    // origination time (when the row has one) and the random digits.
    GetBroadcastManagerModel().composeUsid = [](const std::string& orgCode, const std::string* time) {
        uint8_t fixed[BEXT_RESERVED] = {};
        std::memset(fixed + BEXT_REFERENCE, ' ', BEXT_REFERENCE_LEN);
        std::memcpy(fixed + BEXT_REFERENCE, orgCode.data(), std::min<size_t>(orgCode.size(), 5));
        int64_t when = 0;
        const bool timed = time && TimeOfToday(*time, &when);
        ComposeUsid(fixed, timed ? &when : nullptr);
        std::string ref(reinterpret_cast<const char*>(fixed + BEXT_REFERENCE), BEXT_REFERENCE_LEN);
        // Without a time the time and random fields stay empty.
        if (!time) ref.replace(17, 15, 15, ' ');
        return ref;
    };
}

bool ShowBroadcastWaveManager(ProjektInfo* project, ProjektInfo* /*owner*/) {
    const std::vector<BroadcastRow> list = ListBroadcastRows();
    std::vector<BwfRow> rows;
    int selected = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const BroadcastRow& from = list[i];
        const BextInfo b = LoadBroadcastRow(from);
        BwfRow r;
        r.name = from.name;
        r.directory = from.folder;
        r.project = from.project != nullptr;
        r.description = b.Description;
        r.originator = b.Originator;
        r.reference = b.OriginatorReference;
        r.date = b.OriginationDate;
        r.time = b.OriginationTime;
        r.umid = b.Umid;
        r.codingHistory = b.CodingHistory;
        if (from.project) {
            // The time stamp: the recording time the description gives, in hours,
            // minutes, seconds and samples of the project's rate.
            char text[TIME_TEXT_SIZE] = {};
            const double at = static_cast<double>(b.TimeReference);
            FormatSmpteF(from.project, at, text, TFF_SAMPLE_OFFSET | TFF_NO_DAY_WRAP, 0,
                         from.project->pi_SampleRate > 0 ? from.project->pi_SampleRate : 44100);
            r.timeStamp = text;
        }
        if (from.project && from.project == project) selected = static_cast<int>(i);
        rows.push_back(std::move(r));
    }
    CBroadcast dlg(&rows, selected, GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
    const bool ok = dlg.DoModal() == plat::win::IDOK;
    // The USID switch and the column widths are kept on OK and on Cancel.
    SettingsRecord& saved = GetSettings();
    saved.Flags5 = (saved.Flags5 & ~FLAGS5_USID) | (GetEngineSettings().Flags5 & FLAGS5_USID);
    if (!ok) return false;
    for (size_t i = 0; i < list.size(); ++i) {
        const BwfRow& r = rows[i];
        BextInfo b = LoadBroadcastRow(list[i]);  // keeps the time reference and version
        if (list[i].project ? r.changes == 0
                            : r.description == b.Description && r.originator == b.Originator &&
                                  r.reference == b.OriginatorReference && r.umid == b.Umid)
            continue;
        b.Description = r.description;
        b.Originator = r.originator;
        b.OriginatorReference = r.reference;
        b.Umid = r.umid;
        if (list[i].project) {
            b.OriginationDate = r.date;
            b.OriginationTime = r.time;
            b.CodingHistory = r.codingHistory;
        }
        StoreBroadcastRow(list[i], b);
    }
    return true;
}
