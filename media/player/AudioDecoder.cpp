/*
 * Plays one audio stream through the SDL audio device, decoding on demand inside the device
 * callback. Open fills the shared fields and then starts the device. From then on Fill, on SDL's
 * audio thread, asks DecodeChunk for a new chunk whenever the current one is used up. DecodeChunk
 * drains the decoder's frames, pulls packets from the queue and has ConvertFrame bring each frame
 * to signed 16-bit samples in the device's layout and rate. Close aborts the queue and closes the
 * device before it frees anything the callback uses.
 */
#include "media/player/AudioDecoder.h"

#include <algorithm>
#include <cstring>

#include "media/player/PlaybackState.h"
#include "media/player/PlayerConstants.h"

namespace {

// What the device plays while nothing can be decoded.
const uint8_t kSilence[player::kSilenceBytes] = {};

}  // namespace

TAudioDecoder::TAudioDecoder(TPlaybackState& state)
    : state_(state),
      decodeBuffer_(player::kAudioBufferBytes),
      convertBuffer_(player::kAudioBufferBytes) {}

TAudioDecoder::~TAudioDecoder() {
  Close();
}

// The two counters are read separately, so the index can briefly exceed a newly set size: an index
// of 4096 against a new size of 1024 would give -3072, which is reported as 0.
int TAudioDecoder::BytesLeft() const {
  return std::max(outputSize_.load() - outputIndex_.load(), 0);
}

double TAudioDecoder::BytesPerSecond() const {
  return static_cast<double>(sampleRate_.load()) * 2 * channels_.load();
}

bool TAudioDecoder::Open(int index) {
  AVStream* stream = state_.Format()->streams[index];
  codec_ = state_.OpenDecoder(stream);
  if (!codec_)
    return false;
  // At most two channels are played; more are mixed down by the converter.
  const int streamChannels = codec_->ch_layout.nb_channels;
  // Mono and stereo are kept as they are; any other count, 0 included, opens the device in stereo.
  const int channels = streamChannels == 1 || streamChannels == 2 ? streamChannels : 2;
  frame_.reset(ff::av_frame_alloc());

  // Everything the callback reads is in place before SDL starts its audio thread.
  channels_ = channels;
  sampleRate_ = codec_->sample_rate;
  converter_.reset();
  converterFormat_ = AV_SAMPLE_FMT_S16;
  stream_ = stream;
  outputSize_ = 0;
  outputIndex_ = 0;
  packetSent_ = false;
  // The flush packet queued first makes DecodeChunk reset the decoder before the stream's first
  // packet.
  queue_.Start();
  queue_.PutFlush();

  SDL_AudioSpec wanted{};
  wanted.freq = codec_->sample_rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(channels);
  wanted.silence = 0;
  wanted.samples = player::kAudioDeviceSamples;
  wanted.callback = &TAudioDecoder::Callback;
  wanted.userdata = this;
  // A failed frame allocation is caught here too, and SDL_OpenAudio is then never called.
  // streamIndex_ is not set on this path.
  if (!frame_ || ff::SDL_OpenAudio(&wanted, nullptr) < 0) {
    state_.Host.Log(llError, std::string("SDL_OpenAudio() failed: ") + ff::SDL_GetError());
    queue_.Flush();
    stream_ = nullptr;
    TPlaybackState::CloseDecoder(codec_);
    return false;
  }
  deviceBufferSize_ = static_cast<int>(wanted.size);
  stream->discard = AVDISCARD_DEFAULT;
  state_.AudioDuration =
      stream->duration != AV_NOPTS_VALUE
          ? ff::av_rescale_q(stream->duration, stream->time_base, AVRational{1, AV_TIME_BASE})
          : -1;
  // The index is set last, so IsOpen turns true only after every other field is in place, and the
  // device is unpaused only after that.
  streamIndex_ = index;
  ff::SDL_PauseAudio(0);
  return true;
}

