// The MPEG audio encoders (see MpegEncoders.h).
#include "platform/codec/MpegEncoders.h"

#include "platform/codec/EncoderLibraries.h"

namespace plat::codec {

namespace {
// The encoders' output room for `frames` frames (the libraries' worst case).
size_t Room(int32_t frames) { return static_cast<size_t>(frames) * 5 / 4 + 7200 + 16384; }
}  // namespace

// ---- layer II ----

Mp2Encoder::~Mp2Encoder() { Close(); }

bool Mp2Encoder::Available() { return lib::TwoLame() != nullptr; }

// Replaces any encoder already open, then creates and configures a new one. The handle is stored
// before the settings are applied, so Close can free it when the library refuses them.
bool Mp2Encoder::Open(const MpegEncoderSettings& s) {
    Close();
    const lib::TwoLameApi* t = lib::TwoLame();
    if (!t) return false;
    twolame_options* o = t->twolame_init();
    if (!o) return false;
    options_ = o;
    channels_ = s.channels;
    // In the order of the mode numbers in MpegEncoderSettings. The mask at the lookup keeps the
    // index within the four entries, so 3 gives mono and 4 wraps to stereo.
    static const TWOLAME_MPEG_mode modes[] = {TWOLAME_STEREO, TWOLAME_JOINT_STEREO, TWOLAME_DUAL_CHANNEL, TWOLAME_MONO};
    t->twolame_set_num_channels(o, s.channels);
    // Input and output rates are equal, so the library does not resample.
    t->twolame_set_in_samplerate(o, s.rate);
    t->twolame_set_out_samplerate(o, s.rate);
    t->twolame_set_bitrate(o, s.kbits);
    t->twolame_set_mode(o, modes[s.mode & 3]);
    t->twolame_set_version(o, s.rate >= 32000 ? TWOLAME_MPEG1 : TWOLAME_MPEG2);
    // Has to follow the setters: here the library checks the combination of rate, bitrate and mode
    // and prepares itself for it.
    if (t->twolame_init_params(o) != 0) {
        Close();
        return false;
    }
    return true;
}

// Grows the buffer by the worst case, encodes into the new part and cuts it back to the bytes
// written. For 1152 frames the room is 1440 + 7200 + 16384 = 25024 bytes. Earlier content is kept,
// and after a failure the buffer has its old length again.
bool Mp2Encoder::Encode(const int16_t* samples, int32_t frames, std::vector<uint8_t>* out) {
    if (!options_) return false;
    const size_t at = out->size();
    out->resize(at + Room(frames));
    const int n = lib::TwoLame()->twolame_encode_buffer_interleaved(static_cast<twolame_options*>(options_), samples, frames,
                                                                   out->data() + at, static_cast<int>(out->size() - at));
    out->resize(at + static_cast<size_t>(n > 0 ? n : 0));
    // 0 bytes is a success: the library holds samples back until it has a full frame.
    return n >= 0;
}

// Brings out the samples still held for an unfinished frame. Call it after the last Encode and
// before Close, which would drop them.
bool Mp2Encoder::Flush(std::vector<uint8_t>* out) {
    if (!options_) return false;
    const size_t at = out->size();
    out->resize(at + 16384);
    const int n = lib::TwoLame()->twolame_encode_flush(static_cast<twolame_options*>(options_), out->data() + at, 16384);
    out->resize(at + static_cast<size_t>(n > 0 ? n : 0));
    return n >= 0;
}

void Mp2Encoder::Close() {
    if (!options_) return;
    auto* o = static_cast<twolame_options*>(options_);
    // The library clears the pointer it is given, here the local copy, so the member is reset
    // separately.
    lib::TwoLame()->twolame_close(&o);
    options_ = nullptr;
}

// ---- layer III ----

Mp3Encoder::~Mp3Encoder() { Close(); }

bool Mp3Encoder::Available() { return lib::Lame() != nullptr; }

// Works as Mp2Encoder::Open does, including the release through Close on failure. channels_ is
// kept because it later decides which library call takes the samples.
bool Mp3Encoder::Open(const MpegEncoderSettings& s) {
    Close();
    const lib::LameApi* l = lib::Lame();
    if (!l) return false;
    lame_global_flags* f = l->lame_init();
    if (!f) return false;
    flags_ = f;
    channels_ = s.channels;
    static const MPEG_mode modes[] = {STEREO, JOINT_STEREO, DUAL_CHANNEL, MONO};
    l->lame_set_num_channels(f, s.channels);
    l->lame_set_in_samplerate(f, s.rate);
    l->lame_set_out_samplerate(f, s.rate);
    l->lame_set_brate(f, s.kbits);
    l->lame_set_mode(f, modes[s.mode & 3]);
    // LAME's scale runs from 0 (best, slowest) to 9, so 2 favours quality over speed.
    l->lame_set_quality(f, 2);
    // Makes the library reserve the stream's first frame for the information that InfoFrame()
    // delivers at the end.
    l->lame_set_bWriteVbrTag(f, 1);
    if (l->lame_init_params(f) < 0) {
        Close();
        return false;
    }
    return true;
}

bool Mp3Encoder::Encode(const int16_t* samples, int32_t frames, std::vector<uint8_t>* out) {
    if (!flags_) return false;
    const size_t at = out->size();
    out->resize(at + Room(frames));
    auto* f = static_cast<lame_global_flags*>(flags_);
    int n;
    if (channels_ == 2) {
        // The library's prototype takes a non-const pointer, hence the cast.
        n = lib::Lame()->lame_encode_buffer_interleaved(f, const_cast<short*>(samples), frames, out->data() + at,
                                                        static_cast<int>(out->size() - at));
    } else {
        // The interleaved call reads two samples per frame, so mono goes through the planar float
        // call, which expects full scale 1.0: 16384 becomes 0.5 and -32768 becomes -1.0. The same
        // buffer serves as both channels. planar_ is a member so that its memory is reused between
        // calls.
        planar_.resize(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i) planar_[static_cast<size_t>(i)] = samples[i] / 32768.0f;
        n = lib::Lame()->lame_encode_buffer_ieee_float(f, planar_.data(), planar_.data(), frames, out->data() + at,
                                                       static_cast<int>(out->size() - at));
    }
    out->resize(at + static_cast<size_t>(n > 0 ? n : 0));
    return n >= 0;
}

// Samples have full scale 1.0. Mono input is already planar and goes to the library without a
// copy, given as both left and right.
bool Mp3Encoder::EncodeFloat(const float* samples, int32_t frames, std::vector<uint8_t>* out) {
    if (!flags_) return false;
    const size_t at = out->size();
    out->resize(at + Room(frames));
    auto* f = static_cast<lame_global_flags*>(flags_);
    const int n = channels_ == 2
                      ? lib::Lame()->lame_encode_buffer_interleaved_ieee_float(f, samples, frames, out->data() + at,
                                                                               static_cast<int>(out->size() - at))
                      : lib::Lame()->lame_encode_buffer_ieee_float(f, samples, samples, frames, out->data() + at,
                                                                   static_cast<int>(out->size() - at));
    out->resize(at + static_cast<size_t>(n > 0 ? n : 0));
    return n >= 0;
}

// Ends the stream with what the library still holds. It belongs before InfoFrame(), whose lengths
// must cover these last frames too.
bool Mp3Encoder::Flush(std::vector<uint8_t>* out) {
    if (!flags_) return false;
    const size_t at = out->size();
    out->resize(at + 16384);
    const int n = lib::Lame()->lame_encode_flush(static_cast<lame_global_flags*>(flags_), out->data() + at, 16384);
    out->resize(at + static_cast<size_t>(n > 0 ? n : 0));
    return n >= 0;
}

// Needs the encoder still open, so call it between Flush and Close; after Close the result is
// empty.
std::vector<uint8_t> Mp3Encoder::InfoFrame() {
    std::vector<uint8_t> frame(8192);
    if (!flags_) return {};
    const size_t n = lib::Lame()->lame_get_lametag_frame(static_cast<lame_global_flags*>(flags_), frame.data(), frame.size());
    // When the buffer is too small the library returns the size it needs, so a value above 8192
    // means nothing was written and gives an empty result, as 0 does.
    frame.resize(n <= frame.size() ? n : 0);
    return frame;
}

// Frees the encoder without flushing it. A second call, or the destructor after it, does nothing.
void Mp3Encoder::Close() {
    if (!flags_) return;
    lib::Lame()->lame_close(static_cast<lame_global_flags*>(flags_));
    flags_ = nullptr;
}

}  // namespace plat::codec
