// The MPEG, AVI/DV, Windows Media and QuickTime picture sources and the whole-file
// player, over the codec area's picture decoding.
#include "media/video/VideoStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/video/DirectVideoSound.h"
#include "platform/codec/VideoFrames.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"

namespace pc = plat::codec;

namespace {

// A null path becomes an empty string here, because building a std::string from a null pointer is
// undefined.
std::string LocalVideoPath(const char* path) { return plat::os::ToLocalPath(path ? path : ""); }

// The demuxer of the file, "" when it cannot be opened.
std::string ContainerOf(const char* path, pc::VideoFileFacts* facts) {
    // The facts are read into a local and copied out only on success, so after a failure the
    // caller's structure keeps what it held.
    pc::VideoFileFacts f;
    if (!pc::ReadVideoFileFacts(LocalVideoPath(path), &f)) return "";
    if (facts) *facts = f;
    return f.container;
}

}  // namespace

// A null first identifier matches nothing, so QuickTime's Open rejects a missing format instead of
// reading through it.
bool SameFormat(const VideoFormatId* a, const VideoFormatId& b) {
    return a && a->data1 == b.data1 && a->data2 == b.data2 && a->data3 == b.data3 &&
           std::memcmp(a->data4, b.data4, 8) == 0;
}

// Rounds three bytes a pixel up to a multiple of 4: width 5 needs 15 bytes and gets (18 / 4) * 4 =
// 16.
int32_t PackedRowBytes(int32_t width) { return ((3 * width + 3) / 4) * 4; }

// Rebuilds the whole block, so a pointer into its earlier content must not be used afterwards.
void MakePackedPicture(std::vector<uint8_t>* block, int32_t width, int32_t height) {
    // A negative height counts as 0; converted to size_t directly it would become a huge
    // allocation.
    const size_t image = static_cast<size_t>(PackedRowBytes(width)) * static_cast<size_t>(std::max(height, 0));
    // Zero filling makes the picture black, so rows that a shorter copy doesn't reach show black
    // and not remains of the last picture.
    block->assign(40 + image, 0);
    plat::gfx::BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 24;
    h.biSizeImage = static_cast<uint32_t>(image);
    std::memcpy(block->data(), &h, 40);
}

// ---------------------------------------------------------------- CDShowStream

CDShowStream::CDShowStream() { Reset(); }
// Derived parts are already destroyed at this point, so the calls name this class's own versions.
CDShowStream::~CDShowStream() {
    if (IsStarted()) CDShowStream::Stop();
    CDShowStream::Reset();
}

// Back to the closed state: both state bits are cleared, and pictures handed out earlier become
// invalid with picture_. path_ is kept.
void CDShowStream::Reset() {
    reader_.reset();
    state_ = 0;
    kind_ = 0;
    length100ns_ = 0;
    timeScale_ = 1.0;
    start100ns_ = 0;
    lastDelivered_ = -1;
    frameRate_ = 25.0;
    left_ = top_ = 0;
    width_ = 320;
    height_ = 240;
    lastMode_ = 0;
    picture_.clear();
}

int32_t CDShowStream::Close() {
    Reset();
    return VS_OK;
}

// The new reader is built aside and moved in only once it has opened. On failure the earlier
// reader, size and length stay as they were, which SetDVResolution relies on when it reopens a
// file.
bool CDShowStream::OpenReader(const char* path, int32_t outWidth, int32_t outHeight) {
    auto r = std::make_unique<pc::VideoFrameReader>();
    if (!path || !r->Open(LocalVideoPath(path), outWidth, outHeight)) return false;
    const pc::VideoFileFacts& f = r->Facts();
    width_ = r->OutWidth();
    height_ = r->OutHeight();
    // A file without a usable rate keeps the rate already set, 25 after a Reset.
    if (f.frameRate > 0) frameRate_ = f.frameRate;
    // One millisecond is 10000 units of 100 ns, so 2000 ms is stored as 20000000.
    length100ns_ = f.lengthMs * 10000;
    path_ = path;
    reader_ = std::move(r);
    return true;
}

