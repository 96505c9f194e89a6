#include "catalogue/ProfileBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <QFileInfo>

#include "catalogue/FormatNames.h"
#include "catalogue/ProfileRules.h"
#include "catalogue/ProfileStore.h"
#include "catalogue/UserQuestions.h"
#include "editing/LvFilesRecord.h"
#include "media/engine/AVProbe.h"
#include "settings/IniFile.h"

using ProfileRules::IsNumber;
using ProfileRules::IsWholeNumber;

namespace {

const QString kAsSource = QStringLiteral("as source");

std::string Utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

std::string Size(int width, int height, char separator) {
  return std::to_string(width) + separator + std::to_string(height);
}

// kbit/s text to bits/s; 0 when the result is not positive. A value beyond 32 bits is refused
// rather than wrapped into a nonsense rate.
int32_t KiloToBits(double kilo, const char* what) {
  const double bits = std::trunc(kilo * 1000.0);
  if (bits > INT32_MAX)
    throw EProfileError(std::string(what) + " is out of range.");
  return bits > 0 ? static_cast<int32_t>(bits) : 0;
}

// The audio options shared by audio-only and video outputs.
void ApplyAudioValues(const TIniFile& settings, const QString& section, TOutputOptions& output,
                      bool channelsMustBePositive) {
  const QString channel = settings.ReadString(section, QStringLiteral("paraChannel"), "2");
  if (channel != kAsSource && IsWholeNumber(channel) &&
      (!channelsMustBePositive || channel.toInt() > 0))
    output.AudioChannels = channel.toInt();

  const QString volume = settings.ReadString(section, QStringLiteral("paraVolume"), "256");
  if (volume != QLatin1String("256")) {
    if (!IsWholeNumber(volume))
      throw EProfileError("The volume \"" + Utf8(volume) + "\" is not a whole number.");
    output.AudioVolume = volume.toInt();
  }

  const QString rate = settings.ReadString(section, QStringLiteral("paraSampleRate"), "44100");
  if (rate != kAsSource && IsWholeNumber(rate) && rate.toInt() > 0)
    output.AudioSampleRate = rate.toInt();

  const QString bitRate = settings.ReadString(section, QStringLiteral("paraAudioBitRate"), "128");
  if (bitRate != kAsSource && IsNumber(bitRate)) {
    const int32_t bits = KiloToBits(bitRate.toDouble(), "The audio bit rate");
    if (bits > 0)
      output.AudioBitrate = bits;
  }
}

bool IsAcceptedVideoCodec(const QString& name) {
  static const QStringList names = {
      "mpeg4",     "libxvid", "mpeg1video", "mpeg2video", "msmpeg4",   "msmpeg4v1",
      "msmpeg4v2", "huffyuv", "dvvideo",    "rawvideo",   "h263p",     "h263",
      "rv10",      "rv20",    "ljpeg",      "mjpeg",      "svq1",      "zlib",
      "wmv1",      "wmv2",    "libx264",    "libx265",    "libsvtav1", "libvpx-vp9"};
  return names.contains(name);
}

// Today's encoders start from settings meant for archiving (x265 "medium", SVT-AV1's slow
// default preset, libvpx's best-quality two-minute-a-frame search); these keep a 1080p
// conversion practical on a desktop at a small cost in size. x265 also stops printing its
// banner and statistics on the console.
std::vector<std::string> EncoderSpeedOptions(const std::string& codec) {
  if (codec == "libx265")
    return {"preset=fast", "x265-params=log-level=error"};
  if (codec == "libsvtav1")
    return {"preset=8"};
  if (codec == "libvpx-vp9")
    return {"deadline=good", "cpu-used=4", "row-mt=1"};
  return {};
}

// Whether the output goes into the MP4 family (MP4, QuickTime and their device variants), by the
// forced container or else the file's extension.
bool IsMp4Family(const TOutputOptions& output) {
  static const QStringList containers = {"mp4", "mov", "ipod", "psp", "3gp", "3g2"};
  static const QStringList extensions = {"mp4", "m4v", "mov", "3gp", "3g2"};
  if (!output.FileFormat.empty())
    return containers.contains(QString::fromStdString(output.FileFormat).toLower());
  return extensions.contains(QFileInfo(output.FileName).suffix().toLower());
}

bool IsPassedContainer(const QString& lowered) {
  static const QStringList names = {"ipod", "3gp", "3g2", "avi",    "psp",
                                    "mov",  "vcd", "flv", "mpegts", "vob"};
  return names.contains(lowered);
}

// DV at standard definition fixes its chroma layout by the TV system: 4:1:1 for NTSC, 4:2:0
// for PAL. Left to the engine, a 4:2:0 source would stay 4:2:0, which no NTSC DV profile takes.
const char* DvPixelFormat(int width, int height) {
  if (width == 720 && height == 480)
    return "yuv411p";
  if (width == 720 && height == 576)
    return "yuv420p";
  return nullptr;
}

void AppendOptionLine(std::string& options, const std::string& line) {
  if (!options.empty())
    options += "<CRLF>";
  options += line;
}

// The H.264 extras of a profile (kilobits for the rates and the buffer), handed to the task
// after the preset so that they win over it. A peak rate below the chosen rate would cap the
// stream: it is raised to that rate.
void ApplyH264Extras(const TIniFile& settings, const QString& section, TOutputOptions& output) {
  auto number = [&](const char* key) -> std::optional<int> {
    const QString value = settings.ReadString(section, QString::fromLatin1(key), QString());
    if (!ProfileRules::H264ExtraPasses(QString::fromLatin1(key), value))
      return std::nullopt;
    return value.toInt();
  };
  if (const auto maxRate = number("paraMaxBitrate"))
    output.VideoMaxRate =
        std::max(KiloToBits(*maxRate, "The maximum bit rate"), output.VideoBitrate);
  if (const auto bufferSize = number("paraBufferSize"))
    output.VideoBufSize = KiloToBits(*bufferSize, "The buffer size");
  if (const auto gop = number("paraGop"))
    output.GopSize = *gop;
  if (const auto level = number("paraLevel"))
    AppendOptionLine(output.ExtOptions, "level=" + std::to_string(*level));
  if (const auto coder = number("paraCoder"))
    AppendOptionLine(output.ExtOptions, "coder=" + std::to_string(*coder));
}

int Even(int value) {
  return value / 2 * 2;
}

// The black bars (output pixels) that fit a w0 x h0 picture into W x H keeping its proportions.
struct TBars {
  int Top = 0, Bottom = 0, Left = 0, Right = 0;
};

TBars LetterboxBars(int w0, int h0, int W, int H) {
  TBars bars;
  // Unknown or zero sizes leave no room for bars (and would divide by zero).
  if (w0 <= 0 || h0 <= 0 || W <= 0 || H <= 0 || (W == w0 && H == h0))
    return bars;
  const double r1 = static_cast<double>(w0) / W;
  const double r2 = static_cast<double>(h0) / H;
  auto vertical = [&](double r) {
    return 2 * ((H - 2 * (static_cast<int>(std::trunc(h0 / r)) / 2)) / 4);
  };
  auto horizontal = [&](double r) {
    return 2 * ((W - 2 * (static_cast<int>(std::trunc(w0 / r)) / 2)) / 4);
  };
  if (r1 > r2) {
    bars.Top = bars.Bottom = vertical(r1);
  } else if (r1 < r2) {
    bars.Left = bars.Right = horizontal(r2);
  } else {
    bars.Left = bars.Right = horizontal(r2);
    if (W > w0)
      bars.Top = bars.Bottom = vertical(r1);
  }
  return bars;
}

// The row's crop as a filter. The options are named: the crop filter once took x:y:w:h and now
// takes w:h:x:y, and the old order would crop a 0-pixel-wide picture.
std::string CropFilter(const TlvFilesRecord& row, int w0, int h0) {
  return "crop=w=" + std::to_string(w0 - row.CropLeft - row.CropRight) +
         ":h=" + std::to_string(h0 - row.CropTop - row.CropBottom) +
         ":x=" + std::to_string(row.CropLeft) + ":y=" + std::to_string(row.CropTop);
}

void ZoomFull(const TlvFilesRecord& row, int W, int H, TOutputOptions& output) {
  if (row.HasCrop()) {
    output.CropTop = row.CropTop;
    output.CropBottom = row.CropBottom;
    output.CropLeft = row.CropLeft;
    output.CropRight = row.CropRight;
  }
  output.FrameSize = Size(W, H, 'x');
  output.AspectRatio = Size(W, H, ':');
}

std::string ZoomLetterbox(const TlvFilesRecord& row, int w0, int h0, int W, int H,
                          TOutputOptions& output) {
  const TBars bars = LetterboxBars(w0, h0, W, H);
  const int innerW = W - bars.Left - bars.Right;
  const int innerH = H - bars.Top - bars.Bottom;
  const std::string pad =
      "pad=" + Size(W, H, ':') + ":" + std::to_string(bars.Left) + ":" + std::to_string(bars.Top);
  output.AspectRatio = Size(innerW, innerH, ':');
  if (row.HasCrop())
    return CropFilter(row, w0, h0) + ",scale=" + Size(innerW, innerH, ':') + "," + pad;
  output.FrameSize = Size(innerW, innerH, 'x');
  return pad;
}

void ZoomPan(const TlvFilesRecord& row, int w0, int h0, int W, int H, TOutputOptions& output) {
  const long double keptW = w0 - row.CropLeft - row.CropRight;
  const long double keptH = h0 - row.CropTop - row.CropBottom;
  const long double fourThirds = 4.0L / 3.0L;
  if (w0 > 0 && h0 > 0 && keptW > 0 && keptH > 0) {
    const long double c = keptW / keptH;
    if (c > fourThirds) {
      const long long t =
          static_cast<long long>(std::trunc((static_cast<long double>(w0) / h0 - fourThirds) * w0));
      output.CropLeft = Even(static_cast<int>(std::llabs(t / 2)) + row.CropLeft);
      output.CropRight = output.CropLeft;
    } else if (c < fourThirds) {
      // A taller picture loses rows until what is kept is 4:3. (The sideways rule's mirror,
      // (h0 / w0 - 4/3) x h0, is negative for every picture wider than 3:4 and would cut most of
      // a PAL frame away.)
      const long double excess = keptH - keptW / fourThirds;
      output.CropTop = Even(static_cast<int>(std::trunc(excess / 2)) + row.CropTop);
      output.CropBottom = output.CropTop;
    }
  }
  output.FrameSize = Size(W, H, 'x');
  output.AspectRatio = Size(W, H, ':');
}

// Pads the (cropped) source with black to the output's proportions, then scales the padded
// picture to W x H. The bars are source pixels, so the picture keeps its shape. The engine scales
// to FrameSize before it runs the filters, so FrameSize stays the source's own size and the
// filters do the cropping, padding and scaling.
std::string ZoomCenter(const TlvFilesRecord& row, int w0, int h0, int W, int H,
                       TOutputOptions& output) {
  std::string filter;
  int keptW = w0, keptH = h0;
  if (row.HasCrop()) {
    filter = CropFilter(row, w0, h0);
    keptW = w0 - row.CropLeft - row.CropRight;
    keptH = h0 - row.CropTop - row.CropBottom;
  }
  output.AspectRatio = Size(W, H, ':');
  if (keptW <= 0 || keptH <= 0 || W <= 0 || H <= 0) {
    output.FrameSize = Size(W, H, 'x');
    return filter;
  }
  output.FrameSize = Size(w0, h0, 'x');
  const long long wide = static_cast<long long>(keptW) * H;  // compares keptW / keptH with W / H
  const long long tall = static_cast<long long>(keptH) * W;
  std::string pad;
  if (wide > tall) {
    const int paddedH =
        (static_cast<int>((static_cast<long long>(keptW) * H + W - 1) / W) + 1) / 2 * 2;
    pad = "pad=" + Size(keptW, paddedH, ':') + ":0:" + std::to_string(Even((paddedH - keptH) / 2)) +
          ":black";
  } else if (wide < tall) {
    const int paddedW =
        (static_cast<int>((static_cast<long long>(keptH) * W + H - 1) / H) + 1) / 2 * 2;
    pad = "pad=" + Size(paddedW, keptH, ':') + ":" + std::to_string(Even((paddedW - keptW) / 2)) +
          ":0:black";
  }
  for (const std::string& step : {pad, "scale=" + Size(W, H, ':')}) {
    if (step.empty())
      continue;
    if (!filter.empty())
      filter += ",";
    filter += step;
  }
  return filter;
}

}  // namespace

