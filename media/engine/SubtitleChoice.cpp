/*
 * Decides how a subtitle stream reaches an output. Stream copy is used when asked for, unless the
 * muxer refuses the codec. Otherwise the result is an encoder of the same kind (text or picture)
 * as the source that the muxer accepts, or a plain copy of picture subtitles into Matroska or
 * MP4/MOV. Every refusal returns a reason string instead. KindOf sorts codecs by their descriptor,
 * and DefaultSubtitleCodec supplies an encoder when none is named.
 */
#include "media/engine/SubtitleChoice.h"

#include <cstring>
#include <initializer_list>

namespace {

// Text, picture, or neither (an unknown codec).
enum class TSubtitleKind { Text, Picture, Unknown };

// A codec with no descriptor is Unknown; one carrying both flags counts as text, because the text
// flag is tested first.
TSubtitleKind KindOf(AVCodecID codec) {
  const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(codec);
  if (!descriptor)
    return TSubtitleKind::Unknown;
  if (descriptor->props & AV_CODEC_PROP_TEXT_SUB)
    return TSubtitleKind::Text;
  if (descriptor->props & AV_CODEC_PROP_BITMAP_SUB)
    return TSubtitleKind::Picture;
  return TSubtitleKind::Unknown;
}

std::string Name(AVCodecID codec) {
  return ff::avcodec_get_name(codec);
}

bool IsOneOf(const AVOutputFormat* muxer, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::strcmp(muxer->name, name) == 0)
      return true;
  return false;
}

}  // namespace

// The muxer's own default wins; the name lists only apply to muxers that declare none.
AVCodecID DefaultSubtitleCodec(const AVOutputFormat* muxer) {
  if (muxer->subtitle_codec != AV_CODEC_ID_NONE)
    return muxer->subtitle_codec;
  if (IsOneOf(muxer, {"mp4", "mov", "3gp", "3g2"}))
    return AV_CODEC_ID_MOV_TEXT;
  if (IsOneOf(muxer, {"dvd", "vob"}))
    return AV_CODEC_ID_DVD_SUBTITLE;
  return AV_CODEC_ID_NONE;
}

TSubtitleChoice ChooseSubtitleCarriage(AVCodecID source, const AVOutputFormat* muxer, bool copy,
                                       const AVCodec* encoder, const std::string& encoderName) {
  const std::string container = muxer->name;
  if (copy) {
    // 1 holds, 0 does not; a muxer that keeps no list (negative) is trusted, as before.
    if (ff::avformat_query_codec(muxer, source, FF_COMPLIANCE_NORMAL) == 0)
      return {false, false, nullptr, container + " cannot hold " + Name(source) + " subtitles"};
    return {true, true, nullptr, {}};
  }
  if (!encoder && !encoderName.empty())
    return {false, false, nullptr, "unknown subtitle encoder " + encoderName};
  const AVCodecID fallback = DefaultSubtitleCodec(muxer);
  // An unknown encoder name was refused just above, so this fallback only stands in for an encoder
  // that was not asked for.
  if (!encoder && fallback != AV_CODEC_ID_NONE)
    encoder = ff::avcodec_find_encoder(fallback);
  const TSubtitleKind from = KindOf(source);
  const TSubtitleKind to = encoder ? KindOf(encoder->id) : TSubtitleKind::Unknown;
  // Encoding needs matching kinds, a known source kind and a muxer answer other than 0 for the
  // encoder's codec; a negative answer passes.
  if (encoder && from != TSubtitleKind::Unknown && from == to &&
      ff::avformat_query_codec(muxer, encoder->id, FF_COMPLIANCE_NORMAL) != 0)
    return {true, false, encoder, {}};
  // Pictures cannot become text: DVD or Blu-ray pictures are copied as they are into the
  // general containers that hold them.
  if (from == TSubtitleKind::Picture && IsOneOf(muxer, {"matroska", "mp4", "mov"}) &&
      ff::avformat_query_codec(muxer, source, FF_COMPLIANCE_NORMAL) == 1)
    return {true, true, nullptr, {}};
  // The remaining checks give the most specific reason in turn: an undecodable source, no encoder
  // at all, mismatched kinds, and last a container that refuses the encoder.
  if (from == TSubtitleKind::Unknown)
    return {false, false, nullptr, Name(source) + " subtitles cannot be decoded"};
  if (!encoder)
    return {false, false, nullptr,
            fallback == AV_CODEC_ID_NONE ? container + " holds no " + Name(source) + " subtitles"
                                         : "no encoder for " + Name(fallback) + " subtitles"};
  if (from != to)
    return {false, false, nullptr,
            (from == TSubtitleKind::Picture ? "picture subtitles (" : "text subtitles (") +
                Name(source) + ") cannot become " + Name(encoder->id) + " subtitles in " +
                container};
  return {false, false, nullptr, container + " cannot hold " + Name(encoder->id) + " subtitles"};
}
