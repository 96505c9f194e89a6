/*
 * The task object: it holds an option parser, the state of one transcode run, its flags and the
 * texts of its last error, exception and report line. Run transcodes, then releases, each step
 * catching a std::exception into ExceptionMsg, and ends with Terminate raising the terminate
 * callback. Reset returns options, flags and texts to their starting state. Release replaces the
 * run with an empty one and drops the previews, hooks and the parser's context, so the
 * configuration must be given again before another run.
 */
#include "media/engine/CustomFFmpeg.h"

#include <exception>
#include <utility>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/PictureConverter.h"
#include "media/engine/Previewer.h"
#include "media/engine/TranscodeRun.h"
#include "media/engine/VideoHookChain.h"

// The task itself: its life, its options and flags, and the end of a run. The stages of the
// transcode are in TranscodeInput.cpp, TranscodeOutput.cpp, CodecSetup.cpp, TranscodeSetup.cpp,
// TranscodeLoop.cpp, PictureTaps.cpp, Muxing.cpp and TranscodeReport.cpp; what a run holds is
// in TranscodeRun.h.

namespace {

// Encoder names of the old library generation that this build lacks, and what does the same
// job here.
std::string ResolveLegacyEncoder(const std::string& name, int strictness) {
  // Example: "libfaac" becomes "aac". "vorbis" becomes "libvorbis" only when strictness is above
  // experimental, so with '-strict experimental' the name stays "vorbis".
  if (name == "libfaac")
    return "aac";
  if (name == "libflac")
    return "flac";
  if (name == "vorbis" && strictness > FF_COMPLIANCE_EXPERIMENTAL)
    return "libvorbis";
  return name;
}

}  // namespace

TCustomFFmpeg::TCustomFFmpeg() : parser_(*this), run_(std::make_unique<TTranscodeRun>()) {
  // Running Reset here gives a new task the same flags and texts that a later Reset gives.
  Reset();
}

TCustomFFmpeg::~TCustomFFmpeg() {
  RequestBreak();
  Release();
}

void TCustomFFmpeg::ResetConfiguration() {
  Release();
  parser_.ResetOptions();
  joinMode_ = false;
  useFilters_ = false;
  totalDuration_ = -1;
  errMsg_.clear();
}

void TCustomFFmpeg::Reset() {
  ResetConfiguration();
  working_ = false;
  break_ = false;
  finished_ = false;
  terminated_ = false;
  exception_ = false;
  // The texts are cleared under textLock_ because ExceptionMsg and LastReportLine read them under
  // the same lock.
  std::lock_guard<std::mutex> lock(textLock_);
  exceptionMsg_.clear();
  lastReportLine_.clear();
}

void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
  parser_.SetOption(name, value);
}

std::string TCustomFFmpeg::ExceptionMsg() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return exceptionMsg_;
}

std::string TCustomFFmpeg::LastReportLine() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return lastReportLine_;
}

AVFormatContext* TCustomFFmpeg::InputContext(int index) const {
  // A negative index or one at or past InputCount gives null instead of indexing Inputs.
  return index >= 0 && index < InputCount() ? run_->Inputs[index]->Context.get() : nullptr;
}

int TCustomFFmpeg::InputCount() const {
  return static_cast<int>(run_->Inputs.size());
}

bool TCustomFFmpeg::HasOutput() const {
  return !run_->Outputs.empty();
}

int TCustomFFmpeg::FramesDup() const {
  return run_->VideoCounters.FramesDup;
}

int TCustomFFmpeg::FramesDrop() const {
  return run_->VideoCounters.FramesDrop;
}

std::vector<AVRational> TCustomFFmpeg::InputVideoFrameRates() const {
  std::vector<AVRational> rates;
  for (const auto& input : run_->Inputs)
    for (unsigned i = 0; i < input->Context->nb_streams; ++i) {
      const AVStream* st = input->Context->streams[i];
      if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        rates.push_back(st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate);
    }
  return rates;
}

