#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/engine/FFmpegApi.h"

// Limits of a task's tables.
inline constexpr int MaxStreams = 20;       // streams per file (time-stamp scales, stream ids)
inline constexpr int MaxFiles = 20;         // input and output files of a task
inline constexpr int MaxStreamMaps = 400;   // "map" entries
inline constexpr int MaxMetaDataMaps = 20;  // "map_meta_data" entries

// One "map" entry: the output stream it stands for takes input file/stream, synchronised to
// the sync file/stream.
struct TStreamMap {
  int32_t FileIndex = 0;
  int32_t StreamIndex = 0;
  int32_t SyncFileIndex = 0;
  int32_t SyncStreamIndex = 0;
};

// One "map_meta_data" entry: output file OutFile takes its container metadata from input InFile.
struct TMetaDataMap {
  int32_t OutFile = 0;
  int32_t InFile = 0;
};

// One bitstream filter waiting for the next stream of its type: Name is checked to exist when
// the option is given, Args is the text after the first "=" (empty when none).
struct TBitstreamFilterEntry {
  std::string Name;
  std::string Args;
};

// Index of MaxFrames and of the per-type tables: the libraries' media-type numbers.
enum TMaxFramesIndex : int { mfVideo = 0, mfAudio = 1, mfData = 2, mfSubtitle = 3 };

// The option state of one transcoding task: what the options given so far ask for. The next
// input, output or stream consumes most values when it is added, and the task then clears them;
// opening an input overwrites the picture and audio values with the input's own. Plain data,
// owned by the task's option parser and used on the thread that configures or runs the task.
class TOptionState {
 public:
  // Every field at its default.
  void Reset();

  std::string FileFormat;  // forced (de)muxer of the next input or output
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  float FrameAspect = 0.0f;  // display aspect; 0 = unknown
  int32_t FramePixFmt = AV_PIX_FMT_NONE;
  int32_t SampleFmt = AV_SAMPLE_FMT_NONE;
  int32_t CropTop = 0;
  int32_t CropBottom = 0;
  int32_t CropLeft = 0;
  int32_t CropRight = 0;
  std::array<int32_t, 4> MaxFrames{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  AVRational FrameRate{0, 0};  // "r"; a zero denominator means none
  float VideoQScale = 0.0f;
  std::optional<std::array<uint16_t, 64>> IntraMatrix;
  std::optional<std::array<uint16_t, 64>> InterMatrix;
  std::optional<std::string> RcOverride;
  bool VideoDisable = false;
  int32_t VideoDiscard = 0;
  std::optional<std::string> VideoCodecName;
  uint32_t VideoCodecTag = 0;
  std::string VideoLanguage;
  bool SameQuality = false;
  bool Deinterlace = false;
  // Turn the pictures of the next input upright by its display matrix ("autorotate").
  bool AutoRotate = true;
  int32_t TopFieldFirst = -1;
  int32_t MeThreshold = 0;
  int32_t IntraDcPrecision = 8;
  bool LoopInput = false;
  int32_t LoopOutput = -1;  // -1 = the muxer's value for no looping
  bool QpHistogram = false;
  std::string VideoFilters;
  bool IntraOnly = false;

  int32_t AudioSampleRate = 44100;
  int64_t ChannelLayout = 0;      // taken from the last opened audio input
  float AudioQScale = -99999.0f;  // -99999 = none
  bool AudioDisable = false;
  int32_t AudioChannels = 2;
  std::optional<std::string> AudioCodecName;
  uint32_t AudioCodecTag = 0;
  std::string AudioLanguage;

  bool SubtitleDisable = false;
  std::optional<std::string> SubtitleCodecName;
  uint32_t SubtitleCodecTag = 0;
  std::string SubtitleLanguage;

  float MuxPreload = 0.5f;            // seconds
  float MuxMaxDelay = 0.7f;           // seconds
  int64_t RecordingTime = INT64_MAX;  // µs; INT64_MAX = no limit
  int64_t StartTime = 0;              // µs
  int64_t RecTimestamp = 0;           // seconds since 1970
  int64_t InputTsOffset = 0;          // µs
  std::vector<std::pair<std::string, std::string>> Metadata;
  bool DumpPackets = false;
  bool HexDump = false;
  bool DoPsnr = false;
  int32_t Pass = 0;  // 0 = single pass
  std::string PassLogFile;
  bool AudioStreamCopy = false;
  bool VideoStreamCopy = false;
  bool SubtitleStreamCopy = false;
  int32_t VideoSync = -1;
  int32_t AudioSync = 0;
  float AudioDriftThreshold = 0.1f;
  bool CopyTs = false;
  bool Shortest = false;
  int32_t VideoGlobalHeader = 0;  // bit 1: global headers, bit 2: local headers
  std::optional<std::string> VstatsFileName;
  int32_t ProgramId = 0;
  int32_t CopyInitialNonKeyframes = 0;
  bool RateEmulation = false;
  int32_t VideoChannel = 0;
  std::optional<std::string> VideoStandard;
  int32_t AudioVolume = 256;  // 256 = unchanged
  bool ExitOnError = false;
  int32_t Verbose = 1;
  int32_t ThreadCount = 0;  // codec threads; 0 = automatic (one per core)
  bool InputSync = false;
  int64_t LimitFileSize = 0;  // bytes; 0 = none
  bool ForceFps = false;
  bool PgmyuvHack = false;
  float DtsDeltaThreshold = 10.0f;  // seconds
  int32_t SwsFlags = 4;             // bicubic; follows the scaler parameter set
  std::array<int32_t, MaxStreams> StreamIdMap{};
  std::vector<TStreamMap> StreamMaps;      // at most MaxStreamMaps
  std::vector<TMetaDataMap> MetaDataMaps;  // at most MaxMetaDataMaps
  // [input file][stream]; 0 means a scale of 1.
  std::array<std::array<double, MaxStreams>, MaxFiles> InputTsScale{};
  std::vector<TBitstreamFilterEntry> VideoBitstreamFilters;
  std::vector<TBitstreamFilterEntry> AudioBitstreamFilters;
  std::vector<TBitstreamFilterEntry> SubtitleBitstreamFilters;
  std::vector<std::string> VideoHooks;  // the argument lines of the hooks the task added
  bool UsingVhook = false;
};
