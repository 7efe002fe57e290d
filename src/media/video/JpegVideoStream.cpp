// The JPEG video container (.bkv): a RIFF-like file of 8-character chunk identifiers
// and 64-bit sizes holding a video header, a frame table and separately compressed
// JPEG pictures. Read only.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "media/video/VideoStream.h"
#include "platform/gfx/Image.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"

namespace {

// Serialises GetFrame of every container stream: the strip and the window read two
// streams of one file on two threads.
std::mutex g_jpegFrameLock;

uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

struct BkvChunk {
    char id[8]{};
    uint64_t size = 0;
    char form[8]{};
    int64_t offset = 0;  // 0: never filled
    bool filled = false;
    int HeaderLength() const {
        return std::memcmp(id, "BKRIFF64", 8) == 0 || std::memcmp(id, "BKLIST64", 8) == 0 ? 24 : 16;
    }
};

// Reads the next chunk: the first at the file start without a parent, the first child
// of the parent, or the sibling after `c`. False at the end of the walk.
bool ReadBkvChunk(plat::os::File& f, BkvChunk* c, const BkvChunk* parent) {
    int64_t at = 0;
    if (parent) {
        const uint64_t parentEnd = static_cast<uint64_t>(parent->offset) + 24 + parent->size;
        if (!c->filled) at = parent->offset + 24;
        else {
            const uint64_t next = static_cast<uint64_t>(c->offset) + c->HeaderLength() + c->size;
            if (next >= parentEnd || next < static_cast<uint64_t>(c->offset)) return false;
            at = static_cast<int64_t>(next);
        }
    }
    if (at < 0 || f.Seek(at, plat::os::SeekOrigin::Begin) != at) return false;
    uint8_t b[24];
    if (f.Read(b, 24) < 24) return false;
    c->offset = at;
    std::memcpy(c->id, b, 8);
    c->size = Le64(b + 8);
    std::memcpy(c->form, b + 16, 8);
    c->filled = true;
    if (c->HeaderLength() == 16) f.Seek(at + 16, plat::os::SeekOrigin::Begin);
    return true;
}

}  // namespace

struct CJpegVideoStream::Impl {
    std::string fileName;
    plat::os::File file;
    bool haveHeader = false;
    uint8_t header[64]{};
    std::vector<int64_t> table;  // N + 1 entries, empty when not read
    std::vector<uint8_t> picture;
    std::vector<uint8_t> readBuffer;
    std::atomic<int32_t> startCount{0}, openCount{0};
    int64_t lastRead = -1;

    int64_t Frames() const { return static_cast<int64_t>(Le64(header + 16)); }
    uint32_t LargestFrame() const { return Le32(header + 24); }
    double Fps() const {
        double v;
        std::memcpy(&v, header + 40, 8);
        return v;
    }
    int32_t Width() const { return static_cast<int32_t>(Le32(header + 48)); }
    int32_t Height() const { return static_cast<int32_t>(Le32(header + 52)); }
    uint64_t TableFlag() const { return Le64(header + 8); }

    // Walks the direct children of the file chunk for `id`; the file then stands at its data.
    bool FindChild(const char* id, BkvChunk* out) {
        BkvChunk root;
        if (!ReadBkvChunk(file, &root, nullptr)) return false;
        if (std::memcmp(root.id, "BKRIFF64", 8) != 0 || std::memcmp(root.form, "BKJVID64", 8) != 0) return false;
        BkvChunk child;
        while (ReadBkvChunk(file, &child, &root))
            if (std::memcmp(child.id, id, 8) == 0) {
                *out = child;
                return true;
            }
        return false;
    }
};

CJpegVideoStream::CJpegVideoStream() : d_(std::make_unique<Impl>()) {}
CJpegVideoStream::~CJpegVideoStream() { CloseFile(); }

int64_t CJpegVideoStream::FrameCount() const { return d_->haveHeader ? d_->Frames() : 0; }
double CJpegVideoStream::FramesPerSecond() const { return d_->haveHeader ? d_->Fps() : 0; }

