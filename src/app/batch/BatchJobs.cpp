// The batch processor's jobs, file lists and preset files (see BatchJobs.h).
#include "app/batch/BatchJobs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/shell/Qor4App.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/files/Paths.h"
#include "fxdialogs/dynamics/DeclipDialog.h"
#include "media/Exporters.h"
#include "platform/os/files/File.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {

// Written at the head of each effect preset and compared on reading, so changing this text makes
// existing preset files unreadable.
constexpr const char* kEffectPresetText = "Preset file for BatchProcessing-EffectSettings by Brenk AG";
// 62 characters long: the 64-byte text field keeps at most 63 and a zero, so a text longer by two
// would be cut on writing and no longer match on reading.
constexpr const char* kFormatPresetText = "Preset file for BatchProcessing-FileFormatSettings by Brenk AG";
// Width of the master preset field in the effect block: it starts at offset 20, so the next field
// starts at 280. Changing it would shift the file layout.
constexpr int kBatchPathBytes = 260;

std::string g_batchFolderOverride;

// Writes the low byte first by shifting, so the files are the same on any processor and p needs no
// alignment: 65537 becomes 1, 0, 1, 0.
void BatchPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened before its shift: as a plain int, a value of 128 or more shifted by 24
// would run into the sign bit.
uint32_t BatchGet32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
// Stores the bit pattern of the float, so a value comes back exactly as it was, without rounding
// through text.
void BatchPutFloat(uint8_t* p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    BatchPut32(p, v);
}
float BatchGetFloat(const uint8_t* p) {
    const uint32_t v = BatchGet32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// Clears the field, then copies at most bytes - 1 characters, so a terminating zero remains. A
// 260-byte field holds 259 characters; the rest of a longer text is dropped silently.
void BatchPutText(uint8_t* p, const std::string& s, int bytes) {
    std::memset(p, 0, static_cast<size_t>(bytes));
    std::memcpy(p, s.data(), std::min(s.size(), static_cast<size_t>(bytes - 1)));
}
// A field without a terminating zero is taken at its full width, so the read never runs past it.
std::string BatchGetText(const uint8_t* p, int bytes) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(bytes)));
    return std::string(reinterpret_cast<const char*>(p), end ? static_cast<size_t>(end - p) : static_cast<size_t>(bytes));
}

// Returns the extension with its dot, in lower case, or an empty string. A dot before the last
// slash belongs to a folder: "C:\a.b\song" has no extension. Only A to Z are changed; accented
// characters keep their bytes.
std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot);
    for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return e;
}

// Keeps the trailing backslash, so a file name can be appended directly; a bare file name gives an
// empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Reads up to `bytes` of a file; -1 when it cannot be opened.
int64_t ReadFileHead(const std::string& path, uint8_t* out, int64_t bytes) {
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read)) return -1;
    int64_t got = 0;
    // One Read may deliver less than asked for, so it is repeated until the buffer is full. The
    // end of the file and a read error both stop the loop, and the caller sees only a smaller
    // count.
    while (got < bytes) {
        const int64_t n = f.Read(out + got, bytes - got);
        if (n <= 0) break;
        got += n;
    }
    return got;
}

}  // namespace

std::string BatchSetting(const char* section, const char* key, const char* def) {
    return GetQor4App().GetProfileString(section, key, def);
}

void WriteBatchSetting(const char* section, const char* key, const std::string& value) {
    GetQor4App().WriteProfileString(section, key, value.c_str());
}

// The jobs are held by pointer, so a BatchJob* stays valid while the list grows; it dies when that
// job is removed or the list is cleared.
std::vector<std::unique_ptr<BatchJob>>& BatchJobs() {
    static std::vector<std::unique_ptr<BatchJob>> jobs;
    return jobs;
}

int& CurrentBatchJobIndex() {
    static int index = 0;
    return index;
}

