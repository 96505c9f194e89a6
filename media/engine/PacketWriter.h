#pragma once

#include <string>
#include <vector>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"
#include "media/engine/OptionState.h"

// The text of a failed muxer step: when the output's file refused a write, its name and the
// cause of that failure; otherwise `step` and the text of `code`.
std::string WriteErrorText(const AVFormatContext* muxer, const std::string& step, int code);

// The last leg of one output stream: its bitstream-filter chain and the interleaved write into
// the muxer. Owned by the output stream record; used only on the task's thread.
class TPacketWriter {
 public:
  // `muxer` and `stream` must outlive the writer. `codecName` names the stream's encoder in
  // messages ("copy" for stream copy).
  TPacketWriter(AVFormatContext* muxer, AVStream* stream, std::string codecName);

  // Builds the chain from the option entries once the stream's parameters are final (after the
  // encoder is open or the copy parameters are set). Raises FFmpegException when a filter cannot
  // be set up.
  void Open(const std::vector<TBitstreamFilterEntry>& filters);

  // Sends one packet (time stamps in the stream's time base) through the chain and into the
  // muxer; the packet is consumed. A filter error raises "%s failed for stream %d, codec %s: ..."
  // when exitOnError is set and is logged otherwise; a muxer error always raises
  // "av_interleaved_write_frame(): ..."; a write the file refused (a full disk) raises at once
  // with the file's name and the cause ("<file>: No space left on device").
  void Write(AVPacket* packet, bool exitOnError);

  // Packets the muxer has taken so far.
  int64_t Muxed() const { return muxed_; }

 private:
  void Mux(AVPacket* packet);
  void FilterFrom(size_t index, AVPacket* packet, bool exitOnError);

  AVFormatContext* muxer_;
  AVStream* stream_;
  std::string codecName_;
  std::vector<AVBSFContextPtr> chain_;
  std::vector<std::string> names_;
  int64_t muxed_ = 0;
};