int32_t CDShowStream::GetInfo(VideoStreamInfo* info) {
    if (!info) return VS_NULL_POINTER;
    if (!IsOpen()) return VS_NOT_OPEN;
    info->vsi_Kind = kind_;
    info->vsi_Left = 0;
    info->vsi_Top = 0;
    info->vsi_Right = width_;
    info->vsi_Bottom = height_;
    info->vsi_FrameRate = frameRate_;
    return VS_OK;
}

// The time arguments are ignored: nothing is positioned here, as GetFrame receives the wanted time
// on each call. Starting twice is harmless.
int32_t CDShowStream::Start(int32_t, int64_t, int64_t) {
    if (!IsOpen()) return VS_NOT_OPEN;
    // The open bit alone doesn't prove a reader: CDirectVideo sets it for a file with sound only,
    // and RemoveAllFilters drops the reader while the bit stays.
    if (!reader_) return VS_FAIL;
    state_ |= 2u;
    return VS_OK;
}

// Clears only the started bit; the reader stays, so Start can follow without a new Open.
int32_t CDShowStream::Stop() {
    if (!IsStarted()) return VS_NOT_OPEN;
    state_ &= ~2u;
    return VS_OK;
}

int32_t CDShowStream::GetFrame(int32_t unit, int64_t* position, int64_t* duration, const uint8_t** picture,
                               int32_t mode) {
    if (!picture || !position) return VS_NULL_POINTER;
    if (!IsStarted()) return VS_NOT_OPEN;
    if (unit != VU_MS) return VS_BAD_UNIT;
    // The end itself is still allowed: with a length of 2000 ms, 2000 goes on to the reader and
    // 2001 returns VS_BEYOND_END.
    if (*position > length100ns_ / 10000) return VS_BEYOND_END;
    if (!reader_) return VS_FAIL;
    // The picture delivered last is handed out again for the same time (unless an
    // exact fetch is asked for).
    const int64_t wanted = *position;
    std::vector<uint8_t> rows;
    int64_t start = 0, end = 0;
    // On failure *position keeps the wanted time, since it is overwritten only after a picture has
    // been decoded.
    if (!reader_->PictureAt(wanted, &rows, &start, &end)) {
        *picture = nullptr;
        return VS_FAIL;
    }
    MakePackedPicture(&picture_, width_, height_);
    // The rows go behind the 40-byte header, and the smaller of the two sizes bounds the copy
    // should the reader's rows and the packed size differ.
    std::memcpy(picture_.data() + 40, rows.data(), std::min(rows.size(), picture_.size() - 40));
    lastDelivered_ = start;
    lastMode_ = mode;
    *picture = picture_.data();
    *position = static_cast<int64_t>(static_cast<double>(start) * timeScale_);
    // Position and duration describe the picture and not the request: with a scale of 1.0, a
    // picture from 40 to 80 ms gives position 40 and duration 40.
    if (duration) *duration = static_cast<int64_t>(static_cast<double>(end - start) * timeScale_);
    return VS_OK;
}

// An unknown type leaves *value untouched, while the CDirectVideo version sets it to 0 when it
// fails.
int32_t CDShowStream::GetLength(int32_t type, int32_t unit, int64_t* value) {
    if (!value) return VS_NULL_POINTER;
    if (unit != VU_MS) return VS_BAD_UNIT;
    if (!IsOpen()) return VS_NOT_OPEN;
    if (type == 1) *value = start100ns_ / 10000;
    else if (type == 2) *value = length100ns_ / 10000;
    else return VS_FAIL;
    return VS_OK;
}

// Takes the progress straight from 0 to 100 and returns VS_FAIL; no sound is written. A null
// progress is allowed.
int32_t CDShowStream::ExtractWithProgress(const char* text, VideoProgress* progress) {
    if (!IsOpen()) return VS_NOT_OPEN;
    if (progress) {
        progress->Begin(text, 0, 100);
        progress->Set(100);
        progress->End();
    }
    return VS_FAIL;
}

// ---------------------------------------------------------------- MPEG

int32_t CMPEG1Stream::Probe(const char* path) {
    pc::VideoFileFacts f;
    const std::string c = ContainerOf(path, &f);
    return (c == "mpeg" || c == "mpegvideo") && f.videoStreams > 0 ? VS_OK : VS_FAIL;
}

