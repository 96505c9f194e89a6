// tavrin-make-test-media <folder>: makes the small clips the test suite works on.
//
// Clips are made with the codec libraries themselves and cached: a clip already in the folder is
// not made again. Each is written under a temporary name and renamed into place, so an
// interrupted run never leaves a partial clip under its final name. The folder's stamp file holds
// kGeneratorVersion; when it differs every clip is remade, so raise the number whenever a change
// here alters what an existing clip contains.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QFileInfo>
#include <QString>

#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"
#include "tests/support/ClipEncoder.h"

namespace {

constexpr int kGeneratorVersion = 3;
constexpr char kStampName[] = ".generator-version";
constexpr char kProgram[] = "tavrin-make-test-media";

// One file of the set: an encoded clip (Format.Container set), the first part of another clip
// of the set (TruncateFrom), a damaged copy of another clip (DamageFrom, changed by Damage), or
// a file of plain bytes (Text; null makes an empty file).
struct TClipSpec {
  const char* Name;
  TClipFormat Format{};
  const char* TruncateFrom = nullptr;
  double KeepFraction = 0;
  const char* Text = nullptr;
  const char* DamageFrom = nullptr;
  void (*Damage)(QByteArray& bytes) = nullptr;
};

// An MP4 whose H.264 configuration record lists no sequence parameter set: the pictures cannot
// be decoded, so the analysis ends without a picture format.
void RemoveSequenceParameterSets(QByteArray& bytes) {
  const qsizetype box = bytes.indexOf("avcC");
  // version, profile, compatibility, level, length size, then the count in the low five bits.
  if (box < 0 || box + 9 >= bytes.size())
    throw std::runtime_error("no avcC box to damage");
  bytes[box + 9] = static_cast<char>(0xE0);
}

// Every byte of the sound or pictures (the payload of the "mdat" box) set to 0xFF; the index and
// the stream parameters stay, so the file opens but nothing in it decodes.
void ScrambleMediaData(QByteArray& bytes) {
  const qsizetype box = bytes.indexOf("mdat");
  if (box < 4)
    throw std::runtime_error("no mdat box to damage");
  const auto end =
      box - 4 + static_cast<qsizetype>(qFromBigEndian<quint32>(bytes.constData() + box - 4));
  if (end < box + 4 || end > bytes.size())
    throw std::runtime_error("an mdat box of an unexpected size");
  for (qsizetype i = box + 4; i < end; ++i)
    bytes[i] = static_cast<char>(0xFF);
}

constexpr TVideoFormat kH264{"libx264", 320, 240, {25, 1}, AV_PIX_FMT_YUV420P};
constexpr TVideoFormat kMpeg2Pal{"mpeg2video", 720, 576, {25, 1}, AV_PIX_FMT_YUV420P, 4'000'000};
constexpr TAudioFormat kAac{"aac", 44100, "stereo", 128'000};
constexpr TAudioFormat kMp3{"libmp3lame", 44100, "stereo", 128'000};
constexpr TAudioFormat kMp2{"mp2", 48000, "stereo", 192'000};

// A clip a later clip is cut from comes before it.
const std::vector<TClipSpec>& Clips() {
  static const std::vector<TClipSpec> clips = {
      // testsrc through libx264 (ultrafast) and a 440 Hz sine through aac, muxed as MP4.
      {.Name = "h264_aac.mp4", .Format = {.Container = "mp4", .Video = kH264, .Audio = kAac}},
      // testsrc through mpeg4 (part 2) and the sine through libmp3lame, muxed as AVI.
      {.Name = "mpeg4_mp3.avi",
       .Format = {.Container = "avi",
                  .Video = {"mpeg4", 320, 240, {25, 1}, AV_PIX_FMT_YUV420P},
                  .Audio = kMp3}},
      // As h264_aac.mp4 in Matroska, plus three subrip cues; the audio is tagged English.
      {.Name = "h264_aac_subs.mkv",
       .Format = {.Container = "matroska",
                  .Video = kH264,
                  .Audio = kAac,
                  .Subtitle = "subrip",
                  .Tags = {{'a', "language", "eng"}}}},
      // PAL-sized mpeg2video and the sine through mp2 at 48 kHz, as an MPEG program stream.
      {.Name = "mpeg2_mp2.mpg", .Format = {.Container = "mpeg", .Video = kMpeg2Pal, .Audio = kMp2}},
      // The same streams as an MPEG transport stream (one program).
      {.Name = "mpeg2_mp2.ts",
       .Format = {.Container = "mpegts", .Video = kMpeg2Pal, .Audio = kMp2}},
      // testsrc through mpeg2video at 320x240, then a new encoder at 352x288 after 1 s, as MPEG-TS.
      {.Name = "size_change.ts",
       .Format =
           {.Container = "mpegts",
            .Video = {"mpeg2video", 320, 240, {25, 1}, AV_PIX_FMT_YUV420P, 1'000'000, 352, 288}}},
      // testsrc at 640x360 and NTSC's 30000/1001 fps through libx264, with aac, as MP4.
      {.Name = "h264_640x360.mp4",
       .Format = {.Container = "mp4",
                  .Video = {"libx264", 640, 360, {30000, 1001}, AV_PIX_FMT_YUV420P},
                  .Audio = kAac}},
      // Black pictures with one white one at 3.00 s and a 1 kHz beep from 3.00 s to 3.05 s, six
      // seconds with a single key frame at 0 s: a cut after the start shows whether sound and
      // pictures stay together.
      {.Name = "marker.mp4",
       .Format = {.Container = "mp4",
                  .Video = {.Codec = "libx264",
                            .Width = 320,
                            .Height = 240,
                            .Rate = {25, 1},
                            .PixFmt = AV_PIX_FMT_YUV420P,
                            .Source = "color=c=black:size=320x240:rate=25:duration=6,"
                                      "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
                                      "enable='between(t,2.99,3.01)'",
                            .SingleKeyFrame = true},
                  .Audio = {.Codec = "aac",
                            .SampleRate = 44100,
                            .Layout = "stereo",
                            .BitRate = 128'000,
                            .Source = "aevalsrc=exprs='if(between(t,3,3.05),0.8*sin(2*PI*1000*t),0)"
                                      "|if(between(t,3,3.05),0.8*sin(2*PI*1000*t),0)':"
                                      "channel_layout=stereo:sample_rate=44100:duration=6"},
                  .Duration = 6.0}},
      // Noisy 1080p pictures: hard to compress, so an encoder's rate limits show.
      {.Name = "busy_1080p.mp4",
       .Format = {.Container = "mp4",
                  .Video = {.Codec = "libx264",
                            .Width = 1920,
                            .Height = 1080,
                            .Rate = {25, 1},
                            .PixFmt = AV_PIX_FMT_YUV420P,
                            .BitRate = 8'000'000,
                            .Source = "testsrc=size=1920x1080:rate=25:duration=2,"
                                      "noise=alls=40:allf=t+u"}}},
      // The sine alone through libmp3lame, as an MP3 file.
      {.Name = "tone.mp3", .Format = {.Container = "mp3", .Audio = kMp3}},
      // The sine alone as 16-bit mono PCM in WAV.
      {.Name = "tone.wav", .Format = {.Container = "wav", .Audio = {"pcm_s16le", 44100, "mono"}}},
      // testsrc alone through libx264, as MP4.
      {.Name = "video_only.mp4", .Format = {.Container = "mp4", .Video = kH264}},
      // As h264_aac.mp4, under a name that is written through the engine's unicode I/O layer.
      {.Name = "видео.mp4", .Format = {.Container = "mp4", .Video = kH264, .Audio = kAac}},
      // A portrait testsrc clip of 96x160 through libx264, 10 pictures, as MP4: what the turned
      // clips below look like upright.
      {.Name = "upright.mp4",
       .Format = {.Container = "mp4",
                  .Video = {"libx264", 96, 160, {25, 1}, AV_PIX_FMT_YUV420P},
                  .Duration = 0.4}},
      // The same picture stored turned, as phones store it, with a display matrix saying to turn
      // it 90, 180 or 270 degrees clockwise; the first also has the sine through aac.
      {.Name = "rotated_90.mp4",
       .Format = {.Container = "mp4",
                  .Video = {"libx264", 160, 96, {25, 1}, AV_PIX_FMT_YUV420P, 0, 0, 0, 90},
                  .Audio = kAac,
                  .Duration = 0.4}},
      {.Name = "rotated_180.mp4",
       .Format = {.Container = "mp4",
                  .Video = {"libx264", 96, 160, {25, 1}, AV_PIX_FMT_YUV420P, 0, 0, 0, 180},
                  .Duration = 0.4}},
      {.Name = "rotated_270.mp4",
       .Format = {.Container = "mp4",
                  .Video = {"libx264", 160, 96, {25, 1}, AV_PIX_FMT_YUV420P, 0, 0, 0, 270},
                  .Duration = 0.4}},
      // The sine through libmp3lame with a 64x64 mjpeg cover picture in its ID3 tag, as MP3.
      {.Name = "cover.mp3", .Format = {.Container = "mp3", .Audio = kMp3, .Cover = "mjpeg"}},
      // The first half of h264_aac_subs.mkv's bytes: the stream ends mid-cluster.
      {.Name = "truncated.mkv", .TruncateFrom = "h264_aac_subs.mkv", .KeepFraction = 0.5},
      // The first 60% of h264_aac.mp4: its index (moov) is at the end, so it cannot be opened.
      {.Name = "truncated.mp4", .TruncateFrom = "h264_aac.mp4", .KeepFraction = 0.6},
      // h264_640x360.mp4 without its sequence parameter set: "unspecified pixel format".
      {.Name = "no_sps.mp4",
       .DamageFrom = "h264_640x360.mp4",
       .Damage = RemoveSequenceParameterSets},
      // The sine through aac alone, as M4A; then the same with every sound byte damaged: it opens
      // (the sound's parameters are in the index) but not a single frame decodes.
      {.Name = "tone.m4a", .Format = {.Container = "mp4", .Audio = kAac}},
      {.Name = "undecodable.m4a", .DamageFrom = "tone.m4a", .Damage = ScrambleMediaData},
      // As h264_aac_subs.mkv with ASS cues, and with DVD picture cues (a white bar each).
      {.Name = "h264_aac_ass.mkv",
       .Format = {.Container = "matroska", .Video = kH264, .Audio = kAac, .Subtitle = "ass"}},
      {.Name = "h264_aac_dvdsub.mkv",
       .Format = {.Container = "matroska", .Video = kH264, .Audio = kAac, .Subtitle = "dvdsub"}},
      // What phones and independent encoders make: 10-bit HEVC (libx265), Opus and SubRip cues
      // in Matroska, 160x96, 2 seconds.
      {.Name = "hevc10_opus_srt.mkv",
       .Format = {.Container = "matroska",
                  .Video = {"libx265", 160, 96, {25, 1}, AV_PIX_FMT_YUV420P10LE},
                  .Audio = {"libopus", 48000, "stereo", 96'000},
                  .Subtitle = "subrip"}},
      // Pictures as cameras and screen recorders store them, 160x96, 0.4 s each: 10-bit 4:2:2
      // ProRes, 8-bit 4:4:4 H.264, full-range MJPEG and uncompressed RGB.
      {.Name = "prores422.mov",
       .Format = {.Container = "mov",
                  .Video = {"prores_ks", 160, 96, {25, 1}, AV_PIX_FMT_YUV422P10LE},
                  .Duration = 0.4}},
      {.Name = "h264_444.mp4",
       .Format = {.Container = "mp4",
                  .Video = {"libx264", 160, 96, {25, 1}, AV_PIX_FMT_YUV444P},
                  .Duration = 0.4}},
      {.Name = "mjpeg_full.avi",
       .Format = {.Container = "avi",
                  .Video = {"mjpeg", 160, 96, {25, 1}, AV_PIX_FMT_YUVJ420P},
                  .Duration = 0.4}},
      {.Name = "rgb24.avi",
       .Format = {.Container = "avi",
                  .Video = {"rawvideo", 160, 96, {25, 1}, AV_PIX_FMT_BGR24},
                  .Duration = 0.4}},
      // Plain text under a media file's name.
      {.Name = "not_media.mp4",
       .Text = "This is not a video.\nIt is a few lines of plain text\nnamed like an MP4 file.\n"},
      // Zero bytes.
      {.Name = "empty.avi"},
  };
  return clips;
}

std::string Utf8(const QString& text) {
  return text.toStdString();
}

// Plain file writes, for the stamp and the clips made of bytes.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
      !file.flush())
    throw std::runtime_error("writing " + Utf8(path) + ": " + Utf8(file.errorString()));
  file.close();
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("reading " + Utf8(path) + ": " + Utf8(file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw std::runtime_error("reading " + Utf8(path) + ": " + Utf8(file.errorString()));
  return bytes;
}

QString TemporaryPath(const QString& path) {
  return path + QStringLiteral(".part");
}

// rename(2) replaces the target in one step: readers see the old file or the whole new one.
void MoveIntoPlace(const QString& from, const QString& to) {
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
    throw std::runtime_error("renaming " + Utf8(from) + " to " + Utf8(to) + ": " +
                             std::strerror(errno));
}

void MakeClip(const QDir& folder, const TClipSpec& clip, const QString& temporary) {
  if (clip.Format.Container) {
    TClipEncoder(clip.Format, temporary).Run();
  } else if (clip.DamageFrom) {
    QByteArray bytes = ReadFile(folder.filePath(QString::fromUtf8(clip.DamageFrom)));
    clip.Damage(bytes);
    WriteFile(temporary, bytes);
  } else if (clip.TruncateFrom) {
    const QByteArray source = ReadFile(folder.filePath(QString::fromUtf8(clip.TruncateFrom)));
    WriteFile(temporary, source.left(static_cast<qsizetype>(source.size() * clip.KeepFraction)));
  } else {
    WriteFile(temporary, QByteArray(clip.Text ? clip.Text : ""));
  }
}

// Clips of another generator version are removed so that they are all made again.
void CheckStamp(const QDir& folder) {
  const QString stampPath = folder.filePath(QString::fromLatin1(kStampName));
  const QByteArray wanted = QByteArray::number(kGeneratorVersion) + '\n';
  QFile stamp(stampPath);
  if (stamp.open(QIODevice::ReadOnly) && stamp.readAll() == wanted)
    return;
  stamp.close();
  for (const TClipSpec& clip : Clips()) {
    const QString path = folder.filePath(QString::fromUtf8(clip.Name));
    for (const QString& name : {path, TemporaryPath(path)})
      if (QFileInfo::exists(name) && !QFile::remove(name))
        throw std::runtime_error("removing the outdated clip " + Utf8(name));
  }
  const QString temporary = TemporaryPath(stampPath);
  WriteFile(temporary, wanted);
  MoveIntoPlace(temporary, stampPath);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", kProgram);
    return 2;
  }
  const QDir folder(QFile::decodeName(argv[1]));
  if (!QDir().mkpath(folder.path()))
    return Fail("cannot create the folder " + Utf8(folder.path()));

  // The libraries' own errors explain a failing step; their chatter is left out.
  FFLogger().SetTriggerEventInMainThread(false);
  FFLogger().SetLogLevel(llError);
  FFLogger().SetOnLog([](const void*, uint32_t, TLogLevel, const std::string& message) {
    std::fprintf(stderr, "  %s\n", message.c_str());
  });
  const TLibrarySet libraries{libAVCodec, libAVDevice, libAVFilter, libAVFormat,
                              libAVUtil,  libSWScale,  libC,        libSWResample};
  if (!FFLoader().LoadLibs(libraries))
    return Fail("cannot load the codec libraries: " + FFLoader().LastErrMsg());

  try {
    CheckStamp(folder);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }

  for (const TClipSpec& clip : Clips()) {
    const QString path = folder.filePath(QString::fromUtf8(clip.Name));
    if (QFileInfo::exists(path))
      continue;
    const QString temporary = TemporaryPath(path);
    const auto start = std::chrono::steady_clock::now();
    try {
      MakeClip(folder, clip, temporary);
      MoveIntoPlace(temporary, path);
    } catch (const std::exception& e) {
      QFile::remove(temporary);
      return Fail(std::string("cannot make ") + clip.Name + ": " + e.what());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("made %s (%.2f s)\n", clip.Name, took.count());
    std::fflush(stdout);
  }
  return 0;
}
