// Standard MIDI file reader and writer: buffered per-track reading with running
// status, SysEx pieces into SysEx blocks, meta search by type, and the writer with
// running status, variable-length quantities and chunk length fix-up.
#include "midi/SmfFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

namespace {

constexpr int32_t kBufferBytes = 8192;
// Types 0 to 126 have a search slot each; SmfFindMeta answers -1 for type 127.
constexpr int32_t kMetaTypes = 127;

// Data bytes that follow a status byte (channel messages by the high nibble,
// system messages by the low one).
int DataBytes(uint8_t status) {
    // The mask folds 0xC0..0xDF together, the two channel messages with one data byte: 0xC5 & 0xE0
    // is 0xC0 and gives 1, 0x93 & 0xE0 is 0x80 and gives 2.
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;
    if (status == 0xF1 || status == 0xF3) return 1;
    if (status == 0xF2) return 2;
    return 0;
}

// Read state of one track chunk: its data range (cut at the end of the file), an
// 8192-byte read buffer, SysEx bytes still to deliver, running status, end flag,
// pending delta, and where each meta type's search resumes.
struct SmfTrack {
    int32_t index = 0;  // 0-based, in file order
    int64_t start = 0;
    int64_t end = 0;
    int64_t pos = 0;
    std::vector<uint8_t> buffer;
    // File offset of buffer[0]. With bufferBytes at 0 no position lies inside the buffer, so the
    // next ReadByte loads it.
    int64_t bufferPos = 0;
    int32_t bufferBytes = 0;
    // While this is not 0, ReadOne delivers the next piece of the message before it parses another
    // delta.
    uint32_t sysexLeft = 0;
    uint8_t running = 0;
    bool ended = false;
    // Grows over skipped meta events and goes to the next delivered event; tempo events report it
    // without clearing it.
    uint32_t pendingDelta = 0;
    // Position after the last hit of each type, or -1 once the type has no further hit; SmfRewind
    // makes it searchable again.
    int64_t metaPos[kMetaTypes];
    // Absolute tick of each type's last hit, to which the next search adds its own deltas.
    uint32_t metaTicks[kMetaTypes];
    uint8_t metaRunning[kMetaTypes];
};

// Writes the low `n` bytes of `v` from the last byte backwards and drops higher ones: 480 in 2
// bytes becomes 01 E0.
void PutBE(uint8_t* p, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint32_t GetBE(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

struct SmfFile {
    char mode = 'r';
    plat::os::File file;
    std::string path;      // as the caller named it (messages)
    std::string tempPath;  // writing: the temporary renamed into place on close
    std::string finalPath;
    int64_t fileSize = 0;
    int32_t format = 0;
    int32_t trackCount = 0;
    // Also the division of a new file unless SmfSetDivision changes it; SmfClose writes the final
    // value into the header.
    int32_t division = 480;
    std::vector<std::unique_ptr<SmfTrack>> tracks;
    // Reading: the first damage found (a cut or malformed track), in words; empty
    // while the file reads as whole.
    std::string damage;
    // While writing, -1 means that no track chunk is open yet, so there is none to end.
    int32_t currentTrack = -1;
    // One buffer for all of SmfFindMeta's results: a returned pointer holds its bytes only until
    // the next search. The extra last byte is never written and stays 0, so a full piece is
    // terminated too.
    uint8_t meta[SMF_PIECE_BYTES + 1] = {};
    // Last SysEx id given out. It counts across all tracks of the file, since they may share one
    // list.
    int32_t sysexCounter = 0;
    // The last block added to (reading) or found in (writing) a SysEx list: reading
    // appends after it, writing looks at its successor first, so long lists are not
    // walked once per event.
    const SysExList* sysexList = nullptr;
    SysExBlock* sysexLast = nullptr;
    // Writing.
    int64_t trackStart = 0;
    // Bytes written after the current chunk's 8-byte head, which is what its length field must
    // state.
    uint32_t trackBytes = 0;
    // Status the next message may leave out; 0 forces it to be written.
    uint8_t running = 0;
    std::vector<uint8_t> pendingSysEx;
    // Once set it stays set, so single writes need no check and SmfClose can judge the whole file.
    bool writeFailed = false;
};

namespace {

// The next byte of a track at its own position; false past the data's end.
bool ReadByte(SmfFile* smf, SmfTrack* t, int64_t* pos, uint8_t* out) {
    // `pos` may be the track's own position or a meta search's. Both share one buffer, so
    // switching between them costs at most a reload.
    if (*pos >= t->end || *pos < t->start) return false;
    if (*pos < t->bufferPos || *pos >= t->bufferPos + t->bufferBytes) {
        // The request stops at the track's end, so the buffer holds no bytes of a following chunk.
        const int64_t want = std::min<int64_t>(kBufferBytes, t->end - *pos);
        const int64_t got = smf->file.ReadAt(*pos, t->buffer.data(), want);
        if (got <= 0) return false;
        t->bufferPos = *pos;
        t->bufferBytes = static_cast<int32_t>(got);
    }
    *out = t->buffer[static_cast<size_t>(*pos - t->bufferPos)];
    ++*pos;
    return true;
}

// A variable-length quantity of at most 4 bytes; false when cut or longer.
bool ReadVlq(SmfFile* smf, SmfTrack* t, int64_t* pos, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = 0;
        if (!ReadByte(smf, t, pos, &b)) return false;
        // Seven bits per byte, high group first: 81 48 gives 1, then 1 << 7 | 0x48 = 200. On
        // failure `pos` has already moved, which is why ReadOne keeps the event's start for its
        // message.
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *out = v;
            return true;
        }
    }
    return false;
}

bool Skip(SmfTrack* t, int64_t* pos, uint32_t n) {
    // Compares with the bytes left, so a skip may end exactly at the track's end. A longer one
    // fails and leaves `pos` unchanged.
    if (static_cast<int64_t>(n) > t->end - *pos) return false;
    *pos += n;
    return true;
}

// Searches `id` from `from` in 8192-byte blocks; at a hit returns the position after
// its 4-byte length (and the length), else -1.
int64_t FindChunk(SmfFile* smf, int64_t from, const char* id, uint32_t* length) {
    // The id is looked for at every byte offset, not only at chunk borders, so foreign bytes or
    // unknown chunks in front of it are passed over.
    std::vector<uint8_t> block(kBufferBytes);
    for (int64_t pos = from; pos + 8 <= smf->fileSize;) {
        const int64_t got = smf->file.ReadAt(pos, block.data(), kBufferBytes);
        if (got < 4) return -1;
        for (int64_t i = 0; i + 4 <= got; ++i) {
            // Only starts with four bytes left in the block count: with 8192 bytes read and i = 0,
            // memchr covers offsets 0 to 8188.
            const void* hit = std::memchr(block.data() + i, id[0], static_cast<size_t>(got - 3 - i));
            if (!hit) break;
            i = static_cast<const uint8_t*>(hit) - block.data();
            if (std::memcmp(block.data() + i, id, 4) != 0) continue;
            uint8_t len[4];
            if (smf->file.ReadAt(pos + i + 4, len, 4) != 4) return -1;
            *length = GetBE(len, 4);
            return pos + i + 8;
        }
        // A short read means the end of the file was reached, so there is no further block.
        if (got < kBufferBytes) return -1;
        // Steps back over the last three bytes, so an id that straddles two blocks is found whole
        // in the next one.
        pos += got - 3;
    }
    return -1;
}

void Fail(std::string* problem, const std::string& path, const std::string& why) {
    if (problem) *problem = "\"" + path + "\": " + why;
}

// Ticks per quarter note of a SMPTE division (frames per second negated in the high
// byte, ticks per frame in the low one), 0 for a rate not in the table.
int32_t SmpteDivision(uint16_t division) {
    // The high byte is a signed negative rate: 0xE7 is -25, so fps becomes 25.
    const int fps = -static_cast<int8_t>(division >> 8);
    const int32_t ticksPerFrame = division & 0xFF;
    int32_t microsPerFrame = 0;
    switch (fps) {
        case 24: microsPerFrame = 41667; break;
        case 25: microsPerFrame = 40000; break;
        case 29: microsPerFrame = 33367; break;
        case 30: microsPerFrame = 33333; break;
        default: return 0;
    }
    // A quarter note is taken as 500000 microseconds (120 beats a minute). At 25 frames with 40
    // ticks each this is 40 * 500000 / 40000 = 500. Zero ticks per frame gives 0, which SmfOpen
    // refuses.
    return static_cast<int32_t>(static_cast<int64_t>(ticksPerFrame) * 500000 / microsPerFrame);
}

// Appends an empty block of `bytes` bytes that the caller fills. The block belongs to the list,
// not to the SmfFile, and stays allocated after SmfClose. calloc leaves sx_Next null, which ends
// the list.
SysExBlock* AddSysExBlock(SmfFile* smf, SysExList* list, int32_t id, int32_t bytes) {
    auto* b = static_cast<SysExBlock*>(std::calloc(1, sizeof(SysExBlock)));
    if (!b) return nullptr;
    // At least one byte is requested, because malloc(0) may return null and would look like a lack
    // of memory.
    b->sx_Data = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
    if (!b->sx_Data) {
        std::free(b);
        return nullptr;
    }
    b->sx_Id = id;
    b->sx_Bytes = bytes;
    SysExBlock** tail = &list->sxl_Head;
    // The remembered last block is trusted only while the list still ends with it
    // (a list freed in between has its count reset).
    if (smf->sysexList == list && smf->sysexLast && list->sxl_Head && list->sxl_Count == smf->sysexLast->sx_Id &&
        !smf->sysexLast->sx_Next)
        tail = &smf->sysexLast->sx_Next;
    while (*tail) tail = &(*tail)->sx_Next;
    *tail = b;
    smf->sysexList = list;
    smf->sysexLast = b;
    // sxl_Count holds the highest id in the list rather than a number of blocks; NextSysExId
    // relies on that.
    if (list->sxl_Count < id) list->sxl_Count = id;
    return b;
}

int32_t NextSysExId(SmfFile* smf, SysExList* list) {
    // Catches up with a list that already holds blocks, perhaps from another file, so that new ids
    // do not repeat theirs.
    if (list && smf->sysexCounter < list->sxl_Count) smf->sysexCounter = list->sxl_Count;
    // Only 24 bits are used because the id travels in the three data bytes of an event.
    return ++smf->sysexCounter & 0xFFFFFF;
}

// Low byte first: id 0x012345 becomes 45, 23, 01. WriteSysEx puts it together again in the same
// order.
void PutId(SmfEvent* ev, int32_t id) {
    ev->data1 = static_cast<uint8_t>(id);
    ev->data2 = static_cast<uint8_t>(id >> 8);
    ev->data3 = static_cast<uint8_t>(id >> 16);
}

// The next SysEx piece (at most 1024 bytes, `first` the status byte of a message's
// first piece or 0) read into a new block; false when the track is cut.
bool ReadSysExPiece(SmfFile* smf, SmfTrack* t, SmfEvent* ev, SysExList* sysex, uint8_t first) {
    // The status byte takes one place of the first piece. A message of 2000 bytes after F0 becomes
    // a block of 1 + 1023 bytes and one of 977.
    const uint32_t room = first ? SMF_PIECE_BYTES - 1 : SMF_PIECE_BYTES;
    const uint32_t n = std::min(t->sysexLeft, room);
    // Tested before an id is taken or a block added, so a piece that runs past the track's end
    // leaves the list as it was.
    if (static_cast<int64_t>(n) > t->end - t->pos) return false;
    const int32_t id = NextSysExId(smf, sysex);
    SysExBlock* block = sysex ? AddSysExBlock(smf, sysex, id, static_cast<int32_t>(n + (first ? 1 : 0))) : nullptr;
    uint8_t* out = block ? block->sx_Data : nullptr;
    if (out && first) *out++ = first;
    // The bytes are read even without a list, since the track position has to pass them.
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b = 0;
        if (!ReadByte(smf, t, &t->pos, &b)) return false;
        if (out) out[i] = b;
    }
    t->sysexLeft -= n;
    // The message's first piece takes the whole pending time; its later pieces find 0 here and so
    // follow without delay.
    ev->delta = t->pendingDelta;
    t->pendingDelta = 0;
    // Also for messages that began with 0xF7: the real first byte is kept in the block, where
    // WriteSysEx looks for it.
    ev->status = 0xF0;
    PutId(ev, id);
    return true;
}

// Ends a track at a cut or malformed event starting at `at`: the first such damage of
// the file is kept in words (track, byte position, what), for the reader's caller.
int EndDamaged(SmfFile* smf, SmfTrack* t, int64_t at, const char* what) {
    // Each later ReadOne on this track returns 1 at once; the other tracks stay readable.
    t->ended = true;
    if (smf->damage.empty())
        smf->damage = "track " + std::to_string(t->index + 1) + " is damaged at byte " + std::to_string(at) + ": " + what;
    return 1;
}

// Reads one event of a track: 0 delivered, 1 end of the track (also on a cut or
// malformed event: only complete events are delivered, and the damage is noted).
int ReadOne(SmfFile* smf, SmfTrack* t, SmfEvent* ev, SysExList* sysex) {
    *ev = SmfEvent{};
    constexpr const char* kCut = "an event is cut by the end of the track";
    constexpr const char* kLength = "a length or time runs past the end of the track or past 4 bytes";
    for (;;) {
        if (t->ended) return 1;
        // Kept before anything is read, so that a damage message names the byte where the event
        // begins.
        const int64_t at = t->pos;
        if (t->sysexLeft) {
            if (ReadSysExPiece(smf, t, ev, sysex, 0)) return 0;
            return EndDamaged(smf, t, at, kLength);
        }
        uint32_t delta = 0;
        uint8_t status = 0;
        // A track whose bytes end between events (no end-of-track event) ends there.
        if (t->pos >= t->end) {
            t->ended = true;
            return 1;
        }
        if (!ReadVlq(smf, t, &t->pos, &delta)) return EndDamaged(smf, t, at, kLength);
        if (!ReadByte(smf, t, &t->pos, &status)) return EndDamaged(smf, t, at, kCut);
        // Added, not assigned: after a skipped text event with delta 10, a note with delta 20 must
        // be delivered with 30.
        t->pendingDelta += delta;
        if (status == 0xFF) {
            uint8_t type = 0;
            uint32_t length = 0;
            if (!ReadByte(smf, t, &t->pos, &type) || !ReadVlq(smf, t, &t->pos, &length))
                return EndDamaged(smf, t, at, kLength);
            // The end event is not delivered, so neither its delta nor time still pending reaches
            // the caller.
            if (type == 0x2F) {
                t->ended = true;
                return 1;
            }
            // Bytes beyond the first three are skipped. A tempo event shorter than three bytes is
            // passed over like any other meta event.
            if (type == 0x51 && length >= 3) {
                uint8_t tempo[3];
                for (uint8_t& b : tempo)
                    if (!ReadByte(smf, t, &t->pos, &b)) return EndDamaged(smf, t, at, kCut);
                if (!Skip(t, &t->pos, length - 3)) return EndDamaged(smf, t, at, kLength);
                // The tempo event carries the delta so far, which also stays pending
                // for the next event.
                ev->delta = t->pendingDelta;
                // No MIDI status byte is 0, so this value can mark a tempo event. SmfReadEvents
                // filters it out and SmfWriteEvents turns it back into FF 51 03.
                ev->status = 0x00;
                ev->data1 = tempo[0];
                ev->data2 = tempo[1];
                ev->data3 = tempo[2];
                return 0;
            }
            if (!Skip(t, &t->pos, length)) return EndDamaged(smf, t, at, kLength);
            // The running status is left alone here and after SysEx, so a track that goes on with
            // bare data bytes still reads.
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (!ReadVlq(smf, t, &t->pos, &length)) return EndDamaged(smf, t, at, kLength);
            // A length of 0 still delivers an event, whose block holds just the status byte.
            t->sysexLeft = length;
            if (ReadSysExPiece(smf, t, ev, sysex, status)) return 0;
            return EndDamaged(smf, t, at, kLength);
        }
        uint8_t data1 = 0;
        if (status & 0x80) {
            t->running = status;
            if (DataBytes(status) >= 1 && !ReadByte(smf, t, &t->pos, &data1)) return EndDamaged(smf, t, at, kCut);
        } else {
            // A data byte repeats the running status; before any status the track
            // is malformed and ends here.
            if (!t->running) return EndDamaged(smf, t, at, "a data byte comes before any status byte");
            // The byte read as status was already the first data byte: after 90 3C 40, the bytes
            // 00 3E 40 are delta 0 and a second 0x90 message with data 3E 40.
            data1 = status;
            status = t->running;
        }
        uint8_t data2 = 0;
        if (DataBytes(status) >= 2 && !ReadByte(smf, t, &t->pos, &data2)) return EndDamaged(smf, t, at, kCut);
        ev->delta = t->pendingDelta;
        t->pendingDelta = 0;
        ev->status = status;
        ev->data1 = DataBytes(status) >= 1 ? data1 : 0;
        ev->data2 = data2;
        return 0;
    }
}

// --- writing ---

void WriteRaw(SmfFile* smf, const uint8_t* p, size_t n, bool counted = true) {
    if (!n) return;
    // A failed write is only noted and writing goes on; SmfClose then drops the temporary file and
    // reports it.
    if (smf->file.Write(p, static_cast<int64_t>(n)) != static_cast<int64_t>(n)) smf->writeFailed = true;
    if (counted) smf->trackBytes += static_cast<uint32_t>(n);
}

void WriteByte(SmfFile* smf, uint8_t b) { WriteRaw(smf, &b, 1); }

void WriteVlq(SmfFile* smf, uint32_t v) {
    // Four groups of seven bits are the format's limit, so higher bits are cut off.
    v &= 0x0FFFFFFF;
    uint8_t bytes[4];
    int n = 0;
    bytes[n++] = v & 0x7F;
    while (v >>= 7) bytes[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    // The groups were collected low first and go out in reverse: 200 is stored as 48, 81 and
    // written as 81 48. Only the last byte written lacks the high bit.
    for (int i = n - 1; i >= 0; --i) WriteByte(smf, bytes[i]);
}

void EndTrack(SmfFile* smf) {
    const uint8_t end[4] = {0x00, 0xFF, 0x2F, 0x00};
    // Must come before the length is stored, because these four bytes count as track data.
    WriteRaw(smf, end, 4);
    uint8_t len[4];
    PutBE(len, smf->trackBytes, 4);
    // Fills in the length that SelectWriteTrack left at 0, four bytes into the chunk.
    // SelectWriteTrack calls Tell right after this, so the write position must still be at the end
    // of the data.
    if (smf->file.WriteAt(smf->trackStart + 4, len, 4) != 4) smf->writeFailed = true;
}

void SelectWriteTrack(SmfFile* smf, int32_t track) {
    // The number only shows whether the track changes. Chunks are laid down in call order, so
    // writing to tracks 0, 1, 0 makes three chunks; events of one track belong together.
    if (track == smf->currentTrack) return;
    if (smf->currentTrack >= 0) {
        EndTrack(smf);
        // A second chunk rules out format 0, whatever format the caller asked for.
        smf->format = 1;
    }
    smf->trackStart = smf->file.Tell();
    const uint8_t head[8] = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
    // Not counted, as a chunk's length leaves out its own head.
    WriteRaw(smf, head, 8, false);
    smf->running = 0;
    smf->trackBytes = 0;
    ++smf->trackCount;
    smf->currentTrack = track;
}

// Called twice: at opening it reserves the 14 bytes, and at closing it overwrites them with the
// track count, format and division known by then.
void WriteHeader(SmfFile* smf) {
    uint8_t h[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    PutBE(h + 8, static_cast<uint32_t>(smf->format), 2);
    PutBE(h + 10, static_cast<uint32_t>(smf->trackCount), 2);
    PutBE(h + 12, static_cast<uint32_t>(smf->division), 2);
    if (smf->file.WriteAt(0, h, 14) != 14) smf->writeFailed = true;
}

void WriteSysEx(SmfFile* smf, const SmfEvent& ev, const SysExList* sysex) {
    const int32_t id = ev.data1 | ev.data2 << 8 | ev.data3 << 16;
    SysExBlock* b = nullptr;
    // Events normally use the blocks in list order, so the successor of the last one is tried
    // before a search from the head.
    if (smf->sysexList == sysex && smf->sysexLast && smf->sysexLast->sx_Next &&
        smf->sysexLast->sx_Next->sx_Id == id)
        b = smf->sysexLast->sx_Next;
    else
        b = FindSysExBlock(sysex, id);
    smf->sysexList = sysex;
    smf->sysexLast = b;
    if (!b || b->sx_Bytes <= 0 || !b->sx_Data) return;
    const uint8_t* data = b->sx_Data;
    int32_t bytes = b->sx_Bytes;
    // Nothing pending means that a message starts here. Its delta and status can go out now, while
    // the length has to wait for the last piece.
    if (smf->pendingSysEx.empty()) {
        WriteVlq(smf, ev.delta);
        if (data[0] == 0xF0 || data[0] == 0xF7) {
            WriteByte(smf, data[0]);
            ++data;
            --bytes;
        } else {
            // Data that starts with neither status byte is written under 0xF7 and keeps all its
            // bytes.
            WriteByte(smf, 0xF7);
        }
    }
    // A SysEx event ends running status, so the next channel message states its own.
    smf->running = 0;
    // Mirrors how ReadSysExPiece cuts messages. For 2000 bytes after F0, the first block leaves
    // 1023 bytes pending, the second adds 977, and the length written is 2000 (8F 50).
    if (b->sx_Bytes == SMF_PIECE_BYTES && b->sx_Data[SMF_PIECE_BYTES - 1] != 0xF7) {
        // A full piece continues in the next block: kept until the message is complete.
        smf->pendingSysEx.insert(smf->pendingSysEx.end(), data, data + bytes);
        return;
    }
    WriteVlq(smf, static_cast<uint32_t>(smf->pendingSysEx.size() + static_cast<size_t>(bytes)));
    WriteRaw(smf, smf->pendingSysEx.data(), smf->pendingSysEx.size());
    WriteRaw(smf, data, static_cast<size_t>(bytes));
    smf->pendingSysEx.clear();
}

// A message's remaining bytes when the file ends inside a continued SysEx.
void FlushPendingSysEx(SmfFile* smf) {
    if (smf->pendingSysEx.empty()) return;
    // Delta and status were written with the first piece, so only length and data are due. This
    // must run before EndTrack for the bytes to count in the chunk.
    WriteVlq(smf, static_cast<uint32_t>(smf->pendingSysEx.size()));
    WriteRaw(smf, smf->pendingSysEx.data(), smf->pendingSysEx.size());
    smf->pendingSysEx.clear();
}

// Data length of a meta event for SmfWriteMeta. Text types are measured with strlen, so their data
// must end in a zero byte and can hold none inside; types not listed get 0.
int32_t MetaLength(int32_t type, const uint8_t* data) {
    switch (type) {
        case 0x00:
        case 0x59: return 2;
        case 0x20: return 1;
        case 0x51: return 3;
        case 0x54: return 5;
        case 0x58: return 4;
        default: break;
    }
    if ((type >= 0x01 && type <= 0x07) || type == 0x7F)
        return data ? static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(data))) : 0;
    return 0;
}

}  // namespace

