// The player's parts that can be checked on their own: the packet queue's accounting and flush
// marker, the event ring's coalescing, the time stamp choice, picture placement, subtitle
// colours and blending, and the waveform drawn on a real SDL surface.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/engine/FFmpegLoader.h"
#include "media/player/PacketQueue.h"
#include "media/player/PlayerConstants.h"
#include "media/player/PlayerEventQueue.h"
#include "media/player/PtsCorrection.h"
#include "media/player/VideoDisplay.h"
#include "media/player/Waveform.h"
#include "tests/support/TestMedia.h"

namespace {

class PlayerPartsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadAllLibraries();
    ASSERT_TRUE(FFLoader().LoadLib(libSDL)) << FFLoader().LastErrMsg();
  }
};

AVPacketPtr PacketOfSize(int size) {
  AVPacketPtr packet(ff::av_packet_alloc());
  EXPECT_EQ(ff::av_new_packet(packet.get(), size), 0);
  return packet;
}

TEST_F(PlayerPartsTest, PacketQueueCountsPayloadPlus72AndKeepsTheFlushMarker) {
  TPacketQueue queue;
  AVPacketPtr packet = PacketOfSize(1000);
  ASSERT_TRUE(queue.Put(packet.get()));
  EXPECT_EQ(packet->size, 0) << "the queue takes the data";
  ASSERT_TRUE(queue.PutFlush());
  ASSERT_TRUE(queue.PutEmpty(3));
  EXPECT_EQ(queue.Packets(), 3);
  EXPECT_EQ(queue.Bytes(), 1000 + 3 * 72);

  AVPacketPtr out;
  ASSERT_EQ(queue.Get(out, false), 1);
  EXPECT_EQ(out->size, 1000);
  EXPECT_FALSE(IsFlushPacket(out.get()));
  ASSERT_EQ(queue.Get(out, false), 1);
  EXPECT_TRUE(IsFlushPacket(out.get()));
  EXPECT_FALSE(IsEndOfFilePacket(out.get()));
  ASSERT_EQ(queue.Get(out, false), 1);
  EXPECT_TRUE(IsEndOfFilePacket(out.get()));
  EXPECT_EQ(out->stream_index, 3);
  EXPECT_EQ(queue.Bytes(), 0);
  EXPECT_EQ(queue.Get(out, false), 0);
}

