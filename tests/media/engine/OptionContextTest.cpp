/*
 * Tests TOptionContext, which takes library option names and values, puts each into the first
 * place that knows the name, and later copies the stored values into real codec and container
 * contexts. The fixture loads the libraries and builds a fresh context before each test, and its
 * helpers read values back through the library's option getters. CopyTo is checked to pass on only
 * the options whose flags match the target's kind and direction. Private options that a target
 * cannot take yet are handed back in a dictionary that the caller owns.
 */
#include "media/engine/OptionContext.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "media/engine/FFmpegLoader.h"
#include "tests/media/engine/OptionTestSupport.h"
#include "tests/support/TestMedia.h"

namespace {

using TResult = TOptionContext::TResult;

class OptionContextTest : public ::testing::Test {
 public:
  void SetUp() override {
    LoadAllLibraries();
    context = std::make_unique<TOptionContext>(4);
  }
  // Some option names switch the shared logger to debug level; restoring info after each test
  // keeps that from reaching later tests.
  void TearDown() override { FFLogger().SetLogLevel(llInfo); }

  // Reads an integer option with av_opt_get_int; a failed read is recorded as a test failure
  // naming the option, and the result is then 0.
  int64_t Int(const void* object, const char* name) {
    int64_t value = 0;
    EXPECT_GE(ff::av_opt_get_int(const_cast<void*>(object), name, 0, &value), 0) << name;
    return value;
  }
  int64_t CodecInt(AVMediaType type, const char* name) {
    return Int(context->CodecSet(type), name);
  }
  // The library allocates the text returned by av_opt_get, so it is copied into a std::string and
  // freed with av_free. A name that cannot be read gives "(none)", which no expected value equals.
  static std::string Text(void* object, const char* name) {
    uint8_t* text = nullptr;
    if (ff::av_opt_get(object, name, 0, &text) < 0)
      return "(none)";
    std::string result = reinterpret_cast<char*>(text);
    ff::av_free(text);
    return result;
  }
  // Reads one key of a dictionary, such as the pending private options CopyTo hands back; a
  // missing key gives "(none)".
  static std::string Entry(AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* entry = ff::av_dict_get(dict, key, nullptr, 0);
    return entry ? entry->value : "(none)";
  }

