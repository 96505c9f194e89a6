/*
 * Carries decoded audio to the encoder. Push converts each frame to the encoder's format through a
 * resampler that is reopened whenever the input format changes. It queues the samples in a FIFO
 * and, when audio sync is enabled, drops samples, inserts silence or has the resampler stretch
 * time to follow the input stamps. Whole encoder frames are then cut from the FIFO, stamped from
 * syncOpts_ and nextPts_, encoded, and each packet is handed to the sink. Call Push for each
 * frame, then Flush once to send the remainder and drain the encoder.
 */
#include "media/engine/AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"

TAudioOutput::TAudioOutput(AVCodecContext* encoder, int audioSync, float driftThreshold,
                           int verbose, TPacketSink sink)
    : encoder_(encoder),
      audioSync_(audioSync),
      driftThreshold_(driftThreshold),
      verbose_(verbose),
      sink_(std::move(sink)),
      packet_(ff::av_packet_alloc()) {
  // Room for 1024 samples to start with; av_audio_fifo_write enlarges the FIFO as needed.
  fifo_.reset(ff::av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 1024));
  if (!fifo_ || !packet_)
    throw FFmpegException("av_fifo_alloc fail");
}

int TAudioOutput::Queued() const {
  return ff::av_audio_fifo_size(fifo_.get());
}