// Since the result doesn't tell success from failure, a caller learns that the stream is closed
// from the VS_NOT_OPEN of later calls such as GetInfo or Start.
int32_t CMPEG1Stream::Open(const char* path, const VideoFormatId*, uint32_t) {
    Reset();
    // A missing piece leaves the stream closed; the result is 0 in every case.
    if (Probe(path) != VS_OK || !OpenReader(path)) return VS_OK;
    kind_ = VK_MPEG;
    // The open bit comes last, after the reader is in place, so a stream of this class that counts
    // as open has been given a reader.
    state_ |= 1u;
    return VS_OK;
}

int32_t CMPEG1Stream::ExtractAudio(const char*, int32_t, VideoProgress* progress, int32_t) {
    return ExtractWithProgress("MPEG Audio Extraction...", progress);
}

// Unlike the MPEG-1 source, this one reports a file it can't open as VS_FAIL.
int32_t CMPEGDX8Stream::Open(const char* path, const VideoFormatId*, uint32_t) {
    Reset();
    if (Probe(path) != VS_OK || !OpenReader(path)) {
        Reset();
        return VS_FAIL;
    }
    // Pictures per second from the average picture time in whole 100 ns units, in
    // integer arithmetic (29.97 gives 29).
    const int64_t frameTime = frameRate_ > 0 ? static_cast<int64_t>(10000000.0 / frameRate_) : 0;
    // Whole rates survive the two truncations: 30 gives a picture time of 333333, and 10000000 /
    // 333333 is 30 again. The test avoids a division by zero.
    if (frameTime > 0) frameRate_ = static_cast<double>(10000000 / frameTime);
    kind_ = VK_MPEG;
    state_ |= 1u;
    return VS_OK;
}

// Start does nothing in this class, so the started bit that the base GetFrame demands is set just
// for the call and then put back as it was. Callers need only Open.
int32_t CMPEGDX8Stream::GetFrame(int32_t unit, int64_t* position, int64_t* duration, const uint8_t** picture,
                                 int32_t mode) {
    if (!picture || !position) return VS_NULL_POINTER;
    if (!IsOpen()) return VS_NOT_OPEN;
    if (unit != VU_MS) return VS_BAD_UNIT;
    // Neither *picture nor *position is written on this path although the result is 0, so a caller
    // has to clear its picture pointer beforehand to notice it.
    if (*position > length100ns_ / 10000) return VS_OK;  // nothing delivered
    const bool started = IsStarted();
    state_ |= 2u;
    const int32_t r = CDShowStream::GetFrame(unit, position, duration, picture, mode);
    if (!started) state_ &= ~2u;
    return r;
}

// ---------------------------------------------------------------- AVI / DV

int32_t CAviDVStream::Probe(const char* path) { return ContainerOf(path, nullptr) == "avi" ? VS_OK : VS_FAIL; }

// A file that is refused still gives 0 and leaves the stream closed, as with the MPEG-1 source.
int32_t CAviDVStream::Open(const char* path, const VideoFormatId*, uint32_t flags) {
    Close();
    pc::VideoFileFacts f;
    if (ContainerOf(path, &f) != "avi" || f.videoStreams < 1) return VS_OK;
    const bool general = (flags & 0x10u) != 0;
    // Without 0x10 the DV decoder must take the video; its display size follows the
    // low four bits.
    if (!general && f.videoCodec != "dvvideo") return VS_OK;
    int32_t divisor = 1;
    // With flag value 4, a DV video of 720 x 576 is opened at 180 x 144. In general mode the
    // divisor stays 1 and the low four bits have no effect.
    if (!general) switch (flags & 0xFu) {
            case 2: divisor = 2; break;
            case 4: divisor = 4; break;
            case 8: divisor = 8; break;
            default: divisor = 1; break;
        }
    if (!OpenReader(path, f.width / divisor, f.height / divisor)) return VS_OK;
    fields_ = general;
    // Made with the same width and height as picture_, so GetFrame can copy a whole picture,
    // header included, into it.
    if (fields_) MakePackedPicture(&separated_, width_, height_);
    kind_ = VK_AVIDV;
    state_ |= 1u;
    return VS_OK;
}

