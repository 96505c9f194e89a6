// The picture path's hooks on real clips: the component's frame hook drawing into every decoded
// picture (checked on the decoded output, converted losslessly with ffv1), its stop and its
// failures; the bitmap conversion on its own; plug-in video hooks built by the test suite.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/FFEncoder.h"
#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/FFmpegPtr.h"
#include "media/engine/PictureConverter.h"
#include "media/engine/VideoHookChain.h"
#include "tests/support/TestMedia.h"

namespace {

// The luma planes of every decoded picture of a file's first video stream, packed.
struct TLuma {
  int Width = 0;
  int Height = 0;
  std::vector<std::vector<uint8_t>> Pictures;
};

TLuma DecodeLuma(const QString& path) {
  TLuma luma;
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path.toStdString();
    return luma;
  }
  AVInputContextPtr ctx(raw);
  ff::avformat_find_stream_info(raw, nullptr);
  const int index = ff::av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    ADD_FAILURE() << "no video in " << path.toStdString();
    return luma;
  }
  const AVCodecParameters* par = raw->streams[index]->codecpar;
  const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
  AVCodecContextPtr dec(ff::avcodec_alloc_context3(codec));
  ff::avcodec_parameters_to_context(dec.get(), par);
  if (ff::avcodec_open2(dec.get(), codec, nullptr) < 0) {
    ADD_FAILURE() << "cannot decode " << path.toStdString();
    return luma;
  }
  AVPacketPtr packet(ff::av_packet_alloc());
  AVFramePtr frame(ff::av_frame_alloc());
  auto drain = [&] {
    while (ff::avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
      EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
      luma.Width = frame->width;
      luma.Height = frame->height;
      std::vector<uint8_t> plane(static_cast<size_t>(frame->width) * frame->height);
      for (int y = 0; y < frame->height; ++y)
        std::memcpy(&plane[static_cast<size_t>(y) * frame->width],
                    frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                    static_cast<size_t>(frame->width));
      luma.Pictures.push_back(std::move(plane));
      ff::av_frame_unref(frame.get());
    }
  };
  while (ff::av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == index) {
      ff::avcodec_send_packet(dec.get(), packet.get());
      drain();
    }
    ff::av_packet_unref(packet.get());
  }
  ff::avcodec_send_packet(dec.get(), nullptr);
  drain();
  return luma;
}

// Mean absolute difference between `out` and `expected(source)` per luma sample.
template <typename TExpected>
double MeanError(const std::vector<uint8_t>& out, const std::vector<uint8_t>& source,
                 TExpected expected) {
  double sum = 0;
  for (size_t i = 0; i < out.size(); ++i)
    sum += std::abs(int(out[i]) - int(expected(source[i])));
  return sum / static_cast<double>(out.size());
}

// Limited-range luma of a picture whose RGB values were inverted.
uint8_t InvertedRgbLuma(uint8_t y) {
  return static_cast<uint8_t>(std::clamp(251 - int(y), 16, 235));
}
uint8_t InvertedLuma(uint8_t y) {
  return static_cast<uint8_t>(255 - y);
}
uint8_t SameLuma(uint8_t y) {
  return y;
}

struct TLogLine {
  TLogLevel Level;
  std::string Text;
};

class FrameHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllLibraries();
    ASSERT_TRUE(dir_.isValid());
    FFLogger().SetLogLevel(llError);
    FFLogger().SetTriggerEventInMainThread(false);  // the lines are collected where they occur
    FFLogger().SetOnLog([this](const void*, uint32_t, TLogLevel level, const std::string& msg) {
      std::lock_guard<std::mutex> lock(lock_);
      log_.push_back({level, msg});
    });
    encoder_ = std::make_unique<TFFEncoder>();
    encoder_->SetVerbose(-1);
    encoder_->OnTerminate = [this](TFFBaseComponent*, TTerminateInfo info) {
      std::lock_guard<std::mutex> lock(lock_);
      if (info.TaskIndex >= 0)
        terminations_.push_back(info);
    };
  }

  void TearDown() override {
    encoder_.reset();
    FFLogger().SetOnLog(nullptr);
    FFLogger().SetTriggerEventInMainThread(true);
  }

  QString Out(const QString& name) const { return dir_.filePath(name); }

  TOutputOptions Lossless(bool hook, const std::string& extOptions = "") const {
    TOutputOptions out;
    out.VideoCodec = "ffv1";
    out.DisableAudio = true;
    out.CustomHook = hook;
    out.ExtOptions = extOptions;
    return out;
  }

  // Converts the 320x240 clip in the calling thread; the task must finish without a failure.
  void Convert(const QString& output, const TOutputOptions& options) {
    ASSERT_EQ(encoder_->AddTask(TestMediaPath("h264_aac.mp4")), 0) << encoder_->LastErrMsg();
    TOutputOptions out = options;
    ASSERT_TRUE(encoder_->SetOutputFile(0, output, &out)) << encoder_->LastErrMsg();
    encoder_->StartTask(0);
    std::lock_guard<std::mutex> lock(lock_);
    ASSERT_EQ(terminations_.size(), 1u);
    EXPECT_TRUE(terminations_[0].Finished);
    EXPECT_FALSE(terminations_[0].Exception) << terminations_[0].ExceptionMsg;
  }

  bool Logged(TLogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> lock(lock_);
    for (const TLogLine& line : log_)
      if (line.Level == level && line.Text.find(text) != std::string::npos)
        return true;
    return false;
  }

  // Declared first: the application outlives the encoder.
  std::unique_ptr<QCoreApplication> app_ = [] {
    static int argc = 1;
    static char name[] = "tavrin_encoder_tests";
    static char* argv[] = {name, nullptr};
    return QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(argc, argv);
  }();
  QTemporaryDir dir_;
  std::unique_ptr<TFFEncoder> encoder_;
  std::mutex lock_;  // guards the logs below
  std::vector<TLogLine> log_;
  std::vector<TTerminateInfo> terminations_;
};

TEST_F(FrameHookTest, HandlerDrawingOnEveryPictureReachesTheOutput) {
  std::vector<int32_t> frameNumbers;
  std::vector<int64_t> pts;
  encoder_->OnCustomHook = [&](TFFBaseComponent*, PHookInfo info) {
    EXPECT_EQ(info->TaskIndex, 0);
    EXPECT_EQ(info->Bitmap->format(), QImage::Format_BGR888);
    EXPECT_EQ(info->Bitmap->size(), QSize(320, 240));
    frameNumbers.push_back(info->FrameNumber);
    pts.push_back(info->PTS);
    info->Bitmap->invertPixels();
  };
  Convert(Out("inverted.mkv"), Lossless(true));

  const TLuma source = DecodeLuma(TestMediaPath("h264_aac.mp4"));
  const TLuma out = DecodeLuma(Out("inverted.mkv"));
  ASSERT_EQ(out.Pictures.size(), source.Pictures.size());
  ASSERT_FALSE(out.Pictures.empty());
  EXPECT_EQ(out.Width, 320);
  EXPECT_EQ(out.Height, 240);
  ASSERT_EQ(frameNumbers.size(), source.Pictures.size());
  for (size_t i = 0; i < frameNumbers.size(); ++i) {
    EXPECT_EQ(frameNumbers[i], static_cast<int32_t>(i + 1));
    if (i > 0) {
      EXPECT_GT(pts[i], pts[i - 1]);
    }
  }
  // Inverting through RGB and back costs a little at the colour edges of the 4:2:0 picture.
  for (size_t i = 0; i < out.Pictures.size(); ++i) {
    EXPECT_LT(MeanError(out.Pictures[i], source.Pictures[i], InvertedRgbLuma), 4.0)
        << "picture " << i;
    EXPECT_GT(MeanError(out.Pictures[i], source.Pictures[i], SameLuma), 40.0) << "picture " << i;
  }
}

