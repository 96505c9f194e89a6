#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "media/engine/AudioOutput.h"
#include "media/engine/Deinterlacer.h"
#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"
#include "media/engine/OptionState.h"
#include "media/engine/PacketWriter.h"
#include "media/engine/PictureTurner.h"
#include "media/engine/VideoOutput.h"
#include "media/engine/UnicodeProtocol.h"

// The tables of a transcoding task. Plain records owned by the task and used on the thread that
// configures or runs it.

// One opened input file.
struct TInputFile {
  QString FileName;
  UnicodeIOPtr Io;            // the unicode layer's file, when the name needed it
  AVInputContextPtr Context;  // declared after Io: freed first
  int64_t TsOffset = 0;       // InputFileTsOffset, µs
  // After a start-time seek: the requested start on the shifted time line (µs). The seek lands
  // on a key frame before it; decoded sound and pictures before it are discarded.
  int64_t CutTime = AV_NOPTS_VALUE;
  std::vector<const AVCodec*> ForcedDecoders;  // per stream, by name or null
  int FirstStream = 0;  // index of its first record in the input stream table
  bool EofReached = false;
  bool NoPacket = false;   // answered "try again" in this round
  bool AutoRotate = true;  // its pictures are turned upright by their display matrix
};

// One input stream.
struct TInputStream {
  int FileIndex = 0;
  int StreamIndex = 0;
  AVStream* Stream = nullptr;  // owned by the file's context
  AVCodecContextPtr Decoder;   // when decoding is needed
  const AVCodec* ForcedDecoder = nullptr;
  bool Discard = true;
  bool DecodingNeeded = false;
  bool Flushed = false;
  int64_t Start = 0;                 // µs, rate emulation
  int64_t NextPts = AV_NOPTS_VALUE;  // µs
  int64_t Pts = 0;                   // µs
  bool IsStart = true;
  bool IsPastRecordingTime = false;
  float Quality = 0;  // the last decoded picture's quality
  bool WarnedMultipleFrames = false;
  std::unique_ptr<TDeinterlacer> Deinterlacer;  // made on the first picture to deinterlace
  std::unique_ptr<TPictureTurner> Turner;       // when its pictures are stored turned
  AVFramePtr Upright;                           // the last picture Turner gave
};

// One output file.
struct TOutputFile {
  QString FileName;
  UnicodeIOPtr Io;
  AVOutputContextPtr Context;            // declared after Io: freed first
  std::string LibName;                   // the name given to the muxer
  AVDictionary* MuxerOptions = nullptr;  // private muxer options for the header; owned
  bool HeaderWritten = false;
  bool TrailerWritten = false;
  bool Created = false;  // the file was created for writing (not only checked)
  bool Broken = false;   // a write failed: the file cannot be finished properly
  // Finishes the file: its trailer when the header was written but not the trailer, then it is
  // closed; a created file that received nothing or could not be finished is deleted.
  ~TOutputFile();
};

// One output stream.
struct TOutputStream {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SourceIndex = -1;            // input stream table index
  int SyncIndex = -1;              // input stream used for synchronisation
  std::vector<int> PartSources;    // join mode: the source of each part, by input
  AVStream* Stream = nullptr;      // owned by the muxer context
  AVCodecContextPtr Encoder;       // null for stream copy
  const AVCodec* Codec = nullptr;  // the encoder
  bool Copy = false;
  bool EncodingNeeded = false;
  int CoverFile = -1;  // a copied cover picture: its input file and stream, set beforehand
  int CoverStream = -1;
  int FrameNumber = 0;    // stream copy: pictures written
  int64_t CopiedEnd = 0;  // stream copy: end of the last packet, stream time base
  int64_t CopiedFrames = 0;
  std::vector<TBitstreamFilterEntry> BitstreamFilters;
  std::unique_ptr<TPacketWriter> Writer;
  std::unique_ptr<TAudioOutput> Audio;
  std::unique_ptr<TVideoOutput> Video;
  AVDictionary* EncoderOptions = nullptr;  // private codec options for opening; owned
  std::vector<uint8_t> SubtitleBuffer;
  ~TOutputStream() { ff::av_dict_free(&EncoderOptions); }
};
