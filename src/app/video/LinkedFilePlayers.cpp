// The players of linked MIDI and wave files (see LinkedFilePlayers.h).
#include "app/video/LinkedFilePlayers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/midi/MidiOutLibrary.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiPlayback.h"
#include "platform/audio/WavHeader.h"
#include "platform/audio/WaveDevice.h"
#include "platform/audio/WaveOutFeeder.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

namespace pa = plat::audio;

namespace {

// A wave file played on a wave-out device of its own: a feeder thread reads the file
// into a ring of buffers and hands each one back to the device when it is done.
class LinkedWavePlayer {
public:
    // Stopping here shuts the output down while every member is still alive; the feeder's callback
    // reads file_ and layout_ through this object.
    ~LinkedWavePlayer() { Stop(); }

    // Refuses a file whose header cannot be read or that holds no frames, so an opened player has
    // at least one frame to play.
    bool Open(const std::string& localPath) {
        if (!file_.Open(localPath, plat::os::OpenMode::Read)) return false;
        if (pa::ReadWavLayout(file_, &layout_) != pa::WavProblem::None || layout_.Frames() <= 0) return false;
        return true;
    }
    // Whole milliseconds, rounded down: 66150 frames at 44100 Hz give 1500. The max keeps a header
    // with rate 0 from dividing by zero.
    int32_t LengthMs() const { return static_cast<int32_t>(layout_.Frames() * 1000 / std::max<uint32_t>(1, layout_.rate)); }
    // Stop comes first because it stores the reached position in startFrame_, which would
    // overwrite the new target. The target is held within the file: 1500 ms at 48000 Hz is frame
    // 72000, and a time past the end becomes the frame count.
    void Seek(double ms) {
        Stop();
        startFrame_ = std::clamp<int64_t>(static_cast<int64_t>(ms * layout_.rate / 1000.0), 0, layout_.Frames());
    }
    // A running player is left alone and counts as success. After a run to the end, Stop puts
    // startFrame_ at the frame count, so Play returns false until Seek moves it back.
    bool Play() {
        if (out_.Handle() && !out_.Finished()) return true;
        if (out_.Handle()) Stop();  // played to its end: closes the device
        if (startFrame_ >= layout_.Frames()) return false;
        const pa::WaveFormat format = pa::MakePcmFormat(layout_.channels, static_cast<int>(layout_.rate),
                                                        layout_.container * 8, layout_.tag == 3);
        // Set before Start, since Fill reads from this frame as soon as the feeder asks for its
        // first buffer.
        nextFrame_ = startFrame_;
        return out_.Start(format, kFramesPerBuffer * layout_.blockAlign, [this](pa::WaveHeader* h) { return Fill(h); });
    }
    // Keeps the heard position for the next Play, which makes a stop followed by a play resume.
    // The position is taken first, while the device can still be asked for it.
    void Stop() {
        if (!out_.Handle()) return;
        const int64_t at = PositionFrames();
        out_.Stop();
        startFrame_ = std::min(at, layout_.Frames());
    }
    bool Playing() const { return out_.Handle() && !out_.Finished(); }
    int32_t PositionMs() const {
        return static_cast<int32_t>(std::llround(static_cast<double>(PositionFrames()) * 1000.0 /
                                                 std::max<uint32_t>(1, layout_.rate)));
    }
    int32_t Device() const { return out_.Device(); }

private:
    static constexpr uint32_t kFramesPerBuffer = 8192;