// StopHook ends the hook and the plug-in hooks of the task: the plug-in, which would invert the
// luma, never runs (the hook takes precedence, then both are off).
TEST_F(FrameHookTest, StopHookIsHonouredAfterOneCallAndStopsPlugins) {
  int calls = 0;
  encoder_->OnCustomHook = [&](TFFBaseComponent*, PHookInfo info) {
    ++calls;
    info->StopHook = true;
  };
  Convert(Out("stopped.mkv"), Lossless(true, std::string("vhook=") + TAVRIN_INVERT_HOOK));
  EXPECT_EQ(calls, 1);

  const TLuma source = DecodeLuma(TestMediaPath("h264_aac.mp4"));
  const TLuma out = DecodeLuma(Out("stopped.mkv"));
  ASSERT_EQ(out.Pictures.size(), source.Pictures.size());
  ASSERT_GT(out.Pictures.size(), 2u);
  EXPECT_LT(MeanError(out.Pictures[0], source.Pictures[0], SameLuma), 4.0);
  for (size_t i = 1; i < out.Pictures.size(); ++i)
    EXPECT_EQ(out.Pictures[i], source.Pictures[i]) << "picture " << i;
}

TEST_F(FrameHookTest, ThrowingHandlerLeavesItsPictureUnchangedAndTheRunGoesOn) {
  int calls = 0;
  encoder_->OnCustomHook = [&](TFFBaseComponent*, PHookInfo info) {
    ++calls;
    info->Bitmap->invertPixels();
    if (info->FrameNumber == 3)
      throw std::runtime_error("no brush");
  };
  Convert(Out("threw.mkv"), Lossless(true));
  EXPECT_TRUE(Logged(llError, "Error occurs OnCustomHook: no brush"));

  const TLuma source = DecodeLuma(TestMediaPath("h264_aac.mp4"));
  const TLuma out = DecodeLuma(Out("threw.mkv"));
  ASSERT_EQ(out.Pictures.size(), source.Pictures.size());
  ASSERT_GT(out.Pictures.size(), 4u);
  EXPECT_EQ(calls, static_cast<int>(source.Pictures.size()));
  EXPECT_EQ(out.Pictures[2], source.Pictures[2]);
  for (size_t i : {size_t{1}, size_t{3}})
    EXPECT_LT(MeanError(out.Pictures[i], source.Pictures[i], InvertedRgbLuma), 4.0)
        << "picture " << i;
}

// Only a BGR picture of even sizes whose rows are padded as the bitmap's is used in place;
// every other one goes through the scalers, both ways.
TEST(PictureConverterTest, ConvertsEveryPictureThatIsNotLaidOutAsTheBitmap) {
  LoadAllLibraries();
  struct TCase {
    AVPixelFormat Format;
    int Width;
    int Height;
    bool Direct;
  };
  const TCase cases[] = {
      {AV_PIX_FMT_BGR24, 320, 240, true},    {AV_PIX_FMT_BGR24, 321, 240, false},
      {AV_PIX_FMT_BGR24, 320, 241, false},   {AV_PIX_FMT_YUV420P, 320, 240, false},
      {AV_PIX_FMT_YUV420P, 321, 240, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(ff::av_get_pix_fmt_name(c.Format)) + " " + std::to_string(c.Width) +
                 "x" + std::to_string(c.Height));
    AVFramePtr frame(ff::av_frame_alloc());
    frame->format = c.Format;
    frame->width = c.Width;
    frame->height = c.Height;
    ASSERT_GE(ff::av_frame_get_buffer(frame.get(), 4), 0);  // rows padded to 4 bytes
    // Left half dark, right half light, in every plane's own terms.
    const int planes = c.Format == AV_PIX_FMT_BGR24 ? 1 : 3;
    for (int p = 0; p < planes; ++p) {
      const int w =
          p == 0 ? (c.Format == AV_PIX_FMT_BGR24 ? c.Width * 3 : c.Width) : (c.Width + 1) / 2;
      const int h = p == 0 ? c.Height : (c.Height + 1) / 2;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          frame->data[p][y * frame->linesize[p] + x] = p > 0 ? 128 : (x < w / 2 ? 40 : 200);
    }
    TPictureConverter converter;
    ASSERT_TRUE(
        converter.PictureToBitmap(frame->data, frame->linesize, c.Format, c.Width, c.Height));
    EXPECT_EQ(converter.UsedDirectly(), c.Direct);
    QImage& bitmap = converter.Bitmap();
    ASSERT_EQ(bitmap.size(), QSize(c.Width, c.Height));
    ASSERT_EQ(bitmap.format(), QImage::Format_BGR888);
    const QColor dark = bitmap.pixelColor(2, c.Height - 1);
    const QColor light = bitmap.pixelColor(c.Width - 3, 0);
    EXPECT_LT(dark.red(), 60);
    EXPECT_GT(light.red(), 180);

    bitmap.invertPixels();
    ASSERT_TRUE(converter.BitmapToPicture(frame->data, frame->linesize));
    const uint8_t left = frame->data[0][(c.Height - 1) * frame->linesize[0]];
    const int rowBytes = c.Format == AV_PIX_FMT_BGR24 ? c.Width * 3 : c.Width;
    const uint8_t right = frame->data[0][rowBytes - 1];
    EXPECT_GT(left, 150);
    EXPECT_LT(right, 80);
  }
}