void TCustomFFmpeg::AddStream(AVMediaType type) {
  // New streams always go to the output added last, so at least one output must exist first.
  if (run_->Outputs.empty())
    throw FFmpegException("At least one output file must be specified");
  AVFormatContext* muxer = run_->Outputs.back()->Context.get();
  if (type == AVMEDIA_TYPE_VIDEO)
    NewVideoStream(muxer);
  else if (type == AVMEDIA_TYPE_AUDIO)
    NewAudioStream(muxer);
  else
    NewSubtitleStream(muxer);
}

bool TCustomFFmpeg::AddVideoHook(const std::string& arguments) {
  // The hook chain is created on the first hook and kept afterwards; Release only calls its
  // Release.
  if (!videoHooks_)
    videoHooks_ = std::make_unique<TVideoHookChain>();
  return videoHooks_->Add(arguments);
}

bool TCustomFFmpeg::FindCodec(const std::string& name, AVMediaType type, bool encoder,
                              int strictness, const AVCodec*& codec) {
  codec = nullptr;
  // An empty name succeeds with codec null, meaning that no codec was named.
  if (name.empty())
    return true;
  const char* kind = encoder ? "encoder" : "decoder";
  const std::string resolved = encoder ? ResolveLegacyEncoder(name, strictness) : name;
  const AVCodec* found = encoder ? ff::avcodec_find_encoder_by_name(resolved.c_str())
                                 : ff::avcodec_find_decoder_by_name(resolved.c_str());
  if (!found) {
    // The message names the codec as given, not the resolved name.
    errMsg_ = FormatText("Unknown %s '%s'", kind, name.c_str());
    return false;
  }
  if (found->type != type) {
    errMsg_ = FormatText("Invalid %s type '%s'", kind, name.c_str());
    return false;
  }
  // An experimental codec is refused unless strictness is at or below experimental. The codec
  // registered for the same id is then offered as an alternative when it is not experimental.
  if ((found->capabilities & AV_CODEC_CAP_EXPERIMENTAL) &&
      strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    errMsg_ = FormatText(
        "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' if "
        "you want to use it.",
        kind, name.c_str());
    const AVCodec* other =
        encoder ? ff::avcodec_find_encoder(found->id) : ff::avcodec_find_decoder(found->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      errMsg_ += FormatText("\r\nOr use the non experimental %s '%s'.", kind, other->name);
    return false;
  }
  codec = found;
  return true;
}

void TCustomFFmpeg::Run() {
  working_ = true;
  finished_ = false;
  terminated_ = false;
  frameCounter_ = 0;
  // Each step catches on its own, so Release still runs when Transcode threw. When both steps
  // throw, the second message replaces the first.
  auto step = [this](auto&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      FFLogger().Log(this, llVerbose, e.what());
      exception_ = true;
      std::lock_guard<std::mutex> lock(textLock_);
      exceptionMsg_ = e.what();
    }
  };
  step([this] { Transcode(); });
  step([this] { Release(); });
  // Terminate is reached whenever both steps either succeed or throw a std::exception.
  Terminate();
}

void TCustomFFmpeg::Terminate() {
  working_ = false;
  terminated_ = true;
  if (onTerminate_)
    onTerminate_(*this);
}

void TCustomFFmpeg::Release() {
  // The run's destructor closes the codecs, finishes the output files and frees the rest.
  std::unique_ptr<TTranscodeRun> ended = std::exchange(run_, std::make_unique<TTranscodeRun>());
  ended.reset();
  {
    // The previewer and converter are freed while the preview lock is held, so other holders of
    // that lock are not running while they are freed.
    std::unique_lock<std::mutex> lock = LockPreviews();
    previewer_.reset();
    previewConverter_.reset();
  }
  if (videoHooks_)
    videoHooks_->Release();
  // The libraries' parameter sets (about 60 kB, the scaler's most) are made again when the task
  // is configured again; a batch of thousands keeps none for its finished tasks.
  parser_.DropContext();
}