std::string TProfileBuilder::ResolveEncoderName(const std::string& name) {
  if (name == "libfaac")
    return "aac";
  if (name == "libflac")
    return "flac";
  return name;
}

const char* OutputPictureFormat(const std::string& encoder, int code, int sourceBitDepth) {
  static const char* const planar420[] = {
      "libx264", "libx265",    "libsvtav1",  "libaom-av1", "libvpx-vp9", "libvpx",  "mpeg4",
      "libxvid", "mpeg1video", "mpeg2video", "h263",       "h263p",      "msmpeg4", "msmpeg4v2",
      "wmv1",    "wmv2",       "flv",        "rv10",       "rv20",       "svq1",    "libtheora"};
  if (std::none_of(std::begin(planar420), std::end(planar420),
                   [&encoder](const char* name) { return encoder == name; }))
    return nullptr;
  const bool deepFormat = code / 100 == 28 && (encoder == "libx265" || encoder == "libsvtav1" ||
                                               encoder == "libaom-av1");
  return deepFormat && sourceBitDepth > 8 ? "yuv420p10le" : "yuv420p";
}

TSourceVideo TProfileBuilder::SourceVideoOf(TAVProbe& probe) {
  TSourceVideo source;
  source.VideoStreamCount = probe.VideoStreamCount();
  TVideoStreamInfo info;
  if (source.VideoStreamCount > 0 &&
      probe.GetVideoStreamInfo(probe.FirstVideoStreamIndex(), info)) {
    source.Width = info.Width;
    source.Height = info.Height;
    source.BitRate = info.BitRate;
    if (const AVPixFmtDescriptor* picture =
            info.PixelFormat >= 0
                ? ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(info.PixelFormat))
                : nullptr)
      source.BitDepth = picture->comp[0].depth;
  }
  return source;
}

