#pragma once

#include <optional>

#include <QChar>
#include <QString>
#include <QStringList>

// The rules of the parameter editors, free of any window: item lists, key filters, validations
// and the tables that turn an editor's item into the value stored in a profile.
namespace ProfileRules {

// An item list of the catalogue: every character that is not a comma belongs to the current item,
// a comma ends it (no trimming, no quoting), so "a,,b," gives "a", "", "b", "".
QStringList SplitItemList(const QString& value);
// Whether a list value means "no such parameter": "null", or, where `emptyIsNull` (the encoder
// lists and the audio lists), an empty value.
bool ListIsNull(const QString& value, bool emptyIsNull);

// The text parses completely as a decimal integer (optional minus sign) that fits 32 bits.
bool IsWholeNumber(const QString& text);
// The text parses completely as a decimal number with an optional fraction after a point.
bool IsNumber(const QString& text);

inline constexpr const char* AsSource = "as source";

// ---- Key filters, run for each typed character before it reaches the field.
enum TKeyVerdict {
  kvPass,
  kvRejectWithMessage,  // show NumericKeyMessage, then beep
  kvRejectWithBeep,
};
inline constexpr const char* NumericKeyMessage = "Please enter numerical.";
// Bit rate and sample rate fields: Backspace and digits pass.
TKeyVerdict NumericKeyVerdict(QChar ch, bool isBackspace);
// Frame size field: Backspace and digits pass, and one lower-case "x" while `text` holds none.
TKeyVerdict FrameSizeKeyVerdict(const QString& text, QChar ch, bool isBackspace);

// ---- Frame size validation (on leaving the field).
struct TFrameSizeCheck {
  enum TKind {
    fsAsSource,   // contains "as source": accepted unchanged, nothing to store
    fsValid,      // even, non-zero width and height
    fsCorrected,  // odd or zero values corrected into Text; CorrectionMessage announces it
    fsInvalid,    // no "x" or not numbers: InvalidFrameSizeMessage, select item 1
  };
  TKind Kind = fsInvalid;
  QString Text;  // the text to show and store (corrected when fsCorrected)
};
inline constexpr const char* InvalidFrameSizeMessage = "Frame Size is not a valid value!";
inline constexpr const char* CorrectionCaption = "Input Error!";
TFrameSizeCheck CheckFrameSize(const QString& text);
// "Frame Size must be a multiple of 2.\nThe correct value:" + the corrected size.
QString CorrectionMessage(const QString& correctedSize);

// ---- Numeric fields.
enum TNumericField { nfVideoBitRate, nfSampleRate, nfAudioBitRate };
// Video bit rate and sample rate: a whole number or exactly "as source"; the audio bit rate may
// also have a fraction.
bool NumericTextValid(TNumericField field, const QString& text);
QString NumericErrorMessage(TNumericField field);

// ---- Item to stored value. nullopt: the item is not in the table, only its position is stored.
std::optional<QString> VideoCodecForItem(const QString& item);
std::optional<QString> AudioCodecForItem(const QString& item);
std::optional<QString> ChannelForItem(const QString& item);
std::optional<QString> VolumeForItem(const QString& item);
inline bool IsH264Item(const QString& item) {
  return item.toLower() == QLatin1String("h264");
}

// ---- Zoom: positions 0..3 are "full", "lbox", "pan", "center".
QString ZoomValue(int position);         // '' out of range
int ZoomPosition(const QString& value);  // -1 for anything else
QStringList ZoomItemsMainWindow();       // "Full Screen", "Letter Box", "Pan and Scan"
QStringList ZoomItemsSettings();         // "Full screen", "Letterbox", "Pan and Scan"

// ---- H.264 extras copied from the catalogue when the H.264 encoder is chosen.
QStringList H264ExtraKeys();
// Whether a catalogue value of `key` is copied.
bool H264ExtraPasses(const QString& key, const QString& value);

// The nine index keys of a profile and the value key that belongs to each.
QStringList IndexKeys();

}  // namespace ProfileRules