// The scaler works straight on the bitmap's memory: a copy a handler keeps must not change with
// the next picture, and a bitmap a handler puts in place of the converter's is what goes back.
TEST(PictureConverterTest, KeptAndReplacedBitmapsStayTheHandlers) {
  LoadAllLibraries();
  const auto picture = [](uint8_t luma) {
    AVFramePtr frame(ff::av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 64;
    frame->height = 48;
    EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < (p ? 24 : 48); ++y)
        std::memset(frame->data[p] + y * frame->linesize[p], p ? 128 : luma, p ? 32 : 64);
    return frame;
  };
  TPictureConverter converter;
  AVFramePtr dark = picture(40);
  ASSERT_TRUE(converter.PictureToBitmap(dark->data, dark->linesize, AV_PIX_FMT_YUV420P, 64, 48));
  const QImage kept = converter.Bitmap();
  const QImage darkCopy = kept.copy();
  AVFramePtr light = picture(200);
  ASSERT_TRUE(converter.PictureToBitmap(light->data, light->linesize, AV_PIX_FMT_YUV420P, 64, 48));
  EXPECT_EQ(kept, darkCopy);
  EXPECT_GT(converter.Bitmap().pixelColor(10, 10).red(), 180);

  // A same-sized bitmap of the handler's own, in another format, replaces the picture.
  QImage white(64, 48, QImage::Format_RGB32);
  white.fill(Qt::white);
  converter.Bitmap() = white;
  ASSERT_TRUE(converter.BitmapToPicture(light->data, light->linesize));
  EXPECT_GT(light->data[0][10 * light->linesize[0] + 10], 230);
}

// Large pictures are split into bands only where the split cannot show: heights that are a
// multiple of 4, band edges on multiples of 16 rows, and margins around every inner edge.
TEST(PictureConverterTest, BandsCoverThePictureWithMarginsAtInnerEdges) {
  using TRows = TPictureConverter::TBandRows;
  struct TCase {
    int Width, Height, Threads;
    std::vector<TRows> Bands;
  };
  const TCase cases[] = {
      {1920, 1080, 1, {{0, 1080, 0, 1080}}},
      {1920, 1080, 2, {{0, 528, 0, 544}, {528, 1080, 512, 1080}}},
      {1920, 1080, 3, {{0, 352, 0, 368}, {352, 720, 336, 736}, {720, 1080, 704, 1080}}},
      {1920, 1078, 4, {{0, 1078, 0, 1078}}},                 // not a multiple of 4
      {320, 240, 4, {{0, 240, 0, 240}}},                     // too small to be worth a thread
      {4096, 128, 8, {{0, 64, 0, 80}, {64, 128, 48, 128}}},  // bands of at least 64 rows
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " on " +
                 std::to_string(c.Threads));
    EXPECT_EQ(TPictureConverter::Bands(c.Width, c.Height, c.Threads), c.Bands);
  }
}