// Appends a job filled from the saved settings and the two dialogs' present values. The returned
// pointer is not owned by the caller, and the current index does not move to the new job.
BatchJob* NewBatchJob() {
    auto job = std::make_unique<BatchJob>();
    job->fadeIn = std::atoi(BatchSetting("BatchEffect", "FadeInLen", "2205").c_str());
    job->fadeOut = std::atoi(BatchSetting("BatchEffect", "FadeOutLen", "2205").c_str());
    // The declipper's and the DC-removal dialog's current values.
    job->declip[0] = DeclipParameters.Samples;
    // Copies the four bytes unconverted into an integer slot, because the preset block stores all
    // four declip values as 32-bit integers.
    std::memcpy(&job->declip[1], &DeclipParameters.dB, 4);
    job->declip[2] = DeclipParameters.Smooth;
    job->declip[3] = DeclipParameters.Flags;
    job->dcValue = RemoveDCThreshold;
    job->dcOption = static_cast<uint8_t>(RemoveDCStereoSeparate != 0);
    job->exportFlags = static_cast<uint32_t>(std::atoi(BatchSetting("BatchExport", "Flags", "4").c_str()));
    job->targetFolder = BatchSetting("BatchExport", "ExportPath", GetAudioFolder());
    job->prefix = BatchSetting("BatchExport", "Prefix", "");
    job->suffix = BatchSetting("BatchExport", "Suffix", "");
    BatchJobs().push_back(std::move(job));
    return BatchJobs().back().get();
}

// Returns null when the list is empty or the index lies outside it, so callers have to test the
// result.
BatchJob* GetCurrentBatchJob() {
    const int i = CurrentBatchJobIndex();
    auto& jobs = BatchJobs();
    return i >= 0 && i < static_cast<int>(jobs.size()) ? jobs[static_cast<size_t>(i)].get() : nullptr;
}

// Destroys the job, so pointers to it must not be used afterwards. The first job becomes current,
// and an emptied list gets a new default job, so that index 0 refers to a job again.
void RemoveCurrentBatchJob() {
    auto& jobs = BatchJobs();
    const int i = CurrentBatchJobIndex();
    if (i >= 0 && i < static_cast<int>(jobs.size())) jobs.erase(jobs.begin() + i);
    CurrentBatchJobIndex() = 0;
    if (jobs.empty()) NewBatchJob();
}

// Unlike RemoveCurrentBatchJob, this leaves the list empty: GetCurrentBatchJob returns null until
// NewBatchJob is called.
void ClearBatchJobs() {
    BatchJobs().clear();
    CurrentBatchJobIndex() = 0;
}

std::string GetBatchFolder() {
    if (!g_batchFolderOverride.empty()) return g_batchFolderOverride;
    std::string f = plat::os::ProgramFolderWin();
    if (!f.empty() && f.back() != '\\') f += '\\';
    return f + "fx-preset\\Batch\\";
}

// Adds the closing backslash that users of GetBatchFolder rely on when they append a file name. An
// empty folder switches back to the one below the program folder.
void SetBatchFolderOverride(const std::string& folder) {
    g_batchFolderOverride = folder;
    if (!g_batchFolderOverride.empty() && g_batchFolderOverride.back() != '\\') g_batchFolderOverride += '\\';
}

// Judges by the extension alone; the file is not opened. Playlists are not in the list because
// AddBatchListFile expands them first.
bool IsBatchSourceFile(const std::string& path) {
    static const char* const kExtensions[] = {".wav", ".mp3", ".mpg", ".mpeg", ".mus", ".wma",
                                              ".asf", ".aif", ".aiff", ".ogg", ".avi"};
    const std::string e = LowerExtension(path);
    return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* k) { return e == k; });
}

// Returns false past the end, so a caller can count up from 0 until it fails; out may be null to
// test only whether the index exists.
bool GetBatchFileName(std::string* out, int index, const BatchFileList& list) {
    if (index < 0 || index >= static_cast<int>(list.paths.size())) return false;
    if (out) *out = list.paths[static_cast<size_t>(index)];
    return true;
}

