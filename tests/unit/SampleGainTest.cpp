/*
 * Checks the gain that is applied in place to PCM samples, together with the peaks and the frame
 * count it reports. A table feeds raw little-endian bytes through it for 8, 16 and 24 bits, and a
 * generated file is then compared sample by sample with what sox makes of it. Peaks are on a
 * 16-bit scale whatever the sample width, which is the scale the decibel conversion takes.
 */
#include "audio/SampleGain.h"

#include "TempHome.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvant;
using namespace orvant::test;

namespace {

// The block size follows from the other two: 2 channels of 24 bits give 2 * 24 / 8 = 6 bytes a
// frame, and so 264600 bytes a second.
AudioFormat pcm(std::uint16_t channels, std::uint16_t bits) {
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return AudioFormat{1, channels, 44100, 44100u * align, align, bits, 0};
}

std::vector<std::uint8_t> raw(const std::vector<int>& bytes) {
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(SampleGain, VolumeAndPeaksPerSampleWidth) {
    struct Case {
        const char* what;
        std::uint16_t channels, bits;
        float volume;
        std::vector<int> in, out;
        // Peaks are the highest signed value and never below 0, not the largest magnitude: 0x8000
        // on the right gives 0, not 32768. An 8-bit sample counts from its middle of 128 and is
        // scaled by 256, so 200 gives 72 * 256; a 24-bit one loses its low 8 bits, so 0x7FFFFF
        // gives 32767.
        std::int32_t left, right;
        std::uint32_t frames;
    };
    // Halving 8 and 16 bits drops the fraction towards zero: 8-bit 127 is -1, becomes -0.5 and
    // ends at 128, the middle. The 24-bit case goes down instead: 0xFF0001 is -65535, and its
    // half, -32767.5, ends as -32768, which is 0xFF8000.
    const Case cases[] = {
        {"8-bit mono at 1", 1, 8, 1.0f, {128, 255, 0}, {128, 255, 0}, 127 * 256, 0, 3},
        {"8-bit mono halved, towards zero",
         1,
         8,
         0.5f,
         {129, 255, 0, 127},
         {128, 191, 64, 128},
         63 * 256,
         0,
         4},
        {"8-bit stereo",
         2,
         8,
         1.0f,
         {200, 100, 130, 250},
         {200, 100, 130, 250},
         72 * 256,
         122 * 256,
         2},
        {"16-bit stereo at 1",
         2,
         16,
         1.0f,
         {0xFF, 0x7F, 0x00, 0x80},
         {0xFF, 0x7F, 0x00, 0x80},
         32767,
         0,
         1},
        {"16-bit stereo halved",
         2,
         16,
         0.5f,
         {0xFF, 0x7F, 0x01, 0x80, 0x03, 0x00, 0xFF, 0xFF},
         {0xFF, 0x3F, 0x01, 0xC0, 0x01, 0x00, 0x00, 0x00},
         16383,
         0,
         2},
        {"16-bit mono tracks channel 0 only",
         1,
         16,
         1.0f,
         {0x10, 0x00, 0x20, 0x00},
         {0x10, 0x00, 0x20, 0x00},
         32,
         0,
         2},
        {"16-bit at 0 is silence", 2, 16, 0.0f, {0xFF, 0x7F, 0x00, 0x80}, {0, 0, 0, 0}, 0, 0, 1},
        {"24-bit stereo at 1",
         2,
         24,
         1.0f,
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80},
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80},
         32767,
         0,
         1},
        {"24-bit mono halved keeps the low bits",
         1,
         24,
         0.5f,
         {0x02, 0x00, 0x01, 0x01, 0x00, 0xFF},
         {0x01, 0x80, 0x00, 0x00, 0x80, 0xFF},
         128,
         0,
         2},
        {"a partial frame is left alone",
         2,
         16,
         0.5f,
         {0x00, 0x10, 0x00, 0x10, 0x00, 0x10},
         {0x00, 0x08, 0x00, 0x08, 0x00, 0x10},
         0x0800,
         0x0800,
         1},
    };
    for (const Case& c : cases) {
        auto buffer = raw(c.in);
        // Starts at a value no case expects, so a peak that is left unwritten shows. Mono expects
        // 0 on the right, which means the call has to set both entries.
        std::int32_t highest[2] = {-1, -1};
        const std::uint32_t frames = SampleGain::apply(buffer.data(), buffer.size(),
                                                       pcm(c.channels, c.bits), c.volume, highest);
        EXPECT_EQ(buffer, raw(c.out)) << c.what;
        EXPECT_EQ(highest[0], c.left) << c.what;
        EXPECT_EQ(highest[1], c.right) << c.what;
        EXPECT_EQ(frames, c.frames) << c.what;
    }
}

// 32767 is the reference of 0 dB, so 16384 gives 20 * log10(16384 / 32767), about -6.02. Zero has
// no logarithm and takes the floor of -120.
TEST(SampleGain, Decibels) {
    EXPECT_FLOAT_EQ(SampleGain::decibels(32767), 0.0f);
    EXPECT_NEAR(SampleGain::decibels(16384), -6.02f, 0.01f);
    EXPECT_NEAR(SampleGain::decibels(1), -90.31f, 0.01f);
    EXPECT_EQ(SampleGain::decibels(0), -120.0f);
    // 24-bit material below the 16-bit step reads as silence, not below the floor.
    EXPECT_EQ(SampleGain::decibels(-5), -120.0f);
}

TEST(SampleGain, RaiseKeepsTheHighest) {
    std::atomic<std::int32_t> peak{100};
    SampleGain::raise(peak, 50);
    EXPECT_EQ(peak.load(), 100);
    SampleGain::raise(peak, 300);
    EXPECT_EQ(peak.load(), 300);
}

// The gain applied to a file's samples equals what sox makes of the same file at that volume.
TEST(SampleGain, AgreesWithSoxOnAFile) {
    TempHome home;
    const std::string in = home.path() + "/in.wav", out = home.path() + "/out.raw";
    shellOutput("sox -n -r 44100 -c 2 -b 16 '" + in + "' synth 0.05 sine 440 sine 660 gain -1");
    // Skips the 44 bytes of header that come before the samples in a plain PCM WAV file.
    std::string bytes = slurp(in).substr(44);
    ASSERT_GT(bytes.size(), 1000u);
    std::int32_t highest[2];
    SampleGain::apply(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), pcm(2, 16), 0.5f,
                      highest);
    // -D turns off dither, whose noise would blur the comparison with our samples.
    shellOutput("sox -D '" + in + "' -t raw '" + out + "' vol 0.5");
    const std::string theirs = slurp(out);
    ASSERT_EQ(theirs.size(), bytes.size());
    // sox rounds where the unit truncates: at most one step apart.
    int most = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The bytes go through an unsigned type first; a negative char would otherwise spread its
        // sign over the high byte.
        const int ours = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                   static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        const int sox = static_cast<std::int16_t>(static_cast<std::uint8_t>(theirs[i]) |
                                                  static_cast<std::uint8_t>(theirs[i + 1]) << 8);
        most = std::max(most, std::abs(ours - sox));
    }
    EXPECT_LE(most, 1);
    // The tone peaks at -1 dB and halving takes off another 6.02, which makes -7.02.
    EXPECT_NEAR(SampleGain::decibels(highest[0]), -7.02, 0.1);
}
