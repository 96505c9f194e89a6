#include "catalogue/ProfileStore.h"

#include "catalogue/FormatNames.h"
#include "catalogue/ProfileRules.h"

using namespace ProfileRules;

namespace {

// The encoder lists and the audio lists treat an empty value as "null" too.
bool EmptyListIsNull(const QString& key) {
  static const QStringList keys = {"VideoEncoder", "AudioEncoder", "AudioBitRate",
                                   "SampleRate",   "Channel",      "Volume"};
  return keys.contains(key, Qt::CaseInsensitive);
}

}  // namespace

std::optional<QStringList> TProfileStore::CatalogueList(int code, const QString& key) const {
  const QString value =
      catalogue_.ReadString(FormatNames::SectionName(code), key, QStringLiteral("null"));
  if (ListIsNull(value, EmptyListIsNull(key)))
    return std::nullopt;
  return SplitItemList(value);
}

int TProfileStore::FactoryIndex(int code, const QString& indexKey) const {
  return catalogue_.ReadInteger(FormatNames::SectionName(code), indexKey, 0);
}

void TProfileStore::Commit(int code, const QString& indexKey, const QString& valueKey, int index,
                           const QString& text, const std::optional<QString>& value) {
  const QString section = FormatNames::SectionName(code);
  settings_.WriteInteger(section, indexKey, index);
  if (index < 0 && text.isEmpty())
    return;  // no chosen item: the value stays as it was
  if (value)
    settings_.WriteString(section, valueKey, *value);
}

void TProfileStore::CommitFrameSize(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iVideoSize"), QStringLiteral("paraVideoSize"), index, text, text);
}

void TProfileStore::CommitVideoEncoder(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iVideoEncoder"), QStringLiteral("paraVideoEncoder"), index, text,
         VideoCodecForItem(text));
  if (IsH264Item(text))
    CopyH264Extras(code);
}

void TProfileStore::CommitVideoBitRate(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iVideoBitRate"), QStringLiteral("paraVideoBitRate"), index, text,
         text);
}

void TProfileStore::CommitFrameRate(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iFrameRate"), QStringLiteral("paraFrameRate"), index, text, text);
}

void TProfileStore::CommitZoom(int code, int position) {
  const QString value = ZoomValue(position);
  if (!value.isEmpty())
    settings_.WriteString(FormatNames::SectionName(code), QStringLiteral("paraZoom"), value);
}

void TProfileStore::CommitSampleRate(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iSampleRate"), QStringLiteral("paraSampleRate"), index, text, text);
}

void TProfileStore::CommitAudioEncoder(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iAudioEncoder"), QStringLiteral("paraAudioEncoder"), index, text,
         AudioCodecForItem(text));
}

void TProfileStore::CommitAudioBitRate(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iAudioBitRate"), QStringLiteral("paraAudioBitRate"), index, text,
         text);
}

void TProfileStore::CommitChannel(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iChannel"), QStringLiteral("paraChannel"), index, text,
         ChannelForItem(text));
}

void TProfileStore::CommitVolume(int code, int index, const QString& text) {
  Commit(code, QStringLiteral("iVolume"), QStringLiteral("paraVolume"), index, text,
         VolumeForItem(text));
}

void TProfileStore::CopyH264Extras(int code) {
  const QString section = FormatNames::SectionName(code);
  for (const QString& key : H264ExtraKeys()) {
    const QString value = catalogue_.ReadString(section, key, QString());
    if (H264ExtraPasses(key, value))
      settings_.WriteString(section, key, value);
  }
}

void TProfileStore::StoreFactoryDefaults(int code) {
  // The default item of a list, or nullopt when the format lacks the parameter or the position
  // is outside the list.
  auto defaultItem = [&](const QString& listKey, int& index) -> std::optional<QString> {
    const std::optional<QStringList> items = CatalogueList(code, listKey);
    index = FactoryIndex(code, QLatin1Char('i') + listKey);
    if (!items || index < 0 || index >= items->size())
      return std::nullopt;
    return items->at(index);
  };
  int index = 0;
  if (auto item = defaultItem(QStringLiteral("VideoEncoder"), index))
    CommitVideoEncoder(code, index, *item);
  if (auto item = defaultItem(QStringLiteral("VideoSize"), index)) {
    const TFrameSizeCheck check = CheckFrameSize(*item);
    if (check.Kind == TFrameSizeCheck::fsValid || check.Kind == TFrameSizeCheck::fsCorrected)
      CommitFrameSize(code, index, check.Text);
  }
  if (auto item = defaultItem(QStringLiteral("FrameRate"), index))
    CommitFrameRate(code, index, *item);
  if (auto item = defaultItem(QStringLiteral("VideoBitRate"), index))
    if (NumericTextValid(nfVideoBitRate, *item))
      CommitVideoBitRate(code, index, *item);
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
  // An unlikely text as the default tells a missing key from any stored value.
  const QString missing = QStringLiteral("\x01missing");
  for (const QString& key : IndexKeys())
    if (settings_.ReadString(section, key, missing) != missing)
      return false;
  // Nothing to store for a format the catalogue does not describe.
  if (catalogue_.ReadString(section, QStringLiteral("FileExt"), missing) == missing)
    return false;
  const QString zoom = settings_.ReadString(section, QStringLiteral("paraZoom"), missing);
  StoreFactoryDefaults(code);
  if (zoom != missing)
    settings_.WriteString(section, QStringLiteral("paraZoom"), zoom);
  return true;
}

QString TProfileStore::ZoomMode(int code) {
  EnsureProfile(code);
  return settings_.ReadString(FormatNames::SectionName(code), QStringLiteral("parazoom"),
                              QStringLiteral("lbox"));
}