void TAudioDecoder::Close() {
  if (!IsOpen())
    return;
  // Aborting first makes a running callback return without decoding further, and SDL_CloseAudio
  // then waits for it; only after that are the converter, queue and decoder freed.
  queue_.Abort();
  // Returns once the callback has finished for good.
  ff::SDL_CloseAudio();
  converter_.reset();
  queue_.Flush();
  stream_->discard = AVDISCARD_ALL;
  TPlaybackState::CloseDecoder(codec_);
  frame_.reset();
  stream_ = nullptr;
  streamIndex_ = -1;
  state_.AudioDuration = -1;
}

void TAudioDecoder::Callback(void* opaque, Uint8* stream, int len) {
  static_cast<TAudioDecoder*>(opaque)->Fill(stream, len);
}

void TAudioDecoder::Fill(Uint8* stream, int len) {
  state_.Host.SetLastAudioCallbackTime(WallClockUs());
  while (len > 0) {
    // A new chunk is decoded only when the previous one is used up. When nothing can be decoded
    // the silence block is played instead, so len shrinks on every pass that is not aborted.
    if (outputIndex_ >= outputSize_) {
      const int size = DecodeChunk();
      if (queue_.Aborted())
        return;
      if (size < 0) {
        output_ = kSilence;
        outputSize_ = player::kSilenceBytes;
      } else {
        outputSize_ = size;
        if (state_.WaveformMode == 1)
          state_.Waveform.AddSamples(reinterpret_cast<const int16_t*>(output_), size / 2);
      }
      outputIndex_ = 0;
    }
    const int index = outputIndex_;
    // A request that spans chunks is served in pieces: len 4096 with 3000 bytes left takes those
    // 3000, decodes a new chunk and takes the remaining 1096 from it.
    const int chunk = std::min(len, outputSize_ - index);
    // Read on every chunk, so that both take effect at once.
    if (state_.Host.Mute())
      std::memset(stream, 0, chunk);
    else
      ff::SDL_MixAudio(stream, output_ + index, static_cast<Uint32>(chunk),
                       state_.Host.AudioVolume());
    len -= chunk;
    stream += chunk;
    outputIndex_ = index + chunk;
  }
}

// Drains and drops whatever the decoder still holds of the current packet, so the next DecodeChunk
// starts with a new packet.
void TAudioDecoder::DiscardFrames() {
  while (ff::avcodec_receive_frame(codec_.get(), frame_.get()) == 0)
    ff::av_frame_unref(frame_.get());
  packetSent_ = false;
}

int TAudioDecoder::DecodeChunk() {
  for (;;) {
    while (packetSent_) {
      const int received = ff::avcodec_receive_frame(codec_.get(), frame_.get());
      if (received == 0) {
        const int size = ConvertFrame(*frame_);
        ff::av_frame_unref(frame_.get());
        if (size < 0) {
          DiscardFrames();  // the rest of the packet goes too
          break;
        }
        if (size == 0)
          continue;
        // The clock advances by the chunk's playing time: 4096 bytes at 44100 Hz stereo (176400
        // bytes per second) adds about 0.0232 s.
        clock_ = clock_ + size / BytesPerSecond();
        return size;
      }
      packetSent_ = false;
      // EAGAIN and EOF only mean the packet is used up; any other error is logged, and decoding
      // goes on with the next packet.
      if (received != AVERROR(EAGAIN) && received != AVERROR_EOF)
        state_.Host.Log(llInfo, "avcodec_decode_audio2() failed");
    }

    if (state_.Paused || queue_.Aborted())
      return -1;
    AVPacketPtr packet;
    if (queue_.Get(packet, false) <= 0)
      return -1;
    if (IsFlushPacket(packet.get())) {
      ff::avcodec_flush_buffers(codec_.get());
      continue;
    }
    // A packet with a time sets the clock to that time in seconds; later chunks then add their own
    // length on top.
    if (packet->pts != AV_NOPTS_VALUE)
      clock_ = packet->pts * av_q2d(stream_->time_base);
    if (ff::avcodec_send_packet(codec_.get(), packet.get()) < 0) {
      state_.Host.Log(llInfo, "avcodec_decode_audio2() failed");
      continue;
    }
    packetSent_ = true;
  }
}

