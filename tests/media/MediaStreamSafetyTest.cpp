// A file handed to the media-stream decoder is read as itself: a playlist inside it
// that names a network address is not followed (the decoder refuses the file and no
// connection reaches the address), while its local audio still decodes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "ReaderTestSupport.h"
#include "platform/codec/AvFrames.h"
#include "platform/codec/MediaStreamDecoder.h"

namespace qortest {
namespace {

TEST(MediaStreamSafety, APlaylistNamingANetworkAddressIsNotFollowed) {
    ScratchDir dir;
    // A listening socket that counts who knocks.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string list = dir.File("list.m3u8");
    std::ofstream(list) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nhttp://127.0.0.1:" << ntohs(addr.sin_port)
                        << "/segment.ts\n#EXT-X-ENDLIST\n";
    plat::codec::MediaStreamDecoder d;
    EXPECT_NE(d.Open(list), 0) << "the playlist's network entry was read";
    d.Close();
    fcntl(listener, F_SETFL, O_NONBLOCK);
    const int knock = accept(listener, nullptr, nullptr);
    EXPECT_LT(knock, 0) << "the decoder connected to the address the file named";
    if (knock >= 0) close(knock);
    close(listener);

    // A plain local file still opens and decodes.
    const std::string flac = dir.File("a.flac");
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(flac) + " synth 0.2 sine 440"));
    plat::codec::MediaStreamDecoder ok;
    ASSERT_EQ(ok.Open(flac), 0) << ok.Error();
    int16_t buf[2 * 1024];
    EXPECT_GT(ok.ReadNext(buf, 1024), 0);
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// Float samples of a damaged stream become 16-bit values without undefined steps:
// NaN is silence, the rails hold, the rest rounds.
TEST(MediaStreamSafety, FloatSamplesOfADamagedStreamBecomeSixteenBits) {
    const struct {
        double in;
        int16_t out;
    } cases[] = {{std::nan(""), 0}, {1e30, 32767}, {-1e30, -32768}, {0.5, 16384}, {-1.0, -32768}};
    for (const auto& c : cases) EXPECT_EQ(plat::codec::SampleFromFloat16(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// A seek far into an AAC file starts the decode at that frame: after the codec's
// first frames the samples are those of a decode from the start.
TEST(MediaStreamSeek, ASeekGivesTheFramesOfAWholeDecodeFromThere) {
    ScratchDir dir;
    const std::string m4a = dir.File("long.m4a");
    ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*1250*t+t*t):s=44100:d=8\" "
                    "-c:a aac -b:a 128k " + Quote(m4a) + " && echo ok"),
              "ok\n");
    plat::codec::MediaStreamDecoder whole, sought;
    ASSERT_EQ(whole.Open(m4a), 0);
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(8192 * 2);
    for (int64_t got; (got = whole.ReadNext(buffer.data(), 8192)) > 0;)
        all.insert(all.end(), buffer.begin(), buffer.begin() + got * 2);
    ASSERT_GT(all.size(), 2u * 7 * 44100);
    ASSERT_EQ(sought.Open(m4a), 0);
    const struct {
        int64_t frame;
    } cases[] = {{6 * 44100 + 123}, {2 * 44100}, {7 * 44100 + 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        ASSERT_TRUE(sought.SeekToFrame(c.frame));
        std::vector<int16_t> got(8192 * 2);
        ASSERT_EQ(sought.ReadNext(got.data(), 8192), 8192);
        // The decoder settles within two of its 1024-frame blocks.
        size_t off = 0;
        for (size_t i = 2 * 2048; i < got.size(); ++i)
            if (std::abs(got[i] - all[static_cast<size_t>(c.frame) * 2 + i]) > 1) ++off;
        EXPECT_EQ(off, 0u);
    }
    EXPECT_FALSE(sought.SeekToFrame(-1));
}

}  // namespace
}  // namespace qortest
