// Wave devices of the null and file backends (and ALSA's "null" PCM when it
// exists): buffer order, pause, restart, reset, close rules, positions, and the
// file device's WAV output and the file source's delivery.
#include <chrono>
#include <gtest/gtest.h>

#include <thread>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/audio/WaveDevice.h"
#include "platform/audio/WaveStream.h"

using namespace plat::audio;
using qortest::ReadWholeFile;
using qortest::Shell;

namespace {

// Collects the callbacks of one device; tests wait for a count of them.
struct Recorder {
    // Guards both vectors, which the driver thread may extend while the test thread waits or
    // counts.
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint32_t> messages;
    std::vector<WaveHeader*> headers;

    // Static because the device takes a plain function pointer; the Recorder comes back through
    // the instance value given at open. Every message is logged, but p1 is read as a header only
    // for the two messages that return a buffer, so open and close leave headers alone.
    static void Callback(uint32_t, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t) {
        auto* r = reinterpret_cast<Recorder*>(instance);
        std::lock_guard<std::mutex> lk(r->m);
        r->messages.push_back(message);
        if (message == MM_WOM_DONE || message == MM_WIM_DATA) r->headers.push_back(reinterpret_cast<WaveHeader*>(p1));
        r->cv.notify_all();
    }
    // The condition is tested before sleeping, so buffers that came back earlier count too. It
    // asks for at least n, and after 20 seconds it returns false rather than hanging the run.
    bool WaitDone(size_t n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return headers.size() >= n; });
    }
    size_t Done() {
        std::lock_guard<std::mutex> lk(m);
        return headers.size();
    }
};

// A sample block with the header that describes it. Moving a Buffer hands over the heap block, so
// lpData stays right when a vector of them grows; a copy would still point at the original's
// bytes. The device reports headers by address, so such a vector must not grow once its buffers
// are queued.
struct Buffer {
    explicit Buffer(size_t bytes, uint8_t fill = 0) : data(bytes, fill) {
        header.lpData = reinterpret_cast<char*>(data.data());
        header.dwBufferLength = static_cast<uint32_t>(bytes);
    }
    std::vector<uint8_t> data;
    // Zeroed, so no flag claims that the header is prepared, queued or done.
    WaveHeader header{};
};

// Lets sox strip the WAV header and return the bare sample bytes, so the test depends on sox being
// installed.
std::string DataOf(const std::string& wav) { return Shell("sox '" + wav + "' -t raw -"); }

}  // namespace