void CJpegVideoStream::CloseFile() {
    d_->file.Close();
    d_->haveHeader = false;
    d_->table.clear();
    d_->table.shrink_to_fit();
    d_->readBuffer.clear();
    d_->readBuffer.shrink_to_fit();
    d_->picture.clear();
    d_->lastRead = -1;
}

void CJpegVideoStream::Release() { CloseFile(); }

int32_t CJpegVideoStream::Probe(const char* path) {
    d_->fileName = path ? path : "";
    return EnsureOpen();
}

int32_t CJpegVideoStream::Open(const char* path, const VideoFormatId*, uint32_t) {
    const int32_t count = ++d_->openCount;
    const std::string p = path ? path : "";
    if (count > 1 && !plat::os::EqualsNoCase(p, d_->fileName)) return VS_FAIL;
    d_->fileName = p;
    return VS_OK;
}

int32_t CJpegVideoStream::EnsureOpen() {
    if (d_->file.IsOpen() && d_->haveHeader) return VS_OK;
    d_->file.Close();
    if (d_->fileName.empty() || !d_->file.Open(plat::os::ToLocalPath(d_->fileName), plat::os::OpenMode::Read)) {
        CloseFile();
        return VS_FAIL;
    }
    d_->lastRead = -1;
    return ReadHeader();
}

int32_t CJpegVideoStream::ReadHeader() {
    d_->haveHeader = false;
    BkvChunk hd;
    if (!d_->FindChild("BKJVHD64", &hd) || hd.size < 64 || d_->file.Read(d_->header, 64) < 64) {
        CloseFile();
        return VS_FAIL;
    }
    // Frame counts and rates the file cannot hold are refused here, once.
    const int64_t n = d_->Frames();
    const double fps = d_->Fps();
    if (n < 0 || !(fps > 0) || !(fps < 1e6)) {
        CloseFile();
        return VS_FAIL;
    }
    d_->haveHeader = true;
    return VS_OK;
}

int32_t CJpegVideoStream::ReadFrameTable() {
    d_->table.clear();
    BkvChunk ft;
    const int64_t n = d_->Frames();
    const int64_t fileSize = d_->file.Size();
    // The table needs N + 1 entries and cannot be larger than the file or its chunk.
    if (!d_->FindChild("BKJVFT64", &ft) || n < 0 || n >= fileSize / 8 ||
        static_cast<uint64_t>(n + 1) * 8 > ft.size) {
        CloseFile();
        return VS_FAIL;
    }
    std::vector<uint8_t> raw(static_cast<size_t>(n + 1) * 8);
    if (d_->file.Read(raw.data(), static_cast<int64_t>(raw.size())) < static_cast<int64_t>(raw.size())) {
        CloseFile();
        return VS_FAIL;
    }
    d_->table.resize(static_cast<size_t>(n + 1));
    for (size_t i = 0; i < d_->table.size(); ++i) d_->table[i] = static_cast<int64_t>(Le64(raw.data() + 8 * i));
    return VS_OK;
}

int32_t CJpegVideoStream::GetInfo(VideoStreamInfo* info) {
    if (!info) return VS_NULL_POINTER;
    const int32_t r = EnsureOpen();
    if (r != VS_OK) return r;
    std::memset(info, 0, sizeof *info);
    info->vsi_Kind = VK_JPEG;
    info->vsi_Right = d_->Width();
    info->vsi_Bottom = d_->Height();
    info->vsi_FrameRate = d_->Fps();
    return VS_OK;
}

int32_t CJpegVideoStream::Start(int32_t, int64_t, int64_t) {
    if (++d_->startCount > 1) return VS_OK;
    bool ok = EnsureOpen() == VS_OK;
    if (ok && d_->TableFlag() != 16) ok = ReadFrameTable() == VS_OK;
    // The largest frame bounds the read buffer: more than the file is refused.
    const uint32_t largest = ok ? d_->LargestFrame() : 0;
    ok = ok && !d_->table.empty() && largest > 0 && static_cast<int64_t>(largest) <= d_->file.Size();
    if (ok) {
        d_->readBuffer.assign(static_cast<size_t>(largest) + 16, 0);
        return VS_OK;
    }
    --d_->startCount;
    CloseFile();
    return VS_FAIL;
}