// The result means "carry on", not "added": duplicates and files without content also return true.
// Only a .mid file returns false, which ends a playlist or folder scan that came upon it here.
bool AddBatchFile(const std::string& path, BatchFileList* list) {
    if (LowerExtension(path) == ".mid") {
        std::string text = LoadResString(14, "Wrong File Format...");
        text += "\n\n\"" + path + "\"";
        ShowMessage(text, plat::win::MB_OK);
        return false;
    }
    for (const std::string& p : list->paths)
        if (plat::os::EqualNoCase1252(p, path)) return true;
    // The size, with the continuation files (".W01" ...) of a split wave file.
    int64_t size = plat::os::FileSizeWin(path);
    if (size > 0) {
        const size_t dot = path.rfind('.');
        // Counts .W01 to .W99 and stops at the first part that is missing or empty. With song.wav
        // of 100 bytes, song.W01 of 50 and no song.W02, the size is 150, even if a song.W03
        // exists.
        for (int part = 1; part < 100 && dot != std::string::npos; ++part) {
            char ext[8];
            std::snprintf(ext, sizeof ext, ".W%02d", part);
            const int64_t more = plat::os::FileSizeWin(path.substr(0, dot) + ext);
            if (more <= 0) break;
            size += more;
        }
    }
    if (size <= 0) return true;
    // paths and sizes run in parallel, and sizeSum is the total of sizes; all three have to change
    // together.
    list->paths.push_back(path);
    list->sizes.push_back(size);
    list->sizeSum += size;
    return true;
}

void RemoveBatchFile(BatchFileList* list, int index) {
    if (index < 0 || index >= static_cast<int>(list->paths.size())) return;
    // The size is subtracted before the erase, while the index still refers to this file's entry.
    list->sizeSum -= list->sizes[static_cast<size_t>(index)];
    list->paths.erase(list->paths.begin() + index);
    list->sizes.erase(list->sizes.begin() + index);
}

// Expands a playlist into its files and passes other paths on only if their extension is a known
// source type. Unknown types and a playlist that cannot be opened are skipped with true, so a
// folder scan goes on.
bool AddBatchListFile(const std::string& path, BatchFileList* list) {
    if (LowerExtension(path) != ".m3u") return IsBatchSourceFile(path) ? AddBatchFile(path, list) : true;
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read)) return true;
    std::string text;
    char buf[4096];
    for (int64_t n; (n = f.Read(buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    const std::string folder = FolderOf(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a line feed ends at the end of the text; the next position then lies
        // beyond it and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Lines ending in carriage return and line feed leave the carriage return behind, which
        // would otherwise become part of the file name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.rfind("#EXT", 0) == 0) continue;
        // A name without a folder lies beside the playlist.
        std::string full = line;
        // A leading slash or a drive colon marks a full path. In C:\Music\list.m3u the line
        // "a\b.wav" becomes C:\Music\a\b.wav. The first character exists because empty lines were
        // skipped above.
        const bool rooted = full[0] == '\\' || full[0] == '/' || (full.size() > 1 && full[1] == ':');
        if (!rooted) full = folder + full;
        if (!plat::os::FileExistsWin(full)) continue;
        if (!AddBatchFile(full, list)) return false;
    }
    return true;
}

// Takes a file, a playlist or a folder, and walks folders recursively. False from any depth is
// handed up and ends the whole scan; files added before that stay in the list.
bool AddBatchPath(const std::string& path, BatchFileList* list) {
    if (!plat::os::IsDirectory(path)) return AddBatchListFile(path, list);
    std::string folder = path;
    if (folder.back() != '\\') folder += '\\';
    std::error_code ec;
    std::vector<std::pair<std::string, bool>> entries;
    // With the error code passed in, a folder that cannot be opened yields no entries instead of
    // throwing, and counts as an empty one.
    for (const auto& e : std::filesystem::directory_iterator(plat::os::ToLocalPath(folder), ec)) {
        std::error_code ec2;
        entries.emplace_back(plat::os::ToWindowsPath(e.path().filename().string()), e.is_directory(ec2));
    }
    // The directory iterator promises no order, so the names are sorted to make the result
    // repeatable. The comparison is by bytes: "B.wav" comes before "a.wav".
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isFolder] : entries) {
        if (name == "." || name == "..") continue;
        const bool go = isFolder ? AddBatchPath(folder + name, list) : AddBatchListFile(folder + name, list);
        if (!go) return false;
        // Escape held over a long scan asks whether to go on; "&Abort" ends the whole scan.
        while ((pw::GetAsyncKeyState(pw::VK_ESCAPE) & 0x8000) && IsForegroundProcess())
            if (TwoChoiceRequester("Abort action ?", 21247, 21248, nullptr, 0) != 1) return false;
    }
    return true;
}