TEST(AudioDevice, FileDeviceWritesBuffersInOrderAndPatchesTheWavSizes) {
    qortest::ScratchDir dir;
    const std::string out = dir.File("out.wav");
    ASSERT_TRUE(SelectOutputBackend("file:" + out));
    EXPECT_EQ(WaveOutGetNumDevs(), 1u);
    Recorder rec;
    const WaveFormat f = MakePcmFormat(2, 44100, 16);
    HWAVEOUT h = 0;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, Recorder::Callback, reinterpret_cast<uintptr_t>(&rec), CALLBACK_FUNCTION), 0u);
    // Handle values 0 and 1 are not given out, so a variable left at 0 cannot be mistaken for an
    // open device.
    EXPECT_GE(h, 2u);
    HWAVEOUT second = 0;
    // The device takes one opener at a time; a second open fails while the first handle lives.
    EXPECT_EQ(WaveOutOpen(&second, 0, &f, nullptr, 0, CALLBACK_FUNCTION), MMSYSERR_ALLOCATED);

    std::vector<Buffer> buffers;
    // Each buffer is filled with its own value (1, 2, 3), so a swap would show in the file as well
    // as in the callbacks.
    for (int i = 0; i < 3; ++i) buffers.emplace_back(4000, static_cast<uint8_t>(i + 1));
    // Copied before anything is prepared, so it lacks the prepared flag and the write must refuse
    // it.
    WaveHeader unprepared = buffers[0].header;
    EXPECT_EQ(WaveOutWrite(h, &unprepared, sizeof(WaveHeader)), WAVERR_UNPREPARED);
    ASSERT_EQ(WaveOutPause(h), 0u);  // nothing leaves a paused device
    for (auto& b : buffers) {
        ASSERT_EQ(WaveOutPrepareHeader(h, &b.header, sizeof(WaveHeader)), 0u);
        ASSERT_EQ(WaveOutWrite(h, &b.header, sizeof(WaveHeader)), 0u);
    }
    // With the device paused all three buffers are certain to be queued still, so both refusals
    // are tested without a race against the driver thread.
    EXPECT_EQ(WaveOutClose(h), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveOutUnprepareHeader(h, &buffers[0].header, sizeof(WaveHeader)), WAVERR_STILLPLAYING);
    EXPECT_EQ(rec.Done(), 0u);
    ASSERT_EQ(WaveOutRestart(h), 0u);
    ASSERT_TRUE(rec.WaitDone(3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rec.headers[static_cast<size_t>(i)], &buffers[static_cast<size_t>(i)].header);
        // A returned buffer has DONE set and INQUEUE cleared; both matter to a caller that polls
        // the flags instead of using the callback.
        EXPECT_TRUE(buffers[static_cast<size_t>(i)].header.dwFlags & WHDR_DONE);
        EXPECT_FALSE(buffers[static_cast<size_t>(i)].header.dwFlags & WHDR_INQUEUE);
    }
    MmTime t{TIME_SAMPLES, 0};
    ASSERT_EQ(WaveOutGetPosition(h, &t, sizeof t), 0u);
    // A sample here means one frame over all channels: 4000 bytes / (2 channels * 2 bytes) = 1000
    // frames for each buffer.
    EXPECT_EQ(t.value, 3u * 1000u);
    // wType is a request: the caller sets the unit before the call, and the same position then
    // reads 3 * 4000 = 12000 bytes.
    t.wType = TIME_BYTES;
    WaveOutGetPosition(h, &t, sizeof t);
    EXPECT_EQ(t.value, 12000u);
    ASSERT_EQ(WaveOutClose(h), 0u);
    // Read after the close, because the closing message has to be the last one in the log.
    EXPECT_EQ(rec.messages.front(), static_cast<uint32_t>(MM_WOM_OPEN));
    EXPECT_EQ(rec.messages.back(), static_cast<uint32_t>(MM_WOM_CLOSE));
    // The handle is dead once closed, and using it again is reported as an error.
    EXPECT_EQ(WaveOutClose(h), MMSYSERR_INVALHANDLE);

    // The file is compared only after the close, when its header sizes are final. The three fills
    // end to end prove both order and completeness.
    std::string expect;
    for (auto& b : buffers) expect.append(reinterpret_cast<char*>(b.data.data()), b.data.size());
    EXPECT_EQ(DataOf(out), expect);
    EXPECT_EQ(Shell("soxi -c '" + out + "'"), "2\n");
}

TEST(AudioDevice, ResetReturnsEveryQueuedBufferAndRestartsThePosition) {
    qortest::ScratchDir dir;
    const std::string out = dir.File("out.wav");
    ASSERT_TRUE(SelectOutputBackend("file:" + out));
    Recorder rec;
    const WaveFormat f = MakePcmFormat(1, 22050, 16);
    HWAVEOUT h = 0;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, Recorder::Callback, reinterpret_cast<uintptr_t>(&rec), CALLBACK_FUNCTION), 0u);
    // This buffer plays to its end first, so the position has moved on by 200 / 2 = 100 frames and
    // the later check for 0 means something.
    Buffer played(200, 7);
    WaveOutPrepareHeader(h, &played.header, sizeof(WaveHeader));
    WaveOutWrite(h, &played.header, sizeof(WaveHeader));
    ASSERT_TRUE(rec.WaitDone(1));
    // Pausing keeps the next four buffers in the queue, so the reset is what returns them.
    WaveOutPause(h);
    std::vector<Buffer> held;
    for (int i = 0; i < 4; ++i) held.emplace_back(200, 9);
    for (auto& b : held) {
        WaveOutPrepareHeader(h, &b.header, sizeof(WaveHeader));
        WaveOutWrite(h, &b.header, sizeof(WaveHeader));
    }
    ASSERT_EQ(WaveOutReset(h), 0u);
    // The count is read without waiting: one played buffer plus four held ones.
    ASSERT_EQ(rec.Done(), 5u);  // the reset hands them back before it returns
    // Masking both flags and comparing with DONE alone checks in one step that DONE is set and
    // INQUEUE is clear.
    for (auto& b : held) EXPECT_EQ(b.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    MmTime t{TIME_SAMPLES, 0};
    WaveOutGetPosition(h, &t, sizeof t);
    EXPECT_EQ(t.value, 0u);
    ASSERT_EQ(WaveOutClose(h), 0u);
    // '\7' is the character with value 7, the fill of the played buffer. Any byte of 9 in the file
    // would come from a held one.
    EXPECT_EQ(DataOf(out), std::string(200, '\7'));  // the held buffers never played
}

