#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

class QImage;
class TFFBaseComponent;

// Records that cross the engine's boundary. Times are microseconds; the unset time is the codec
// libraries' no-timestamp value. Strings are UTF-8, file names QString.

inline constexpr int64_t UnsetTime = INT64_MIN;

// Tags written into an output (the Metadata field of TOutputOptions).
struct TStreamInfo {
  double TimeStamp = -1.0;  // days since 1899-12-30 local time; 0 = now; < 0 = none
  int32_t Year = -1;
  int32_t Track = -1;
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
};

struct TInputOptions {
  QString FileName;
  std::string FileFormat;
  int64_t StartTime = UnsetTime;
  int32_t ProgramID = -1;
  std::string ExtOptions;
};

struct TOutputOptions {
  QString FileName;
  std::string FileFormat;
  int32_t PacketSize = -1;
  int32_t MuxRate = -1;
  float MuxDelay = -1.0f;
  float MuxPreload = -1.0f;
  std::string AudioCodec;
  std::string AudioPreset;
  bool DisableAudio = false;
  int32_t AudioVolume = -1;
  int32_t AudioChannels = -1;
  int32_t AudioSampleRate = -1;
  int32_t AudioBitrate = -1;
  int32_t AudioBitrateTolerance = -1;
  std::string AudioLanguage;
  int32_t AudioSync = 0;
  std::string AudioTag;
  std::string VideoCodec;
  std::string VideoPreset;
  bool DisableVideo = false;
  std::string FrameRate;
  std::string FrameSize;
  std::string AspectRatio;
  int32_t CropTop = -1;
  int32_t CropBottom = -1;
  int32_t CropLeft = -1;
  int32_t CropRight = -1;
  int32_t GopSize = -1;
  int32_t VideoBitrate = -1;
  int32_t VideoMaxRate = -1;
  int32_t VideoMinRate = -1;
  int32_t VideoBitrateTolerance = -1;
  int32_t VideoBufSize = -1;
  int32_t VideoSync = -1;
  std::string VideoTag;
  std::string VideoFilters;
  std::string VideoLanguage;
  std::string SubtitleCodec;
  std::string SubtitlePreset;
  bool DisableSubtitle = false;
  std::string SubtitleLanguage;
  bool InputSync = false;
  bool CopyTimestamps = false;
  int64_t StartTime = UnsetTime;
  int64_t Duration = UnsetTime;
  TStreamInfo Metadata;
  int32_t TargetType = 0;         // 0 none, 1 vcd, 2 svcd, 3 dvd
  int32_t TargetNorm = 0;         // 0 auto, 1 pal, 2 ntsc
  int32_t TargetDefaultNorm = 1;  // 1 pal, anything else ntsc
  bool CustomHook = false;
  bool Join = false;
  std::string ExtOptions;
};

// Put every field back to its initial value (and release the strings).
void InitInputOptions(TInputOptions& options);
void InitOutputOptions(TOutputOptions& options);

// One name=value line of an ExtOptions text.
struct TOptionLine {
  std::string Name;  // lower-cased
  std::string Value;
};

// Splits an ExtOptions text into option lines: the text is trimmed, CR LF and CR become LF, the
// six characters "<CRLF>" become LF (so a whole list fits on one line of an INI file), and each
// line is name=value with the name lower-cased; a line without "=" is a name with an empty value.
// Blank lines carry no option and are skipped.
std::vector<TOptionLine> ParseExtOptions(const std::string& text);

// The standard time-zone bias in minutes (UTC = local time + bias), daylight saving ignored.
int32_t StandardTimeBias();

// Seconds since 1970-01-01 UTC for a TimeStamp value: 0 means now, a negative value means no
// creation time (nullopt); a positive date-time is converted with the standard-time bias.
std::optional<int64_t> TimeStampToUnixTime(double timeStamp);

struct THookInfo {
  int32_t TaskIndex = -1;
  QImage* Bitmap = nullptr;  // 24-bit BGR picture the handler may draw on
  int32_t FrameNumber = 0;
  int64_t PTS = UnsetTime;
  bool Update = true;
  bool StopHook = false;
};
using PHookInfo = THookInfo*;

struct TPreviewInfo {
  int32_t TaskIndex = -1;
  const QImage* Bitmap = nullptr;  // owned by the engine; copy it to keep it
  int32_t FrameNumber = 0;
  int64_t PTS = UnsetTime;
};

struct TProgressInfo {
  int32_t TaskIndex = -1;
  int32_t FileIndex = -1;
  int32_t FrameNumber = -1;
  int32_t FPS = -1;
  float Quality = -1.0f;
  float BitRate = 0.0f;
  int64_t TotalSize = 0;
  int64_t CurrentDuration = 0;
  int64_t TotalDuration = -1;
};
using PProgressInfo = TProgressInfo*;

struct TTerminateInfo {
  int32_t TaskIndex = -1;
  bool Finished = false;
  bool Exception = false;
  std::string ExceptionMsg;
};

enum TLogLevel : int32_t {
  llQuiet = 0,
  llPanic = 1,
  llFatal = 2,
  llError = 3,
  llWarning = 4,
  llInfo = 5,
  llVerbose = 6,
  llDebug = 7,
};

// Library level = (value - 1) * 8.
int LogLevelToLibLevel(TLogLevel level);
// Levels between two named library levels belong to the more severe one (20 gives llError).
TLogLevel LibLevelToLogLevel(int libLevel);

struct TLogInfo {
  const void* Sender = nullptr;
  uint32_t ThreadID = 0;
  TLogLevel LogLevel = llInfo;
  std::string LogMsg;
};

enum TThreadPriority : int32_t {
  tpIdle = 0,
  tpLowest = 1,
  tpLower = 2,
  tpNormal = 3,
  tpHigher = 4,
  tpHighest = 5,
  tpTimeCritical = 6,
};

using TCustomHookEvent = std::function<void(TFFBaseComponent* Sender, PHookInfo AHookInfo)>;
using TPreviewBitmapEvent =
    std::function<void(TFFBaseComponent* Sender, TPreviewInfo APreviewInfo)>;
using TProgressEvent = std::function<void(TFFBaseComponent* Sender, PProgressInfo AProgressInfo)>;
using TTerminateEvent =
    std::function<void(TFFBaseComponent* Sender, TTerminateInfo ATerminateInfo)>;
using TLogEvent = std::function<void(const void* Sender, uint32_t AThreadID, TLogLevel ALogLevel,
                                     const std::string& ALogMsg)>;
