#pragma once

// Owning pointers for the libraries' objects: each frees its object through the loader's entry
// points, so no error path needs a hand-written free.

#include <memory>

#include "media/engine/FFmpegApi.h"

namespace ffptr {

struct InputContextDeleter {
  void operator()(AVFormatContext* ctx) const { ff::avformat_close_input(&ctx); }
};
// A muxing context; its file, when the library opened one, is closed with it.
struct OutputContextDeleter {
  void operator()(AVFormatContext* ctx) const {
    if (ctx->oformat && !(ctx->oformat->flags & AVFMT_NOFILE) &&
        !(ctx->flags & AVFMT_FLAG_CUSTOM_IO))
      ff::avio_closep(&ctx->pb);
    ff::avformat_free_context(ctx);
  }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* ctx) const { ff::avcodec_free_context(&ctx); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { ff::av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { ff::av_packet_free(&packet); }
};
struct SwsContextDeleter {
  void operator()(SwsContext* ctx) const { ff::sws_freeContext(ctx); }
};
struct SwrContextDeleter {
  void operator()(SwrContext* ctx) const { ff::swr_free(&ctx); }
};
struct FilterGraphDeleter {
  void operator()(AVFilterGraph* graph) const { ff::avfilter_graph_free(&graph); }
};
struct FilterInOutDeleter {
  void operator()(AVFilterInOut* inout) const { ff::avfilter_inout_free(&inout); }
};
struct DictionaryDeleter {
  void operator()(AVDictionary* dict) const { ff::av_dict_free(&dict); }
};

}  // namespace ffptr

using AVInputContextPtr = std::unique_ptr<AVFormatContext, ffptr::InputContextDeleter>;
using AVOutputContextPtr = std::unique_ptr<AVFormatContext, ffptr::OutputContextDeleter>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, ffptr::CodecContextDeleter>;
using AVFramePtr = std::unique_ptr<AVFrame, ffptr::FrameDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, ffptr::PacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, ffptr::SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, ffptr::SwrContextDeleter>;
using AVFilterGraphPtr = std::unique_ptr<AVFilterGraph, ffptr::FilterGraphDeleter>;
using AVFilterInOutPtr = std::unique_ptr<AVFilterInOut, ffptr::FilterInOutDeleter>;
using AVDictionaryPtr = std::unique_ptr<AVDictionary, ffptr::DictionaryDeleter>;

namespace ffptr {
// A bare container context that never opened a file (a parameter set).
struct FormatContextDeleter {
  void operator()(AVFormatContext* ctx) const { ff::avformat_free_context(ctx); }
};
}  // namespace ffptr

using AVFormatContextPtr = std::unique_ptr<AVFormatContext, ffptr::FormatContextDeleter>;

namespace ffptr {
struct BsfContextDeleter {
  void operator()(AVBSFContext* ctx) const { ff::av_bsf_free(&ctx); }
};
struct AudioFifoDeleter {
  void operator()(AVAudioFifo* fifo) const { ff::av_audio_fifo_free(fifo); }
};
}  // namespace ffptr

using AVBSFContextPtr = std::unique_ptr<AVBSFContext, ffptr::BsfContextDeleter>;
using AVAudioFifoPtr = std::unique_ptr<AVAudioFifo, ffptr::AudioFifoDeleter>;