    // Reads the next frames into a buffer; false at the end of the file.
    bool Fill(pa::WaveHeader* h) {
        // Both the end of the file and a failed read return false. The last buffer may be shorter
        // than kFramesPerBuffer.
        const int64_t left = layout_.Frames() - nextFrame_;
        if (left <= 0) return false;
        const int64_t frames = std::min<int64_t>(left, kFramesPerBuffer);
        const int64_t want = frames * layout_.blockAlign;
        const int64_t got = file_.ReadAt(layout_.dataOffset + nextFrame_ * layout_.blockAlign, h->lpData, want);
        if (got <= 0) return false;
        // Cuts a short read down to whole frames: 10 bytes with a block of 4 become 8 bytes, so
        // nextFrame_ moves on by 2 and stays on a frame boundary.
        const int64_t whole = got - got % layout_.blockAlign;
        if (whole <= 0) return false;
        h->dwBufferLength = static_cast<uint32_t>(whole);
        nextFrame_ += whole / layout_.blockAlign;
        return true;
    }
    // The frame being heard, not the one being read: nextFrame_ runs ahead by the queued buffers.
    // The device counts from its start, so startFrame_ is added.
    int64_t PositionFrames() const {
        if (!out_.Handle()) return startFrame_;
        if (out_.Finished()) return layout_.Frames();
        pa::MmTime t{pa::TIME_SAMPLES, 0};
        if (pa::WaveOutGetPosition(out_.Handle(), &t, sizeof t) != pa::MMSYSERR_NOERROR) return startFrame_;
        // The device may answer in another unit than the samples asked for, and t.wType tells
        // which. 4000 bytes with a block of 4 are 1000 frames; 500 ms at 44100 Hz are 22050
        // frames.
        int64_t frames = t.value;
        if (t.wType == pa::TIME_BYTES) frames /= std::max<uint16_t>(1, layout_.blockAlign);
        else if (t.wType == pa::TIME_MS) frames = frames * layout_.rate / 1000;
        return std::min(startFrame_ + frames, layout_.Frames());
    }

    plat::os::File file_;
    pa::WavLayout layout_;
    // startFrame_ is where the current or next run begins and changes only while the device is
    // stopped; nextFrame_ is the next frame Fill reads.
    int64_t startFrame_ = 0, nextFrame_ = 0;
    // Last: stopped (its feeder joined) before the file it reads is closed.
    pa::WaveOutFeeder out_;
};

// A MIDI file read into a MIDI project of its own and played by the MIDI engine.
class LinkedMidiPlayer {
public:
    // Playback has to end before the project is deleted, because the engine plays from it.
    ~LinkedMidiPlayer() {
        Stop();
        if (song_) DeleteProjekt(song_);
    }
    bool Open(const std::string& localPath) {
        song_ = ReadMidiFileProject(localPath, nullptr, nullptr);
        return song_ != nullptr;
    }
    // pi_Length counts samples. The product is formed in 64 bits, as a length above about 2.1
    // million samples times 1000 no longer fits in 32.
    int32_t LengthMs() const {
        const int32_t rate = song_->pi_SampleRate > 0 ? song_->pi_SampleRate : 44100;
        return static_cast<int32_t>(static_cast<int64_t>(song_->pi_Length) * 1000 / rate);
    }
    // As with the wave player, Stop saves the old position in startMs_, so the new one is stored
    // after it.
    void Seek(double ms) {
        Stop();
        startMs_ = std::max(0.0, ms);
    }
    bool Play() {
        if (playing_ && Playing()) return true;
        // Clears a run that reached its end but is still marked as playing, so the test below does
        // not mistake it for another project's MIDI.
        Stop();
        // The engine plays one thing at a time: a project that plays MIDI of its own keeps it.
        if (GetMidiPlaybackState().midiPlaying) return false;
        const int32_t rate = song_->pi_SampleRate > 0 ? song_->pi_SampleRate : 44100;
        PlayMidiProjectPreview(song_, static_cast<int32_t>(startMs_ * rate / 1000.0), -1);
        // Success is read back from the engine's state after the start, not assumed.
        playing_ = GetMidiPlaybackState().midiPlaying;
        return playing_;
    }
    void Stop() {
        if (!playing_) return;
        // The position must be read before playing_ is cleared, because PositionMs returns the old
        // startMs_ once the flag is false.
        startMs_ = PositionMs();
        playing_ = false;
        if (GetMidiPlaybackState().midiPlaying) StopMidiPlayback(song_);
    }
    // Reaching the file's length counts as stopped even while the engine still reports that it
    // plays.
    bool Playing() const {
        return playing_ && GetMidiPlaybackState().midiPlaying && PositionMs() < LengthMs();
    }
    int32_t PositionMs() const {
        if (!playing_) return static_cast<int32_t>(startMs_);
        // The engine time is divided by 1000 to get milliseconds and added to the start: a start
        // at 2000 ms and an engine time of 500000 give 2500.
        return static_cast<int32_t>(startMs_ + static_cast<double>(MidiEngineTime()) / 1000.0);
    }

private:
    ProjektInfo* song_ = nullptr;
    double startMs_ = 0;
    bool playing_ = false;
};

// Exactly one of wave and midi is set in a stored entry. The functions below rely on it: when wave
// is null they use midi without a test.
struct LinkedFile {
    std::string path;
    std::unique_ptr<LinkedWavePlayer> wave;
    std::unique_ptr<LinkedMidiPlayer> midi;
};

// Keyed by the project's address, with null as the key of the process-wide link. The address is
// only compared, never followed.
std::map<const ProjektInfo*, LinkedFile>& Players() {
    static std::map<const ProjektInfo*, LinkedFile> m;
    return m;
}

LinkedFile* Find(ProjektInfo* pi) {
    auto it = Players().find(pi);
    return it == Players().end() ? nullptr : &it->second;
}

}  // namespace

