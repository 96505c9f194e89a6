/*
 * Implements the player tests' helpers: polling waits that run the main thread's messages between
 * checks, a recorder that stores the player's state and position callbacks under one mutex, and
 * two FFmpeg-driven tools that decode a clip's pictures without the player or write a Matroska
 * clip with one DVD subtitle cue. ReferencePictures and MeanDifference go together: the first keys
 * BGR888 images by microseconds from the file's start, the second compares two such images byte by
 * byte.
 */
#include "tests/media/player/PlayerTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/engine/FFmpegPtr.h"
#include "media/engine/MainThread.h"
#include "media/engine/UnicodeProtocol.h"
#include "tests/support/TestMedia.h"

// The condition is tested before the deadline on every pass, so one that already holds returns
// true at once. False comes only when the condition failed on a pass made after the deadline. Each
// miss processes messages and sleeps 5 ms, so the wait can overrun by about one poll.
bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Idle(double seconds) {
  // A condition that never holds turns WaitUntil into a timed message pump whose false result is
  // dropped.
  WaitUntil([] { return false; }, seconds);
}

void TPlayerRecorder::Attach(TCustomPlayer& player) {
  // The state and position callbacks take lock_ because the readers below may copy the vectors on
  // another thread while the player appends to them.
  player.SetOnState([this](TCustomPlayer*, TPlayState state) {
    std::lock_guard lock(lock_);
    states_.push_back(state);
  });
  player.SetOnPosition([this](TCustomPlayer*, int64_t position) {
    std::lock_guard lock(lock_);
    positions_.push_back(position);
  });
  // The open fields are written without the lock, and the two trailing int references are not
  // touched.
  player.SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int width, int height, int&, int&) {
    OpenedDuration = duration;
    OpenedWidth = width;
    OpenedHeight = height;
  });
}

// Returns a copy made under the lock, so the caller can walk it while new events keep arriving.
std::vector<TPlayState> TPlayerRecorder::States() const {
  std::lock_guard lock(lock_);
  return states_;
}

std::vector<int64_t> TPlayerRecorder::Positions() const {
  std::lock_guard lock(lock_);
  return positions_;
}

int TPlayerRecorder::Count(TPlayState state) const {
  std::lock_guard lock(lock_);
  return static_cast<int>(std::count(states_.begin(), states_.end(), state));
}

int64_t TPlayerRecorder::LastPosition() const {
  std::lock_guard lock(lock_);
  // -1 means no position has been reported yet.
  return positions_.empty() ? -1 : positions_.back();
}

std::map<int64_t, QImage> ReferencePictures(const QString& path) {
  std::map<int64_t, QImage> pictures;
  UnicodeIOPtr io;
  AVFormatContext* raw = nullptr;
  // A failure is recorded but the function returns an empty map instead of aborting the caller.
  if (OpenInputWithUnicode(ToLibFileName(path), nullptr, nullptr, &raw, io) < 0) {
    ADD_FAILURE() << "cannot open " << path.toStdString();
    return pictures;
  }
  AVInputContextPtr input(raw);
  EXPECT_GE(ff::avformat_find_stream_info(raw, nullptr), 0);
  const int index = ff::av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    ADD_FAILURE() << "no video in " << path.toStdString();
    return pictures;
  }
  AVStream* stream = raw->streams[index];
  const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContextPtr decoder(ff::avcodec_alloc_context3(codec));
  ff::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  decoder->pkt_timebase = stream->time_base;
  EXPECT_EQ(ff::avcodec_open2(decoder.get(), codec, nullptr), 0);
  // start_time is in microseconds (AV_TIME_BASE). Subtracting it puts the first picture of a file
  // whose timestamps begin above zero near key 0.
  const int64_t start = raw->start_time != AV_NOPTS_VALUE ? raw->start_time : 0;

  AVPacketPtr packet(ff::av_packet_alloc());
  AVFramePtr frame(ff::av_frame_alloc());
  SwsContextPtr scaler;
  // Pulls every frame the decoder has ready; receive returns non-zero when it needs more input or
  // has reached the end.
  const auto drain = [&] {
    while (ff::avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      const int w = frame->width, h = frame->height;
      QImage image(w, h, QImage::Format_BGR888);
      // sws_getCachedContext reuses the context it is given when sizes and formats match, and
      // otherwise frees it and returns a new one. That is why ownership is released into the call
      // and the result is taken back.
      scaler.reset(ff::sws_getCachedContext(
          scaler.release(), w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGR24,
          SWS_BICUBIC, nullptr, nullptr, nullptr));
      uint8_t* dst[] = {image.bits()};
      const int stride[] = {static_cast<int>(image.bytesPerLine())};
      ff::sws_scale(scaler.get(), frame->data, frame->linesize, 0, h, dst, stride);
      const int64_t pts = frame->best_effort_timestamp;
      // Example: time base 1/12800 and pts 2560 give 0.2 s, which becomes key 200000 minus start.
      // A later picture with the same key replaces the earlier one.
      pictures[std::llrint(pts * av_q2d(stream->time_base) * 1e6) - start] = image;
      ff::av_frame_unref(frame.get());
    }
  };
  // Packets of other streams are skipped; a send error skips draining for that packet alone.
  while (ff::av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == index && ff::avcodec_send_packet(decoder.get(), packet.get()) >= 0)
      drain();
    ff::av_packet_unref(packet.get());
  }
  // A null packet starts draining, so the decoder gives out the pictures it still holds for
  // reordering.
  ff::avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return pictures;
}