int32_t CAviDVStream::Close() {
    separated_.clear();
    fields_ = false;
    return CDShowStream::Close();
}

int32_t CAviDVStream::GetInfo(VideoStreamInfo* info) {
    const int32_t r = CDShowStream::GetInfo(info);
    // Each picture holds two fields, so 25 pictures are reported as 50. frameRate_ itself must
    // stay the picture rate, because GetFrame computes the picture's time from it.
    if (r == VS_OK && fields_) info->vsi_FrameRate = 2.0 * frameRate_;
    return r;
}

int32_t CAviDVStream::GetFrame(int32_t unit, int64_t* position, int64_t* duration, const uint8_t** picture,
                               int32_t mode) {
    // Saved first, because the base call replaces *position with the picture's start, from which
    // the field could no longer be told. A null position gets its error code from the base call.
    const int64_t wanted = position ? *position : 0;
    const int32_t r = CDShowStream::GetFrame(unit, position, duration, picture, mode);
    // The result is tested first, so *picture is not read when the base call has refused a null
    // pointer.
    if (r != VS_OK || !fields_ || !*picture) return r;
    const auto* h = PackedHeader(*picture);
    const int32_t rows = h->biHeight;
    if (rows < 400) return r;  // lower pictures are delivered unchanged
    // Line doubling from one field: the second when the time lies in the second half
    // of the picture's time.
    const double d = 1000.0 / frameRate_;
    // At 25 pictures a second d is 40 ms: time 130 leaves 10 and takes the first field, time 150
    // leaves 30 and takes the second.
    const double rest = std::fmod(static_cast<double>(wanted), d);
    const bool second = rest >= d / 2;
    std::memcpy(separated_.data(), *picture, std::min(separated_.size(), picture_.size()));
    // The same padding as PackedRowBytes in another form: width 5 gives (151 / 32) * 4 = 16.
    const int32_t stride = ((24 * h->biWidth + 31) / 32) * 4;
    uint8_t* base = separated_.data() + 40;
    auto row = [&](int32_t i) { return base + static_cast<size_t>(i) * stride; };
    if (!second) {
        // Even rows are kept and copied over the odd row after them: 0 to 1, 2 to 3. The bound
        // leaves the last row of an odd count alone.
        for (int32_t i = 0; i + 1 < rows; i += 2) std::memcpy(row(i + 1), row(i), stride);
    } else {
        // Odd rows are kept here. Row 0 has no odd row before it and takes row 1; then 1 goes to
        // 2, 3 to 4, and with 480 rows the last row, 479, stays itself.
        std::memcpy(row(0), row(1), stride);
        for (int32_t i = 1; i + 1 < rows; i += 2) std::memcpy(row(i + 1), row(i), stride);
    }
    *picture = separated_.data();
    return r;
}

int32_t CAviDVStream::ExtractAudio(const char*, int32_t, VideoProgress* progress, int32_t) {
    return ExtractWithProgress("AVI Audio Extraction...", progress);
}

// ---------------------------------------------------------------- Windows Media

int32_t CASFStream::Probe(const char* path) { return ContainerOf(path, nullptr) == "asf" ? VS_OK : VS_FAIL; }

// A file of another container gives 0 and stays closed, whereas an ASF file without video or one
// that can't be decoded gives VS_FAIL.
int32_t CASFStream::Open(const char* path, const VideoFormatId*, uint32_t) {
    Close();
    pc::VideoFileFacts f;
    if (ContainerOf(path, &f) != "asf") return VS_OK;
    if (f.videoStreams < 1) return VS_FAIL;  // no video pin
    if (!OpenReader(path)) return VS_FAIL;
    // Sound decides both the kind and the length: a 10 s file with sound reports 9200 ms, and
    // GetFrame then answers VS_BEYOND_END for later times. The length never drops below 0.
    kind_ = f.audioStreams > 0 ? VK_ASF_SOUND : VK_ASF;
    // With sound the graph reports 0.8 s less.
    if (kind_ == VK_ASF_SOUND) length100ns_ = std::max<int64_t>(0, length100ns_ - 8000000);
    state_ |= 1u;
    return VS_OK;
}

