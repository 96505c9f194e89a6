#include "media/engine/OptionContext.h"

#include <algorithm>
#include <optional>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"

namespace {

constexpr AVMediaType kTypes[] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA,
                                  AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};
// The option flag a codec option needs to belong to each type's set; data and attachment take
// every codec option.
constexpr int kTypeFlags[] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                              AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// The parameter sets are only read by CopyTo, but the option API takes mutable objects.
void* Obj(const void* object) {
  return const_cast<void*>(object);
}

// Zeroed memory shaped as an object of a private option class: its first field points to the
// class and every option's storage lies inside it, so that av_opt_set can try a value without
// the codec or container that owns the class.
class TScratchObject {
 public:
  explicit TScratchObject(const AVClass* optionClass) {
    size_t size = 64;
    const AVOption* option = nullptr;
    while ((option = ff::av_opt_next(&optionClass, option))) {
      // 64 bytes cover the widest stored type (a channel layout).
      if (option->type != AV_OPT_TYPE_CONST)
        size = std::max(size, static_cast<size_t>(option->offset) + 64);
    }
    storage_.resize((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    *reinterpret_cast<const AVClass**>(storage_.data()) = optionClass;
  }
  ~TScratchObject() { ff::av_opt_free(storage_.data()); }
  TScratchObject(const TScratchObject&) = delete;
  TScratchObject& operator=(const TScratchObject&) = delete;

  void* Get() { return storage_.data(); }

 private:
  // Whole 64-bit words: zeroed through and through (a padded element type would leave holes),
  // and aligned for every stored type.
  std::vector<uint64_t> storage_;
};

// What the private classes below one parent (every codec, or every container) make of a value,
// per media type of the codec sets (index as kTypes; the container family uses index 2, whose
// flag is 0).
struct TPrivateCheck {
  bool Found[5] = {};
  bool Accepted[5] = {};
  int OptionType = -1;
};

TPrivateCheck CheckPrivate(const AVClass* parent, const std::string& name,
                           const std::string& value) {
  TPrivateCheck check;
  // Two rounds: text options take any value without a word, so they go first; a numeric option
  // that refuses the value logs why, which is noise when another codec takes the value anyway.
  for (const bool textRound : {true, false}) {
    void* iter = nullptr;
    while (const AVClass* child = ff::av_opt_child_class_iterate(parent, &iter)) {
      const AVOption* option =
          ff::av_opt_find(Obj(&child), name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
      if (!option)
        continue;
      const bool isText = option->type == AV_OPT_TYPE_STRING;
      if (isText != textRound)
        continue;
      bool needed = false;
      for (int t = 0; t < 5; ++t) {
        if ((option->flags & kTypeFlags[t]) == kTypeFlags[t]) {
          check.Found[t] = true;
          needed = needed || !check.Accepted[t];
        }
      }
      if (!needed)
        continue;
      TScratchObject scratch(child);
      if (ff::av_opt_set(scratch.Get(), name.c_str(), value.c_str(), 0) < 0)
        continue;
      if (check.OptionType < 0)
        check.OptionType = option->type;
      for (int t = 0; t < 5; ++t)
        if ((option->flags & kTypeFlags[t]) == kTypeFlags[t])
          check.Accepted[t] = true;
    }
  }
  return check;
}

// Keys of `newer` replace those of `older`; the texts use the libraries' key=value:key=value
// dictionary syntax.
std::string MergeDictionaries(const std::string& older, const std::string& newer) {
  AVDictionary* raw = nullptr;
  const bool parsed = ff::av_dict_parse_string(&raw, older.c_str(), "=", ":", 0) >= 0 &&
                      ff::av_dict_parse_string(&raw, newer.c_str(), "=", ":", 0) >= 0;
  AVDictionaryPtr dict(raw);
  char* text = nullptr;
  if (!parsed || ff::av_dict_get_string(dict.get(), &text, '=', ':') < 0)
    return newer;
  std::string merged = text ? text : "";
  ff::av_free(text);
  return merged;
}

// A private value joins its list: a dictionary merges with the earlier one, a flag set is kept
// beside the earlier ones (each may be relative to the one before), anything else replaces.
void StorePrivate(std::vector<std::pair<std::string, std::string>>& list, const std::string& name,
                  std::string value, int optionType) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == name; });
  if (it != list.end() && optionType != AV_OPT_TYPE_FLAGS) {
    if (optionType == AV_OPT_TYPE_DICT)
      value = MergeDictionaries(it->second, value);
    list.erase(it);
  }
  list.emplace_back(name, std::move(value));
}

