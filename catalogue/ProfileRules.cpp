/*
 * Holds the parameter editors' rules as free functions: key filters and field checks run as the
 * user types or leaves a field, and lookup tables that turn a chosen item into the value a profile
 * stores. TProfileStore runs the same checks and tables when it stores factory defaults, so a
 * default goes through the rules a user's choice would. The regular expressions are function-local
 * statics, built once on first use and shared by later calls.
 */
#include "catalogue/ProfileRules.h"

#include <QRegularExpression>

namespace ProfileRules {

// An empty value gives one empty item, not an empty list, so callers that must treat it as absent
// check ListIsNull first.
QStringList SplitItemList(const QString& value) {
  // QString::split keeps empty parts, which is exactly the catalogue's rule.
  return value.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

bool ListIsNull(const QString& value, bool emptyIsNull) {
  // The comparison with "null" is case-sensitive, so "NULL" is split as a one-item list.
  return value == QLatin1String("null") || (emptyIsNull && value.isEmpty());
}

bool IsWholeNumber(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
  if (!pattern.match(text).hasMatch())
    return false;
  // The pattern alone would accept "9999999999"; toInt rejects any value beyond the 32-bit range,
  // so that text gives false while "-0" and "007" give true.
  bool ok = false;
  text.toInt(&ok);
  return ok;
}

bool IsNumber(const QString& text) {
  // Accepts "5", "5.", ".5" and "-1.25"; rejects "", ".", "+1" and exponents such as "1e3". No
  // range is checked, so the digits may exceed any numeric type.
  static const QRegularExpression pattern(QStringLiteral("^-?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
  return pattern.match(text).hasMatch();
}

TKeyVerdict NumericKeyVerdict(QChar ch, bool isBackspace) {
  // A point or a minus sign is rejected here, with the message, like any other non-digit.
  if (isBackspace || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')))
    return kvPass;
  return kvRejectWithMessage;
}

TKeyVerdict FrameSizeKeyVerdict(const QString& text, QChar ch, bool isBackspace) {
  if (isBackspace || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')))
    return kvPass;
  // Only the lower-case letter passes; "X", or a second "x" while one is already in the text, gets
  // the beep.
  if (ch == QLatin1Char('x') && !text.contains(QLatin1Char('x')))
    return kvPass;
  return kvRejectWithBeep;
}

namespace {

// Frame sizes are pixel counts: digits only (no sign).
bool IsPixelCount(const QString& text) {
  // At most nine digits keeps every count below 2^31, so the toInt calls in CheckFrameSize cannot
  // overflow.
  static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}$"));
  return pattern.match(text).hasMatch();
}

int EvenOrTwo(int value) {
  // Rounds down to an even number, and 0 or 1 up to 2: 721 gives 720, 1 gives 2, 0 gives 2.
  const int even = value / 2 * 2;
  return even == 0 ? 2 : even;
}

}  // namespace

TFrameSizeCheck CheckFrameSize(const QString& text) {
  TFrameSizeCheck check;
  check.Text = text;
  // The match ignores case and may be anywhere in the text, so "As Source" and "640x480 as source"
  // both count as as-source and keep their text.
  if (text.toLower().contains(QLatin1String(AsSource))) {
    check.Kind = TFrameSizeCheck::fsAsSource;
    return check;
  }
  // The last "x" splits the text: in "6x40x480" the width part "6x40" fails IsPixelCount, so the
  // result stays fsInvalid with the original text.
  const int x = text.lastIndexOf(QLatin1Char('x'));
  if (x < 0)
    return check;
  const QString widthText = text.left(x);
  const QString heightText = text.mid(x + 1);
  if (!IsPixelCount(widthText) || !IsPixelCount(heightText))
    return check;
  const int width = widthText.toInt();
  const int height = heightText.toInt();
  if (width % 2 == 0 && height % 2 == 0 && width != 0 && height != 0) {
    check.Kind = TFrameSizeCheck::fsValid;
    return check;
  }
  // Reached for an odd or zero side: "641x0" becomes "640x2".
  check.Kind = TFrameSizeCheck::fsCorrected;
  check.Text =
      QString::number(EvenOrTwo(width)) + QLatin1Char('x') + QString::number(EvenOrTwo(height));
  return check;
}

QString CorrectionMessage(const QString& correctedSize) {
  return QStringLiteral("Frame Size must be a multiple of 2.\nThe correct value:") + correctedSize;
}

bool NumericTextValid(TNumericField field, const QString& text) {
  // Unlike CheckFrameSize, only the exact lower-case "as source" passes here, and a leading minus
  // sign passes through IsWholeNumber.
  if (text == QLatin1String(AsSource) || IsWholeNumber(text))
    return true;
  // Only the audio bit rate takes a fraction, e.g. "128.5".
  return field == nfAudioBitRate && IsNumber(text);
}

QString NumericErrorMessage(TNumericField field) {
  switch (field) {
    case nfVideoBitRate:
      return QStringLiteral("Video BitRate is not a valid value!");
    case nfSampleRate:
      return QStringLiteral("Audio SampleRate is not a valid value!");
    case nfAudioBitRate:
      break;
  }
  // The audio field and any value outside the enumeration both end here.
  return QStringLiteral("Audio BitRate is not a valid value!");
}

namespace {

struct TNamePair {
  const char* Item;
  const char* Value;
};

// A linear scan in which the first exact, case-sensitive match wins; the tables hold lower-case
// items, so the callers lower-case the item first where case should not matter.
std::optional<QString> Lookup(const QString& key, std::initializer_list<TNamePair> table) {
  for (const TNamePair& pair : table)
    if (key == QLatin1String(pair.Item))
      return QString::fromLatin1(pair.Value);
  return std::nullopt;
}

}  // namespace

std::optional<QString> VideoCodecForItem(const QString& item) {
  // Lower-casing makes "H264" and "h264" both give "libx264"; an item not listed gives nullopt.
  return Lookup(item.toLower(), {{"mpeg-4", "mpeg4"},
                                 {"3gp", "3gp"},
                                 {"3g2", "3g2"},
                                 {"xvid", "libxvid"},
                                 {"mov", "mov"},
                                 {"wmv1", "wmv1"},
                                 {"wmv2", "wmv2"},
                                 {"wmv3", "wmv3"},
                                 {"flv", "flv"},
                                 {"swf", "swf"},
                                 {"msmpeg4", "msmpeg4"},
                                 {"msmpeg4v1", "msmpeg4v1"},
                                 {"msmpeg4v2", "msmpeg4v2"},
                                 {"mpeg1video", "mpeg1video"},
                                 {"mpeg2video", "mpeg2video"},
                                 {"h263", "h263"},
                                 {"h263p", "h263p"},
                                 {"rawvideo", "rawvideo"},
                                 {"rv10", "rv10"},
                                 {"rv20", "rv20"},
                                 {"dvvideo", "dvvideo"},
                                 {"huffyuv", "huffyuv"},
                                 {"ljpeg", "ljpeg"},
                                 {"mjpeg", "mjpeg"},
                                 {"svq1", "svq1"},
                                 {"zlib", "zlib"},
                                 {"h264", "libx264"},
                                 {"h265", "libx265"},
                                 {"av1", "libsvtav1"},
                                 {"vp9", "libvpx-vp9"}});
}

// "aac" and "flac" store "libfaac" and "libflac", which TProfileBuilder::ResolveEncoderName turns
// into this build's "aac" and "flac" when the engine options are built.
std::optional<QString> AudioCodecForItem(const QString& item) {
  // "pcm_mulaw " carries a trailing blank in the table, so an item reading PCM_MULAW does not
  // match it; stored profiles depend on that, so it stays.
  return Lookup(item.toLower(), {{"mp3", "libmp3lame"},
                                 {"ogg", "vorbis"},
                                 {"mp2", "mp2"},
                                 {"aac", "libfaac"},
                                 {"ac-3", "ac3"},
                                 {"flac", "libflac"},
                                 {"amr_nb", "libopencore_amrnb"},
                                 {"pcm_s16", "pcm_s16le"},
                                 {"pcm_u16", "pcm_u16le"},
                                 {"pcm_alaw", "pcm_alaw"},
                                 {"pcm_mulaw ", "pcm_mulaw"},
                                 {"adpcm_ms", "adpcm_ms"},
                                 {"adpcm_ima_wav", "adpcm_ima_wav"},
                                 {"wma1", "wmav1"},
                                 {"wma2", "wmav2"},
                                 {"opus", "libopus"}});
}

std::optional<QString> ChannelForItem(const QString& item) {
  // Not lower-cased: only the exact texts match, so "Mono 1 channel" gives nullopt.
  return Lookup(item,
                {{"as source", "as source"}, {"mono 1 channel", "1"}, {"stereo 2 channels", "2"}});
}

std::optional<QString> VolumeForItem(const QString& item) {
  // The last character of the item is dropped and the rest must be a whole number: for "150%" the
  // number is 150. An empty item gives nullopt.
  const QString number = item.left(item.size() - 1);
  if (!IsWholeNumber(number))
    return std::nullopt;
  // Every listed percentage is a multiple of 25, so times 256/100 the result is an exact multiple
  // of 64: 25 gives 64, 150 gives 384, 400 gives 1024. Any other percentage gives nullopt.
  static const int percents[] = {25, 50, 75, 100, 125, 150, 175, 200, 250, 300, 350, 400};
  const int percent = number.toInt();
  for (int p : percents)
    if (p == percent)
      return QString::number(percent * 256 / 100);
  return std::nullopt;
}

QString ZoomValue(int position) {
  static const char* values[] = {"full", "lbox", "pan", "center"};
  // Outside 0..3, negatives included, the result is an empty string, which CommitZoom treats as
  // nothing to store.
  return position >= 0 && position < 4 ? QString::fromLatin1(values[position]) : QString();
}

int ZoomPosition(const QString& value) {
  // Exact, case-sensitive match, so "Full" or an empty value gives -1.
  for (int position = 0; position < 4; ++position)
    if (value == ZoomValue(position))
      return position;
  return -1;
}

// Both lists hold three items, so position 3, "center", has no item in either editor.
QStringList ZoomItemsMainWindow() {
  return {QStringLiteral("Full Screen"), QStringLiteral("Letter Box"),
          QStringLiteral("Pan and Scan")};
}

QStringList ZoomItemsSettings() {
  return {QStringLiteral("Full screen"), QStringLiteral("Letterbox"),
          QStringLiteral("Pan and Scan")};
}

QStringList H264ExtraKeys() {
  return {QStringLiteral("paraBitExact"),   QStringLiteral("paraMaxBitrate"),
          QStringLiteral("paraBufferSize"), QStringLiteral("paraLevel"),
          QStringLiteral("paraQscale"),     QStringLiteral("paraGop"),
          QStringLiteral("paraCoder")};
}

bool H264ExtraPasses(const QString& key, const QString& value) {
  // An empty value, which is also what a key the catalogue lacks reads as in CopyH264Extras, is
  // never copied.
  if (value.isEmpty())
    return false;
  if (key.compare(QLatin1String("paraBitExact"), Qt::CaseInsensitive) == 0)
    return value.toLower() == QLatin1String("true");
  if (!IsWholeNumber(value))
    return false;
  const int number = value.toInt();
  // paraCoder may be 0 while every other numeric extra must be positive: paraGop "0" is not
  // copied, paraCoder "0" is.
  if (key.compare(QLatin1String("paraCoder"), Qt::CaseInsensitive) == 0)
    return number >= 0;
  return number > 0;
}

// Each index key is "i" followed by its list key; TProfileStore adds or strips that first
// character to go from one to the other.
QStringList IndexKeys() {
  return {QStringLiteral("iVideoSize"),    QStringLiteral("iVideoEncoder"),
          QStringLiteral("iVideoBitRate"), QStringLiteral("iFrameRate"),
          QStringLiteral("iSampleRate"),   QStringLiteral("iAudioEncoder"),
          QStringLiteral("iAudioBitRate"), QStringLiteral("iChannel"),
          QStringLiteral("iVolume")};
}

}  // namespace ProfileRules