int32_t CASFStream::ExtractAudio(const char*, int32_t, VideoProgress* progress, int32_t) {
    return ExtractWithProgress("ASF Audio Extraction...", progress);
}

// ---------------------------------------------------------------- whole-file player

uint32_t (*CDirectVideo::clock)() = [] { return plat::os::GetTickCount(); };

// Constructor and destructor are defined here and not in the header, because the unique_ptr to
// DirectVideoSound needs the complete type, which the header only declares.
CDirectVideo::CDirectVideo() = default;

CDirectVideo::~CDirectVideo() { sound_.reset(); }

// The sound runs with the picture: from the current position, at the player's rate
// and volume.
void CDirectVideo::StartSound() {
    if (!hasSound_) return;
    // Created on the first run and kept afterwards; later runs, seeks and rate changes start the
    // same object again.
    if (!sound_) sound_ = std::make_unique<DirectVideoSound>();
    // The gain is set before the start so that the sound begins at the player's volume.
    sound_->SetGain(DirectVideoSound::GainOf(volume_));
    // GetPosition gives -1 when nothing is open, hence the lower bound of 0.
    sound_->Start(soundPath_, std::max<int64_t>(0, GetPosition()), rate_);
}

// Tries a real Open on this very object, so whatever it had open is closed.
int32_t CDirectVideo::Probe(const char* path) {
    const int32_t r = Open(path, &kVideoFormatRGB24, 0);
    Close();
    // VS_NO_PICTURE is positive and would pass the sign test below as a success, so it is turned
    // into a failure first.
    if (r == VS_NO_PICTURE) return VS_FAIL;
    return r < 0 ? r : VS_OK;
}

int32_t CDirectVideo::Open(const char* path, const VideoFormatId*, uint32_t) {
    Close();
    pc::VideoFileFacts f;
    if (!path || !pc::ReadVideoFileFacts(LocalVideoPath(path), &f)) return VS_FAIL;
    // Set after Close, which clears it, and before the picture test, because a file with sound
    // only must still be playable.
    hasSound_ = f.audioStreams > 0;
    soundPath_ = LocalVideoPath(path);
    if (f.videoStreams < 1 || f.width <= 0 || f.height <= 0 || !OpenReader(path)) {
        // Rendered (its sound plays) but without a picture.
        length100ns_ = f.lengthMs * 10000;
        // A zero size makes GetInfo report an empty rectangle, and without a reader CurrentPicture
        // returns null.
        width_ = height_ = 0;
        state_ |= 1u;
        return VS_NO_PICTURE;
    }
    // Replaces the rate OpenReader took from the file; this class's GetInfo reports 25 as well.
    frameRate_ = 25.0;
    aspectX_ = f.aspectX;
    aspectY_ = f.aspectY;
    position100ns_ = 0;
    running_ = false;
    SetDVResolution(1);
    state_ |= 1u;
    return VS_OK;
}

int32_t CDirectVideo::SetDVResolution(int32_t type) {
    if (GetDirectXVersion() < 0x800 || !reader_ || reader_->Facts().videoCodec != "dvvideo") return VS_FAIL;
    const int32_t divisor = type == 2 ? 2 : type == 4 ? 4 : type == 8 ? 8 : 1;
    // Copied by value, since OpenReader replaces the reader these facts come from. With type 4,
    // 720 x 576 becomes 180 x 144.
    const pc::VideoFileFacts f = reader_->Facts();
    const int32_t w = f.width / divisor, h = f.height / divisor;
    // The file is opened again only when the size really changes. Position and running state
    // aren't touched, so playback goes on; if opening fails, the old reader keeps serving.
    if (w > 0 && h > 0 && (reader_->OutWidth() != w || reader_->OutHeight() != h)) {
        const std::string path = path_;
        const int64_t length = length100ns_;
        if (OpenReader(path.c_str(), w, h)) frameRate_ = 25.0;
        length100ns_ = length;
    }
    return VS_FAIL;
}