TEST(AudioDevice, FormatsAndDevicesThatCannotBeOpened) {
    ASSERT_TRUE(SelectOutputBackend("null:2:2"));
    EXPECT_EQ(WaveOutGetNumDevs(), 2u);
    WaveOutCaps caps{};
    ASSERT_EQ(WaveOutGetDevCaps(1, &caps), 0u);
    // Ids count from 0 while the names count from 1, so id 1 is "Null Output 2" and id 2 is
    // already out of range.
    EXPECT_STREQ(caps.szPname, "Null Output 2");
    EXPECT_EQ(WaveOutGetDevCaps(2, &caps), MMSYSERR_BADDEVICEID);
    const struct {
        WaveFormat format;
        MMRESULT expected;
    } table[] = {
        {MakePcmFormat(2, 44100, 16), MMSYSERR_NOERROR},
        {MakePcmFormat(2, 48000, 24), MMSYSERR_NOERROR},
        {MakePcmFormat(2, 96000, 32, true), MMSYSERR_NOERROR},
        {MakePcmFormat(4, 44100, 16), WAVERR_BADFORMAT},  // more channels than the device has
        {MakePcmFormat(2, 44100, 12), WAVERR_BADFORMAT},
        {MakePcmFormat(2, 1000, 16), WAVERR_BADFORMAT},
    };
    // With WAVE_FORMAT_QUERY the call only answers whether the format would open. It needs no
    // place for a handle and leaves the device free, so the loop has nothing to close.
    for (auto& c : table) EXPECT_EQ(WaveOutOpen(nullptr, 0, &c.format, nullptr, 0, WAVE_FORMAT_QUERY), c.expected);
    WaveFormat badAlign = MakePcmFormat(2, 44100, 16);
    // Two channels of 16 bits take 4 bytes a frame. A block size that contradicts the other fields
    // is refused although each of them is valid alone.
    badAlign.nBlockAlign = 3;
    EXPECT_EQ(WaveOutOpen(nullptr, 0, &badAlign, nullptr, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    const WaveFormat f = MakePcmFormat(2, 44100, 16);
    EXPECT_EQ(WaveOutOpen(nullptr, 5, &f, nullptr, 0, 0), MMSYSERR_BADDEVICEID);
    EXPECT_FALSE(SelectOutputBackend("nonsense"));
    EXPECT_FALSE(SelectOutputBackend("null:0"));
    // A refused specification changes nothing: the backend chosen at the start is still in force.
    EXPECT_EQ(OutputBackendSpec(), "null:2:2");
    HWAVEOUT h = 0;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, nullptr, 0, CALLBACK_FUNCTION), 0u);
    EXPECT_FALSE(SelectOutputBackend("null"));  // not while a device is open
    EXPECT_EQ(WaveOutClose(h), 0u);
    // The same call that failed two lines earlier succeeds now that the device is closed.
    EXPECT_TRUE(SelectOutputBackend("null"));
    EXPECT_NE(WaveGetErrorText(MMSYSERR_ALLOCATED).find("already in use"), std::string::npos);
}

TEST(AudioDevice, NullDeviceReturnsBuffersInOrderOnItsClock) {
    ASSERT_TRUE(SelectOutputBackend("null"));
    Recorder rec;
    const WaveFormat f = MakePcmFormat(2, 48000, 16);
    HWAVEOUT h = 0;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, Recorder::Callback, reinterpret_cast<uintptr_t>(&rec), CALLBACK_FUNCTION), 0u);
    std::vector<Buffer> buffers;
    // One frame is 2 channels * 2 bytes = 4 bytes, so 240 frames at 48000 a second last 5 ms.
    for (int i = 0; i < 4; ++i) buffers.emplace_back(4 * 240);  // 5 ms each
    for (auto& b : buffers) {
        WaveOutPrepareHeader(h, &b.header, sizeof(WaveHeader));
        WaveOutWrite(h, &b.header, sizeof(WaveHeader));
    }
    ASSERT_TRUE(rec.WaitDone(4));
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rec.headers[i], &buffers[i].header);
    MmTime t{TIME_SAMPLES, 0};
    WaveOutGetPosition(h, &t, sizeof t);
    // The position ends at the total that was queued, 960 frames, and does not run on with the
    // clock.
    EXPECT_EQ(t.value, 4u * 240u);
    EXPECT_EQ(WaveOutClose(h), 0u);
}