// Pieces converted straight into the target cover every row once, edges on multiples of 16 rows;
// a picture that Bands keeps whole stays one piece.
TEST(PictureConverterTest, PiecesCoverThePictureOnce) {
  struct TCase {
    int Width, Height, Threads;
    size_t Count;
  };
  const TCase cases[] = {
      {1920, 1080, 2, 8}, {1920, 1080, 1, 1}, {1280, 720, 3, 11},
      {4096, 128, 8, 2},  {1920, 1078, 4, 1}, {320, 240, 4, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " on " +
                 std::to_string(c.Threads));
    const std::vector<TPictureConverter::TBandRows> pieces =
        TPictureConverter::Pieces(c.Width, c.Height, c.Threads);
    ASSERT_EQ(pieces.size(), c.Count);
    int next = 0;
    for (const TPictureConverter::TBandRows& piece : pieces) {
      EXPECT_EQ(piece.First, next);
      EXPECT_GT(piece.End, piece.First);
      EXPECT_EQ(piece.First % 16, 0);
      EXPECT_EQ(piece.SourceFirst, piece.First);  // no margins
      EXPECT_EQ(piece.SourceEnd, piece.End);
      next = piece.End;
    }
    EXPECT_EQ(next, c.Height);
  }
}

// Converting in bands on several threads gives, byte for byte, what one scaler gives, both ways
// and for the formats decoders deliver.
TEST(PictureConverterTest, BandedConversionsEqualTheWholePictureOnes) {
  LoadAllLibraries();
  // Rows and bytes of a plane.
  const auto rowsOf = [](AVPixelFormat format, int plane, int height) {
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
    return plane == 1 || plane == 2 ? -((-height) >> desc->log2_chroma_h) : height;
  };
  const auto noisy = [&](AVPixelFormat format, int width, int height) {
    AVFramePtr frame(ff::av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
    uint32_t seed = 12345;
    for (int p = 0; p < ff::av_pix_fmt_count_planes(format); ++p)
      for (int y = 0; y < rowsOf(format, p, height); ++y)
        for (int x = 0; x < ff::av_image_get_linesize(format, width, p); ++x) {
          seed = seed * 1103515245 + 12345;
          // Noise on half the picture, smooth ramps on the other, so filters have work either way.
          frame->data[p][y * frame->linesize[p] + x] =
              static_cast<uint8_t>((x / 64 + y / 64) % 2 ? seed >> 24 : (x + 3 * y) & 255);
        }
    return frame;
  };
  struct TCase {
    AVPixelFormat Format;
    int Width, Height;
  };
  const TCase cases[] = {
      {AV_PIX_FMT_YUV420P, 1920, 1080}, {AV_PIX_FMT_YUV420P, 1280, 720},
      {AV_PIX_FMT_YUV422P, 720, 576},   {AV_PIX_FMT_YUV444P, 1280, 720},
      {AV_PIX_FMT_NV12, 1920, 1080},    {AV_PIX_FMT_YUVJ420P, 1918, 1080},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(ff::av_get_pix_fmt_name(c.Format)) + " " + std::to_string(c.Width) +
                 "x" + std::to_string(c.Height));
    const AVFramePtr source = noisy(c.Format, c.Width, c.Height);
    TPictureConverter whole;
    whole.SetThreads(1);
    ASSERT_TRUE(whole.PictureToBitmap(source->data, source->linesize, c.Format, c.Width, c.Height));
    AVFramePtr wholeBack = noisy(c.Format, c.Width, c.Height);
    ASSERT_TRUE(whole.BitmapToPicture(wholeBack->data, wholeBack->linesize));
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      TPictureConverter banded;
      banded.SetThreads(threads);
      ASSERT_TRUE(
          banded.PictureToBitmap(source->data, source->linesize, c.Format, c.Width, c.Height));
      EXPECT_TRUE(banded.Bitmap() == whole.Bitmap());
      // The way back, from the same bitmap.
      banded.Bitmap() = whole.Bitmap().copy();
      AVFramePtr bandedBack = noisy(c.Format, c.Width, c.Height);
      ASSERT_TRUE(banded.BitmapToPicture(bandedBack->data, bandedBack->linesize));
      for (int p = 0; p < ff::av_pix_fmt_count_planes(c.Format); ++p) {
        const int bytes = ff::av_image_get_linesize(c.Format, c.Width, p);
        int differing = 0;
        for (int y = 0; y < rowsOf(c.Format, p, c.Height); ++y)
          differing += std::memcmp(wholeBack->data[p] + y * wholeBack->linesize[p],
                                   bandedBack->data[p] + y * bandedBack->linesize[p], bytes) != 0;
        EXPECT_EQ(differing, 0) << "rows differ in plane " << p;
      }
    }
  }
}