// The open bit, the length and the clock values stay, so GetPosition still answers while
// CurrentPicture returns null.
void CDirectVideo::RemoveAllFilters() {
    if (sound_) sound_->Stop();
    reader_.reset();
}

// Rate and volume outlive the file and apply to the next one opened; the window attachment and the
// position don't.
int32_t CDirectVideo::Close() {
    RemoveAllFilters();
    hasSound_ = false;
    running_ = false;
    owner_ = nullptr;
    position100ns_ = 0;
    aspectX_ = aspectY_ = 0;
    CDShowStream::Reset();
    return VS_OK;
}

int32_t CDirectVideo::GetInfo(VideoStreamInfo* info) {
    if (!info) return VS_FAIL;
    info->vsi_Left = 0;
    info->vsi_Top = 0;
    int32_t w = width_;
    int32_t x = 0, y = 0;
    // The height is kept and the width follows the aspect: 720 x 576 at 4:3 becomes 4 * 576 / 3 =
    // 768. Comparing products in 64 bits avoids both rounding and overflow.
    if (GetPictureAspectRatio(&x, &y) && x > 0 && y > 0 &&
        static_cast<int64_t>(x) * height_ != static_cast<int64_t>(y) * w)
        w = static_cast<int32_t>(static_cast<int64_t>(x) * height_ / y);
    info->vsi_Right = w;
    info->vsi_Bottom = height_;
    info->vsi_FrameRate = 25.0;
    return VS_OK;
}

int32_t CDirectVideo::GetLength(int32_t type, int32_t unit, int64_t* value) {
    if (!value) return VS_FAIL;
    if (type != 2 || !IsOpen()) {
        *value = 0;
        return VS_FAIL;
    }
    // A file of 2500 ms gives 2 in unit 1, 2500 in unit 2 and 25000000 in unit 3; seconds are cut,
    // not rounded.
    switch (unit) {
        case 1: *value = length100ns_ / 10000000; return VS_OK;
        case 2: *value = length100ns_ / 10000; return VS_OK;
        case 3: *value = length100ns_; return VS_OK;
        default: *value = 0; return VS_FAIL;
    }
}

int CDirectVideo::PlayVideo() {
    firstRun_ = false;
    // A second call while running must not move the start of the run, or the position would jump
    // back.
    if (!running_) {
        running_ = true;
        runStart_ = clock();
        runFrom100ns_ = position100ns_;
        // Comes after the run values are set, because StartSound asks GetPosition where to begin.
        StartSound();
    }
    return 1;
}

int CDirectVideo::PauseVideo() {
    // Must precede clearing running_: once that is false, GetPosition returns the stored position
    // and the time played in this run would be lost.
    if (running_) position100ns_ = GetPosition() * 10000;
    running_ = false;
    if (sound_) sound_->Stop();
    return 1;
}

bool CDirectVideo::Seek(int64_t ms) {
    if (!IsOpen()) return false;
    // Held within the file: with a length of 60 s, Seek(-5) goes to 0 and Seek(70000) to 60 s.
    position100ns_ = std::clamp<int64_t>(ms * 10000, 0, length100ns_);
    // The run is counted afresh from the new position; otherwise the time elapsed before the seek
    // would be added to it.
    runStart_ = clock();
    runFrom100ns_ = position100ns_;
    if (running_) StartSound();
    return true;
}

int64_t CDirectVideo::GetPosition() const {
    if (!IsOpen()) return -1;
    int64_t p = position100ns_;
    // While running, the position is computed from the clock: starting at 1 s with 500 ms elapsed
    // at rate 2.0 gives 2000 ms. The unsigned 32-bit difference stays right when the tick counter
    // wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (running_)
        p = runFrom100ns_ +
            static_cast<int64_t>(static_cast<double>(static_cast<uint32_t>(clock() - runStart_)) * rate_ * 10000.0);
    // The position stops at the file's length, but running_ is not cleared there.
    return std::min(p, length100ns_) / 10000;
}

