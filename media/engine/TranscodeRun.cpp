#include "media/engine/TranscodeRun.h"

#include <mutex>

#include "media/engine/FFmpegLoader.h"
#include "media/engine/PictureConverter.h"

namespace {

// SVT-AV1 told of the end before its first picture waits for ever as well: such an encoder gets
// one black picture first (dropped with the rest).
void SendBlankPicture(AVCodecContext* encoder) {
  AVFramePtr picture(ff::av_frame_alloc());
  if (!picture || encoder->width <= 0 || encoder->height <= 0 || encoder->pix_fmt < 0)
    return;
  picture->width = encoder->width;
  picture->height = encoder->height;
  picture->format = encoder->pix_fmt;
  picture->pts = 0;
  if (ff::av_frame_get_buffer(picture.get(), 0) < 0)
    return;
  const ptrdiff_t linesizes[4] = {picture->linesize[0], picture->linesize[1], picture->linesize[2],
                                  picture->linesize[3]};
  ff::av_image_fill_black(picture->data, linesizes, encoder->pix_fmt, encoder->color_range,
                          encoder->width, encoder->height);
  ff::avcodec_send_frame(encoder, picture.get());
}

// An encoder that was opened is told the stream has ended before it is freed, whatever ended the
// run: some (SVT-AV1) wait for ever in their teardown for an end they were never sent. What it
// still gives back is dropped; one that was drained already refuses the end (AVERROR_EOF).
void DrainEncoder(AVCodecContext* encoder) {
  if (!encoder || encoder->codec_type == AVMEDIA_TYPE_SUBTITLE || !ff::avcodec_is_open(encoder))
    return;
  if (encoder->codec_type == AVMEDIA_TYPE_VIDEO && encoder->frame_number == 0)
    SendBlankPicture(encoder);
  if (ff::avcodec_send_frame(encoder, nullptr) < 0)
    return;
  AVPacketPtr packet(ff::av_packet_alloc());
  while (packet && ff::avcodec_receive_packet(encoder, packet.get()) >= 0)
    ff::av_packet_unref(packet.get());
}

}  // namespace

TTranscodeRun::TTranscodeRun() = default;

TTranscodeRun::~TTranscodeRun() {
  for (auto& ost : OutputStreams)
    DrainEncoder(ost->Encoder.get());
  // The encoders go with the paths that feed them, the picture path first: it holds the encoder.
  std::lock_guard<std::mutex> lock(CodecLock());
  for (auto& ost : OutputStreams) {
    ost->Video.reset();
    ost->Audio.reset();
    ost->Encoder.reset();
  }
  for (auto& ist : InputStreams)
    ist->Decoder.reset();
}
