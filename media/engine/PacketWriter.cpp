/*
 * Sends an output stream's packets through its chain of bitstream filters and writes them
 * interleaved into the muxer. Open builds the chain: each filter takes the previous one's output
 * parameters and time base, and the last one's output is copied into the stream. Write hands each
 * packet to FilterFrom, which passes it down the chain recursively. Mux writes whatever comes out
 * and counts it. A failed muxer write always throws.
 */
#include "media/engine/PacketWriter.h"

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/UnicodeProtocol.h"

// The output's I/O error wins over `code`, because it names the file and the real cause of the
// failure.
std::string WriteErrorText(const AVFormatContext* muxer, const std::string& step, int code) {
  if (muxer && muxer->pb && muxer->pb->error < 0)
    return ErrorText(FromLibFileName(muxer->url ? muxer->url : "").toStdString(), muxer->pb->error);
  return ErrorText(step, code);
}

TPacketWriter::TPacketWriter(AVFormatContext* muxer, AVStream* stream, std::string codecName)
    : muxer_(muxer), stream_(stream), codecName_(std::move(codecName)) {}

// A rebuild starts from an empty chain. A filter is added only after its init succeeds, so a throw
// leaves just the filters set up before it.
void TPacketWriter::Open(const std::vector<TBitstreamFilterEntry>& filters) {
  chain_.clear();
  names_.clear();
  const AVCodecParameters* in = stream_->codecpar;
  AVRational tb = stream_->time_base;
  for (const TBitstreamFilterEntry& entry : filters) {
    const AVBitStreamFilter* filter = ff::av_bsf_get_by_name(entry.Name.c_str());
    if (!filter)
      throw FFmpegException("Unknown bitstream filter " + entry.Name);
    AVBSFContext* raw = nullptr;
    if (ff::av_bsf_alloc(filter, &raw) < 0)
      throw FFmpegException("av_bsf_alloc failed");
    AVBSFContextPtr ctx(raw);
    ff::avcodec_parameters_copy(ctx->par_in, in);
    ctx->time_base_in = tb;
    // Arguments are "key=value" pairs separated by ':' for the filter's own options.
    std::string args = entry.Args;
    while (!args.empty()) {
      // For example, "a=1:b=2" sets a to 1 and b to 2. A pair without "=" is skipped, and so is
      // every pair when the filter has no private options.
      const size_t colon = args.find(':');
      const std::string pair = args.substr(0, colon);
      args = colon == std::string::npos ? "" : args.substr(colon + 1);
      const size_t eq = pair.find('=');
      if (eq != std::string::npos && ctx->priv_data)
        ff::av_opt_set(ctx->priv_data, pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), 0);
    }
    const int ret = ff::av_bsf_init(ctx.get());
    if (ret < 0)
      throw FFmpegException(ErrorText(entry.Name + " failed for stream " +
                                          std::to_string(stream_->index) + ", codec " + codecName_,
                                      ret));
    in = ctx->par_out;
    tb = ctx->time_base_out;
    names_.push_back(entry.Name);
    chain_.push_back(std::move(ctx));
  }
  // The muxer must see what the last filter gives out.
  if (!chain_.empty())
    ff::avcodec_parameters_copy(stream_->codecpar, in);
}

void TPacketWriter::Write(AVPacket* packet, bool exitOnError) {
  // Without filters, the packet goes straight to the muxer.
  if (chain_.empty()) {
    Mux(packet);
    return;
  }
  FilterFrom(0, packet, exitOnError);
}

void TPacketWriter::FilterFrom(size_t index, AVPacket* packet, bool exitOnError) {
  if (index == chain_.size()) {
    Mux(packet);
    return;
  }
  AVBSFContext* ctx = chain_[index].get();
  int ret = ff::av_bsf_send_packet(ctx, packet);
  // The packet is unreffed right after sending, so the caller's packet is consumed however the
  // send ends.
  ff::av_packet_unref(packet);
  AVPacketPtr out(ff::av_packet_alloc());
  // Each packet this filter gives out goes through the rest of the chain before the next one is
  // taken. EAGAIN (more input needed) and EOF end the turn normally.
  while (ret >= 0) {
    ret = ff::av_bsf_receive_packet(ctx, out.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
      return;
    if (ret < 0)
      break;
    FilterFrom(index + 1, out.get(), exitOnError);
  }
  // Reached when the send or a receive failed with any other error.
  const std::string text = ErrorText(names_[index] + " failed for stream " +
                                         std::to_string(stream_->index) + ", codec " + codecName_,
                                     ret);
  if (exitOnError)
    throw FFmpegException(text);
  FFLogger().Log(this, llError, text);
}

void TPacketWriter::Mux(AVPacket* packet) {
  // The muxer routes by stream_index, so it is set before each write.
  packet->stream_index = stream_->index;
  const int ret = ff::av_interleaved_write_frame(muxer_, packet);
  ff::av_packet_unref(packet);
  // A refused write is final: going on would only convert the rest of the source for nothing.
  if (ret < 0 || (muxer_->pb && muxer_->pb->error < 0))
    throw FFmpegException(WriteErrorText(muxer_, "av_interleaved_write_frame()", ret));
  // Only writes the muxer took are counted.
  ++muxed_;
}
