#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "settings/IniFile.h"

// A format's profile: the catalogue's item lists and factory defaults for it, and the user's
// choices stored in its section of the settings file. Holds no state beyond the two file paths;
// every call reads or writes the files at once.
//
// The Commit operations store one editor's choice: `index` is the chosen item's position (-1 for
// typed text) and `text` the editor's text. An editor with no chosen item and no text (an empty
// list) stores its index key only.
class TProfileStore {
 public:
  TProfileStore(const QString& catalogueFile, const QString& settingsFile)
      : catalogue_(catalogueFile), settings_(settingsFile) {}

  const TIniFile& Catalogue() const { return catalogue_; }
  TIniFile& Settings() { return settings_; }

  // The items of a catalogue list key ("VideoSize", ..., "Volume"); nullopt when the format has
  // no such parameter ("null", a missing key, or for the encoder and audio lists an empty value).
  std::optional<QStringList> CatalogueList(int code, const QString& key) const;
  // The factory default position of an index key (0 when missing).
  int FactoryIndex(int code, const QString& indexKey) const;

  void CommitFrameSize(int code, int index, const QString& text);
  // Also copies the H.264 extras when the item is "H264".
  void CommitVideoEncoder(int code, int index, const QString& text);
  void CommitVideoBitRate(int code, int index, const QString& text);
  void CommitFrameRate(int code, int index, const QString& text);
  // Position 0..2 ("full", "lbox", "pan"; 3 "center"); other positions store nothing.
  void CommitZoom(int code, int position);
  void CommitSampleRate(int code, int index, const QString& text);
  void CommitAudioEncoder(int code, int index, const QString& text);
  void CommitAudioBitRate(int code, int index, const QString& text);
  void CommitChannel(int code, int index, const QString& text);
  void CommitVolume(int code, int index, const QString& text);
  // Copies the catalogue's H.264 extras that pass their test; others keep their stored value.
  void CopyH264Extras(int code);

  // Stores the catalogue's defaults as the "Default" button does: each editor's default item
  // committed in the button's order (video encoder, frame size, frame rate, video bit rate, zoom
  // "full", audio encoder, audio bit rate, sample rate, channel, volume). Parameters the format
  // does not have are not written; a default frame size of "as source" or values that fail the
  // editors' validation are not written either.
  void StoreFactoryDefaults(int code);
  // A profile that no editor ever stored (none of its index keys present) would convert with the
  // builder's fallbacks, where no video encoder means an audio-only output. This stores the
  // factory default of every key the profile lacks; a key already there (written by hand, or by
  // an older version) keeps its value, and the index key of a stored value points at the item
  // with that value (-1 when none has it). True when it stored anything.
  bool EnsureProfile(int code);
  // The zoom mode a conversion of this format uses ("parazoom", default "lbox"), read after
  // EnsureProfile so that a fresh profile reports the mode its first conversion will use.
  QString ZoomMode(int code);

 private:
  using TItemValue = std::optional<QString> (*)(const QString& item);
  void Commit(int code, const QString& indexKey, const QString& valueKey, int index,
              const QString& text, TItemValue itemValue);
  // Writes a profile key; while filling a profile only a key that is missing.
  void Store(const QString& section, const QString& key, const QString& value);
  bool Has(const QString& section, const QString& key) const;

  TIniFile catalogue_;
  TIniFile settings_;
  bool fillMissing_ = false;
  bool filled_ = false;
};
