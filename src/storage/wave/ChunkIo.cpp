// Bounded RIFF chunk walking over the multimedia file layer.
#include "storage/wave/ChunkIo.h"

#include <algorithm>

#include "platform/os/files/Mmio.h"

using namespace plat::os;

// Steps through the chunks of a RIFF file, limiting stated sizes to the real file length.
// FindRiffForm checks the header and yields the range, WalkChunks passes each chunk in it to a
// callback, and ReadChunkData fetches a body. All three move the file position.
int64_t FileSizeOf(MmioHandle h) { return h ? h->file.Size() : 0; }

bool FindRiffForm(MmioHandle h, uint32_t formType, int64_t* bodyStart, int64_t* bodyEnd) {
    if (!h) return false;
    uint8_t hdr[12];
    if (MmioSeek(h, 0, 0) != 0 || MmioRead(h, hdr, 12) != 12) return false;
    if (GetLe32(hdr) != FourCC("RIFF") || GetLe32(hdr + 8) != formType) return false;
    const int64_t fileSize = FileSizeOf(h);
    const uint32_t size = GetLe32(hdr + 4);
    int64_t end = 8 + static_cast<int64_t>(size);
    // A size of 0 or 0xFFFFFFFF counts as unknown, and the file length is used.
    if (size == 0 || size == 0xFFFFFFFFu || end > fileSize) end = fileSize;
    *bodyStart = 12;
    *bodyEnd = end;
    return true;
}

int WalkChunks(MmioHandle h, int64_t start, int64_t end, int maxChunks,
               const std::function<bool(const ChunkRef&)>& visit) {
    if (!h) return 0;
    const int64_t fileSize = FileSizeOf(h);
    end = std::min(end, fileSize);
    int count = 0;
    for (int64_t at = start; at + 8 <= end && count < maxChunks;) {
        uint8_t hdr[12];
        // Seeks to an absolute offset each time, so visit may move the position.
        if (MmioSeek(h, at, 0) != at || MmioRead(h, hdr, 8) != 8) break;
        ChunkRef c{};
        c.id = GetLe32(hdr);
        c.size = GetLe32(hdr + 4);
        c.dataOffset = at + 8;
        c.available = std::max<int64_t>(0, std::min<int64_t>(c.size, fileSize - c.dataOffset));
        if ((c.id == FourCC("LIST") || c.id == FourCC("RIFF")) && c.available >= 4 && MmioRead(h, hdr + 8, 4) == 4)
            c.listType = GetLe32(hdr + 8);
        ++count;
        if (!visit(c)) break;
        // Chunks are padded to even length: 5 bytes at offset 20 put the next header at 26.
        at = c.dataOffset + static_cast<int64_t>(c.size) + (c.size & 1);
    }
    return count;
}

// An empty chunk succeeds with an empty vector.
bool ReadChunkData(MmioHandle h, const ChunkRef& c, int64_t limit, std::vector<uint8_t>* out) {
    const int64_t n = std::max<int64_t>(0, std::min(limit, c.available));
    out->assign(static_cast<size_t>(n), 0);
    if (n == 0) return true;
    if (MmioSeek(h, c.dataOffset, 0) != c.dataOffset) return false;
    return MmioRead(h, out->data(), n) == n;
}
