/*
 * Reads a format's item lists and factory positions from the catalogue file and writes the user's
 * choices into the format's section of the settings file, one index key and one value key per
 * editor. Each Commit method passes its two keys and a ProfileRules table to Commit, which maps
 * the editor's text to the stored value and writes both keys through Store. EnsureProfile puts
 * Store into a fill mode, in which only missing keys are written and a write sets filled_, then
 * replays the factory defaults; the mode is switched off afterwards even when a call throws.
 */
#include "catalogue/ProfileStore.h"

#include <algorithm>

#include "catalogue/FormatNames.h"
#include "catalogue/ProfileRules.h"

using namespace ProfileRules;

namespace {

// The encoder lists and the audio lists treat an empty value as "null" too.
bool EmptyListIsNull(const QString& key) {
  // The match ignores case; VideoSize, FrameRate and VideoBitRate are not listed, so an empty
  // value there gives a list holding one empty item.
  static const QStringList keys = {"VideoEncoder", "AudioEncoder", "AudioBitRate",
                                   "SampleRate",   "Channel",      "Volume"};
  return keys.contains(key, Qt::CaseInsensitive);
}

}  // namespace

std::optional<QStringList> TProfileStore::CatalogueList(int code, const QString& key) const {
  // A missing key reads as "null" and so gives nullopt just as a stored "null" does.
  const QString value =
      catalogue_.ReadString(FormatNames::SectionName(code), key, QStringLiteral("null"));
  if (ListIsNull(value, EmptyListIsNull(key)))
    return std::nullopt;
  return SplitItemList(value);
}

int TProfileStore::FactoryIndex(int code, const QString& indexKey) const {
  return catalogue_.ReadInteger(FormatNames::SectionName(code), indexKey, 0);
}

bool TProfileStore::Has(const QString& section, const QString& key) const {
  // An unlikely text as the default tells a missing key from any stored value.
  const QString missing = QStringLiteral("\x01missing");
  return settings_.ReadString(section, key, missing) != missing;
}

void TProfileStore::Store(const QString& section, const QString& key, const QString& value) {
  // Outside fill mode every call overwrites; in fill mode an existing key is left as it is, and
  // only a write that happens sets filled_.
  if (fillMissing_) {
    if (Has(section, key))
      return;
    filled_ = true;
  }
  settings_.WriteString(section, key, value);
}

void TProfileStore::Commit(int code, const QString& indexKey, const QString& valueKey, int index,
                           const QString& text, TItemValue itemValue) {
  const QString section = FormatNames::SectionName(code);
  // Only in fill mode: a value written without its index key gets the index of the first item
  // whose mapped value equals it. Items the table cannot map never match, and -1 is stored when
  // none does; the value itself is kept, since Store skips existing keys.
  if (fillMissing_ && Has(section, valueKey) && !Has(section, indexKey)) {
    // The editors show the item that holds the stored value, not the factory one.
    const QString stored = settings_.ReadString(section, valueKey, QString());
    // indexKey.mid(1) turns "iVolume" into the list key "Volume".
    const QStringList items = CatalogueList(code, indexKey.mid(1)).value_or(QStringList());
    index = -1;
    for (int i = 0; i < items.size() && index < 0; ++i)
      if (itemValue(items[i]) == stored)
        index = i;
  }
  Store(section, indexKey, QString::number(index));
  if (index < 0 && text.isEmpty())
    return;  // no chosen item: the value stays as it was
  // Typed text with index -1 is still mapped and stored; a text the table does not know leaves the
  // value key as it was, after the index has already been written.
  if (const std::optional<QString> value = itemValue(text))
    Store(section, valueKey, *value);
}

namespace {
// The identity mapping, for the fields whose stored value is the editor's text itself.
std::optional<QString> SameText(const QString& item) {
  return item;
}
}  // namespace

void TProfileStore::CommitFrameSize(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iVideoSize"), QStringLiteral("paraVideoSize"), index, text,
         SameText);
}

void TProfileStore::CommitVideoEncoder(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iVideoEncoder"), QStringLiteral("paraVideoEncoder"), index, text,
         VideoCodecForItem);
  // Run after the encoder is committed; IsH264Item ignores case, so "H264" and "h264" both copy
  // the extras.
  if (IsH264Item(text))
    CopyH264Extras(code);
}

void TProfileStore::CommitVideoBitRate(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iVideoBitRate"), QStringLiteral("paraVideoBitRate"), index, text,
         SameText);
}

void TProfileStore::CommitFrameRate(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iFrameRate"), QStringLiteral("paraFrameRate"), index, text,
         SameText);
}

void TProfileStore::CommitZoom(int code, int position) {
  // Position 3 stores "center" as well; any other position gives an empty value and nothing is
  // written, not even an index key.
  const QString value = ZoomValue(position);
  if (!value.isEmpty())
    Store(FormatNames::SectionName(code), QStringLiteral("paraZoom"), value);
}

void TProfileStore::CommitSampleRate(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iSampleRate"), QStringLiteral("paraSampleRate"), index, text,
         SameText);
}