SysExBlock* FindSysExBlock(const SysExList* list, int32_t id) {
    for (SysExBlock* b = list ? list->sxl_Head : nullptr; b; b = b->sx_Next)
        if (b->sx_Id == id) return b;
    return nullptr;
}

// Accepts a MIDI header only at the very start or inside a RIFF file of type RMID. SmfOpen is more
// lenient, as it searches for the header.
int IsMidiFile(const std::string& path) {
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read)) return 0;
    uint8_t h[12] = {};
    const int64_t got = f.Read(h, 12);
    if (got >= 4 && std::memcmp(h, "MThd", 4) == 0) return 1;
    if (got >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "RMID", 4) == 0) return 1;
    return 0;
}

// Returns the number of tracks when reading, 0 when writing and -1 on failure, with `*out` null.
// `format` is an output when reading and an input when writing. The caller ends the file with
// SmfClose.
int32_t SmfOpen(SmfFile** out, const std::string& path, int32_t* format, char mode, std::string* problem) {
    if (out) *out = nullptr;
    if (!out || (mode != 'r' && mode != 'w')) {
        Fail(problem, path, "bad open mode");
        return -1;
    }
    auto smf = std::make_unique<SmfFile>();
    smf->mode = mode;
    smf->path = path;
    if (mode == 'w') {
        smf->finalPath = plat::os::LocalFormOf(path);
        // All data goes to a neighbour of the target, so an existing file keeps its content until
        // SmfClose renames the finished one over it.
        smf->tempPath = smf->finalPath + ".qortmp";
        if (!smf->file.Open(smf->tempPath, plat::os::OpenMode::CreateAlways)) {
            Fail(problem, path, std::string("cannot be created (") + std::strerror(errno) + ")");
            return -1;
        }
        smf->format = format ? *format : 0;
        WriteHeader(smf.get());
        if (smf->writeFailed) {
            smf->file.Close();
            plat::os::DeleteFile(smf->tempPath);
            Fail(problem, path, "cannot be written");
            return -1;
        }
        // The header is written by position, so the write position is set past its 14 bytes before
        // the first chunk.
        smf->file.Seek(14, plat::os::SeekOrigin::Begin);
        *out = smf.release();
        return 0;
    }
    const std::string local = plat::os::ToLocalPath(path);
    const std::string why = plat::os::InputFileProblem(local);
    if (!why.empty() || !smf->file.Open(local, plat::os::OpenMode::Read)) {
        Fail(problem, path, why.empty() ? "cannot be opened" : why);
        return -1;
    }
    smf->fileSize = smf->file.Size();
    uint32_t headerLength = 0;
    const int64_t body = FindChunk(smf.get(), 0, "MThd", &headerLength);
    if (body < 0) {
        Fail(problem, path, "not a MIDI file (no \"MThd\" header)");
        return -1;
    }
    uint8_t h[6];
    // A header longer than 6 bytes is accepted; the track search starts after its full stated
    // length.
    if (headerLength < 6 || smf->file.ReadAt(body, h, 6) != 6) {
        Fail(problem, path, "the MIDI header is cut short");
        return -1;
    }
    if (static_cast<int64_t>(headerLength) > smf->fileSize - body) {
        Fail(problem, path, "the MIDI header's length lies past the end of the file");
        return -1;
    }
    smf->format = static_cast<int32_t>(GetBE(h, 2));
    // Format 2 is read as format 1, so only 3 and above are refused below.
    if (smf->format == 2) smf->format = 1;
    if (smf->format > 2) {
        Fail(problem, path, "unknown MIDI file format " + std::to_string(smf->format));
        return -1;
    }
    const uint32_t claimed = GetBE(h + 2, 2);
    const uint16_t division = static_cast<uint16_t>(GetBE(h + 4, 2));
    // Bit 15 marks a SMPTE division: 0xE728 is 25 frames of 40 ticks and becomes 500 ticks per
    // quarter note.
    smf->division = (division & 0x8000) ? SmpteDivision(division) : division;
    if (smf->division <= 0) {
        Fail(problem, path, "the MIDI header's time division " + std::to_string(division) + " is not usable");
        return -1;
    }
    // Track chunks in file order, each found after the previous one's data; the
    // first missing chunk ends the list.
    int64_t from = body + headerLength;
    while (smf->tracks.size() < std::min<uint32_t>(claimed, SMF_MAX_TRACKS)) {
        uint32_t length = 0;
        const int64_t start = FindChunk(smf.get(), from, "MTrk", &length);
        if (start < 0) break;
        auto t = std::make_unique<SmfTrack>();
        t->index = static_cast<int32_t>(smf->tracks.size());
        t->start = start;
        // A track that claims more than the file holds is cut, noted as damage and still read as
        // far as it goes.
        t->end = std::min<int64_t>(start + static_cast<int64_t>(length), smf->fileSize);
        if (smf->damage.empty() && start + static_cast<int64_t>(length) > smf->fileSize)
            smf->damage = "track " + std::to_string(t->index + 1) + "'s length (" + std::to_string(length) +
                          " bytes from byte " + std::to_string(start) + ") passes the end of the file at byte " +
                          std::to_string(smf->fileSize);
        t->buffer.resize(kBufferBytes);
        smf->tracks.push_back(std::move(t));
        from = smf->tracks.back()->end;
    }
    // A header that names 0 tracks opens as an empty file; one that names some needs at least one
    // chunk.
    if (claimed && smf->tracks.empty()) {
        Fail(problem, path, "no MIDI track (\"MTrk\") found");
        return -1;
    }
    smf->trackCount = static_cast<int32_t>(smf->tracks.size());
    // Compared with the capped number, so tracks beyond SMF_MAX_TRACKS are left out without
    // counting as damage.
    if (smf->damage.empty() && smf->trackCount < static_cast<int32_t>(std::min<uint32_t>(claimed, SMF_MAX_TRACKS)))
        smf->damage = "the header names " + std::to_string(claimed) + " tracks, " + std::to_string(smf->trackCount) +
                      " are in the file";
    if (format) *format = smf->format;
    // Puts each track at its start. Until then pos is 0, in front of the track's data, where
    // ReadByte refuses to read.
    SmfRewind(smf.get());
    *out = smf.release();
    return (*out)->trackCount;
}