TEST_F(FrameHookTest, PluginProcessesEveryPictureAndIsReleased) {
  const QString count = Out("count.txt");
  Convert(Out("plugin.mkv"),
          Lossless(false, std::string("vhook=") + TAVRIN_INVERT_HOOK + "|" + count.toStdString()));
  const TLuma source = DecodeLuma(TestMediaPath("h264_aac.mp4"));
  const TLuma out = DecodeLuma(Out("plugin.mkv"));
  ASSERT_EQ(out.Pictures.size(), source.Pictures.size());
  for (size_t i = 0; i < out.Pictures.size(); ++i)
    EXPECT_EQ(MeanError(out.Pictures[i], source.Pictures[i], InvertedLuma), 0.0) << "picture " << i;
  QFile file(count);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "Release did not run";
  EXPECT_EQ(file.readAll().trimmed().toInt(), static_cast<int>(source.Pictures.size()));
}

TEST_F(FrameHookTest, PluginThatCannotBeAddedFailsTheOption) {
  const std::string invert = TAVRIN_INVERT_HOOK;
  const std::string noProcess = TAVRIN_HOOK_WITHOUT_PROCESS;
  const std::string noConfigure = TAVRIN_HOOK_WITHOUT_CONFIGURE;
  const std::string missing = dir_.filePath("missing_hook.so").toStdString();
  const std::pair<std::string, std::string> cases[] = {
      {missing, missing},  // the loader's own text names the file
      {noProcess, "Failed to find Process entrypoint in " + noProcess},
      {noConfigure + " x", "Failed to find Configure entrypoint in " + noConfigure},
      {invert + " fail", "Failed to Configure " + invert},
  };
  ASSERT_EQ(encoder_->AddTask(TestMediaPath("h264_aac.mp4")), 0);
  for (const auto& [value, logged] : cases) {
    SCOPED_TRACE(value);
    TOutputOptions out = Lossless(false, "vhook=" + value);
    EXPECT_FALSE(encoder_->SetOutputFile(0, Out("never.mkv"), &out));
    EXPECT_EQ(encoder_->LastErrMsg(), "Failed to add video hook function: " + value);
    EXPECT_TRUE(Logged(llError, logged));
  }
}

TEST(VideoHookChainTest, SplitsArgumentsAtPipesOrBlanks) {
  EXPECT_EQ(TVideoHookChain::SplitArguments("/a/hook.so -x 1"),
            (std::vector<std::string>{"/a/hook.so", "-x", "1"}));
  EXPECT_EQ(TVideoHookChain::SplitArguments("/my hooks/h.so|text with blanks"),
            (std::vector<std::string>{"/my hooks/h.so", "text with blanks"}));
  std::string many = "h.so";
  for (int i = 0; i < 70; ++i)
    many += " a" + std::to_string(i);
  const std::vector<std::string> kept = TVideoHookChain::SplitArguments(many);
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_EQ(kept.back(), "a62");
}

}  // namespace