void TProfileStore::CommitAudioEncoder(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iAudioEncoder"), QStringLiteral("paraAudioEncoder"), index, text,
         AudioCodecForItem);
}

void TProfileStore::CommitAudioBitRate(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iAudioBitRate"), QStringLiteral("paraAudioBitRate"), index, text,
         SameText);
}

void TProfileStore::CommitChannel(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iChannel"), QStringLiteral("paraChannel"), index, text,
         ChannelForItem);
}

void TProfileStore::CommitVolume(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iVolume"), QStringLiteral("paraVolume"), index, text, VolumeForItem);
}

void TProfileStore::CopyH264Extras(int code) {
  const QString section = FormatNames::SectionName(code);
  for (const QString& key : H264ExtraKeys()) {
    // A key the catalogue lacks reads as empty and fails H264ExtraPasses, so it is not written.
    const QString value = catalogue_.ReadString(section, key, QString());
    if (H264ExtraPasses(key, value))
      Store(section, key, value);
  }
}

void TProfileStore::StoreFactoryDefaults(int code) {
  // The default item of a list, or nullopt when the format lacks the parameter or the position
  // is outside the list.
  auto defaultItem = [&](const QString& listKey, int& index) -> std::optional<QString> {
    const std::optional<QStringList> items = CatalogueList(code, listKey);
    // The index key is "i" plus the list key, e.g. "iVideoSize"; the position is checked against
    // the list's bounds before it is used.
    index = FactoryIndex(code, QLatin1Char('i') + listKey);
    if (!items || index < 0 || index >= items->size())
      return std::nullopt;
    return items->at(index);
  };
  // Shared by every defaultItem call, which sets it before the item is committed.
  int index = 0;
  if (auto item = defaultItem(QStringLiteral("VideoEncoder"), index))
    CommitVideoEncoder(code, index, *item);
  if (auto item = defaultItem(QStringLiteral("VideoSize"), index)) {
    // An "as source" or malformed default is skipped; an odd one such as "641x481" is stored
    // corrected as "640x480" under the factory index.
    const TFrameSizeCheck check = CheckFrameSize(*item);
    if (check.Kind == TFrameSizeCheck::fsValid || check.Kind == TFrameSizeCheck::fsCorrected)
      CommitFrameSize(code, index, check.Text);
  }
  if (auto item = defaultItem(QStringLiteral("FrameRate"), index))
    CommitFrameRate(code, index, *item);
  if (auto item = defaultItem(QStringLiteral("VideoBitRate"), index))
    if (NumericTextValid(nfVideoBitRate, *item))
      CommitVideoBitRate(code, index, *item);
  // Zoom is always stored as "full", whatever the catalogue holds.
  CommitZoom(code, 0);
  if (auto item = defaultItem(QStringLiteral("AudioEncoder"), index))
    CommitAudioEncoder(code, index, *item);
  if (auto item = defaultItem(QStringLiteral("AudioBitRate"), index))
    if (NumericTextValid(nfAudioBitRate, *item))
      CommitAudioBitRate(code, index, *item);
  if (auto item = defaultItem(QStringLiteral("SampleRate"), index))
    if (NumericTextValid(nfSampleRate, *item))
      CommitSampleRate(code, index, *item);
  if (auto item = defaultItem(QStringLiteral("Channel"), index))
    CommitChannel(code, index, *item);
  if (auto item = defaultItem(QStringLiteral("Volume"), index))
    CommitVolume(code, index, *item);
}

bool TProfileStore::EnsureProfile(int code) {
  const QString section = FormatNames::SectionName(code);
  // A section with an index key was stored by the editors: it is kept as it is.
  const QStringList indexKeys = IndexKeys();
  // Any one of the nine index keys marks an edited profile, which is left alone and reported as
  // false.
  if (std::any_of(indexKeys.begin(), indexKeys.end(),
                  [&](const QString& key) { return Has(section, key); }))
    return false;
  // Nothing to store for a format the catalogue does not describe.
  const QString missing = QStringLiteral("\x01missing");
  // FileExt only shows whether the catalogue has the section; its value is not used.
  if (catalogue_.ReadString(section, QStringLiteral("FileExt"), missing) == missing)
    return false;
  // From here to the end, each Store call writes only missing keys; the catch turns this mode off
  // before rethrowing, so later editor commits overwrite as usual.
  fillMissing_ = true;
  filled_ = false;
  try {
    StoreFactoryDefaults(code);
  } catch (...) {
    fillMissing_ = false;
    throw;
  }
  fillMissing_ = false;
  // False when every key the defaults would write was already there.
  return filled_;
}

QString TProfileStore::ZoomMode(int code) {
  // Its result is ignored; "lbox" is reported only when the zoom key is still missing afterwards,
  // as for a format the catalogue does not describe.
  EnsureProfile(code);
  return settings_.ReadString(FormatNames::SectionName(code), QStringLiteral("parazoom"),
                              QStringLiteral("lbox"));
}