// Called on the first frame and whenever the rate, format or layout changes; the remembered input
// values are what Push compares against.
void TAudioOutput::OpenResampler(const AVFrame* frame) {
  // A damaged stream may decode into sound without a format, rate or channels: never resampled.
  if (frame->format < 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
    throw FFmpegException("Decoded sound of unknown sample format, rate or channel count");
  resamplerChecked_ = true;
  swr_.reset();
  inRate_ = frame->sample_rate;
  inFormat_ = frame->format;
  ff::av_channel_layout_uninit(&inLayout_);
  ff::av_channel_layout_copy(&inLayout_, &frame->ch_layout);
  const bool same = frame->sample_rate == encoder_->sample_rate &&
                    frame->format == encoder_->sample_fmt &&
                    ff::av_channel_layout_compare(&frame->ch_layout, &encoder_->ch_layout) == 0;
  // No resampler is needed when the input already matches the encoder. audioSync_ above 1 still
  // needs one, because drift compensation goes through swr_set_compensation.
  if (same && audioSync_ <= 1)
    return;
  AVChannelLayout inLayout{};
  // An unspecified channel order is replaced by the default layout for that channel count, so that
  // the resampler receives a layout it can map.
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    ff::av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
  else
    ff::av_channel_layout_copy(&inLayout, &frame->ch_layout);
  SwrContext* raw = nullptr;
  int ret = ff::swr_alloc_set_opts2(
      &raw, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate, &inLayout,
      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  ff::av_channel_layout_uninit(&inLayout);
  swr_.reset(raw);
  if (ret >= 0) {
    // The resampler's classic settings: 16 taps, 10 phase bits, linear interpolation off,
    // cutoff 0.8.
    ff::av_opt_set_int(raw, "filter_size", 16, 0);
    ff::av_opt_set_int(raw, "phase_shift", 10, 0);
    ff::av_opt_set_int(raw, "linear_interp", 0, 0);
    ff::av_opt_set(raw, "cutoff", "0.8", 0);
    ret = ff::swr_init(raw);
  }
  if (ret < 0) {
    char text[200];
    std::snprintf(text, sizeof text, "Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                  frame->ch_layout.nb_channels, frame->sample_rate, encoder_->ch_layout.nb_channels,
                  encoder_->sample_rate);
    swr_.reset();
    throw FFmpegException(text);
  }
}

// isStart is true until the first hard correction (dropping or padding); that correction sets it
// to false through the reference.
void TAudioOutput::Push(const AVFrame* frame, int64_t inputPts, int64_t startTime, bool& isStart) {
  if (!resamplerChecked_ || frame->sample_rate != inRate_ || frame->format != inFormat_ ||
      ff::av_channel_layout_compare(&frame->ch_layout, &inLayout_) != 0)
    OpenResampler(frame);
  const double encRate = encoder_->sample_rate;
  // The input time as a sample position at the encoder's rate: 2,000,000 microseconds after
  // startTime at 48000 Hz gives 96000.
  const double inputTime = static_cast<double>(inputPts - startTime) / 1000000.0 * encRate;

  // Converted samples of this block, in the encoder's format.
  int samples = frame->nb_samples;
  const uint8_t* const* data = frame->extended_data;
  if (swr_) {
    // Room for the input plus what the resampler still holds, converted to the output rate, plus
    // 256 spare: 1024 samples from 44100 to 48000 Hz with no delay give 1115 + 256 = 1371.
    const int capacity = static_cast<int>(ff::av_rescale(
                             frame->nb_samples + ff::swr_get_delay(swr_.get(), frame->sample_rate),
                             encoder_->sample_rate, frame->sample_rate)) +
                         256;
    // The conversion buffer is kept between calls and only reallocated when a block needs more
    // room.
    if (!converted_ || converted_->nb_samples < capacity) {
      converted_.reset(ff::av_frame_alloc());
      converted_->format = encoder_->sample_fmt;
      ff::av_channel_layout_copy(&converted_->ch_layout, &encoder_->ch_layout);
      converted_->sample_rate = encoder_->sample_rate;
      converted_->nb_samples = capacity;
      if (ff::av_frame_get_buffer(converted_.get(), 0) < 0)
        throw FFmpegException("Out of memory in do_audio_out");
    }
    samples = ff::swr_convert(swr_.get(), converted_->extended_data, capacity,
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (samples < 0)
      throw FFmpegException("Can not resample " + std::to_string(frame->ch_layout.nb_channels) +
                            " channels @ " + std::to_string(frame->sample_rate) + " Hz to " +
                            std::to_string(encoder_->ch_layout.nb_channels) + " channels @ " +
                            std::to_string(encoder_->sample_rate) + " Hz");
    data = converted_->extended_data;
  }

  int skip = 0;
  if (audioSync_ != 0) {
    // Expected position minus the position the next queued sample will have. Positive means the
    // output is behind (pad with silence); negative means it is ahead (drop samples).
    const double delta = inputTime - static_cast<double>(syncOpts_) - Queued();
    if (std::fabs(delta) > 50) {
      // Deviations of up to 50 samples are ignored. A hard correction happens at the start, or
      // once the drift exceeds driftThreshold_ seconds; with 0.1 at 48000 Hz that is 4800 samples.
      if (isStart || std::fabs(delta) > driftThreshold_ * encRate) {
        if (delta < 0) {
          // No more than this block can be dropped: a delta of -300 on a 1024-sample block drops
          // its first 300 samples.
          skip = std::min(samples, static_cast<int>(-delta));
          if (verbose_ > 2)
            FFLogger().LogFmt(this, llVerbose, "discarding %d audio samples", skip);
        } else {
          const int silence = static_cast<int>(delta);
          if (verbose_ > 2)
            FFLogger().LogFmt(this, llVerbose, "adding %d audio samples of silence", silence);
          AVFramePtr pad(ff::av_frame_alloc());
          pad->format = encoder_->sample_fmt;
          ff::av_channel_layout_copy(&pad->ch_layout, &encoder_->ch_layout);
          pad->nb_samples = silence;
          if (ff::av_frame_get_buffer(pad.get(), 0) < 0)
            throw FFmpegException("Out of memory in do_audio_out");
          ff::av_samples_set_silence(pad->extended_data, 0, silence, pad->ch_layout.nb_channels,
                                     encoder_->sample_fmt);
          ff::av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(pad->extended_data),
                                  silence);
        }
        isStart = false;
      } else if (audioSync_ > 1 && swr_) {
        // Smaller drift is corrected gradually: the resampler is asked to add or remove up to
        // audioSync_ samples, spread over one second of output.
        const int comp = std::clamp(static_cast<int>(std::lrint(delta)), -audioSync_, audioSync_);
        if (verbose_ > 2)
          FFLogger().LogFmt(this, llVerbose,
                            "compensating audio timestamp drift:%f compensation:%d in:%d", delta,
                            comp, encoder_->sample_rate);
        ff::swr_set_compensation(swr_.get(), comp, encoder_->sample_rate);
      }
    }
  } else {
    // Without sync, syncOpts_ follows the input stamps so that EncodeQueued stamps frames from the
    // input time.
    syncOpts_ = std::llrint(inputTime) - Queued();
  }

  if (samples > skip) {
    // The fifo reads plane pointers; offset them past the discarded samples.
    const int planar = ff::av_sample_fmt_is_planar(encoder_->sample_fmt);
    const int planes = planar ? encoder_->ch_layout.nb_channels : 1;
    // Bytes per sample step in one plane: for packed 16-bit stereo that is 4, so dropping 100
    // samples moves the pointer forward 400 bytes.
    const int unit = ff::av_get_bytes_per_sample(encoder_->sample_fmt) *
                     (planar ? 1 : encoder_->ch_layout.nb_channels);
    uint8_t* shifted[AV_NUM_DATA_POINTERS * 8];
    for (int p = 0; p < planes && p < static_cast<int>(sizeof shifted / sizeof *shifted); ++p)
      shifted[p] = const_cast<uint8_t*>(data[p]) + static_cast<size_t>(skip) * unit;
    if (ff::av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(shifted), samples - skip) < 0)
      throw FFmpegException("av_fifo_realloc2() failed");
  }

  const int frameSize = encoder_->frame_size;
  // A fixed frame size is served in whole frames, leaving the rest queued; a frame size of 0 or 1
  // encodes everything queued at once. maxFrames_ stops encoding in both cases.
  if (frameSize > 1) {
    while (Queued() >= frameSize && framesEncoded_ < maxFrames_)
      EncodeQueued(frameSize);
  } else if (Queued() > 0 && framesEncoded_ < maxFrames_) {
    EncodeQueued(Queued());
  }
}

void TAudioOutput::EncodeQueued(int samples) {
  const int frameSize = encoder_->frame_size;
  // Encoders that cannot take a short frame always get frameSize samples, and the missing part is
  // filled with silence: 300 queued samples and a 1024 frame size give 724 samples of silence.
  const bool shortAllowed =
      frameSize <= 1 || (encoder_->codec->capabilities &
                         (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME));
  const int total = shortAllowed ? samples : frameSize;
  AVFramePtr frame(ff::av_frame_alloc());
  frame->format = encoder_->sample_fmt;
  ff::av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout);
  frame->sample_rate = encoder_->sample_rate;
  frame->nb_samples = total;
  if (ff::av_frame_get_buffer(frame.get(), 0) < 0)
    throw FFmpegException("frame_bytes invalid.");
  const int got =
      ff::av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), samples);
  if (got < total)
    ff::av_samples_set_silence(frame->extended_data, std::max(got, 0), total - std::max(got, 0),
                               frame->ch_layout.nb_channels, encoder_->sample_fmt);
  // Input time stamps may jitter backwards by a few samples; the muxer needs rising stamps.
  frame->pts = std::max(syncOpts_, nextPts_);
  Encode(frame.get());
  ++framesEncoded_;
  // Both counters move past this frame, so the next stamp starts where this frame ends unless a
  // later input stamp is greater.
  syncOpts_ = nextPts_ = frame->pts + total;
}