void CDirectVideo::SetRate(double rate) {
    if (rate <= 0) rate = 1.0;
    // An unchanged rate returns early, so running sound isn't restarted for nothing.
    if (rate == rate_) return;
    // The run goes on from where it stands at the new rate.
    if (running_) {
        // Order matters: GetPosition needs the old rate and the old run start, so the position is
        // taken before either is replaced.
        runFrom100ns_ = GetPosition() * 10000;
        runStart_ = clock();
    }
    rate_ = rate;
    if (running_) StartSound();
}

void CDirectVideo::SetVolume(int32_t value) {
    // Turns a linear 0 to 127 scale into hundredths of a decibel: 127 gives 0, 64 gives -595 and 1
    // gives -4207. Values below 1 have no logarithm to use and get -10000.
    volume_ = value < 1 ? -10000 : static_cast<int32_t>(2000.0 * std::log10(static_cast<double>(value) / 127.0));
    if (sound_) sound_->SetGain(DirectVideoSound::GainOf(volume_));
}

bool CDirectVideo::GetPictureAspectRatio(int32_t* x, int32_t* y) const {
    // Without a known aspect the outputs stay untouched, so callers must test the result or preset
    // them.
    if (aspectX_ <= 0 || aspectY_ <= 0) return false;
    *x = aspectX_;
    *y = aspectY_;
    return true;
}

// Works without Start and whether or not the player is running. It fills the same picture_ buffer
// as GetFrame, so the result holds only until the next picture or Close.
const uint8_t* CDirectVideo::CurrentPicture() {
    if (!reader_) return nullptr;
    std::vector<uint8_t> rows;
    int64_t s = 0, e = 0;
    if (!reader_->PictureAt(std::max<int64_t>(0, GetPosition()), &rows, &s, &e)) return nullptr;
    MakePackedPicture(&picture_, width_, height_);
    std::memcpy(picture_.data() + 40, rows.data(), std::min(rows.size(), picture_.size() - 40));
    return picture_.data();
}

bool CanPlayWithDirectShow(const char* path) {
    if (!path) return false;
    std::string p = path;
    if (p.size() >= 4) {
        std::string ext = p.substr(p.size() - 4);
        // The cast is needed because std::tolower is undefined for negative char values.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".bkv") return false;
    }
    CDirectVideo v;
    // A file with sound only answers VS_NO_PICTURE and therefore doesn't count as playable.
    const bool ok = v.Open(path, &kVideoFormatRGB24, 0) == VS_OK;
    v.Close();
    return ok;
}

// ---------------------------------------------------------------- QuickTime

CQuickTimeMovie::~CQuickTimeMovie() {
    Stop();
    Close();
}

int32_t CQuickTimeMovie::Probe(const char* path) {
    pc::VideoFileFacts f;
    // A prefix test, so a container name that merely begins with "mov" and lists more names also
    // passes.
    return ContainerOf(path, &f).rfind("mov", 0) == 0 ? VS_OK : VS_FAIL;
}

int32_t CQuickTimeMovie::Open(const char* path, const VideoFormatId* format, uint32_t) {
    // Tested before Close, so a wrong format leaves a movie that is already open undisturbed; the
    // later failures leave the object closed.
    if (!SameFormat(format, kVideoFormatRGB24)) return VS_FAIL;
    Close();
    pc::VideoFileFacts f;
    if (ContainerOf(path, &f).rfind("mov", 0) != 0) return VS_FAIL;
    auto r = std::make_unique<pc::VideoFrameReader>();
    if (!r->Open(LocalVideoPath(path))) return VS_FAIL;
    reader_ = std::move(r);
    path_ = path;
    flags_ = 1;
    return VS_OK;
}

int32_t CQuickTimeMovie::Close() {
    reader_.reset();
    picture_.clear();
    path_.clear();
    flags_ = 0;
    return VS_OK;
}

int32_t CQuickTimeMovie::GetMovieFrameRate() const {
    if (!reader_) return 0;
    const pc::VideoFileFacts& f = reader_->Facts();
    if (f.videoStreams < 1 || f.lengthMs <= 0) return 0;
    // Pictures over the track's duration, in whole pictures per second.
    const int64_t frames = static_cast<int64_t>(std::llround(f.frameRate * static_cast<double>(f.lengthMs) / 1000.0));
    return static_cast<int32_t>(frames * 1000 / f.lengthMs);
}