void TProfileBuilder::BuildTaskOptions(const TlvFilesRecord& row, int code, TOutputOptions& output,
                                       TAVProbe& probe, TInputOptions& input) {
  BuildTaskOptions(row, code, output, SourceVideoOf(probe), input);
}

void TProfileBuilder::BuildTaskOptions(const TlvFilesRecord& row, int code, TOutputOptions& output,
                                       const TSourceVideo& source, TInputOptions& input) {
  const QString section = FormatNames::SectionName(code);
  TProfileStore(catalogueFile_, settingsFile_).EnsureProfile(code);
  const TIniFile catalogue(catalogueFile_);
  const TIniFile settings(settingsFile_);

  // 1. Disc target.
  const QString format = catalogue.ReadString(section, QStringLiteral("Format"), "null");
  const QString formatLower = format.toLower();
  // The format's own engine options (such as the web MP4s' index at the front), before anything
  // the profile adds.
  const QString formatOptions =
      catalogue.ReadString(section, QStringLiteral("ExtOptions"), QString()).trimmed();
  if (!formatOptions.isEmpty())
    AppendOptionLine(output.ExtOptions, Utf8(formatOptions));
  const QString videoSize = settings.ReadString(section, QStringLiteral("paraVideoSize"), "null");
  struct TDiscTarget {
    const char* Format;
    int Type;
    int Norm;
    const char* WideSize;  // the size that makes a DVD 16:9 ('' for the other discs)
  };
  static const TDiscTarget targets[] = {{"ntsc-dvd", 3, 2, "720x480"}, {"pal-dvd", 3, 1, "720x576"},
                                        {"ntsc-vcd", 1, 2, ""},        {"pal-vcd", 1, 1, ""},
                                        {"ntsc-svcd", 2, 2, ""},       {"pal-svcd", 2, 1, ""}};
  for (const TDiscTarget& target : targets) {
    if (formatLower != QLatin1String(target.Format))
      continue;
    output.TargetType = target.Type;
    output.TargetNorm = target.Norm;
    output.AspectRatio =
        *target.WideSize && videoSize == QLatin1String(target.WideSize) ? "16:9" : "4:3";
  }

  // 2. Video encoder; none means an audio-only output.
  const QString videoEncoder =
      settings.ReadString(section, QStringLiteral("paraVideoEncoder"), QString());
  if (videoEncoder.trimmed().isEmpty()) {
    // 3. Audio-only output.
    output.AudioCodec = ResolveEncoderName(
        Utf8(settings.ReadString(section, QStringLiteral("paraAudioEncoder"), "libfaac")));
    ApplyAudioValues(settings, section, output, true);
    input.ExtOptions = "vn=1";
    output.DisableVideo = true;
    output.DisableSubtitle = true;
    return;
  }

  // 4. Video codec.
  if (IsAcceptedVideoCodec(videoEncoder)) {
    output.VideoCodec = Utf8(videoEncoder);
    // MPEG-2 video goes out as a DVD stream, unless the format already chose its disc (an SVCD
    // must stay an SVCD).
    if (videoEncoder == QLatin1String("mpeg2video") && output.TargetType == 0)
      output.TargetType = 3;
    if (videoEncoder == QLatin1String("libx264")) {
      if (formatLower == QLatin1String("psp"))
        output.VideoPreset = "libx264-psp";
      else if (formatLower == QLatin1String("ipod"))
        output.VideoPreset = "libx264-ipod";
      else if (formatLower == QLatin1String("ps3"))
        output.VideoPreset = "libx264-ps3";
      else
        output.VideoPreset = "libx264-mp4";
    }
    for (const std::string& line : EncoderSpeedOptions(output.VideoCodec))
      AppendOptionLine(output.ExtOptions, line);
  }

  // 5. A source without video.
  if (source.VideoStreamCount < 1) {
    output.DisableVideo = true;
  } else {
    // 6. Video bit rate.
    const QString bitRate = settings.ReadString(section, QStringLiteral("paraVideoBitRate"), "512");
    if (bitRate != kAsSource && IsWholeNumber(bitRate)) {
      const int32_t bits = KiloToBits(bitRate.toDouble(), "The video bit rate");
      if (bits > 0)
        output.VideoBitrate = bits;
    } else {
      output.VideoBitrate = source.BitRate;
    }
    if (output.VideoCodec == "libx264")
      ApplyH264Extras(settings, section, output);

    // 7. Frame rate.
    const QString frameRate =
        settings.ReadString(section, QStringLiteral("paraFrameRate"), "29.97");
    if (frameRate != kAsSource && IsNumber(frameRate) && frameRate.toDouble() > 0)
      output.FrameRate = Utf8(frameRate);

    // 8. Container.
    if (IsPassedContainer(formatLower))
      output.FileFormat = Utf8(format);
    // Apple's players only play HEVC in MP4 under the "hvc1" tag (parameter sets in the sample
    // description), not the muxer's default "hev1".
    if (output.VideoCodec == "libx265" && IsMp4Family(output))
      output.VideoTag = "hvc1";

    // 9. Frame size.
    const int w0 = source.Width, h0 = source.Height;
    int W = w0, H = h0;
    QString sizeText = videoSize;
    if (sizeText != kAsSource) {
      const int x = sizeText.indexOf(QLatin1Char('x'));
      if (x > 0 && x < sizeText.size() - 1) {
        const QString widthText = sizeText.left(x);
        const QString heightText = sizeText.mid(x + 1);
        W = IsWholeNumber(widthText) ? widthText.toInt() : w0;
        H = IsWholeNumber(heightText) ? heightText.toInt() : h0;
        if (QString::fromStdString(output.VideoCodec).toLower() == QLatin1String("h263") &&
            !QStringLiteral("704x576,352x288,176x144,160x120,128x96").contains(sizeText)) {
          // H.263 only knows a few picture sizes.
          if (W > 176 && W <= 352) {
            W = 352;
            H = 288;
          }
          if (W > 352 && W <= 704) {
            W = 704;
            H = 576;
          }
          if (W > 704) {
            W = 704;
            H = 576;
          }
        }
      } else if (questions_.YesNo(QString::fromLatin1(WarningCaption),
                                  QString::fromLatin1(FrameSizeQuestion))) {
        W = 320;
        H = 240;
      } else {
        sizeText = kAsSource;
      }
    }
    if (sizeText == kAsSource) {
      W = w0;
      H = h0;
    }
    if (output.VideoCodec == "dvvideo") {
      if (const char* pixelFormat = DvPixelFormat(W, H))
        AppendOptionLine(output.ExtOptions, std::string("pix_fmt=") + pixelFormat);
    } else if (!formatOptions.contains(QLatin1String("pix_fmt="))) {
      // What the format's players decode, whatever the source; a format naming its own stands.
      if (const char* pictureFormat = OutputPictureFormat(output.VideoCodec, code, source.BitDepth))
        AppendOptionLine(output.ExtOptions, std::string("pix_fmt=") + pictureFormat);
    }

    // 10. Crop reset.
    for (int32_t* crop : {&output.CropTop, &output.CropBottom, &output.CropLeft, &output.CropRight})
      if (*crop == -1)
        *crop = 0;

    // 11. Zoom.
    std::string filter;
    if (row.ZoomMode == QLatin1String("full"))
      ZoomFull(row, W, H, output);
    else if (row.ZoomMode == QLatin1String("lbox"))
      filter = ZoomLetterbox(row, w0, h0, W, H, output);
    else if (row.ZoomMode == QLatin1String("pan"))
      ZoomPan(row, w0, h0, W, H, output);
    else if (row.ZoomMode == QLatin1String("center"))
      filter = ZoomCenter(row, w0, h0, W, H, output);

    // 12. Filters (an empty filter text adds nothing: a dangling comma would break the graph).
    if (output.VideoFilters.empty())
      output.VideoFilters = filter;
    else if (!filter.empty())
      output.VideoFilters += "," + filter;
  }

  // 13. Audio.
  QString audioEncoder =
      settings.ReadString(section, QStringLiteral("paraAudioEncoder"), QString());
  if (audioEncoder == QLatin1String("libamr_nb"))
    audioEncoder = QStringLiteral("libopencore_amrnb");
  output.AudioCodec = ResolveEncoderName(Utf8(audioEncoder));
  if (audioEncoder.trimmed().isEmpty())
    output.DisableAudio = true;
  ApplyAudioValues(settings, section, output, false);
}
