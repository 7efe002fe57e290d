/*
 * Serves an Ogg Vorbis file as 16-bit PCM, with the decoding left to one decoder object. CanRead
 * and Open both close the current stream first, so a probe on a reader in use ends its playback.
 * Open derives the wave format that Read needs for counting frames and GetFormat reports, so both
 * refuse to work before it.
 */
#include "media/OGGReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/codec/CodecTable.h"
#include "platform/os/files/Path.h"

COGGReader::COGGReader() = default;
COGGReader::~COGGReader() {
    Close();
    alive_ = false;
}

// The answer is 0 for a readable file and 1 otherwise, the reverse of a truth value.
int32_t COGGReader::CanRead(const char* path) {
    if (!alive_ || !path || !plat::codec::IsCodecUsable(plat::codec::Codec::OggVorbis)) return 1;
    Close();
    // The probe opens and closes; the reason of a refusal stays in Error().
    if (!decoder_.Open(plat::os::ToLocalPath(path))) return 1;
    decoder_.Close();
    return 0;
}

int32_t COGGReader::Open(const char* path, const SourceBlock*, uint32_t, WorkSimpleCallback*) {
    Close();
    if (!alive_ || !path || !plat::codec::IsCodecUsable(plat::codec::Codec::OggVorbis)) return READER_E_FAIL;
    if (!decoder_.Open(plat::os::ToLocalPath(path))) return READER_E_FAIL;
    open_ = true;
    const uint16_t ch = static_cast<uint16_t>(decoder_.Channels());
    // Two channels at 44100 Hz give a block of 4 bytes and 176400 bytes per second.
    output_ = {1, ch, static_cast<uint32_t>(decoder_.Rate()), 0, static_cast<uint16_t>(ch * 2), 16, 0};
    output_.nAvgBytesPerSec = output_.nBlockAlign * output_.nSamplesPerSec;
    PackWaveFormat(output_, outputRecord_);
    return READER_S_OK;
}

int32_t COGGReader::Close() {
    if (alive_ && open_) decoder_.Close();
    open_ = false;
    return READER_S_OK;
}

// The byte count goes in as room and comes back as what was delivered. Room for part of a frame is
// left unused, and a negative decoder result becomes 0 bytes with a success code.
int32_t COGGReader::Read(int64_t firstFrame, void* buffer, int32_t* bytes, int32_t) {
    if (!alive_ || !open_ || !buffer || !bytes || *bytes < 0 || output_.nBlockAlign == 0) return READER_E_FAIL;
    const int64_t got = decoder_.Read16(firstFrame, static_cast<int16_t*>(buffer), *bytes / output_.nBlockAlign);
    *bytes = static_cast<int32_t>(std::max<int64_t>(got, 0) * output_.nBlockAlign);
    return READER_S_OK;
}

int32_t COGGReader::GetFormat(StreamInfo* info, int32_t) {
    if (!info) return READER_E_POINTER;
    *info = StreamInfo{};
    if (!open_) return READER_E_FAIL;
    info->validMask = 0xF3;
    info->fileKind = 6;
    info->length = decoder_.Frames();
    info->format = output_;
    info->bitrate = static_cast<uint32_t>(decoder_.Bitrate() / 1000);
    std::snprintf(info->description, sizeof info->description, "%d Hz, %s, %d kBit/s",
                  static_cast<int>(output_.nSamplesPerSec), output_.nChannels == 1 ? "Mono" : "Stereo",
                  static_cast<int>(info->bitrate));
    info->extraKind = 2;
    info->extraSize = 18;
    // This points into the reader itself, so it must not outlive it.
    info->extraData = outputRecord_;
    info->commentList = decoder_.Comments().empty() ? nullptr : decoder_.Comments().data();
    info->commentCount = static_cast<uint32_t>(decoder_.Comments().size());
    return READER_S_OK;
}