// Writes each field at a fixed offset, which UnpackBatchEffectBlock must mirror: a field moved
// here has to move there too, and existing presets would then be misread.
void PackBatchEffectBlock(const BatchJob& j, uint8_t* out) {
    // Clearing first gives the gaps, such as bytes 301 to 303 after the option byte, a defined
    // value of zero.
    std::memset(out, 0, kBatchEffectBlockBytes);
    BatchPut32(out + 0, j.effectFlags);
    BatchPutFloat(out + 4, j.normalizeLevel);
    BatchPutFloat(out + 8, j.volume);
    BatchPut32(out + 12, static_cast<uint32_t>(j.fadeIn));
    BatchPut32(out + 16, static_cast<uint32_t>(j.fadeOut));
    BatchPutText(out + 20, j.masterPreset, kBatchPathBytes);
    for (int i = 0; i < 4; ++i) BatchPut32(out + 280 + 4 * i, static_cast<uint32_t>(j.declip[i]));
    BatchPutFloat(out + 296, j.dcValue);
    out[300] = j.dcOption;
    uint8_t* s = out + 304;
    const BatchTimeStretch& t = j.stretch;
    BatchPut32(s + 0, static_cast<uint32_t>(t.mode1));
    BatchPutFloat(s + 4, t.timeFactor);
    BatchPutFloat(s + 8, t.pitch);
    BatchPut32(s + 12, static_cast<uint32_t>(t.mode2));
    BatchPut32(s + 16, static_cast<uint32_t>(t.param15));
    BatchPut32(s + 20, static_cast<uint32_t>(t.unused));
    BatchPut32(s + 24, static_cast<uint32_t>(t.param16));
    BatchPut32(s + 28, static_cast<uint32_t>(t.param21));
    uint64_t d;
    // The 8-byte value is stored as two 32-bit halves, low half first.
    std::memcpy(&d, &t.param8, 8);
    BatchPut32(s + 32, static_cast<uint32_t>(d));
    BatchPut32(s + 36, static_cast<uint32_t>(d >> 32));
    BatchPut32(s + 40, static_cast<uint32_t>(t.enabled));
    BatchPut32(s + 44, static_cast<uint32_t>(t.mode3));
    BatchPut32(s + 48, static_cast<uint32_t>(t.param18));
    BatchPut32(s + 52, static_cast<uint32_t>(t.param14));
    BatchPut32(s + 56, static_cast<uint32_t>(t.param20));
    // 364..367: the reserved word.
}

