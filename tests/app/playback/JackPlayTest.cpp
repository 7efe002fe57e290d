// The program, as its start-up wires it, plays a wave project through the JACK
// low-latency driver: a private JACK server with the dummy backend runs for the
// test, a recording client listens to the driver's outputs, and what it hears equals
// what the file device writes for the same project, sample by sample, both channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "JackTestServer.h"
#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/devices/WaveOpen.h"
#include "engine/EngineSettings.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"

namespace {

// The interleaved 16-bit samples of a WAV file written by sox or the file device.
std::vector<int16_t> DataChunk16(const std::string& wav) {
    const std::string bytes = qortest::ReadWholeFile(wav);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            std::vector<int16_t> v(std::min<size_t>(size, bytes.size() - at - 8) / 2);
            std::memcpy(v.data(), bytes.data() + at + 8, v.size() * 2);
            return v;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

void SelectPairs(int type, std::initializer_list<int32_t> pairs) {
    DeviceTable* t = GetDeviceTable(type);
    for (int32_t& o : t->dt_Order) o = -1;
    int32_t i = 0;
    for (int32_t p : pairs) t->dt_Order[i++] = p;
    t->dt_Count = i;
}

}  // namespace

TEST(JackPlay, AWaveProjectPlaysThroughJackLikeThroughTheFileDevice) {
    qortest::JackTestServer server(48000, 1024);
    ASSERT_TRUE(server.Running()) << "jackd (Debian package jackd2) did not start";
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    const std::string in = dir.File("in48.wav"), out = dir.File("out.wav");
    qortest::Shell("sox -n -r 48000 -b 16 -c 2 '" + in + "' synth 0.4 sine 300 sine 410 noise vol 0.6");
    const std::vector<int16_t> source = DataChunk16(in);
    ASSERT_FALSE(source.empty());

    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
    ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
    ProjektInfo* pi = OpenWaveAsProjekt(plat::os::ToWindowsPath(in));
    ASSERT_NE(pi, nullptr);
    // Played as Qor8_E plays a file: a 16-bit device, no start and stop fades.
    EngineSettings& s = GetEngineSettings();
    s.Flags2 = (s.Flags2 & ~0x300u) | 0x200u;
    NoPlayStartStopFades = 1;

    // The file device path.
    ASSERT_EQ(PlayProjektOnce(pi), 1);
    const std::vector<int16_t> viaFile = DataChunk16(out);
    ASSERT_EQ(viaFile, source);

    // The JACK driver path.
    AsioDriverName() = "JACK";
    s.Flags4 |= kFlags4Asio;
    s.PlayDevice = 0;
    SelectPairs(kAsioOutTable, {0});
    int xruns = 0, clean = 0;
    for (int attempt = 0; attempt < 3 && clean == 0; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        qortest::JackRecorder recorder;
        ASSERT_TRUE(recorder.Ok());
        ASSERT_EQ(AsioCheckOpen(1), 1);
        ASSERT_EQ(GetAsioSampleRate(), 48000);
        ASSERT_TRUE(recorder.Connect("Qor8_E"));
        recorder.Start();
        const int played = PlayProjektOnce(pi);
        const std::vector<float> heard = recorder.Stop();
        AsioExit();
        xruns += recorder.Xruns();
        ASSERT_EQ(played, 1);
        std::vector<int16_t> got(heard.size());
        for (size_t i = 0; i < heard.size(); ++i)
            got[i] = static_cast<int16_t>(std::lround(std::clamp(heard[i] * 32768.0f, -32768.0f, 32767.0f)));
        // Silence until the play starts, then the file's samples, then silence.
        size_t first = 0, fileFirst = 0;
        while (first + 1 < got.size() && got[first] == 0 && got[first + 1] == 0) first += 2;
        while (fileFirst + 1 < viaFile.size() && viaFile[fileFirst] == 0 && viaFile[fileFirst + 1] == 0) fileFirst += 2;
        ASSERT_GE(first, fileFirst);
        const size_t start = first - fileFirst;
        ASSERT_GE(got.size(), start + viaFile.size()) << "the play was cut short";
        size_t mismatches = 0;
        for (size_t i = 0; i < viaFile.size(); ++i) mismatches += got[start + i] != viaFile[i];
        const bool silentAfter = std::all_of(got.begin() + static_cast<long>(start + viaFile.size()), got.end(),
                                             [](int16_t v) { return v == 0; });
        // An xrun of the non-realtime server may lose a period: such a play is counted
        // and played again; a play without one must match exactly.
        if (recorder.Xruns() > 0 && (mismatches || !silentAfter)) continue;
        EXPECT_EQ(mismatches, 0u) << "of " << viaFile.size() << " samples";
        EXPECT_TRUE(silentAfter);
        ++clean;
    }
    std::printf("JACK play: %d xrun(s) counted\n", xruns);
    EXPECT_EQ(clean, 1) << "every play lost data to xruns (" << xruns << ")";
    DeleteProjekt(pi);
    StopProgram();
    setenv("TMPDIR", "/tmp", 1);
}