// A file shorter than the 12 bytes read here counts as neither kind. A wave file must also have a
// readable layout and at least one frame.
int32_t LinkedFileKind(const char* path) {
    if (!path || !path[0]) return 0;
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read)) return 0;
    char head[12] = {};
    if (f.Read(head, sizeof head) != static_cast<int64_t>(sizeof head)) return 0;
    if (std::memcmp(head, "MThd", 4) == 0) return 1;
    pa::WavLayout layout;
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0 &&
        pa::ReadWavLayout(f, &layout) == pa::WavProblem::None && layout.Frames() > 0)
        return 2;
    return 0;
}

// Asking for the path already open keeps its player and position. Any other path, null included,
// closes the old player before the new file is tested, so a failure leaves nothing open.
bool OpenLinkedFile(ProjektInfo* pi, const char* path) {
    if (LinkedFile* open = Find(pi)) {
        if (path && open->path == path) return true;
        CloseLinkedFile(pi);
    }
    const int32_t kind = LinkedFileKind(path);
    if (kind == 0) return false;
    LinkedFile f;
    f.path = path;
    const std::string local = plat::os::ToLocalPath(path);
    if (kind == 1) {
        f.midi = std::make_unique<LinkedMidiPlayer>();
        if (!f.midi->Open(local)) return false;
    } else {
        f.wave = std::make_unique<LinkedWavePlayer>();
        if (!f.wave->Open(local)) return false;
    }
    // Stored only after a successful open; on the failure paths above the half-built player is
    // destroyed with f.
    Players()[pi] = std::move(f);
    return true;
}

bool LinkedFileOpen(ProjektInfo* pi) { return Find(pi) != nullptr; }

// Erasing the entry runs the player's destructor, which stops playback first.
void CloseLinkedFile(ProjektInfo* pi) {
    auto it = Players().find(pi);
    if (it != Players().end()) Players().erase(it);
}

void SeekLinkedFile(ProjektInfo* pi, double ms) {
    if (LinkedFile* f = Find(pi)) {
        if (f->wave) f->wave->Seek(ms);
        if (f->midi) f->midi->Seek(ms);
    }
}

bool PlayLinkedFile(ProjektInfo* pi) {
    LinkedFile* f = Find(pi);
    if (!f) return false;
    return f->wave ? f->wave->Play() : f->midi->Play();
}

void StopLinkedFile(ProjektInfo* pi) {
    if (LinkedFile* f = Find(pi)) {
        if (f->wave) f->wave->Stop();
        if (f->midi) f->midi->Stop();
    }
}

int32_t LinkedFilePosition(ProjektInfo* pi, bool* playing) {
    LinkedFile* f = Find(pi);
    // Cleared before the early return, so the caller's flag is defined even when nothing is open.
    if (playing) *playing = false;
    if (!f) return -1;
    if (playing) *playing = f->wave ? f->wave->Playing() : f->midi->Playing();
    return f->wave ? f->wave->PositionMs() : f->midi->PositionMs();
}

int32_t LinkedFileLength(ProjektInfo* pi) {
    LinkedFile* f = Find(pi);
    if (!f) return 0;
    return f->wave ? f->wave->LengthMs() : f->midi->LengthMs();
}

int32_t LinkedWaveDevice(ProjektInfo* pi) {
    LinkedFile* f = Find(pi);
    return f && f->wave ? f->wave->Device() : -1;
}

void CloseAllLinkedFiles() { Players().clear(); }
