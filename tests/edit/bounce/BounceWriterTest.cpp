// The bounce's writer thread: every block handed over reaches the exporter once, in
// order and with its values, whether the exporter keeps up, is slower than the
// render (the buffers fill and the render waits) or fails in the middle; blocks of
// any size (few large buffers or many small ones).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "edit/bounce/BounceWriter.h"

namespace {

// Records what it is given; spins `delay` per block (a slow disk) and fails from
// block `failAt` on.
class RecordingExporter : public AudioExporter {
public:
    RecordingExporter(std::chrono::microseconds delay, int failAt) : AudioExporter(0), delay_(delay), failAt_(failAt) {}
    int32_t Configure(const ExportFormat*) override { return 0; }
    std::string Description() const override { return ""; }
    std::vector<uint8_t> GetSettings() const override { return {}; }
    bool SetSettings(const uint8_t*, size_t) override { return true; }
    size_t SettingsSize() const override { return 0; }
    int32_t Open(const std::string&, const ExportFormat&) override { return 0; }
    bool Write(const float* values, int32_t frames) override {
        const auto until = std::chrono::steady_clock::now() + delay_;
        while (std::chrono::steady_clock::now() < until) {
        }
        if (static_cast<int>(blocks.size()) >= failAt_) return false;
        blocks.emplace_back(values, values + 2 * frames);
        return true;
    }
    bool Close() override { return true; }
    void Discard() override {}
    int64_t Frames() const override { return 0; }

    std::vector<std::vector<float>> blocks;

private:
    std::chrono::microseconds delay_;
    int failAt_;
};

std::vector<float> Block(int index, int32_t frames) {
    std::vector<float> v(static_cast<size_t>(2 * frames));
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(index) + static_cast<float>(i) * 1e-6f;
    return v;
}

TEST(BounceBlockWriter, EveryBlockArrivesOnceInOrderOrTheFailureIsReported) {
    struct Case {
        const char* what;
        int32_t capacity;  // frames of the largest block: 16 buffers of small blocks, 4 of large ones
        std::chrono::microseconds delay;
        int failAt;
        int blocks;
    };
    const Case cases[] = {
        {"a writer that keeps up, small blocks", 256, std::chrono::microseconds(0), 1 << 30, 120},
        {"a slow writer, small blocks", 256, std::chrono::microseconds(40), 1 << 30, 120},
        {"a slow writer, large blocks", 140000, std::chrono::microseconds(40), 1 << 30, 24},
        {"a write failing in the middle", 256, std::chrono::microseconds(10), 37, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingExporter sink(c.delay, c.failAt);
        std::vector<std::vector<float>> handed;
        bool putFailed = false;
        {
            BounceBlockWriter writer(&sink);
            ASSERT_TRUE(writer.Start(static_cast<size_t>(2 * c.capacity)));
            for (int b = 0; b < c.blocks && !putFailed; ++b) {
                // The last block of a render is shorter.
                const int32_t frames = b == c.blocks - 1 ? c.capacity / 3 : c.capacity;
                handed.push_back(Block(b, frames));
                putFailed = !writer.Put(handed.back().data(), frames, 2 * frames);
            }
            EXPECT_EQ(writer.Finish(), c.failAt >= c.blocks);
        }
        if (c.failAt >= c.blocks) {
            EXPECT_FALSE(putFailed);
            ASSERT_EQ(sink.blocks.size(), handed.size());
        } else {
            // The render learns of the failure at a later hand-over; nothing after
            // the failed block is written.
            EXPECT_TRUE(putFailed);
            ASSERT_EQ(sink.blocks.size(), static_cast<size_t>(c.failAt));
        }
        for (size_t i = 0; i < sink.blocks.size(); ++i) ASSERT_EQ(sink.blocks[i], handed[i]) << "block " << i;
    }
}

}  // namespace