double MeanDifference(const QImage& a, const QImage& b) {
  // A null a with an equal size means both are null, which is also reported as 255.
  if (a.size() != b.size() || a.isNull())
    return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uint8_t* ra = a.constScanLine(y);
    const uint8_t* rb = b.constScanLine(y);
    // Width times three assumes 24-bit images, three bytes per pixel; any padding at the end of a
    // scan line is not compared.
    for (int x = 0; x < a.width() * 3; ++x)
      sum += std::abs(ra[x] - rb[x]);
  }
  // Divides by the number of bytes compared, so the result lies between 0 and 255.
  return sum / (a.width() * 3.0 * a.height());
}

// A failing ASSERT here returns only from this function, so the calling test goes on unless it
// checks for a fatal failure.
void MakeBitmapSubtitleClip(const QString& path) {
  UnicodeIOPtr inputIO;
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(OpenInputWithUnicode(ToLibFileName(TestMediaPath(QStringLiteral("h264_aac.mp4"))),
                                 nullptr, nullptr, &raw, inputIO),
            0);
  AVInputContextPtr input(raw);
  ASSERT_GE(ff::avformat_find_stream_info(raw, nullptr), 0);
  const int videoIndex = ff::av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(videoIndex, 0);
  const AVStream* inVideo = raw->streams[videoIndex];

  const std::string name = path.toStdString();
  AVFormatContext* out = nullptr;
  ASSERT_GE(ff::avformat_alloc_output_context2(&out, nullptr, "matroska", name.c_str()), 0);
  AVOutputContextPtr output(out);
  AVStream* outVideo = ff::avformat_new_stream(out, nullptr);
  ASSERT_NE(outVideo, nullptr);
  ASSERT_GE(ff::avcodec_parameters_copy(outVideo->codecpar, inVideo->codecpar), 0);
  // Clearing the tag lets the Matroska muxer choose one for its own container rather than keep the
  // MP4 one.
  outVideo->codecpar->codec_tag = 0;
  outVideo->time_base = inVideo->time_base;

  const AVCodec* dvdsub = ff::avcodec_find_encoder_by_name("dvdsub");
  ASSERT_NE(dvdsub, nullptr);
  AVCodecContextPtr encoder(ff::avcodec_alloc_context3(dvdsub));
  encoder->width = 320;
  encoder->height = 240;
  // The millisecond time base is why the packet times below are written in milliseconds.
  encoder->time_base = AVRational{1, 1000};
  ASSERT_GE(ff::avcodec_open2(encoder.get(), dvdsub, nullptr), 0);
  AVStream* outSub = ff::avformat_new_stream(out, nullptr);
  ASSERT_NE(outSub, nullptr);
  ASSERT_GE(ff::avcodec_parameters_from_context(outSub->codecpar, encoder.get()), 0);
  outSub->time_base = encoder->time_base;

  // The file is opened and the header written only after both streams exist.
  ASSERT_GE(ff::avio_open2(&out->pb, name.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr), 0);
  ASSERT_GE(ff::avformat_write_header(out, nullptr), 0);

  // The cue: index 1 (opaque white) everywhere in the box; index 0 is transparent.
  constexpr int kW = 80, kH = 40;
  std::vector<uint8_t> indexes(kW * kH, 1);
  uint32_t palette[4] = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
  AVSubtitleRect rect{};
  rect.type = SUBTITLE_BITMAP;
  rect.x = 100;
  rect.y = 100;
  rect.w = kW;
  rect.h = kH;
  rect.nb_colors = 4;
  rect.data[0] = indexes.data();
  rect.linesize[0] = kW;
  rect.data[1] = reinterpret_cast<uint8_t*>(palette);
  AVSubtitleRect* rects[] = {&rect};
  AVSubtitle cue{};
  cue.start_display_time = 0;
  cue.end_display_time = 1700;
  cue.num_rects = 1;
  cue.rects = rects;
  // pts is in microseconds: 0.2 s. Display times are milliseconds after it, so the cue shows from
  // 0.2 s to 1.9 s.
  cue.pts = 200'000;
  std::vector<uint8_t> buffer(1 << 16);
  const int size = ff::avcodec_encode_subtitle(encoder.get(), buffer.data(),
                                               static_cast<int>(buffer.size()), &cue);
  ASSERT_GT(size, 0);
  AVPacketPtr packet(ff::av_packet_alloc());
  packet->data = buffer.data();
  packet->size = size;
  // The same 0.2 s and 1.7 s expressed in the encoder's millisecond base.
  packet->pts = packet->dts = 200;
  packet->duration = 1700;
  packet->stream_index = outSub->index;
  // avformat_write_header may change a stream's time base, so the packet is rescaled instead of
  // assuming the bases still match.
  ff::av_packet_rescale_ts(packet.get(), encoder->time_base, outSub->time_base);
  ASSERT_GE(ff::av_interleaved_write_frame(out, packet.get()), 0);

  AVPacketPtr read(ff::av_packet_alloc());
  while (ff::av_read_frame(raw, read.get()) >= 0) {
    if (read->stream_index == videoIndex) {
      read->stream_index = outVideo->index;
      ff::av_packet_rescale_ts(read.get(), inVideo->time_base, outVideo->time_base);
      // The byte position refers to the source file and means nothing in the new one.
      read->pos = -1;
      ASSERT_GE(ff::av_interleaved_write_frame(out, read.get()), 0);
    }
    ff::av_packet_unref(read.get());
  }
  ASSERT_GE(ff::av_write_trailer(out), 0);
  // Closes the file after the trailer and sets pb to null.
  ff::avio_closep(&out->pb);
}