namespace {

// Takes every byte at once: the driver thread goes straight on to its report.
struct InstantSink : detail::Sink {
    uint32_t Play(const char*, uint32_t bytes, detail::Stream&, uint64_t) override { return bytes; }
};

// The callback of an output stream whose first buffer's report is held: it resumes once
// a reset made by another thread has begun, or it makes the reset itself once every
// buffer has been queued.
struct HeldReport {
    // Not owned. The test sets it before the stream begins, since the callback uses it without a
    // check.
    detail::Stream* stream = nullptr;
    bool resetFromReport = false;
    std::mutex m;
    std::condition_variable cv;
    // All three are guarded by m. The test sets queued; the callback sets inFirst when it starts
    // to hold the first report and firstEnded just before that report returns.
    bool queued = false, inFirst = false, firstEnded = false;
    std::vector<WaveHeader*> reported;

    static void Callback(uint32_t, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t) {
        if (message != MM_WOM_DONE) return;
        auto* r = reinterpret_cast<HeldReport*>(instance);
        std::unique_lock<std::mutex> lk(r->m);
        r->reported.push_back(reinterpret_cast<WaveHeader*>(p1));
        r->cv.notify_all();
        // Only the first report is held. The later ones must return at once: when the reset is
        // made from inside the first report, they are nested calls on the same thread, and waiting
        // here would never end.
        if (r->reported.size() > 1) return;
        r->inFirst = true;
        r->cv.notify_all();
        // Without this wait the reset could run before the other two buffers were queued and would
        // have nothing to hand back.
        r->cv.wait(lk, [&] { return r->queued; });
        // The lock has to go before the reset. Reset calls this function again for the queued
        // buffers, and locking a std::mutex twice on one thread would deadlock.
        lk.unlock();
        // Either the reset runs right here, nested in the report, or the report is drawn out until
        // another thread's reset has begun. In the second case that reset is sure to overlap a
        // report that has not ended.
        if (r->resetFromReport) r->stream->Reset();
        else r->stream->WaitInterrupted(0);
        lk.lock();
        r->firstEnded = true;
        r->cv.notify_all();
    }
};

}  // namespace

// A reset while the driver thread reports a played buffer: the reset returns only after
// that report, so no buffer comes back after it; a reset from inside the report, on
// the driver thread itself, hands the queued buffers back without waiting for itself.
TEST(AudioDevice, AResetDuringAReportReturnsAfterIt) {
    for (const bool fromReport : {false, true}) {
        SCOPED_TRACE(fromReport ? "reset from inside the report" : "reset from another thread");
        // Declared before the stream, so it is destroyed after it; the stream holds its address
        // for the callbacks.
        HeldReport r;
        r.resetFromReport = fromReport;
        const WaveFormat f = MakePcmFormat(2, 44100, 16);
        // The stream is built directly, without going through WaveOutOpen, so that the test can
        // supply its own sink.
        detail::Stream stream(true, f, HeldReport::Callback, reinterpret_cast<uintptr_t>(&r), 1);
        stream.Attach(std::unique_ptr<detail::Sink>(new InstantSink));
        // The sink and this pointer are in place before Begin, because reports can follow as soon
        // as buffers arrive.
        r.stream = &stream;
        stream.Begin();
        std::vector<Buffer> buffers;
        for (int i = 0; i < 3; ++i) buffers.emplace_back(400);
        // The first buffer may finish while the others are still being submitted; its report then
        // waits for queued.
        for (auto& b : buffers) {
            ASSERT_EQ(stream.Prepare(&b.header), MMSYSERR_NOERROR);
            ASSERT_EQ(stream.Submit(&b.header), MMSYSERR_NOERROR);
        }
        {
            // The inner scope frees the mutex before the reset below. Keeping it would block the
            // callback, which needs it to finish, and the reset in turn waits for the callback.
            // Waiting for inFirst makes sure that the report is under way.
            std::unique_lock<std::mutex> lk(r.m);
            r.queued = true;
            r.cv.notify_all();
            ASSERT_TRUE(r.cv.wait_for(lk, std::chrono::seconds(20), [&] { return r.inFirst; }));
        }
        if (fromReport) {
            std::unique_lock<std::mutex> lk(r.m);
            // By the time firstEnded is set, the nested reset has returned, so the other two
            // buffers have been reported as well.
            EXPECT_TRUE(r.cv.wait_for(lk, std::chrono::seconds(20), [&] { return r.firstEnded; }));
        } else {
            ASSERT_EQ(stream.Reset(), MMSYSERR_NOERROR);
            std::lock_guard<std::mutex> lk(r.m);
            EXPECT_TRUE(r.firstEnded) << "the report of the played buffer ended after the reset returned";
        }
        std::lock_guard<std::mutex> lk(r.m);
        // One buffer was played and two were handed back by the reset, each reported once and in
        // the order they were queued.
        ASSERT_EQ(r.reported.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.reported[i], &buffers[i].header) << i;
            EXPECT_EQ(buffers[i].header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE) << i;
        }
    }
}