void UnpackBatchEffectBlock(const uint8_t* in, BatchJob* j) {
    j->effectFlags = BatchGet32(in + 0);
    j->normalizeLevel = BatchGetFloat(in + 4);
    j->volume = BatchGetFloat(in + 8);
    j->fadeIn = static_cast<int32_t>(BatchGet32(in + 12));
    j->fadeOut = static_cast<int32_t>(BatchGet32(in + 16));
    j->masterPreset = BatchGetText(in + 20, kBatchPathBytes);
    for (int i = 0; i < 4; ++i) j->declip[i] = static_cast<int32_t>(BatchGet32(in + 280 + 4 * i));
    j->dcValue = BatchGetFloat(in + 296);
    j->dcOption = in[300];
    const uint8_t* s = in + 304;
    BatchTimeStretch& t = j->stretch;
    t.mode1 = static_cast<int32_t>(BatchGet32(s + 0));
    t.timeFactor = BatchGetFloat(s + 4);
    t.pitch = BatchGetFloat(s + 8);
    t.mode2 = static_cast<int32_t>(BatchGet32(s + 12));
    t.param15 = static_cast<int32_t>(BatchGet32(s + 16));
    t.unused = static_cast<int32_t>(BatchGet32(s + 20));
    t.param16 = static_cast<int32_t>(BatchGet32(s + 24));
    t.param21 = static_cast<int32_t>(BatchGet32(s + 28));
    // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    const uint64_t d = BatchGet32(s + 32) | static_cast<uint64_t>(BatchGet32(s + 36)) << 32;
    std::memcpy(&t.param8, &d, 8);
    t.enabled = static_cast<int32_t>(BatchGet32(s + 40));
    t.mode3 = static_cast<int32_t>(BatchGet32(s + 44));
    t.param18 = static_cast<int32_t>(BatchGet32(s + 48));
    t.param14 = static_cast<int32_t>(BatchGet32(s + 52));
    t.param20 = static_cast<int32_t>(BatchGet32(s + 56));
}

void PackBatchFormatBlock(const BatchJob& j, uint8_t* out) {
    BatchPut32(out + 0, j.formatFlags);
    BatchPut32(out + 4, static_cast<uint32_t>(j.channelMode));
    BatchPut32(out + 8, static_cast<uint32_t>(j.sampleRate));
    BatchPut32(out + 12, static_cast<uint32_t>(j.exportKind));
    BatchPut32(out + 16, 0);  // the exporter is a run-time object: stored as none
}

// Leaves the exporter slot at offset 16 unread and does not touch job->exporter;
// ReadBatchFormatPreset rebuilds that object from exportKind.
void UnpackBatchFormatBlock(const uint8_t* in, BatchJob* j) {
    j->formatFlags = BatchGet32(in + 0);
    j->channelMode = static_cast<int32_t>(BatchGet32(in + 4));
    j->sampleRate = static_cast<int32_t>(BatchGet32(in + 8));
    j->exportKind = static_cast<int32_t>(BatchGet32(in + 12));
}