int TAudioDecoder::ConvertFrame(const AVFrame& frame) {
  const int channels = frame.ch_layout.nb_channels;
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const int deviceChannels = channels_;
  const int deviceRate = sampleRate_;
  // A frame with no samples or no channels yields 0 bytes, and DecodeChunk skips it.
  if (frame.nb_samples <= 0 || channels <= 0)
    return 0;

  // Signed 16-bit samples in the device's layout and rate are played as they are.
  if (format == AV_SAMPLE_FMT_S16 && channels == deviceChannels &&
      frame.sample_rate == deviceRate) {
    converter_.reset();
    converterFormat_ = AV_SAMPLE_FMT_S16;
    const size_t size = static_cast<size_t>(frame.nb_samples) * channels * 2;
    if (decodeBuffer_.size() < size)
      decodeBuffer_.resize(size);
    // Only data[0] is copied, because AV_SAMPLE_FMT_S16 keeps all channels interleaved in that one
    // plane. The converter is dropped so that any later change of input builds a new one.
    std::memcpy(decodeBuffer_.data(), frame.data[0], size);
    output_ = decodeBuffer_.data();
    return static_cast<int>(size);
  }

  // The converter is rebuilt whenever the input format, channel count or rate differs from the
  // input it was built for; an unspecified channel order gets the default layout for its count.
  if (!converter_ || format != converterFormat_ || channels != converterChannels_ ||
      frame.sample_rate != converterRate_) {
    converter_.reset();
    AVChannelLayout out{};
    ff::av_channel_layout_default(&out, deviceChannels);
    AVChannelLayout in{};
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      ff::av_channel_layout_default(&in, channels);
    else
      ff::av_channel_layout_copy(&in, &frame.ch_layout);
    SwrContext* raw = nullptr;
    int result = ff::swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, deviceRate, &in, format,
                                         frame.sample_rate, 0, nullptr);
    converter_.reset(raw);
    ff::av_channel_layout_uninit(&in);
    ff::av_channel_layout_uninit(&out);
    if (result >= 0)
      result = ff::swr_init(converter_.get());
    if (result < 0) {
      converter_.reset();
      const char* name = ff::av_get_sample_fmt_name(format);
      state_.Host.Log(llError,
                      std::string("Cannot convert ") + (name ? name : "?") + " sample format to " +
                          ff::av_get_sample_fmt_name(AV_SAMPLE_FMT_S16) + " sample format");
      return -1;
    }
    converterFormat_ = format;
    converterChannels_ = channels;
    converterRate_ = frame.sample_rate;
  }

  // The output capacity in device samples, with 256 to spare: 1024 input samples at 44100 Hz into
  // a 48000 Hz device give 1024 × 48000 / 44100 = 1114, plus 256 makes 1370, or 5480 bytes in
  // stereo. std::max keeps a rate of 0 from dividing by zero.
  const int64_t outSamples =
      static_cast<int64_t>(frame.nb_samples) * deviceRate / std::max(frame.sample_rate, 1) + 256;
  const size_t capacity = static_cast<size_t>(outSamples) * deviceChannels * 2;
  if (convertBuffer_.size() < capacity)
    convertBuffer_.resize(capacity);
  uint8_t* out[] = {convertBuffer_.data()};
  const int converted =
      ff::swr_convert(converter_.get(), out, static_cast<int>(outSamples),
                      const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  if (converted < 0)
    return -1;
  output_ = convertBuffer_.data();
  return converted * deviceChannels * 2;
}
