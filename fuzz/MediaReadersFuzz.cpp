// libFuzzer target for the compressed and foreign audio readers: the first byte picks
// the file's extension (".wav", ".avi", ".mp3", ".mpg", ".mus", ".ogg", ".wave"), the
// rest is the file. Each reader the factory makes is probed, opened (for reading and
// for information), asked for its format and file information and read sequentially
// and at a few frames; the "mp3t" seek-table header is checked against the file and
// its table given to the MP3 reader as a hint. The import dialog describes the file,
// and the media-stream decoder decodes it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "media/AudioReaders.h"
#include "media/CompressedFiles.h"
#include "media/ImportFileInfo.h"
#include "media/MP3Reader.h"
#include "platform/codec/MediaStreamDecoder.h"
#include "platform/os/files/Path.h"

namespace {
std::string g_base;
constexpr const char* kExtensions[] = {".wav", ".avi", ".mp3", ".mpg", ".mus", ".ogg", ".wave"};

void Exercise(AudioReader2& r, const std::string& win) {
    StreamInfo info{};
    AudioFileInfo file{};
    file.size = sizeof file;
    r.CanRead(win.c_str());
    r.GetFileInfo(&file);
    if (r.Open(win.c_str(), nullptr, 0, nullptr) != READER_S_OK) return;
    if (r.GetFormat(&info, 0) != READER_S_OK || info.format.nBlockAlign == 0) return;
    r.GetFileInfo(&file);
    std::vector<uint8_t> buffer(1 << 15);
    const int64_t align = info.format.nBlockAlign;
    for (int64_t frame = 0, rounds = 0; rounds < 16; ++rounds) {
        int32_t bytes = static_cast<int32_t>(buffer.size() / align * align);
        if (r.Read(frame, buffer.data(), &bytes, 0) != READER_S_OK || bytes <= 0) break;
        frame += bytes / align;
    }
    for (int64_t at : {info.length / 2, info.length - 1, info.length, info.length + 9, int64_t{3}}) {
        int32_t bytes = static_cast<int32_t>(4096 / align * align);
        if (at >= 0) r.Read(at, buffer.data(), &bytes, 0);
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CreateGlobalInfo();
    GetAppEngineState().silentMode = true;
    char name[] = "/tmp/qor-fuzz-media-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    g_base = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string local = g_base + kExtensions[data[0] % 7];
    FILE* f = std::fopen(local.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    const std::string win = plat::os::ToWindowsPath(local);
    for (int32_t infoOnly : {0, 1}) {
        int32_t kind = 0;
        std::unique_ptr<AudioReader2> r(CreateAudioReader(win.c_str(), &kind, infoOnly));
        if (r) Exercise(*r, win);
        std::unique_ptr<AudioReader2> info(CreateWaveInfoReader(win.c_str(), infoOnly));
        if (info) Exercise(*info, win);
    }
    ImportFileInfoText(win, nullptr);
    plat::codec::MediaStreamDecoder stream;
    if (stream.Open(local) == 0) {
        std::vector<int16_t> pcm(4096);
        for (int i = 0; i < 64 && stream.ReadNext(pcm.data(), 2048) > 0; ++i) {
        }
        stream.Damage();
    }
    // The structure checks that name what is cut or damaged.
    plat::codec::MediaStreamDecoder::HeaderDamage(local);
    CompressedFileCut(win);
    CompressedFileDamage(win);
    // The file's bytes as a stored "mp3t" chunk: its header against the file, its
    // table as the MP3 reader's hint.
    SeekTableFitsSource(data + 1, static_cast<int64_t>(size) - 1, win);
    if (size > 1 + kSeekTableHeaderBytes) {
        const SourceBlock hint{1, static_cast<uint32_t>(size - 1 - kSeekTableHeaderBytes), data + 1 + kSeekTableHeaderBytes};
        CMP3Reader mp3(true);
        if (mp3.Open(win.c_str(), &hint, 0, nullptr) == READER_S_OK) {
            std::vector<uint8_t> buffer(8192);
            int32_t bytes = 8192;
            mp3.Read(5, buffer.data(), &bytes, 0);
        }
    }
    std::remove(local.c_str());
    return 0;
}
