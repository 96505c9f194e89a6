#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"

// The libraries' own options of one task, gathered before the codec and container contexts they
// are meant for exist: one codec parameter set per media type (video, audio, data, subtitle,
// attachment), one container parameter set and one scaler parameter set, each carrying the
// libraries' option table, plus the names set so far. When the task creates a codec or container
// context it copies the options in with CopyTo.
//
// Options that a single codec or container defines for itself (libx264's "x264-params", the mpeg
// muxer's "muxrate", ...) have no place in the shared tables of this library generation. They
// are checked against every codec or container that defines them and kept as name/value pairs,
// replayed into the private options of the context that CopyTo is given.
//
// Used on the thread that configures the task. avcodec, avformat, avutil and swscale must be
// bound while an object exists.
class TOptionContext {
 public:
  // Creates every parameter set; swsFlags seeds the scaler's "sws_flags". Raises FFmpegException
  // when a set cannot be allocated.
  explicit TOptionContext(int swsFlags);

  enum class TResult {
    Applied,  // set, and recorded for CopyTo
    Unknown,  // no parameter set knows the name, or the name or value is blank
    Refused,  // the option exists but refused the value (the library error is logged)
  };

  // Applies a library option by name. Search order: the codec sets by media type (a type's set
  // takes the option when the option carries that type's flag; data and attachment take every
  // codec option), the container set, the scaler set, then the rest of a name beginning with
  // "a", "v" or "s" on the audio, video or subtitle set, then the private options of codecs and
  // of containers (a value the shared codec option refuses may still suit a codec's private
  // option of the same name, like libx264's "profile"). A private dictionary option such as
  // "x264-params" merges with the value set before, later keys winning. A refused value logs
  // "Invalid value "%s" for option "%s"" through the library log. A debug level set on the
  // video or container set turns the logger to llDebug.
  // With `only` set (video, audio or subtitle), codec options go to that type's set alone: a
  // preset for one kind of encoder must not change the others. "b" is always the video bit rate
  // ("ab" the audio one), whatever the option table's flags say. Values are tried without
  // logging; a value nothing takes is logged once as an error.
  TResult Apply(const std::string& name, const std::string& value,
                AVMediaType only = AVMEDIA_TYPE_UNKNOWN);
  // Whether any parameter set Apply searches knows `name` (the codecs' and containers' private
  // options included), whatever the value.
  bool Knows(const std::string& name) const;
  // Apply, as a yes/no answer.
  bool SetDefaultOption(const std::string& name, const std::string& value,
                        AVMediaType only = AVMEDIA_TYPE_UNKNOWN) {
    return Apply(name, value, only) == TResult::Applied;
  }

  // Copies every recorded option whose flags include all of `flags` into a new context. The
  // source set is chosen by the media-type flag in `flags` (AV_OPT_FLAG_VIDEO_PARAM, _AUDIO_PARAM,
  // _SUBTITLE_PARAM; none of them means the data set), combined with AV_OPT_FLAG_ENCODING_PARAM or
  // _DECODING_PARAM. Flag-type options carry over only the bits that were changed, so the
  // target's own defaults for the other bits stay. Private options are set on the target's
  // private data when its codec (or format) defines them; when the target has no codec (format)
  // yet, they are added to *pending (when given) for avcodec_open2 / avformat_open_input.
  // Values the target refuses are logged as warnings and skipped.
  void CopyTo(AVCodecContext* target, int flags, AVDictionary** pending = nullptr) const;
  void CopyTo(AVFormatContext* target, int flags, AVDictionary** pending = nullptr) const;

  // The parameter set of a media type (video, audio, data, subtitle or attachment); null for
  // any other type.
  AVCodecContext* CodecSet(AVMediaType type) const;
  AVFormatContext* FormatSet() const { return formatSet_.get(); }
  SwsContext* ScalerSet() const { return scalerSet_.get(); }

  // The scaler set's "sws_flags".
  int SwsFlags() const;

  // Names of the options of the shared tables applied so far, in the order first set.
  const std::vector<std::string>& Names() const { return names_; }

  // The value of a private option as it will be replayed for a media type (or for the
  // container), or "" when none was set.
  std::string PrivateCodecOption(AVMediaType type, const std::string& name) const;
  std::string PrivateFormatOption(const std::string& name) const;

 private:
  static constexpr int kTypeCount = 5;  // video, audio, data, subtitle, attachment

  // A recorded option of the shared tables and the sets it was applied to.
  struct TRecord {
    std::string Name;
    unsigned CodecTypes = 0;  // bit t: the codec set of type index t
    bool Format = false;
    bool Scaler = false;
  };
  using TPairs = std::vector<std::pair<std::string, std::string>>;

  void Record(const TRecord& record);
  void ApplyDebugSwitch() const;
  static int TypeIndex(int flags);

  std::array<AVCodecContextPtr, kTypeCount> codecSets_;
  AVFormatContextPtr formatSet_;
  SwsContextPtr scalerSet_;

  std::vector<std::string> names_;
  std::vector<TRecord> records_;
  std::array<TPairs, kTypeCount> codecPrivate_;
  TPairs formatPrivate_;
};