TEST(AudioDevice, FileSourceDeliversTheWavAsRecorded) {
    qortest::ScratchDir dir;
    const std::string in = dir.File("in.wav");
    // 0.05 seconds at 32000 frames a second is 1600 frames, or 6400 bytes of 16-bit stereo. The
    // noise keeps the data from repeating, so misplaced blocks would show.
    Shell("sox -n -r 32000 -b 16 -c 2 '" + in + "' synth 0.05 sine 440 noise vol 0.5");
    const std::string expect = DataOf(in);
    ASSERT_EQ(expect.size(), 1600u * 4u);
    ASSERT_TRUE(SelectInputBackend("file:" + in));
    const WaveFormat other = MakePcmFormat(2, 44100, 16);
    // The source does not convert: a rate other than the 32000 of the file is refused.
    EXPECT_EQ(WaveInOpen(nullptr, 0, &other, nullptr, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    Recorder rec;
    const WaveFormat f = MakePcmFormat(2, 32000, 16);
    HWAVEIN h = 0;
    ASSERT_EQ(WaveInOpen(&h, 0, &f, Recorder::Callback, reinterpret_cast<uintptr_t>(&rec), CALLBACK_FUNCTION), 0u);
    std::vector<Buffer> buffers;
    // Three buffers hold 7200 bytes, more than the 6400 in the file, so the last one cannot fill
    // up.
    for (int i = 0; i < 3; ++i) buffers.emplace_back(2400);
    for (auto& b : buffers) {
        WaveInPrepareHeader(h, &b.header, sizeof(WaveHeader));
        WaveInAddBuffer(h, &b.header, sizeof(WaveHeader));
    }
    EXPECT_EQ(rec.Done(), 0u);  // nothing before the start
    ASSERT_EQ(WaveInStart(h), 0u);
    ASSERT_TRUE(rec.WaitDone(2));  // two full buffers, then the file ends inside the third
    // The source holds at the end of the file once it has delivered all of it.
    for (int i = 0; i < 200000; ++i) {
        // The third buffer stays partly filled, so no callback tells when the file has run out;
        // the position is polled instead. 200000 rounds of 500 microseconds limit this to somewhat
        // over 100 seconds.
        MmTime at{TIME_SAMPLES, 0};
        WaveInGetPosition(h, &at, sizeof at);
        if (at.value >= 1600u) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_EQ(WaveInStop(h), 0u);  // the third comes back with what it holds
    ASSERT_EQ(rec.Done(), 3u);
    std::string got;
    // Uses the recorded length, not the buffer length, since the last buffer holds less than its
    // size.
    for (WaveHeader* hd : rec.headers) got.append(hd->lpData, hd->dwBytesRecorded);
    EXPECT_EQ(got, expect);
    // Two full buffers took 4800 bytes, which leaves 1600 bytes. The 1600 of the position below is
    // a count of frames; the equal numbers are chance.
    EXPECT_EQ(buffers[2].header.dwBytesRecorded, 6400u - 4800u);
    MmTime t{TIME_SAMPLES, 0};
    WaveInGetPosition(h, &t, sizeof t);
    EXPECT_EQ(t.value, 1600u);
    EXPECT_EQ(WaveInClose(h), 0u);
}

TEST(AudioDevice, AlsaNullPcm) {
    ASSERT_TRUE(SelectOutputBackend("alsa:null"));
    ASSERT_EQ(WaveOutGetNumDevs(), 1u);
    const WaveFormat f = MakePcmFormat(2, 44100, 16);
    // Choosing the backend and counting its device work without the PCM; only this query shows
    // whether it can be opened, and if not the test is skipped instead of failing.
    if (WaveOutOpen(nullptr, 0, &f, nullptr, 0, WAVE_FORMAT_QUERY) != 0) GTEST_SKIP() << "no ALSA null PCM";
    Recorder rec;
    HWAVEOUT h = 0;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, Recorder::Callback, reinterpret_cast<uintptr_t>(&rec), CALLBACK_FUNCTION), 0u);
    std::vector<Buffer> buffers;
    // 441 frames of 4 bytes, which is 10 ms at 44100.
    for (int i = 0; i < 2; ++i) buffers.emplace_back(4 * 441);
    for (auto& b : buffers) {
        WaveOutPrepareHeader(h, &b.header, sizeof(WaveHeader));
        WaveOutWrite(h, &b.header, sizeof(WaveHeader));
    }
    ASSERT_TRUE(rec.WaitDone(2));
    EXPECT_EQ(rec.headers[0], &buffers[0].header);
    EXPECT_EQ(WaveOutClose(h), 0u);
}