TEST_F(PlayerPartsTest, PacketQueueAbortWakesABlockedReaderAndRefusesPackets) {
  TPacketQueue queue;
  std::atomic<int> result{2};
  std::thread reader([&] {
    AVPacketPtr out;
    result = queue.Get(out, true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result, 2) << "an empty queue blocks";
  queue.Abort();
  reader.join();
  EXPECT_EQ(result, -1);
  AVPacketPtr packet = PacketOfSize(10);
  EXPECT_FALSE(queue.Put(packet.get()));
  queue.Start();
  EXPECT_TRUE(queue.PutFlush());
}

TEST(PlayerEventQueueTest, ARunOfOneKindShrinksToTheNewest) {
  TPlayerEventQueue queue;
  for (int i = 1; i <= 50; ++i)
    queue.Put({pekPosition, psPlay, i * 1000});
  queue.Put({pekState, psPause, 0});
  queue.Put({pekState, psResume, 0});
  queue.Put({pekPosition, psPlay, 77});
  EXPECT_EQ(queue.Pending(), 3);
  TPlayerEvent event;
  ASSERT_TRUE(queue.Take(event));
  EXPECT_EQ(event.Position, 50000);
  ASSERT_TRUE(queue.Take(event));
  EXPECT_EQ(event.State, psResume);
  ASSERT_TRUE(queue.Take(event));
  EXPECT_EQ(event.Position, 77);
  EXPECT_FALSE(queue.Take(event));
}

TEST(PlayerEventQueueTest, HoldsNineAndDropsTheOldest) {
  TPlayerEventQueue queue;
  for (int i = 0; i < 12; ++i)  // alternating kinds never coalesce
    queue.Put({i % 2 ? pekState : pekPosition, psPlay, i});
  EXPECT_EQ(queue.Pending(), 9);
  TPlayerEvent event;
  ASSERT_TRUE(queue.Take(event));
  EXPECT_EQ(event.Position, 3);
}

TEST(PlayerPtsCorrectionTest, ChoosesBetweenReorderedPtsAndPacketDts) {
  constexpr int64_t none = AV_NOPTS_VALUE;
  struct TCase {
    const char* What;
    std::vector<std::pair<int64_t, int64_t>> Pictures;  // {reordered PTS, packet DTS}
    int64_t Expected;                                   // for the last picture
  };
  const TCase cases[] = {
      // Pictures of a stream with B-frames come out in presentation order, each with the DTS
      // of the packet that made the decoder give it out: neither goes backwards.
      {"reordered stream", {{0, -2}, {1, -1}, {2, 0}}, 2},
      {"no PTS", {{none, 5}}, 5},
      {"no DTS", {{7, none}}, 7},
      {"neither", {{none, none}}, none},
      // The PTS goes backwards twice, the DTS never: the DTS is trusted.
      {"faulty PTS", {{10, 1}, {5, 2}, {4, 3}}, 3},
  };
  for (const TCase& c : cases) {
    TPtsCorrection correction;
    int64_t chosen = -1;
    for (const auto& [pts, dts] : c.Pictures)
      chosen = correction.Choose(pts, dts);
    EXPECT_EQ(chosen, c.Expected) << c.What;
  }
}

TEST(PlayerDisplayTest, PlacesPicturesByAspectRatio) {
  struct TCase {
    const char* What;
    float AspectRatio;
    AVRational Sar;
    int PictureW, PictureH, DisplayW, DisplayH;
    TDisplayRect Expected;
  };
  const TCase cases[] = {
      {"PAL 4:3 fills a 4:3 surface", 0, {16, 15}, 720, 576, 320, 240, {0, 0, 320, 240}},
      {"PAL 16:9 gets bars", 0, {64, 45}, 720, 576, 320, 240, {0, 30, 320, 180}},
      {"unknown sample aspect is square", 0, {0, 1}, 320, 240, 640, 240, {160, 0, 320, 240}},
      {"negative stretches", -1, {1, 1}, 320, 240, 500, 100, {0, 0, 500, 100}},
      {"forced aspect", 2.0f, {1, 1}, 320, 240, 400, 400, {0, 100, 400, 200}},
      {"widths round down to even", 0, {1, 1}, 31, 30, 100, 30, {35, 0, 30, 30}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TVideoDisplay::PictureRect(c.AspectRatio, c.Sar, c.PictureW, c.PictureH, c.DisplayW,
                                         c.DisplayH),
              c.Expected)
        << c.What;
}

TEST(PlayerDisplayTest, ConvertsSubtitlePalettesToYuvWithAlpha) {
  EXPECT_EQ(TVideoDisplay::RgbaToAyuv(0xFF000000u), 0xFF108080u);  // opaque black
  EXPECT_EQ(TVideoDisplay::RgbaToAyuv(0x80FFFFFFu), 0x80EB8080u);  // half-transparent white
  const uint32_t red = TVideoDisplay::RgbaToAyuv(0xFFFF0000u);
  EXPECT_EQ((red >> 16) & 0xff, 81u);  // Y
  EXPECT_EQ((red >> 8) & 0xff, 90u);   // U
  EXPECT_EQ(red & 0xff, 240u);         // V
}

// A 4 x 4 picture, grey (128) everywhere, and a subtitle rectangle in one colour.
struct TBlendFixture {
  uint8_t Y[16], U[4], V[4];
  uint8_t Index[16] = {};
  uint32_t Palette[1];
  AVSubtitleRect Rect{};
  TBlendFixture(uint32_t ayuv, int x, int y, int w, int h) {
    std::memset(Y, 128, sizeof Y);
    std::memset(U, 128, sizeof U);
    std::memset(V, 128, sizeof V);
    Palette[0] = ayuv;
    Rect.type = SUBTITLE_BITMAP;
    Rect.x = x;
    Rect.y = y;
    Rect.w = w;
    Rect.h = h;
    Rect.nb_colors = 1;
    Rect.data[0] = Index;
    Rect.linesize[0] = 4;
    Rect.data[1] = reinterpret_cast<uint8_t*>(Palette);
  }
  void Blend() {
    uint8_t* const planes[3] = {Y, U, V};
    const int pitches[3] = {4, 2, 2};
    TVideoDisplay::BlendSubtitle(planes, pitches, 4, 4, Rect);
  }
};

TEST(PlayerDisplayTest, BlendsOpaqueSubtitlesOverThePictureAndClipsThem) {
  // Opaque white (Y 235, U and V 128 plus 10) over the top-left 2 x 2 block.
  TBlendFixture f(0xFFEB8A8Au, 0, 0, 2, 2);
  f.Blend();
  EXPECT_EQ(f.Y[0], 235);
  EXPECT_EQ(f.Y[5], 235);
  EXPECT_EQ(f.Y[2], 128);
  // A whole 2 x 2 block: alpha (4 x 255) >> 2, sum of four U values with a shift of 2.
  EXPECT_EQ(f.U[0], 138);
  EXPECT_EQ(f.V[0], 138);
  EXPECT_EQ(f.U[1], 128);

  // A rectangle larger than the picture is clamped to it, and placed inside.
  TBlendFixture big(0xFFEB8080u, 3, 3, 9, 9);
  big.Blend();
  for (uint8_t y : big.Y)
    EXPECT_EQ(y, 235);
}

TEST(PlayerDisplayTest, BlendsChromaOfPartialBlocksWithTheQuarterAlpha) {
  // One pixel wide at x = 1: each chroma sample covers 2 pixels (shift 1), and the chroma alpha
  // is the sum of their alphas shifted right by 2 (half of 255).
  TBlendFixture f(0xFFEB8A8Au, 1, 0, 1, 2);
  f.Blend();
  EXPECT_EQ(f.Y[1], 235);
  EXPECT_EQ(f.Y[0], 128);
  const int alpha = (255 + 255) >> 2;
  const int expected = ((128 << 1) * (255 - alpha) + (138 * 2) * alpha) / (255 << 1);
  EXPECT_EQ(f.U[0], expected);
}

// Draws the waveform of a sine on a surface of SDL's dummy video driver and reads it back.
class PlayerWaveformTest : public PlayerPartsTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(ff::SDL_Init(SDL_INIT_VIDEO), 0) << ff::SDL_GetError();
    surface_ = ff::SDL_SetVideoMode(200, 100, 32, 0);
    ASSERT_NE(surface_, nullptr) << ff::SDL_GetError();
  }
  void TearDown() override { ff::SDL_Quit(); }

  bool White(int x, int y) const {
    const auto* row = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch;
    return reinterpret_cast<const uint32_t*>(row)[x] ==
           ff::SDL_MapRGB(surface_->format, 255, 255, 255);
  }
  int WhiteRows(int x) const {
    int rows = 0;
    for (int y = 0; y < surface_->h; ++y)
      rows += White(x, y);
    return rows;
  }

  void Draw(int channels) {
    TWaveform waveform;
    std::vector<int16_t> samples(8000 * channels);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<int16_t>(
          20000 * std::sin(2 * M_PI * static_cast<double>(i / channels) / 50.0));
    waveform.AddSamples(samples.data(), static_cast<int>(samples.size()));
    TWaveform::TTiming timing;
    timing.Channels = channels;
    timing.SampleRate = 44100;
    waveform.Draw(surface_, 0, 0, surface_->w, surface_->h, timing);
  }

  SDL_Surface* surface_ = nullptr;
};

TEST_F(PlayerWaveformTest, MonoDrawsOneBand) {
  Draw(1);
  // Bars around the middle line (y 50) reaching at most 90% of half the band.
  int maxRows = 0;
  for (int x = 0; x < surface_->w; ++x)
    maxRows = std::max(maxRows, WhiteRows(x));
  EXPECT_GT(maxRows, 20);
  EXPECT_LE(maxRows, 100 * 9 / 20 + 1);
  for (int x = 0; x < surface_->w; ++x) {
    EXPECT_FALSE(White(x, 0));
    EXPECT_FALSE(White(x, 99));
  }
}

TEST_F(PlayerWaveformTest, StereoDrawsTwoBandsWithASeparatorLine) {
  Draw(2);
  for (int x = 0; x < surface_->w; ++x)
    EXPECT_TRUE(White(x, 50)) << "separator at the band border, column " << x;
  bool upper = false, lower = false;
  for (int x = 0; x < surface_->w; ++x) {
    upper |= White(x, 25 - 10) || White(x, 25 + 10);
    lower |= White(x, 75 - 10) || White(x, 75 + 10);
  }
  EXPECT_TRUE(upper);
  EXPECT_TRUE(lower);
  for (int x = 0; x < surface_->w; ++x)
    EXPECT_FALSE(White(x, 2)) << "bars stay within 90% of their band";
}

}  // namespace