// Copies one option of a shared table from a parameter set to a new context of the same class.
void CopyShared(const void* source, void* target, const AVOption* option) {
  if (option->type == AV_OPT_TYPE_FLAGS) {
    // Only the bits the options changed: the target keeps its own defaults for the others.
    int64_t mine = 0, have = 0;
    if (ff::av_opt_get_int(Obj(source), option->name, 0, &mine) < 0 ||
        ff::av_opt_get_int(target, option->name, 0, &have) < 0)
      return;
    const int64_t changed = mine ^ option->default_val.i64;
    ff::av_opt_set_int(target, option->name, (have & ~changed) | (mine & changed), 0);
    return;
  }
  uint8_t* text = nullptr;
  if (ff::av_opt_get(Obj(source), option->name, 0, &text) < 0)
    return;
  if (ff::av_opt_set(target, option->name, reinterpret_cast<const char*>(text), 0) < 0) {
    FFLogger().LogFmt(nullptr, llWarning, "Option %s=%s was not taken by the new context",
                      option->name, reinterpret_cast<const char*>(text));
  }
  ff::av_free(text);
}

// Replays private name/value pairs on the private data of a context whose codec or format has a
// private class. When that codec or format is not known yet (or its private data comes later),
// the pairs wait in *pending; when it is known and has no private options, none apply.
void ReplayPrivate(const std::vector<std::pair<std::string, std::string>>& list, void* privateData,
                   bool later, int flags, AVDictionary** pending) {
  for (const auto& [name, value] : list) {
    if (later) {
      if (pending)
        ff::av_dict_set(pending, name.c_str(), value.c_str(), 0);
      continue;
    }
    if (!privateData || !ff::av_opt_find(privateData, name.c_str(), nullptr, flags, 0))
      continue;
    if (ff::av_opt_set(privateData, name.c_str(), value.c_str(), 0) < 0) {
      FFLogger().LogFmt(nullptr, llWarning, "Option %s=%s was not taken by the new context",
                        name.c_str(), value.c_str());
    }
  }
}