int32_t CQuickTimeMovie::GetInfo(VideoStreamInfo* info) {
    if (!(flags_ & 1u)) return VS_NOT_OPEN;
    if (!info) return VS_NULL_POINTER;
    info->vsi_Kind = VK_QUICKTIME;
    info->vsi_FrameRate = GetMovieFrameRate();
    info->vsi_Left = 0;
    info->vsi_Top = 0;
    info->vsi_Right = reader_->OutWidth();
    info->vsi_Bottom = reader_->OutHeight();
    return VS_OK;
}

// Callers must have the started bit set: Start allocates picture_ with its header, and only the
// rows are overwritten here. The buffer is reused, so each call replaces the picture handed out
// before.
const uint8_t* CQuickTimeMovie::RenderFrameAt(int64_t ms) {
    std::vector<uint8_t> rows;
    int64_t s = 0, e = 0;
    if (!reader_ || !reader_->PictureAt(std::max<int64_t>(0, ms), &rows, &s, &e)) return nullptr;
    std::memcpy(picture_.data() + 40, rows.data(), std::min(rows.size(), picture_.size() - 40));
    return picture_.data();
}

int32_t CQuickTimeMovie::Start(int32_t, int64_t time, int64_t) {
    if (!(flags_ & 1u)) return VS_NOT_OPEN;
    // When already started, the call succeeds without rendering the given time.
    if (flags_ & 2u) return VS_OK;
    MakePackedPicture(&picture_, reader_->OutWidth(), reader_->OutHeight());
    flags_ |= 2u;
    // Rendering one picture proves that the movie can be decoded; if it can't, the buffer and the
    // bit are undone and GetFrame answers VS_NOT_OPEN.
    if (RenderFrameAt(time)) return VS_OK;
    picture_.clear();
    flags_ &= ~2u;
    return VS_FAIL;
}

// Drops the buffer but keeps the reader and the open bit, so the movie can be started again.
int32_t CQuickTimeMovie::Stop() {
    if (!(flags_ & 2u)) return VS_NOT_OPEN;
    picture_.clear();
    flags_ &= ~2u;
    return VS_OK;
}

int32_t CQuickTimeMovie::GetFrame(int32_t unit, int64_t* position, int64_t*, const uint8_t** picture, int32_t) {
    if (!position || !picture) return VS_NULL_POINTER;
    // An open movie isn't enough; Start must have prepared the buffer that RenderFrameAt writes
    // to.
    if (!(flags_ & 2u)) return VS_NOT_OPEN;
    if (unit != VU_MS) return VS_BAD_UNIT;
    *picture = RenderFrameAt(*position);
    return *picture ? VS_OK : VS_FAIL;
}

int32_t CQuickTimeMovie::ExtractAudio(const char* wavePath, int32_t, VideoProgress* progress, int32_t) {
    if (!progress || !wavePath) return VS_FAIL;
    if (!(flags_ & 1u)) return VS_NOT_OPEN;
    progress->Begin("Quicktime Audio Extraction...", 0, 65536);
    std::string error;
    // Reads the file again by its stored path and not through reader_, so the movie needs to be
    // open but not started. The call runs to its end before the progress moves, and End follows on
    // failure too.
    const bool ok = pc::ExtractSoundToWav(LocalVideoPath(path_.c_str()), LocalVideoPath(wavePath), &error);
    progress->Set(65536);
    progress->End();
    return ok ? VS_OK : VS_FAIL;
}

// Any type other than 2 gives 0 with VS_OK, unlike the graph sources, which refuse unknown types.
int32_t CQuickTimeMovie::GetLength(int32_t type, int32_t unit, int64_t* value) {
    if (!(flags_ & 1u)) return VS_NOT_OPEN;
    if (unit != VU_MS) return VS_BAD_UNIT;
    if (!value) return VS_NULL_POINTER;
    // 64-bit: a long movie at a fine time scale overflows 32 bits.
    *value = type == 2 ? reader_->Facts().lengthMs : 0;
    return VS_OK;
}