void TAudioOutput::Encode(AVFrame* frame) {
  // A null frame starts draining the encoder; AVERROR_EOF is tolerated because the encoder then
  // reports it for further sends.
  int ret = ff::avcodec_send_frame(encoder_, frame);
  if (ret < 0 && ret != AVERROR_EOF)
    throw FFmpegException("Audio encoding failed");
  for (;;) {
    ret = ff::avcodec_receive_packet(encoder_, packet_.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
      return;
    if (ret < 0)
      throw FFmpegException("Audio encoding failed");
    // Every audio packet is marked as a key packet.
    packet_->flags |= AV_PKT_FLAG_KEY;
    encodedBytes_ += packet_->size;
    sink_(packet_.get());
    // The packet is unreferenced as soon as the sink returns and is reused for the next one, so
    // the sink must take its own reference or copy anything it keeps.
    ff::av_packet_unref(packet_.get());
  }
}

// Sends the remaining samples as one last frame, padded if necessary, then drains the encoder so
// that its last packets reach the sink.
void TAudioOutput::Flush() {
  if (Queued() > 0 && framesEncoded_ < maxFrames_)
    EncodeQueued(Queued());
  Encode(nullptr);
}

// Volume is in 1/256 units, 256 being unchanged. Integer samples round and saturate: a 16-bit
// sample of 1000 at volume 512 gives (512000 + 128) >> 8 = 2000. Formats not listed, 8-bit
// included, are left as they are, and so is a frame that cannot be made writable.
void TAudioOutput::ApplyVolume(AVFrame* frame, int volume) {
  if (volume == 256 || ff::av_frame_make_writable(frame) < 0)
    return;
  const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = ff::av_sample_fmt_is_planar(format);
  const int planes = planar ? frame->ch_layout.nb_channels : 1;
  // A packed frame keeps all channels interleaved in one plane, so its count is samples times
  // channels; a planar frame has one plane per channel.
  const int count = frame->nb_samples * (planar ? 1 : frame->ch_layout.nb_channels);
  for (int p = 0; p < planes; ++p) {
    uint8_t* data = frame->extended_data[p];
    switch (format) {
      case AV_SAMPLE_FMT_S16:
      case AV_SAMPLE_FMT_S16P: {
        auto* s = reinterpret_cast<int16_t*>(data);
        for (int i = 0; i < count; ++i)
          s[i] = static_cast<int16_t>(std::clamp((s[i] * volume + 128) >> 8, -32768, 32767));
        break;
      }
      case AV_SAMPLE_FMT_S32:
      case AV_SAMPLE_FMT_S32P: {
        auto* s = reinterpret_cast<int32_t*>(data);
        for (int i = 0; i < count; ++i)
          s[i] = static_cast<int32_t>(
              std::clamp<int64_t>((int64_t{s[i]} * volume + 128) >> 8, INT32_MIN, INT32_MAX));
        break;
      }
      case AV_SAMPLE_FMT_FLT:
      case AV_SAMPLE_FMT_FLTP: {
        auto* s = reinterpret_cast<float*>(data);
        for (int i = 0; i < count; ++i)
          s[i] = s[i] * volume / 256.0f;
        break;
      }
      case AV_SAMPLE_FMT_DBL:
      case AV_SAMPLE_FMT_DBLP: {
        auto* s = reinterpret_cast<double*>(data);
        for (int i = 0; i < count; ++i)
          s[i] = s[i] * volume / 256.0;
        break;
      }
      default:
        break;
    }
  }
}