// A private option of one of `parent`'s children (a codec's, a container's).
bool SomeChildKnows(const AVClass* parent, const char* name) {
  void* iter = nullptr;
  while (const AVClass* child = ff::av_opt_child_class_iterate(parent, &iter))
    if (ff::av_opt_find(Obj(&child), name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      return true;
  return false;
}

}  // namespace

TOptionContext::TOptionContext(int swsFlags) {
  for (int t = 0; t < kTypeCount; ++t) {
    codecSets_[t].reset(ff::avcodec_alloc_context3(nullptr));
    if (!codecSets_[t])
      throw FFmpegException("avcodec_alloc_context3 failed");
    codecSets_[t]->codec_type = kTypes[t];
    // A context made without a codec holds the defaults of every type; give each set those of
    // its own type (the video and audio bit-rate defaults differ).
    if (kTypeFlags[t])
      ff::av_opt_set_defaults2(codecSets_[t].get(), kTypeFlags[t], kTypeFlags[t]);
  }
  formatSet_.reset(ff::avformat_alloc_context());
  if (!formatSet_)
    throw FFmpegException("avformat_alloc_context failed");
  scalerSet_.reset(ff::sws_alloc_context());
  if (!scalerSet_)
    throw FFmpegException("sws_alloc_context failed");
  ff::av_opt_set_int(scalerSet_.get(), "sws_flags", swsFlags, 0);
}

AVCodecContext* TOptionContext::CodecSet(AVMediaType type) const {
  for (int t = 0; t < kTypeCount; ++t)
    if (kTypes[t] == type)
      return codecSets_[t].get();
  return nullptr;
}

int TOptionContext::SwsFlags() const {
  int64_t flags = 0;
  ff::av_opt_get_int(scalerSet_.get(), "sws_flags", 0, &flags);
  return static_cast<int>(flags);
}

TOptionContext::TResult TOptionContext::Apply(const std::string& rawName,
                                              const std::string& rawValue, AVMediaType only) {
  const std::string name = Trimmed(rawName);
  const std::string value = Trimmed(rawValue);
  if (name.empty() || value.empty())
    return TResult::Unknown;
  const char* n = name.c_str();
  const char* v = value.c_str();
  if (name == "b")
    only = AVMEDIA_TYPE_VIDEO;
  auto allowed = [only](int t) { return only == AVMEDIA_TYPE_UNKNOWN || kTypes[t] == only; };
  std::optional<TLibraryLogMute> mute(std::in_place);

  bool found = false;
  bool accepted = false;
  TRecord record;

  // The codec sets, by the option's media-type flags. All of them share one table, so a value
  // one set refuses the others refuse too; only a codec's private option of the same name (for
  // example libx264's "profile" string beside the shared numeric one) may still take it.
  std::optional<TPrivateCheck> fallback;
  for (int t = 0; t < kTypeCount; ++t) {
    const AVOption* option = ff::av_opt_find(codecSets_[0].get(), n, nullptr, kTypeFlags[t], 0);
    if (!option || !allowed(t))
      continue;
    found = true;
    if (ff::av_opt_set(codecSets_[t].get(), n, v, 0) >= 0) {
      accepted = true;
      record.Name = option->name;
      record.CodecTypes |= 1u << t;
      continue;
    }
    if (!fallback)
      fallback = CheckPrivate(ff::avcodec_get_class(), name, value);
    if (fallback->Accepted[t]) {
      accepted = true;
      StorePrivate(codecPrivate_[t], name, value, fallback->OptionType);
    }
  }

  if (!found) {
    if (const AVOption* option = ff::av_opt_find(formatSet_.get(), n, nullptr, 0, 0)) {
      found = true;
      accepted = ff::av_opt_set(formatSet_.get(), n, v, 0) >= 0;
      record.Name = option->name;
      record.Format = accepted;
    }
  }
  if (!found) {
    if (const AVOption* option = ff::av_opt_find(scalerSet_.get(), n, nullptr, 0, 0)) {
      found = true;
      accepted = ff::av_opt_set(scalerSet_.get(), n, v, 0) >= 0;
      record.Name = option->name;
      record.Scaler = accepted;
    }
  }
  // "ab", "vb", ...: the rest of the name on the set of the type the first letter names.
  if (!found && name.size() > 1 && (name[0] == 'a' || name[0] == 'v' || name[0] == 's')) {
    const int t = name[0] == 'a' ? 1 : name[0] == 'v' ? 0 : 3;
    const char* rest = n + 1;
    if (const AVOption* option = ff::av_opt_find(codecSets_[t].get(), rest, nullptr, 0, 0)) {
      found = true;
      accepted = ff::av_opt_set(codecSets_[t].get(), rest, v, 0) >= 0;
      record.Name = option->name;
      if (accepted)
        record.CodecTypes |= 1u << t;
    }
  }
  // Options that belong to single codecs, then to single containers.
  if (!found) {
    const TPrivateCheck check = CheckPrivate(ff::avcodec_get_class(), name, value);
    for (int t = 0; t < kTypeCount; ++t) {
      if (!check.Found[t] || !allowed(t))
        continue;
      found = true;
      if (check.Accepted[t]) {
        accepted = true;
        StorePrivate(codecPrivate_[t], name, value, check.OptionType);
      }
    }
  }
  if (!found) {
    const TPrivateCheck check = CheckPrivate(ff::avformat_get_class(), name, value);
    if (check.Found[2]) {
      found = true;
      if (check.Accepted[2]) {
        accepted = true;
        StorePrivate(formatPrivate_, name, value, check.OptionType);
      }
    }
  }

  if (!found)
    return TResult::Unknown;
  if (!accepted) {
    mute.reset();
    ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", v, n);
    return TResult::Refused;
  }
  if (!record.Name.empty())
    Record(record);
  ApplyDebugSwitch();
  return TResult::Applied;
}

bool TOptionContext::Knows(const std::string& rawName) const {
  const std::string name = Trimmed(rawName);
  if (name.empty())
    return false;
  const char* n = name.c_str();
  if (ff::av_opt_find(codecSets_[0].get(), n, nullptr, 0, 0) ||
      ff::av_opt_find(formatSet_.get(), n, nullptr, 0, 0) ||
      ff::av_opt_find(scalerSet_.get(), n, nullptr, 0, 0))
    return true;
  if (name.size() > 1 && (name[0] == 'a' || name[0] == 'v' || name[0] == 's') &&
      ff::av_opt_find(codecSets_[0].get(), n + 1, nullptr, 0, 0))
    return true;
  return SomeChildKnows(ff::avcodec_get_class(), n) || SomeChildKnows(ff::avformat_get_class(), n);
}

void TOptionContext::Record(const TRecord& record) {
  auto it = std::find_if(records_.begin(), records_.end(),
                         [&](const TRecord& r) { return r.Name == record.Name; });
  if (it == records_.end()) {
    records_.push_back(record);
    names_.push_back(record.Name);
    return;
  }
  it->CodecTypes |= record.CodecTypes;
  it->Format = it->Format || record.Format;
  it->Scaler = it->Scaler || record.Scaler;
}

void TOptionContext::ApplyDebugSwitch() const {
  int64_t debug = 0;
  int64_t formatDebug = 0;
  ff::av_opt_get_int(codecSets_[0].get(), "debug", 0, &debug);
  ff::av_opt_get_int(formatSet_.get(), "fdebug", 0, &formatDebug);
  if (debug || formatDebug)
    FFLogger().SetLogLevel(llDebug);
}

int TOptionContext::TypeIndex(int flags) {
  if (flags & AV_OPT_FLAG_VIDEO_PARAM)
    return 0;
  if (flags & AV_OPT_FLAG_AUDIO_PARAM)
    return 1;
  if (flags & AV_OPT_FLAG_SUBTITLE_PARAM)
    return 3;
  return 2;
}

void TOptionContext::CopyTo(AVCodecContext* target, int flags, AVDictionary** pending) const {
  if (!target)
    return;
  const int t = TypeIndex(flags);
  const AVCodecContext* source = codecSets_[t].get();
  for (const TRecord& record : records_) {
    if (!(record.CodecTypes & (1u << t)))
      continue;
    const AVOption* option = ff::av_opt_find(Obj(source), record.Name.c_str(), nullptr, flags, 0);
    if (option)
      CopyShared(source, target, option);
  }
  const bool hasPrivate = target->codec && target->codec->priv_class && target->priv_data;
  ReplayPrivate(codecPrivate_[t], hasPrivate ? target->priv_data : nullptr, !target->codec, flags,
                pending);
}

void TOptionContext::CopyTo(AVFormatContext* target, int flags, AVDictionary** pending) const {
  if (!target)
    return;
  for (const TRecord& record : records_) {
    if (!record.Format)
      continue;
    const AVOption* option =
        ff::av_opt_find(formatSet_.get(), record.Name.c_str(), nullptr, flags, 0);
    if (option)
      CopyShared(formatSet_.get(), target, option);
  }
  const AVClass* privateClass = target->oformat   ? target->oformat->priv_class
                                : target->iformat ? target->iformat->priv_class
                                                  : nullptr;
  const bool known = target->oformat || target->iformat;
  ReplayPrivate(formatPrivate_, privateClass ? target->priv_data : nullptr,
                !known || (privateClass && !target->priv_data), flags, pending);
}

std::string TOptionContext::PrivateCodecOption(AVMediaType type, const std::string& name) const {
  for (int t = 0; t < kTypeCount; ++t) {
    if (kTypes[t] != type)
      continue;
    for (const auto& [key, value] : codecPrivate_[t])
      if (key == name)
        return value;
  }
  return {};
}

std::string TOptionContext::PrivateFormatOption(const std::string& name) const {
  for (const auto& [key, value] : formatPrivate_)
    if (key == name)
      return value;
  return {};
}
