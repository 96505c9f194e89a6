#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "media/engine/FFmpegPtr.h"
#include "media/engine/UnicodeProtocol.h"

// What an encoded test clip holds. Pictures come from the "testsrc" filter, sound is a 440 Hz
// sine from the "sine" filter, subtitles are a few fixed text cues.
struct TVideoFormat {
  const char* Codec = nullptr;  // encoder name; null: no video stream
  int Width = 0;
  int Height = 0;
  AVRational Rate{0, 1};
  AVPixelFormat PixFmt = AV_PIX_FMT_NONE;  // none: the encoder's first supported format
  int64_t BitRate = 0;                     // 0 keeps the encoder's default
  // Nonzero: the second half of the clip has this size, from a second encoder on the same stream.
  int LaterWidth = 0;
  int LaterHeight = 0;
  // Nonzero: the picture is stored turned and a display matrix says to turn it this many degrees
  // clockwise (90, 180, 270) to see the testsrc picture upright; Width and Height are the stored
  // size.
  int Rotation = 0;
  // Not null: this filter source in place of "testsrc" (it gives the size, rate and duration).
  const char* Source = nullptr;
  bool SingleKeyFrame = false;  // one key frame at the start, none after (no scene cuts either)
};

struct TAudioFormat {
  const char* Codec = nullptr;  // encoder name; null: no audio stream
  int SampleRate = 0;
  const char* Layout = nullptr;  // channel layout name, "stereo", "mono", ...
  int64_t BitRate = 0;           // 0 keeps the encoder's default
  // Not null: this filter source in place of the sine (it gives the rate, layout and duration).
  const char* Source = nullptr;
};

// A metadata entry: Stream is 'v', 'a' or 's' for the first stream of that kind, 'f' for the file.
struct TClipTag {
  char Stream;
  const char* Key;
  const char* Value;
};

struct TClipFormat {
  const char* Container = nullptr;  // muxer name
  TVideoFormat Video{};
  TAudioFormat Audio{};
  const char* Subtitle = nullptr;  // subtitle encoder: text ("subrip", "ass") or DVD pictures
                                   // ("dvdsub"); null: none
  // Picture encoder ("mjpeg", "png") of a 64x64 testsrc cover picture attached to the file, as
  // an ID3 tag's picture is; null: none.
  const char* Cover = nullptr;
  std::vector<TClipTag> Tags{};
  double Duration = 2.0;  // seconds
};

// Encodes one clip into one file. The codec libraries must be loaded. Failures raise
// std::runtime_error naming the failing step and the library's error text; the file is then left
// incomplete for the caller to delete.
class TClipEncoder {
 public:
  TClipEncoder(const TClipFormat& format, const QString& path);
  void Run();

 private:
  // A stream fed by a filter graph through an encoder.
  struct TEncodedStream {
    AVCodecContextPtr Codec;
    AVStream* Stream = nullptr;
    AVFilterGraphPtr Graph;
    AVFilterContext* Sink = nullptr;
    AVRational SinkTimeBase{0, 1};
    AVFramePtr Next;  // the next frame to encode, pulled ahead so its time can be compared
    bool HasNext = false;
  };
  struct TSubtitleStream {
    AVCodecContextPtr Codec;
    AVStream* Stream = nullptr;
    size_t NextCue = 0;
  };

  void AddVideo();
  void OpenVideoEncoder(int width, int height);
  void AddAudio();
  void AddSubtitle();
  void AddTags();
  void AddCover();
  void WriteCover();
  AVCodecContextPtr NewEncoder(const char* name, const AVCodec*& codec);
  void OpenEncoder(AVCodecContext* ctx, AVStream*& stream);
  void BuildGraph(TEncodedStream& s, const char* sinkName, const std::string& description);
  void Pull(TEncodedStream& s);
  void Encode(TEncodedStream& s, const AVFrame* frame);
  void WriteNextCue();
  void WritePacket(AVStream* stream, AVRational timeBase);
  void Mux();

  const TClipFormat& format_;
  std::string libName_;
  // Declared before the muxing context so that it is closed after the context is freed.
  UnicodeIOPtr io_;
  AVOutputContextPtr output_;
  AVPacketPtr packet_;
  TEncodedStream video_;
  TEncodedStream audio_;
  TSubtitleStream subtitle_;
  TEncodedStream cover_;
};
