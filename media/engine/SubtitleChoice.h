#pragma once

#include <string>

#include "media/engine/FFmpegApi.h"

// Whether a source's subtitle stream can go into an output, decided before the output's streams
// are made. A subtitle that cannot be carried is left out (with a warning); it is never the reason
// a conversion fails: most films and series come with subtitles.
struct TSubtitleChoice {
  bool Carried = false;
  bool Copy = false;  // carried as it is, without decoding (asked for, or the only way)
  const AVCodec* Encoder = nullptr;  // when carried and encoded
  std::string Reason;  // why not, when not carried ("WebM cannot hold hdmv_pgs_subtitle", ...)
};

// The subtitle codec an output of `muxer` gets when none is asked for: the muxer's own, or
// mov_text (3GPP timed text) for the MP4 family, whose muxers name none; AV_CODEC_ID_NONE when
// the container holds no subtitles of its own choice.
AVCodecID DefaultSubtitleCodec(const AVOutputFormat* muxer);

// `source`: the subtitle stream's codec. `muxer`: the output's format. `copy`: stream copy is
// asked for. `encoder`: the encoder asked for, or null for the muxer's own subtitle codec (when
// `encoderName` is empty) or an unknown name (when it is not). Text subtitles (SubRip, ASS,
// WebVTT, mov_text) go into any text subtitle codec; picture subtitles (DVD, DVB, Blu-ray) only
// into a picture codec, or are copied as they are where the container holds them.
TSubtitleChoice ChooseSubtitleCarriage(AVCodecID source, const AVOutputFormat* muxer, bool copy,
                                       const AVCodec* encoder, const std::string& encoderName);