bool WriteBatchEffectPreset(const std::string& path, const BatchJob& job) {
    std::string bytes(kBatchEffectPresetBytes, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    BatchPutText(p, kEffectPresetText, 64);
    BatchPut32(p + 64, 65537);
    BatchPut32(p + 68, kBatchEffectBlockBytes);
    PackBatchEffectBlock(job, p + 72);
    // Overwrites the flags at the start of the block, so it has to follow the packing. The job
    // itself keeps its noise flag.
    BatchPut32(p + 72, job.effectFlags & ~BATCH_NOISE);  // noise reduction is not stored
    // The folder is created first, so that saving a preset also works when it does not exist yet.
    plat::os::CreateFolderWin(FolderOf(path));
    return plat::os::WriteFileReplacingWin(path, bytes, false);
}

// Returns 1 when loaded, 0 when the file cannot be opened and -1, after a message, when the text
// at its head differs. The job changes only in the first case.
int ReadBatchEffectPreset(const std::string& path, BatchJob* job) {
    uint8_t buf[kBatchEffectPresetBytes] = {};
    // The buffer starts with the job's present values, so a shorter file leaves the fields it
    // lacks as they were: one of 84 bytes replaces flags, normalize level and volume, and keeps
    // the fades.
    PackBatchEffectBlock(*job, buf + 72);
    if (ReadFileHead(path, buf, kBatchEffectPresetBytes) < 0) return 0;
    if (BatchGetText(buf, 64) != kEffectPresetText) {
        ShowMessageRes(14, plat::win::MB_OK);
        return -1;
    }
    UnpackBatchEffectBlock(buf + 72, job);
    return 1;
}

bool WriteBatchFormatPreset(const std::string& path, const BatchJob& job) {
    const void* settings = nullptr;
    int32_t length = 0;
    // Without an exporter, or when it yields no settings, the length is 0 and the preset consists
    // of the header and format block alone.
    if (job.exporter && (job.exporter->GetSettings(&settings, &length) != READER_S_OK || !settings)) length = 0;
    length = std::max(length, 0);
    std::string bytes(kBatchFormatHeaderBytes, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    BatchPutText(p, kFormatPresetText, 64);
    BatchPut32(p + 64, 65537);
    BatchPut32(p + 68, kBatchFormatBlockBytes);
    BatchPut32(p + 72, static_cast<uint32_t>(length));
    PackBatchFormatBlock(job, p + 76);
    // The settings are copied here from the exporter's own pointer, which is not freed; they
    // follow directly after the header, where the reader looks for them.
    if (length > 0) bytes.append(static_cast<const char*>(settings), static_cast<size_t>(length));
    plat::os::CreateFolderWin(FolderOf(path));
    return plat::os::WriteFileReplacingWin(path, bytes, false);
}

int ReadBatchFormatPreset(const std::string& path, BatchJob* job) {
    uint8_t head[kBatchFormatHeaderBytes] = {};
    PackBatchFormatBlock(*job, head + 76);
    const int64_t got = ReadFileHead(path, head, kBatchFormatHeaderBytes);
    if (got < 0) return 0;
    if (BatchGetText(head, 64) != kFormatPresetText) {
        ShowMessageRes(14, plat::win::MB_OK);
        return -1;
    }
    // The old exporter is dropped only once the file is accepted. If the preset holds no exporter
    // settings, the job is left without an exporter.
    job->exporter.reset();
    UnpackBatchFormatBlock(head + 76, job);
    // The exporter's block: at most what the file holds beyond the header and at most a
    // megabyte (no exporter keeps more); SetSettings copies at most its own block length.
    const int64_t fileSize = plat::os::FileSizeWin(path);
    // Read as signed, so a stored length with the top bit set turns negative and fails the test
    // below instead of counting as huge.
    const int64_t stored = static_cast<int32_t>(BatchGet32(head + 72));
    const int64_t available = std::max<int64_t>(0, fileSize - kBatchFormatHeaderBytes);
    // The smallest of the three wins: with 500 stored but only 300 bytes after the header, 300 are
    // read.
    const int64_t length = std::min<int64_t>({stored, available, int64_t{1} << 20});
    if (stored > 0 && length > 0) {
        std::vector<uint8_t> all(static_cast<size_t>(kBatchFormatHeaderBytes + length));
        // ReadFileHead starts at the beginning of the file, so the header is read again and
        // subtracted. A failed read makes n negative, and the settings are skipped.
        const int64_t n = ReadFileHead(path, all.data(), static_cast<int64_t>(all.size())) - kBatchFormatHeaderBytes;
        if (n > 0) {
            // Depends on exportKind as just unpacked from the file, so the unpacking must come
            // first.
            job->exporter.reset(CreateExporter(static_cast<uint32_t>(job->exportKind)));
            if (job->exporter) job->exporter->SetSettings(all.data() + kBatchFormatHeaderBytes, static_cast<int32_t>(n));
        }
    }
    return 1;
}

std::vector<std::string> ListBatchPresets(const char* extension) {
    std::vector<std::string> names;
    for (const std::string& f : plat::os::ListFolderWin(GetBatchFolder(), std::string("*") + extension)) {
        // LowerExtension returns lower case, so the extension has to be passed in lower case with
        // its dot; files named in capitals are then found too.
        if (LowerExtension(f) != extension) continue;
        names.push_back(f.substr(0, f.size() - std::strlen(extension)));
    }
    return names;
}

// Stores the four values that NewBatchJob reads back, so the next new job starts with this job's
// destination.
void WriteBatchExportSettings(const BatchJob& job) {
    WriteBatchSetting("BatchExport", "Flags", std::to_string(job.exportFlags));
    WriteBatchSetting("BatchExport", "ExportPath", job.targetFolder);
    WriteBatchSetting("BatchExport", "Prefix", job.prefix);
    WriteBatchSetting("BatchExport", "Suffix", job.suffix);
}