  std::unique_ptr<TOptionContext> context;
};

// Where each kind of name lands, in the search order codec sets, container, scaler, "a"/"v"/"s"
// prefixes, codec-private and container-private options.
TEST_F(OptionContextTest, SearchOrder) {
  struct TCase {
    const char* Name;
    const char* Value;
    TResult Result;
    std::function<bool(OptionContextTest&)> Check;
  };
  using T = OptionContextTest&;
  // Each case gives an option, the result Apply must return, and an optional check of where the
  // value landed. A null check compares only the result. An empty name or a blank value counts as
  // unknown, and a value the option cannot parse is refused.
  const TCase cases[] = {
      // "g" is a video option: the audio set keeps its value.
      {"g", "30", TResult::Applied,
       [](T t) {
         // The audio set must not take a video-only option; its own value is unknown here, so the
         // check is only that it did not become 30.
         return t.CodecInt(AVMEDIA_TYPE_VIDEO, "g") == 30 &&
                t.CodecInt(AVMEDIA_TYPE_AUDIO, "g") != 30;
       }},
      {"ar", "22050", TResult::Applied,
       [](T t) {
         return t.CodecInt(AVMEDIA_TYPE_AUDIO, "ar") == 22050 &&
                t.CodecInt(AVMEDIA_TYPE_VIDEO, "ar") != 22050;
       }},
      {"fflags", "+genpts", TResult::Applied,
       [](T t) { return (t.Int(t.context->FormatSet(), "fflags") & AVFMT_FLAG_GENPTS) != 0; }},
      {"sws_flags", "bilinear", TResult::Applied,
       [](T t) { return t.context->SwsFlags() == SWS_BILINEAR; }},
      {"vb", "700000", TResult::Applied,
       [](T t) {
         // "vb" lands as "b" in the video set alone, leaving the audio bit rate untouched.
         return t.CodecInt(AVMEDIA_TYPE_VIDEO, "b") == 700000 &&
                t.CodecInt(AVMEDIA_TYPE_AUDIO, "b") != 700000;
       }},
      {"x264-params", "keyint=20", TResult::Applied,
       [](T t) {
         // The value goes to the video codec's private options; asking the audio side for the same
         // name gives an empty string.
         return t.context->PrivateCodecOption(AVMEDIA_TYPE_VIDEO, "x264-params") == "keyint=20" &&
                t.context->PrivateCodecOption(AVMEDIA_TYPE_AUDIO, "x264-params").empty();
       }},
      {"preset", "slow", TResult::Applied,
       [](T t) { return t.context->PrivateCodecOption(AVMEDIA_TYPE_VIDEO, "preset") == "slow"; }},
      // The shared "profile" is numeric; libx264's own takes the name.
      {"profile", "high", TResult::Applied,
       [](T t) { return t.context->PrivateCodecOption(AVMEDIA_TYPE_VIDEO, "profile") == "high"; }},
      {"muxrate", "1000000", TResult::Applied,
       [](T t) { return t.context->PrivateFormatOption("muxrate") == "1000000"; }},
      {"nosuchoption", "1", TResult::Unknown, nullptr},
      {"", "1", TResult::Unknown, nullptr},
      {"g", "  ", TResult::Unknown, nullptr},
      {"g", "many", TResult::Refused, nullptr},
      {"direct-pred", "sideways", TResult::Refused, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
    // A fresh context for each case, so a value applied by an earlier case cannot satisfy a later
    // check.
    context = std::make_unique<TOptionContext>(4);
    EXPECT_EQ(context->Apply(c.Name, c.Value), c.Result);
    if (c.Check) {
      EXPECT_TRUE(c.Check(*this));
    }
  }
}

// Names lists each shared option once, in the order it was first set and under its stored name.
// "vb" appears as "b", the second "g" adds nothing, and the private "preset" is not listed.
TEST_F(OptionContextTest, NamesRecordTheSharedOptionsOnce) {
  EXPECT_TRUE(context->SetDefaultOption("g", "30"));
  EXPECT_TRUE(context->SetDefaultOption("fflags", "+genpts"));
  EXPECT_TRUE(context->SetDefaultOption("vb", "700000"));
  EXPECT_TRUE(context->SetDefaultOption("g", "40"));
  EXPECT_TRUE(context->SetDefaultOption("preset", "slow"));  // private: kept apart
  EXPECT_EQ(context->Names(), (std::vector<std::string>{"g", "fflags", "b"}));
}

TEST_F(OptionContextTest, RefusedValueLogsTheLibraryMessage) {
  TLogCapture log;
  EXPECT_FALSE(context->SetDefaultOption("g", "many"));
  EXPECT_TRUE(log.Has(llError, "Invalid value \"many\" for option \"g\""));
  EXPECT_TRUE(context->Names().empty());
}

// A dictionary-valued private option set twice merges its keys: b=2 is replaced by b=3, and c=4 is
// added after a=1.
TEST_F(OptionContextTest, DictionaryOptionsMerge) {
  EXPECT_TRUE(context->SetDefaultOption("x264-params", "a=1:b=2"));
  EXPECT_TRUE(context->SetDefaultOption("x264-params", "b=3:c=4"));
  EXPECT_EQ(context->PrivateCodecOption(AVMEDIA_TYPE_VIDEO, "x264-params"), "a=1:b=3:c=4");
}

// "threads" leaves the logger at info, while "debug" moves it to debug; "fdebug" on a second
// context does the same to FFLogger().
TEST_F(OptionContextTest, DebugSwitchTurnsTheLoggerToDebug) {
  EXPECT_TRUE(context->SetDefaultOption("threads", "2"));
  EXPECT_EQ(FFLogger().LogLevel(), llInfo);
  EXPECT_TRUE(context->SetDefaultOption("debug", "pict"));
  EXPECT_EQ(FFLogger().LogLevel(), llDebug);
  FFLogger().SetLogLevel(llInfo);
  TOptionContext other(4);
  EXPECT_TRUE(other.SetDefaultOption("fdebug", "ts"));
  EXPECT_EQ(FFLogger().LogLevel(), llDebug);
}

TEST_F(OptionContextTest, CopyToCodecsByFlags) {
  ASSERT_TRUE(context->SetDefaultOption("g", "30"));
  ASSERT_TRUE(context->SetDefaultOption("ar", "22050"));
  ASSERT_TRUE(context->SetDefaultOption("b", "700000"));
  ASSERT_TRUE(context->SetDefaultOption("flags", "+qscale"));
  ASSERT_TRUE(context->SetDefaultOption("preset", "veryfast"));
  ASSERT_TRUE(context->SetDefaultOption("x264-params", "keyint=20"));

  const AVCodec* x264 = ff::avcodec_find_encoder_by_name("libx264");
  ASSERT_NE(x264, nullptr);
  AVCodecContextPtr video(ff::avcodec_alloc_context3(x264));
  const int sampleRate = video->sample_rate;
  context->CopyTo(video.get(), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  EXPECT_EQ(video->gop_size, 30);
  EXPECT_EQ(video->bit_rate, 700000);
  EXPECT_EQ(video->sample_rate, sampleRate);  // an audio option
  // Only the changed bit travels: libx264's own default (closed GOP) stays.
  EXPECT_TRUE(video->flags & AV_CODEC_FLAG_QSCALE);
  EXPECT_TRUE(video->flags & AV_CODEC_FLAG_CLOSED_GOP);
  EXPECT_EQ(Text(video->priv_data, "preset"), "veryfast");
  EXPECT_EQ(Text(video->priv_data, "x264-params"), "keyint=20");

  const AVCodec* aac = ff::avcodec_find_encoder_by_name("aac");
  ASSERT_NE(aac, nullptr);
  AVCodecContextPtr audio(ff::avcodec_alloc_context3(aac));
  // For the AAC context, the stored "g" and "b" are video options, so its own gop size and bit
  // rate must stay, while "ar" must arrive.
  const int gop = audio->gop_size;
  const int64_t audioBitRate = audio->bit_rate;
  context->CopyTo(audio.get(), AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  EXPECT_EQ(audio->sample_rate, 22050);
  EXPECT_EQ(audio->bit_rate, audioBitRate);  // "b" is the video bit rate
  EXPECT_EQ(audio->gop_size, gop);

  // Encoding-only options stay out of a decoder.
  const AVCodec* h264 = ff::avcodec_find_decoder_by_name("h264");
  ASSERT_NE(h264, nullptr);
  AVCodecContextPtr decoder(ff::avcodec_alloc_context3(h264));
  const int decoderGop = decoder->gop_size;
  // With the decoding flag, the encoding-only "g" is not copied, so the decoder keeps its default
  // gop size.
  context->CopyTo(decoder.get(), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
  EXPECT_EQ(decoder->gop_size, decoderGop);

  // A context without a codec yet: private options wait for avcodec_open2.
  AVCodecContextPtr bare(ff::avcodec_alloc_context3(nullptr));
  AVDictionary* pending = nullptr;
  // A context with no codec has no private class yet. CopyTo sets the shared fields and puts
  // preset and x264-params into the dictionary, which is then freed by the owning pointer.
  context->CopyTo(bare.get(), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM, &pending);
  AVDictionaryPtr owned(pending);
  EXPECT_EQ(bare->gop_size, 30);
  EXPECT_EQ(Entry(pending, "preset"), "veryfast");
  EXPECT_EQ(Entry(pending, "x264-params"), "keyint=20");

  // A codec without options of its own: nothing is left over for it.
  const AVCodec* bmp = ff::avcodec_find_encoder_by_name("bmp");
  ASSERT_NE(bmp, nullptr);
  // bmp has no private class, so the null dictionary afterwards shows that private options meant
  // for other codecs are not returned for it.
  ASSERT_EQ(bmp->priv_class, nullptr);
  AVCodecContextPtr plain(ff::avcodec_alloc_context3(bmp));
  AVDictionary* none = nullptr;
  context->CopyTo(plain.get(), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM, &none);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(plain->gop_size, 30);
}

TEST_F(OptionContextTest, CopyToContainers) {
  ASSERT_TRUE(context->SetDefaultOption("fflags", "+genpts"));
  ASSERT_TRUE(context->SetDefaultOption("packetsize", "2324"));
  ASSERT_TRUE(context->SetDefaultOption("muxrate", "1411200"));
  ASSERT_TRUE(context->SetDefaultOption("g", "30"));  // a codec option: not for containers

  AVFormatContext* raw = nullptr;
  ASSERT_GE(ff::avformat_alloc_output_context2(&raw, nullptr, "vcd", nullptr), 0);
  AVOutputContextPtr muxer(raw);
  context->CopyTo(muxer.get(), AV_OPT_FLAG_ENCODING_PARAM);
  EXPECT_TRUE(muxer->flags & AVFMT_FLAG_GENPTS);
  EXPECT_EQ(muxer->packet_size, 2324u);
  EXPECT_EQ(Int(muxer->priv_data, "muxrate"), 1411200);

  // A demuxing context before its file is opened has no private data: the value waits.
  AVFormatContextPtr input(ff::avformat_alloc_context());
  AVDictionary* pending = nullptr;
  context->CopyTo(input.get(), AV_OPT_FLAG_DECODING_PARAM, &pending);
  AVDictionaryPtr owned(pending);
  EXPECT_TRUE(input->flags & AVFMT_FLAG_GENPTS);
  EXPECT_EQ(Entry(pending, "muxrate"), "1411200");
}

}  // namespace
