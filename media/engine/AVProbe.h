#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "media/engine/EngineRecords.h"
#include "media/engine/FFBaseComponent.h"
#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"
#include "media/engine/PictureTurner.h"
#include "media/engine/UnicodeProtocol.h"

// Facts about the whole file. Every field is -1 ('' for strings) when no file is open.
struct TFileStreamInfo {
  int64_t StartTime = -1;  // container start time, microseconds; -1 = unknown
  int64_t Duration = -1;   // container duration, microseconds; -1 = unknown
  int32_t BitRate = -1;    // total bits/s; 0 = unknown
  int64_t Timestamp = -1;  // creation time, seconds since 1970-01-01 UTC; 0 = none
  int32_t Year = -1;       // from the "date" (or "year") tag; 0 = none
  int32_t Track = -1;      // from the "track" tag; 0 = none
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
};

// One audio stream. The initial values are the reset state a failed query leaves.
struct TAudioStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;    // stream time base; the no-timestamp value when unknown
  int64_t StartTimeUS = -1;  // microseconds; -1 = unknown
  int64_t Duration = -1;     // stream time base; the no-timestamp value when unknown
  int64_t DurationUS = -1;   // microseconds; -1 = unknown
  int32_t BitRate = -1;
  int32_t Channels = -1;
  int32_t SampleRate = -1;
  int32_t SampleFormat = -1;  // AVSampleFormat
};

// One video stream (height before width, as stored files and callers expect).
struct TVideoStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;
  int64_t StartTimeUS = -1;
  int64_t Duration = -1;
  int64_t DurationUS = -1;
  int32_t BitRate = -1;
  int32_t Height = -1;
  int32_t Width = -1;
  // Sample aspect x width / height; 0 when the sample aspect is unknown.
  float DisplayAspect = -1.0f;
  int32_t PixelFormat = -1;   // AVPixelFormat
  int32_t FrameRateNum = -1;  // the stream's real base frame rate
  int32_t FrameRateDen = -1;
  // How the stored picture is turned to be seen upright (Height and Width are the upright size):
  // clockwise degrees, 0, 90, 180 or 270, after a left-right mirror when Mirrored.
  int32_t Rotation = 0;
  bool Mirrored = false;
};

// Opens one media file with the demuxer, runs the stream analysis (never decodes) and answers
// questions about it. Used by one thread at a time, its owner's; LoadFile calls come from the
// main thread because file names for the libraries are built there.
//
// Failures are results (false, '' or a reset record) with the text in LastErrMsg(), also logged
// through the shared logger with the probe as sender, except that a missing codec library is an
// FFmpegException from LoadFile and AttachContext.
class TCustomAVProbe : public TFFBaseComponent {
 public:
  TCustomAVProbe() = default;
  ~TCustomAVProbe() override;  // closes a file it opened

  // Closes whatever was open, opens `fileName` (with the demuxer `formatName`, '' to detect it)
  // and analyses its streams under the global codec lock. False with LastErrMsg on failure, the
  // probe then closed. Raises FFmpegException ("LibAVCodec not loaded." ...) when avcodec,
  // avformat, avutil or swscale is not loaded.
  bool LoadFile(const QString& fileName, const std::string& formatName = {});
  // Closes whatever was open and inspects a context somebody else opened (null just closes). The
  // probe never closes an attached context; its owner keeps it alive until it attaches another
  // or null. Raises FFmpegException like LoadFile.
  void AttachContext(AVFormatContext* context);
  // Frees a file the probe opened and forgets an attached one; every counter becomes -1.
  void CloseFile();

  // The name the file was opened under ('' with "file not loaded." when nothing is open).
  QString GetFileName();
  // The demuxer's short name ('' when nothing is open).
  std::string GetFormatName();
  // Whether stream `index` is audio / video; false for an invalid index or no file.
  bool IsAudioStream(int index);
  bool IsVideoStream(int index);

  // Fill the record; false, with the record in its reset state, on failure. A negative index
  // means the first stream of that kind. A zero time-base denominator of the stream is repaired
  // in the context.
  bool GetFileStreamInfo(TFileStreamInfo& info);
  bool GetAudioStreamInfo(int index, TAudioStreamInfo& info);
  bool GetVideoStreamInfo(int index, TVideoStreamInfo& info);

  // The human-readable report of the file, lines separated by CR LF; '' when nothing is open.
  std::string GetInfoText();

  AVFormatContext* FormatContext() const { return formatContext_; }
  bool OwnsContext() const { return ownsContext_; }
  const std::string& LastErrMsg() const { return lastErrMsg_; }
  // The forced demuxer of the successful LoadFile ('' = detected).
  const std::string& InputFormatName() const { return inputFormatName_; }

  // -1 while no file is open.
  int64_t FileSize() const { return fileSize_; }
  int32_t StreamCount() const { return streamCount_; }
  int32_t ProgramCount() const { return programCount_; }
  int32_t AudioStreamCount() const { return audioStreamCount_; }
  int32_t VideoStreamCount() const { return videoStreamCount_; }
  int32_t SubtitleStreamCount() const { return subtitleStreamCount_; }
  int32_t FirstAudioStreamIndex() const { return firstAudioStreamIndex_; }
  int32_t FirstVideoStreamIndex() const { return firstVideoStreamIndex_; }
  int32_t FirstSubtitleStreamIndex() const { return firstSubtitleStreamIndex_; }

 protected:
  // Stores the text in LastErrMsg and logs it at `level`.
  void SetLastErrMsg(TLogLevel level, const std::string& text);

 private:
  void CheckLibraries() const;
  bool IsStreamOfType(int index, AVMediaType type);
  void ParseStreams();
  QString ContextFileName() const;
  // Checks a stream query's index (negative: the first stream of `type`); -1 after reporting.
  int StreamIndexFor(int index, AVMediaType type);
  template <typename TRecord>
  void FillCommon(AVStream* stream, TRecord& info);
  void AppendStreamLines(std::vector<std::string>& lines, unsigned index);

  // The demuxer of an opened file goes before its unicode I/O layer (declared first, so that it
  // also outlives the context on destruction).
  UnicodeIOPtr io_;
  AVInputContextPtr ownedContext_;
  AVFormatContext* formatContext_ = nullptr;
  bool ownsContext_ = false;
  std::string lastErrMsg_;
  std::string inputFormatName_;

  int64_t fileSize_ = -1;
  int32_t streamCount_ = -1;
  int32_t programCount_ = -1;
  int32_t audioStreamCount_ = -1;
  int32_t videoStreamCount_ = -1;
  int32_t subtitleStreamCount_ = -1;
  int32_t firstAudioStreamIndex_ = -1;
  int32_t firstVideoStreamIndex_ = -1;
  int32_t firstSubtitleStreamIndex_ = -1;
};

// The probe the rest of the system instantiates.
class TAVProbe : public TCustomAVProbe {};