int32_t CJpegVideoStream::Stop() {
    if (--d_->startCount <= 0) {
        d_->startCount = 0;
        Release();
    }
    return VS_OK;
}

int32_t CJpegVideoStream::GetLength(int32_t type, int32_t unit, int64_t* value) {
    if (unit != VU_MS) return VS_BAD_UNIT;
    if (!value) return VS_NULL_POINTER;
    const int32_t r = EnsureOpen();
    if (r != VS_OK) return r;
    if (type == 1) *value = 0;
    else if (type == 2) {
        // A frame rate so small that the length leaves the 64-bit range is a damaged header.
        const double ms = static_cast<double>(d_->Frames()) / d_->Fps() * 1000.0;
        if (!(ms >= 0.0 && ms < 9.0e18)) return VS_FAIL;
        *value = static_cast<int64_t>(ms);
    } else {
        return VS_FAIL;
    }
    return VS_OK;
}

int32_t CJpegVideoStream::GetFrame(int32_t unit, int64_t* position, int64_t*, const uint8_t** picture, int32_t) {
    std::lock_guard<std::mutex> lock(g_jpegFrameLock);
    if (!position || !picture) return VS_NULL_POINTER;
    if (!d_->file.IsOpen() || d_->table.empty()) return VS_NOT_OPEN;
    if (unit != VU_MS) return VS_BAD_UNIT;
    const int64_t n = d_->Frames();
    const double at = static_cast<double>(*position) * d_->Fps() * 0.001;
    if (!(at >= 0) || at > static_cast<double>(n)) return VS_FAIL;
    int64_t index = static_cast<int64_t>(at);
    int64_t length = 0;
    if (index == n && GetLength(2, VU_MS, &length) == VS_OK && *position == length) index = n - 1;
    if (index < 0 || index >= n) return VS_FAIL;
    // An empty frame shows the nearest earlier one that is not empty.
    int64_t k = index;
    while (k >= 0 && d_->table[static_cast<size_t>(k)] == d_->table[static_cast<size_t>(k) + 1]) --k;
    if (k < 0) return VS_FAIL;
    // The table comes from the file: a frame must start at 0 or later and end after it.
    const int64_t offset = d_->table[static_cast<size_t>(k)];
    const int64_t next = d_->table[static_cast<size_t>(k) + 1];
    if (offset < 0 || next <= offset || next - offset > static_cast<int64_t>(d_->readBuffer.size())) return VS_FAIL;
    const uint32_t bytes = static_cast<uint32_t>(next - offset);
    if (bytes <= 16) return VS_FAIL;
    if (d_->lastRead != k - 1 || k == 0) {
        if (d_->file.Seek(offset, plat::os::SeekOrigin::Begin) != offset) return VS_FAIL;
    }
    if (d_->file.Read(d_->readBuffer.data(), bytes) < static_cast<int64_t>(bytes)) {
        d_->lastRead = -1;
        return VS_FAIL;
    }
    d_->lastRead = k;
    // The JPEG data start after the frame's chunk header.
    plat::gfx::Dib dib;
    if (!plat::gfx::ReadJpegMemory(d_->readBuffer.data() + 16, bytes - 16, &dib) || dib.header.biBitCount != 24)
        return VS_FAIL;
    const int32_t w = dib.Width(), h = dib.Rows();
    MakePackedPicture(&d_->picture, w, h);
    std::memcpy(d_->picture.data() + 40, dib.bits.data(), std::min(dib.bits.size(), d_->picture.size() - 40));
    *picture = d_->picture.data();
    *position = index;
    return VS_OK;
}