// Frees `smf` on success and on failure, so the pointer must not be used afterwards. When writing,
// this is where a failed write comes to light.
int32_t SmfClose(SmfFile* smf, std::string* problem) {
    if (!smf) return -1;
    std::unique_ptr<SmfFile> owner(smf);
    if (smf->mode == 'r') return 0;
    if (smf->currentTrack >= 0) {
        FlushPendingSysEx(smf);
        EndTrack(smf);
    }
    // Only now are the track count and format final, since EndTrack has closed the last chunk.
    WriteHeader(smf);
    const bool flushed = smf->file.Flush();
    const bool closed = smf->file.Close();
    // The rename comes last and only if each write, the flush and the close succeeded; otherwise
    // the target is left untouched.
    if (smf->writeFailed || !flushed || !closed ||
        std::rename(smf->tempPath.c_str(), smf->finalPath.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        plat::os::DeleteFile(smf->tempPath);
        Fail(problem, smf->path, "cannot be written (" + why + ")");
        return -1;
    }
    return 0;
}

// Starts both event reading and the meta searches over. The SysEx counter is not reset, so a
// second pass gives its blocks new ids.
void SmfRewind(SmfFile* smf) {
    if (!smf) return;
    for (auto& t : smf->tracks) {
        t->pos = t->start;
        t->bufferPos = 0;
        t->bufferBytes = 0;
        t->sysexLeft = 0;
        t->running = 0;
        t->ended = false;
        t->pendingDelta = 0;
        for (int i = 0; i < kMetaTypes; ++i) {
            t->metaPos[i] = t->start;
            t->metaTicks[i] = 0;
            t->metaRunning[i] = 0;
        }
    }
    smf->currentTrack = 0;
}

// Fills up to `count` events from where the last call on this track stopped. Fewer mean the end of
// the track, and SmfDamage tells whether it was a regular one. Invalid arguments give 0.
int32_t SmfReadEvents(SmfFile* smf, int32_t track, SmfEvent* events, int32_t count, SysExList* sysex) {
    if (!smf || smf->mode != 'r' || track < 0 || track >= smf->trackCount || !events) return 0;
    smf->currentTrack = track;
    SmfTrack* t = smf->tracks[static_cast<size_t>(track)].get();
    int32_t n = 0;
    while (n < count) {
        if (ReadOne(smf, t, &events[n], sysex)) break;
        if (events[n].status == 0x00) continue;  // tempo: its delta reaches the next event
        ++n;
    }
    return n;
}

// Returns the absolute tick of the next meta event of this type, or -1. Each type resumes after
// its own last hit, independent of the others and of SmfReadEvents. Damage found here just ends
// the search.
int32_t SmfFindMeta(SmfFile* smf, int32_t track, int32_t type, const uint8_t** data, int32_t* length) {
    if (!smf || smf->mode != 'r' || track < 0 || track >= smf->trackCount || type < 0 || type >= kMetaTypes)
        return -1;
    SmfTrack* t = smf->tracks[static_cast<size_t>(track)].get();
    int64_t pos = t->metaPos[type];
    if (pos < 0) return -1;
    uint8_t running = t->metaRunning[type];
    // Counts from the resume point only: with a hit at tick 96 and the next 48 ticks later,
    // metaTicks goes from 96 to 144.
    uint32_t ticks = 0;
    auto none = [&] {
        // Remembers that nothing more will be found, so later calls return at once instead of
        // scanning the rest again.
        t->metaPos[type] = -1;
        return -1;
    };
    for (;;) {
        uint32_t delta = 0;
        uint8_t status = 0;
        if (!ReadVlq(smf, t, &pos, &delta) || !ReadByte(smf, t, &pos, &status)) return none();
        ticks += delta;
        if (status == 0xFF) {
            uint8_t metaType = 0;
            uint32_t len = 0;
            if (!ReadByte(smf, t, &pos, &metaType) || !ReadVlq(smf, t, &pos, &len)) return none();
            if (metaType == 0x2F) return none();
            if (metaType != type) {
                if (!Skip(t, &pos, len)) return none();
                continue;
            }
            // Longer data is cut to one piece. `length` reports the bytes kept, and the rest is
            // skipped so the next search starts at an event.
            const uint32_t keep = std::min<uint32_t>(len, SMF_PIECE_BYTES);
            for (uint32_t i = 0; i < keep; ++i)
                if (!ReadByte(smf, t, &pos, &smf->meta[i])) return none();
            if (keep < SMF_PIECE_BYTES) smf->meta[keep] = 0;
            if (!Skip(t, &pos, len - keep)) return none();
            // The search state is stored only after a complete hit; the scan itself works on local
            // copies.
            t->metaPos[type] = pos;
            t->metaRunning[type] = running;
            t->metaTicks[type] += ticks;
            if (data) *data = smf->meta;
            if (length) *length = static_cast<int32_t>(keep);
            // The mask keeps the tick from turning negative, so -1 can only mean that nothing was
            // found.
            return static_cast<int32_t>(t->metaTicks[type] & 0x7FFFFFFF);
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t len = 0;
            if (!ReadVlq(smf, t, &pos, &len) || !Skip(t, &pos, len)) return none();
            continue;
        }
        int need = 0;
        if (status & 0x80) {
            running = status;
            need = DataBytes(status);
        } else {
            if (!running) return none();
            // The byte taken as status was already the first data byte: with running status 0x90
            // one byte is left to skip, with 0xC0 none.
            need = DataBytes(running) - 1;
        }
        if (!Skip(t, &pos, static_cast<uint32_t>(need))) return none();
    }
}

int32_t SmfGetDivision(const SmfFile* smf) { return smf ? smf->division : 0; }

void SmfSetDivision(SmfFile* smf, int32_t division) {
    // Values with bit 15 set would read as a SMPTE division, so only 1 to 0x7FFF are taken and
    // others are ignored. Any time before SmfClose will do.
    if (smf && division > 0 && division < 0x8000) smf->division = division;
}

// Returns `count` even if a write failed; that shows in SmfClose. With a `count` of 0 the track's
// chunk is still opened.
int32_t SmfWriteEvents(SmfFile* smf, int32_t track, const SmfEvent* events, int32_t count,
                       const SysExList* sysex) {
    if (!smf || smf->mode != 'w' || !events) return 0;
    SelectWriteTrack(smf, track);
    for (int32_t i = 0; i < count; ++i) {
        const SmfEvent& ev = events[i];
        // WriteSysEx writes the delta itself, because a continuation piece must not put one in the
        // middle of a message.
        if (ev.status == 0xF0) {
            WriteSysEx(smf, ev, sysex);
            continue;
        }
        WriteVlq(smf, ev.delta);
        if (ev.status == 0x00) {
            const uint8_t tempo[6] = {0xFF, 0x51, 0x03, ev.data1, ev.data2, ev.data3};
            WriteRaw(smf, tempo, 6);
            // Readers drop running status at a meta event: the next message states its own.
            smf->running = 0;
            continue;
        }
        // A repeated status is left out: after 90 3C 40, a second 0x90 message with data 3C 00
        // needs only its delta and those two bytes.
        if (ev.status != smf->running) {
            WriteByte(smf, ev.status);
            smf->running = ev.status;
        }
        const int n = DataBytes(ev.status);
        // A data byte with the high bit set would be read back as a status byte.
        if (n >= 1) WriteByte(smf, ev.data1 & 0x7F);
        if (n >= 2) WriteByte(smf, ev.data2 & 0x7F);
    }
    return count;
}

// Takes an explicit length, so the data may contain zero bytes or be longer than one piece.
int32_t SmfWriteMetaBytes(SmfFile* smf, int32_t track, int32_t type, const uint8_t* data, int32_t length,
                          uint32_t delta) {
    if (!smf || smf->mode != 'w' || type < 0 || type > 0x7F || length < 0) return -1;
    SelectWriteTrack(smf, track);
    WriteVlq(smf, delta);
    const uint8_t head[2] = {0xFF, static_cast<uint8_t>(type)};
    WriteRaw(smf, head, 2);
    WriteVlq(smf, static_cast<uint32_t>(length));
    if (length && data) WriteRaw(smf, data, static_cast<size_t>(length));
    else if (length) smf->writeFailed = true;
    smf->running = 0;
    // Also -1 when an earlier write to this file failed, since the mark is never cleared.
    return smf->writeFailed ? -1 : 0;
}

int32_t SmfWriteMeta(SmfFile* smf, int32_t track, int32_t type, const uint8_t* data, uint32_t delta) {
    return SmfWriteMetaBytes(smf, track, type, data, MetaLength(type, data), delta);
}

// The reference points into `smf` and ends with SmfClose. The text can appear late, as damage
// inside a track is noted only when SmfReadEvents reaches it.
const std::string& SmfDamage(const SmfFile* smf) {
    static const std::string none;
    return smf ? smf->damage : none;
}
