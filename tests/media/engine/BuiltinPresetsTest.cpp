/*
 * Checks the built-in libx264 presets three ways: their stored text, the parsing and translation
 * of preset lines, and their effect on a real libx264 encoder. EncodeWithPreset runs a preset
 * through the option parser, opens libx264 with the copied options, encodes eight frames and reads
 * back the settings report x264 writes into its first packet. Expected builds the matching report
 * from the preset text alone, then applies x264's own consistency rules. The two sides meet only
 * in EveryPresetOpensAndTakesEffect. Tests that reach the libraries call LoadAllLibraries first.
 */
#include "media/engine/BuiltinPresets.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/OptionParser.h"
#include "tests/media/engine/OptionTestSupport.h"
#include "tests/support/TestMedia.h"

namespace {

// Splits on newlines and drops empty lines, so a trailing newline adds no entry; a carriage return
// stays part of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  for (const std::string& line : Lines(text)) {
    // A line without '=' maps to itself, since npos + 1 wraps to 0 and substr(0) is the whole
    // line.
    const size_t eq = line.find('=');
    values[line.substr(0, eq)] = line.substr(eq + 1);  // a repeated key keeps its last value
  }
  return values;
}

// The table holds 40 distinct names, each starting with libx264-, and the first 32 share eight
// rate and keyframe lines. A few presets are then checked in full.
TEST(BuiltinPresetsTable, FortyPresetsAsTabled) {
  const auto& presets = BuiltinPresets();
  // Fatal so that the loop below never indexes past a short table.
  ASSERT_EQ(presets.size(), 40u);
  std::set<std::string> names;
  for (const auto& [name, text] : presets) {
    EXPECT_TRUE(names.insert(name).second) << name;
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind("libx264-", 0), 0u) << name;
  }
  // The 32 rows share eight lines.
  for (size_t i = 0; i < 32; ++i) {
    // at() throws on a missing shared key, and gtest reports the throw as a failure of this test.
    const auto values = KeyValues(presets[i].second);
    SCOPED_TRACE(presets[i].first);
    EXPECT_EQ(values.at("cmp"), "+chroma");
    EXPECT_EQ(values.at("g"), "250");
    EXPECT_EQ(values.at("keyint_min"), "25");
    EXPECT_EQ(values.at("i_qfactor"), "0.71");
    EXPECT_EQ(values.at("qcomp"), "0.6");
    EXPECT_EQ(values.at("qmin"), "10");
    EXPECT_EQ(values.at("qmax"), "51");
    EXPECT_EQ(values.at("qdiff"), "4");
  }
  // Compared as raw text, so line order and the trailing newline are part of the expectation.
  EXPECT_EQ(FindBuiltinPreset("libx264-ipod640")->second,
            "coder=0\nbf=0\nrefs=1\nflags2=-wpred-dct8x8\nlevel=30\nmaxrate=10000000\n"
            "bufsize=10000000\nwpredp=0\n");
  // Compared as lines, which ignores the trailing newline but still fixes the order.
  EXPECT_EQ(Lines(FindBuiltinPreset("libx264-lossless_ultrafast")->second),
            (std::vector<std::string>{"coder=0", "flags=+loop", "cmp=+chroma",
                                      "partitions=-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8",
                                      "me_method=dia", "subq=0", "me_range=16", "g=250",
                                      "keyint_min=25", "sc_threshold=40", "i_qfactor=0.71",
                                      "b_strategy=1", "qcomp=0.6", "qmin=10", "qmax=51", "qdiff=4",
                                      "directpred=1", "flags2=+fastpskip", "cqp=0"}));

  const auto psp = Lines(FindBuiltinPreset("libx264-psp")->second);
  ASSERT_EQ(psp.size(), 26u);
  EXPECT_EQ(psp[2], "level=30");
  EXPECT_EQ(psp.back(), "sc_threshold=40");
  // mp4 and psp carry identical text.
  EXPECT_EQ(FindBuiltinPreset("libx264-mp4")->second, FindBuiltinPreset("libx264-psp")->second);
  const auto ps3 = KeyValues(FindBuiltinPreset("libx264-ps3")->second);
  // ps3 caps the rate with maxrate but sets no target bit rate.
  EXPECT_EQ(ps3.count("b"), 0u);
  EXPECT_EQ(ps3.at("maxrate"), "3500000");
  // ipod states no bf line, so its B-frame count comes from the defaults in Expected.
  const auto ipod = KeyValues(FindBuiltinPreset("libx264-ipod")->second);
  EXPECT_EQ(ipod.count("bf"), 0u);
  EXPECT_EQ(ipod.at("coder"), "0");
  EXPECT_EQ(ipod.at("partitions"), "+parti4x4+parti8x8+partp8x8");
  EXPECT_EQ(ipod.at("b"), "1000000");
  EXPECT_EQ(ipod.at("maxrate"), "1250000");

  // Lookup ignores case and returns the stored lowercase name.
  EXPECT_EQ(FindBuiltinPreset("LibX264-Main")->first, "libx264-main");
  // The bare prefix is not a preset, so the lookup gives a result that tests false.
  EXPECT_FALSE(FindBuiltinPreset("libx264"));
}

TEST(PresetText, LinesAndSyntaxErrors) {
  // A CRLF, a blank line and a lone CR all end a line, and spaces around key and value are
  // trimmed. Only the first '=' splits, so " b = x=y " gives key b, value x=y, and the trimmed
  // line as Source.
  const auto lines = ParsePresetText("p", "\r\n  a=1\r\n\r\n b = x=y \rc=3\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].Key, "b");
  EXPECT_EQ(lines[1].Value, "x=y");
  EXPECT_EQ(lines[1].Source, "b = x=y");
  EXPECT_EQ(lines[2].Key, "c");
  // Returns the exception text, or an empty string when parsing succeeds.
  const auto failure = [](const std::string& text) {
    try {
      ParsePresetText("my.ffpreset", text);
    } catch (const FFmpegException& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // A line without '=', an empty key or an empty value is an error naming the file and the trimmed
  // line; empty text is no error.
  EXPECT_EQ(failure("a=1\nbf\n"), "my.ffpreset: Invalid syntax: \"bf\"");
  EXPECT_EQ(failure("=1"), "my.ffpreset: Invalid syntax: \"=1\"");
  EXPECT_EQ(failure("a= "), "my.ffpreset: Invalid syntax: \"a=\"");
  EXPECT_EQ(failure(""), "");
}

// Every row of the translation table, and lines it leaves alone.
TEST(LegacyTranslation, Rows) {
  // One translation case: the lines in, the video bit rate passed, the lines expected out, how
  // many are dropped, and whether the result uses the legacy x264 vocabulary.
  struct TRow {
    std::vector<std::string> In;
    int64_t VideoBitRate;
    std::vector<std::string> Out;
    size_t Dropped;
    bool X264;
  };
  // bt becomes ratetol as bt divided by the preset's own b when present, else by the bit rate
  // passed. So 256000/1250000 = 0.2048, 256000/200000 = 1.28 and 100k/500k = 0.2. With neither, bt
  // is dropped. Several x264-params entries merge into one line joined by ':'. Partition pieces
  // keep only the enabled ones, and none when all are off.
  const TRow rows[] = {
      {{"directpred=3"}, 0, {"direct-pred=3"}, 0, true},
      {{"cqp=0"}, 0, {"qp=0"}, 0, true},
      {{"wpredp=2"}, 0, {"weightp=2"}, 0, true},
      {{"me_method=umh"}, 0, {"motion-est=umh"}, 0, true},
      {{"me_method=epzs"}, 0, {"me_method=epzs"}, 0, false},
      {{"rc_lookahead=20", "aq_mode=2", "aq_strength=0.8", "complexityblur=15"},
       0,
       {"rc-lookahead=20", "aq-mode=2", "aq-strength=0.8", "cplxblur=15"},
       0,
       true},
      {{"nr=100"}, 0, {"noise_reduction=100"}, 0, false},
      {{"partitions=+parti8x8-parti4x4+partp8x8-partb8x8"}, 0, {"partitions=i8x8,p8x8"}, 0, true},
      {{"partitions=-parti8x8-parti4x4"}, 0, {"partitions=none"}, 0, true},
      {{"partitions=i8x8,p8x8"}, 0, {"partitions=i8x8,p8x8"}, 0, false},
      {{"flags=+loop"}, 0, {"flags=+loop", "x264-params=no-deblock=0"}, 0, false},
      {{"flags=-loop+mv4"}, 0, {"flags=-loop+mv4", "x264-params=no-deblock=1"}, 0, false},
      {{"flags=+scan_offset"}, 0, {"scan_offset=1"}, 0, false},
      {{"flags=+gray+scan_offset"}, 0, {"scan_offset=1", "flags=+gray"}, 0, false},
      {{"flags2=+dct8x8-mbtree+fast"}, 0, {"8x8dct=1", "mbtree=0", "flags2=+fast"}, 0, true},
      {{"flags2=+bpyramid-wpred+mixed_refs-fastpskip"},
       0,
       {"b-pyramid=normal", "weightb=0", "mixed-refs=1", "fast-pskip=0"},
       0,
       true},
      {{"flags2=-bpyramid+aud-psy+ssim+intra_refresh"},
       0,
       {"b-pyramid=none", "aud=1", "psy=0", "ssim=1", "intra-refresh=1"},
       0,
       true},
      {{"flags2=+brdo"}, 0, {}, 1, true},
      {{"flags2=0"}, 0, {"flags2=0"}, 0, false},
      {{"b=1250000", "bt=256000"}, 200000, {"b=1250000", "x264-params=ratetol=0.2048"}, 0, true},
      {{"bt=256000"}, 200000, {"x264-params=ratetol=1.28"}, 0, true},
      {{"bt=256000"}, 0, {}, 1, false},
      {{"flags=-loop", "b=500k", "bt=100k"},
       0,
       {"flags=-loop", "b=500k", "x264-params=no-deblock=1:ratetol=0.2"},
       0,
       true},
      {{"b=1000", "vcodec=mpeg4"}, 0, {"b=1000", "vcodec=mpeg4"}, 0, false},
  };
  // Builds each input line as ParsePresetText would: key before the first '=', value after, the
  // whole line as Source.
  for (const TRow& row : rows) {
    std::vector<TPresetLine> in;
    std::string trace;
    for (const std::string& line : row.In) {
      const size_t eq = line.find('=');
      in.push_back({line.substr(0, eq), line.substr(eq + 1), line});
      trace += line + " ";
    }
    SCOPED_TRACE(trace);
    const TLegacyTranslation result = TranslateLegacyOptions(in, row.VideoBitRate);
    std::vector<std::string> out;
    // Rejoins key and value so that the result compares with the table as plain text.
    for (const TPresetLine& line : result.Lines)
      out.push_back(line.Key + "=" + line.Value);
    EXPECT_EQ(out, row.Out);
    EXPECT_EQ(result.Dropped.size(), row.Dropped);
    EXPECT_EQ(result.UsesLegacyX264, row.X264);
  }
}

// The translated names exist in this build: a parameter set takes each of them.
TEST(LegacyTranslation, EveryTargetNameIsAnOptionHere) {
  LoadAllLibraries();
  TOptionContext context(4);
  const std::vector<std::string> lines = {"direct-pred=3",
                                          "qp=0",
                                          "weightp=2",
                                          "motion-est=umh",
                                          "rc-lookahead=20",
                                          "aq-mode=2",
                                          "aq-strength=0.8",
                                          "cplxblur=15",
                                          "noise_reduction=100",
                                          "partitions=i8x8,p8x8",
                                          "x264-params=no-deblock=1:ratetol=0.2",
                                          "scan_offset=1",
                                          "8x8dct=1",
                                          "mbtree=0",
                                          "b-pyramid=normal",
                                          "weightb=0",
                                          "mixed-refs=1",
                                          "fast-pskip=0",
                                          "aud=1",
                                          "psy=0",
                                          "ssim=1",
                                          "intra-refresh=1"};
  // SetDefaultOption returns false for a name the context does not know. Each translated name and
  // each legacy default is therefore checked against the options this build offers.
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    EXPECT_TRUE(context.SetDefaultOption(line.substr(0, eq), line.substr(eq + 1))) << line;
  }
  for (const TPresetLine& line : LegacyX264Defaults())
    EXPECT_TRUE(context.SetDefaultOption(line.Key, line.Value)) << line.Key;
}

// --- Every built-in preset on a real libx264 encoder ----------------------------------------

// x264 writes the settings it encodes with into the stream ("x264 - core ... options: cabac=1
// ref=3 ..."); that report is what the encoder really does, whatever the wrapper was told.
std::map<std::string, std::string> X264Report(const std::string& data) {
  // Finds the first "options: " and reads space-separated name=value items up to the next NUL byte
  // or the end of the data. Items without '=' are skipped, and data with no report gives an empty
  // map.
  std::map<std::string, std::string> report;
  const size_t start = data.find("options: ");
  if (start == std::string::npos)
    return report;
  const size_t end = data.find('\0', start);
  std::istringstream in(
      data.substr(start + 9, end == std::string::npos ? std::string::npos : end - start - 9));
  for (std::string item; in >> item;) {
    const size_t eq = item.find('=');
    if (eq != std::string::npos)
      report[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return report;
}

// printf-style rounding to a fixed count of decimals, e.g. Fixed(1 / 0.71, 2) gives "1.41".
std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// What a preset line of the old vocabulary means, in the terms of x264's report. Built from the
// preset's own text, independently of the translation under test.
struct TExpected {
  // Expected entries of x264's report; keys absent here are not checked.
  std::map<std::string, std::string> Report;
  // 1 or 0 from the preset's flags line; -1 when the preset has none, like the other -1 fields
  // below.
  int DeblockOn = -1;
  int InterPartitions = -1;  // x264's analyse mask for P/B frames, -1: not stated
  int Level = -1;
  int64_t MaxRate = -1;
  int64_t BufSize = -1;
  int64_t BitRate = -1;
  int MaxBFrames = -1;
};

// Derives the expected report and context values from the preset text alone. Any key it has no
// rule for is a test failure.
TExpected Expected(const std::string& text) {
  TExpected e;
  // The old wrapper's defaults, unless a line says otherwise.
  e.Report = {{"8x8dct", "0"},    {"b_pyramid", "0"}, {"weightb", "0"},
              {"mixed_ref", "0"}, {"weightp", "0"},   {"bframes", "0"}};
  // Old option names whose value x264 reports unchanged under its own name.
  static const std::map<std::string, std::string> sameValue = {{"coder", "cabac"},
                                                               {"me_method", "me"},
                                                               {"subq", "subme"},
                                                               {"me_range", "me_range"},
                                                               {"sc_threshold", "scenecut"},
                                                               {"b_strategy", "b_adapt"},
                                                               {"bf", "bframes"},
                                                               {"refs", "ref"},
                                                               {"directpred", "direct"},
                                                               {"trellis", "trellis"},
                                                               {"wpredp", "weightp"},
                                                               {"g", "keyint"},
                                                               {"keyint_min", "keyint_min"},
                                                               {"qmin", "qpmin"},
                                                               {"qmax", "qpmax"},
                                                               {"qdiff", "qpstep"}};
  // Each flags2 piece with its report key and the value it shows when on; a piece turned off shows
  // "0".
  static const std::map<std::string, std::pair<std::string, std::string>> flags2 = {
      {"dct8x8", {"8x8dct", "1"}}, {"mixed_refs", {"mixed_ref", "1"}},
      {"wpred", {"weightb", "1"}}, {"fastpskip", {"fast_pskip", "1"}},
      {"mbtree", {"mbtree", "1"}}, {"bpyramid", {"b_pyramid", "2"}}};
  // Bits each partitions piece sets in the mask found after the colon of x264's analyse entry.
  static const std::map<std::string, int> partitions = {{"parti4x4", 0x1},
                                                        {"parti8x8", 0x2},
                                                        {"partp8x8", 0x10},
                                                        {"partp4x4", 0x20},
                                                        {"partb8x8", 0x100}};
  // Splits a flag string at each + or -, e.g. "+a-b" gives (true, "a") and (false, "b"). The first
  // character is always taken as a sign and skipped.
  const auto pieces = [](const std::string& value) {
    std::vector<std::pair<bool, std::string>> result;
    for (size_t i = 0; i < value.size();) {
      const bool on = value[i] != '-';
      size_t j = value.find_first_of("+-", i + 1);
      if (j == std::string::npos)
        j = value.size();
      result.emplace_back(on, value.substr(i + 1, j - i - 1));
      i = j;
    }
    return result;
  };

  const auto values = KeyValues(text);
  // Set by a b line; a later bt line uses it only when b came first in the text.
  double bitRate = 0;
  for (const std::string& line : Lines(text)) {
    const size_t eq = line.find('=');
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (sameValue.count(key)) {
      e.Report[sameValue.at(key)] = value;
    } else if (key == "flags2") {
      for (const auto& [on, piece] : pieces(value))
        e.Report[flags2.at(piece).first] = on ? flags2.at(piece).second : "0";
    } else if (key == "flags") {
      // Only the exact value +loop counts as on; -loop+mv4, for example, counts as off.
      e.DeblockOn = value == "+loop" ? 1 : 0;
    } else if (key == "partitions") {
      // Starts from zero so that only pieces turned on count: +parti8x8-parti4x4+partp8x8 gives
      // 0x2 | 0x10 = 0x12.
      e.InterPartitions = 0;
      for (const auto& [on, piece] : pieces(value))
        if (on)
          e.InterPartitions |= partitions.at(piece);
    } else if (key == "cqp") {
      e.Report["rc"] = "cqp";
      e.Report["qp"] = value;
    } else if (key == "qcomp") {
      // x264 prints two decimals, so qcomp 0.6 is expected as "0.60".
      e.Report["qcomp"] = Fixed(std::stod(value), 2);
    } else if (key == "i_qfactor") {
      // x264 reports the inverse ratio: i_qfactor 0.71 gives ip_ratio 1.41.
      e.Report["ip_ratio"] = Fixed(1.0 / std::stod(value), 2);
    } else if (key == "cmp") {
      e.Report["chroma_me"] = "1";
    } else if (key == "level") {
      e.Level = std::stoi(value);
    } else if (key == "maxrate") {
      e.MaxRate = std::stoll(value);
      // The report counts in thousands, so maxrate 10000000 is expected as 10000.
      e.Report["vbv_maxrate"] = std::to_string(e.MaxRate / 1000);
    } else if (key == "bufsize") {
      e.BufSize = std::stoll(value);
      e.Report["vbv_bufsize"] = std::to_string(e.BufSize / 1000);
    } else if (key == "b") {
      bitRate = std::stod(value);
      e.BitRate = std::stoll(value);
      e.Report["bitrate"] = std::to_string(e.BitRate / 1000);
    } else if (key == "bt") {
      if (bitRate > 0)
        e.Report["ratetol"] = Fixed(std::stod(value) / bitRate, 1);
    } else {
      ADD_FAILURE() << "no expectation for " << line;
    }
  }
  // The last bf line wins, as it does in KeyValues.
  if (values.count("bf"))
    e.MaxBFrames = std::stoi(values.at("bf"));

  // x264's own consistency rules, which it applies to whatever it is given.
  auto& r = e.Report;
  // Reads without inserting, unlike r[], which adds an empty entry for a missing key.
  const auto get = [&r](const char* key) { return r.count(key) ? r.at(key) : std::string(); };
  if (get("ref") == "1")
    r["mixed_ref"] = "0";  // nothing to mix
  // The diamond and hexagon searches look 16 pixels far at most.
  if ((get("me") == "dia" || get("me") == "hex") && std::stoi(get("me_range")) > 16)
    r["me_range"] = "16";
  // Without the 8x8 transform the i8x8 bit 0x2 is not analysed.
  if (r["8x8dct"] == "0" && e.InterPartitions >= 0)
    e.InterPartitions &= ~0x2;
  // p4x4 (0x20) is kept only together with p8x8 (0x10).
  if (e.InterPartitions >= 0 && !(e.InterPartitions & 0x10))
    e.InterPartitions &= ~0x20;
  // A B-pyramid needs at least two B-frames.
  if (std::stoi(r["bframes"]) < 2)
    r["b_pyramid"] = "0";
  if (r["bframes"] == "0") {
    // Reported only with B-frames.
    for (const char* key : {"b_pyramid", "b_adapt", "direct", "weightb"})
      r.erase(key);
  }
  if (get("rc") == "cqp") {
    // Constant quantiser 0 is lossless: no macroblock tree, no early skip decision (it is
    // lossy), and the quantiser range is the constant one.
    r["mbtree"] = "0";
    r["fast_pskip"] = "0";
    for (const char* key : {"qpmin", "qpmax", "qpstep", "qcomp", "ip_ratio"})
      r.erase(key);
  }
  return e;
}

// What one encode produced: the report from the first packet, values read back from the opened
// context, and the packet count.
struct TEncoded {
  std::map<std::string, std::string> Report;
  int Level = 0;
  int64_t MaxRate = 0;
  int64_t BufSize = 0;
  int64_t BitRate = 0;
  int MaxBFrames = 0;
  int Packets = 0;
};

// Applies a built-in preset through the option parser, opens libx264 on a 320x240 picture with
// the copied options and encodes eight moving frames.
TEncoded EncodeWithPreset(const std::string& preset) {
  TEncoded result;
  TTestHost host;
  TOptionParser parser(host);
  // Starts from a clean option set; vcodec comes before vpre so that the preset applies to
  // libx264.
  parser.ResetOptions();
  parser.SetOption("vcodec", "libx264");
  parser.SetOption("vpre", preset);

  const AVCodec* codec = ff::avcodec_find_encoder_by_name("libx264");
  AVCodecContextPtr encoder(ff::avcodec_alloc_context3(codec));
  encoder->width = 320;
  encoder->height = 240;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->time_base = {1, 25};
  encoder->framerate = {25, 1};
  AVDictionary* pending = nullptr;
  parser.Context().CopyTo(encoder.get(), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM,
                          &pending);
  // The test expects every option to have been taken by the encoder, with nothing left in pending.
  EXPECT_EQ(pending, nullptr);
  // Options are already on the context, so none are passed here.
  const int opened = ff::avcodec_open2(encoder.get(), codec, nullptr);
  EXPECT_EQ(opened, 0);
  if (opened != 0)
    return result;
  // Read after opening, so the values are the ones the encoder kept.
  result.Level = encoder->level;
  result.MaxRate = encoder->rc_max_rate;
  result.BufSize = encoder->rc_buffer_size;
  result.BitRate = encoder->bit_rate;
  result.MaxBFrames = encoder->max_b_frames;

  AVFramePtr frame(ff::av_frame_alloc());
  frame->width = 320;
  frame->height = 240;
  frame->format = AV_PIX_FMT_YUV420P;
  EXPECT_EQ(ff::av_frame_get_buffer(frame.get(), 0), 0);
  AVPacketPtr packet(ff::av_packet_alloc());
  // Pulls every ready packet; only the first is scanned, since it carries x264's settings report.
  const auto drain = [&] {
    while (ff::avcodec_receive_packet(encoder.get(), packet.get()) == 0) {
      if (result.Packets++ == 0) {
        result.Report =
            X264Report(std::string(reinterpret_cast<const char*>(packet->data), packet->size));
      }
      ff::av_packet_unref(packet.get());
    }
  };
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(ff::av_frame_make_writable(frame.get()), 0);
    // A luma ramp shifted by 4 per frame and chroma changing per frame, so consecutive frames
    // differ.
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x)
        frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x + y + 4 * n);
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < 120; ++y)
        std::memset(frame->data[plane] + y * frame->linesize[plane], 128 + plane * n, 160);
    frame->pts = n;
    EXPECT_EQ(ff::avcodec_send_frame(encoder.get(), frame.get()), 0);
    drain();
  }
  // A null frame flushes the encoder, and the last drain collects the delayed packets.
  EXPECT_EQ(ff::avcodec_send_frame(encoder.get(), nullptr), 0);
  drain();
  return result;
}

// Parses the hex after the colon of x264's analyse entry, e.g. "0x3:0x113" gives 0x113; without a
// colon the result is -1.
int InterMask(const std::string& analyse) {
  const size_t colon = analyse.find(':');
  return colon == std::string::npos ? -1 : std::stoi(analyse.substr(colon + 1), nullptr, 16);
}

TEST(BuiltinPresetsOnLibx264, EveryPresetOpensAndTakesEffect) {
  LoadAllLibraries();
  for (const auto& [name, text] : BuiltinPresets()) {
    SCOPED_TRACE(name);
    const TExpected expected = Expected(text);
    const TEncoded encoded = EncodeWithPreset(name);
    EXPECT_GT(encoded.Packets, 0);
    // Fatal, because the checks below call at() on report keys.
    ASSERT_FALSE(encoded.Report.empty()) << "no x264 settings report in the stream";
    // Only expected keys are checked; extra entries in the report are ignored.
    for (const auto& [key, value] : expected.Report) {
      const auto it = encoded.Report.find(key);
      if (it == encoded.Report.end()) {
        ADD_FAILURE() << key << " missing from the report";
      } else {
        EXPECT_EQ(it->second, value) << key;
      }
    }
    if (expected.DeblockOn >= 0) {
      // Only the first character of the deblock entry is compared.
      EXPECT_EQ(encoded.Report.at("deblock").substr(0, 1), std::to_string(expected.DeblockOn));
    }
    if (expected.InterPartitions >= 0) {
      EXPECT_EQ(InterMask(encoded.Report.at("analyse")), expected.InterPartitions);
    }
    if (expected.Level >= 0) {
      EXPECT_EQ(encoded.Level, expected.Level);
    }
    if (expected.MaxRate >= 0) {
      EXPECT_EQ(encoded.MaxRate, expected.MaxRate);
    }
    if (expected.BufSize >= 0) {
      EXPECT_EQ(encoded.BufSize, expected.BufSize);
    }
    if (expected.BitRate >= 0) {
      EXPECT_EQ(encoded.BitRate, expected.BitRate);
    }
    if (expected.MaxBFrames >= 0) {
      EXPECT_EQ(encoded.MaxBFrames, expected.MaxBFrames);
    }
  }
}

// The case named when the presets were asked for: the iPod 640 profile.
TEST(BuiltinPresetsOnLibx264, Ipod640) {
  LoadAllLibraries();
  const TEncoded encoded = EncodeWithPreset("libx264-ipod640");
  EXPECT_EQ(encoded.Level, 30);
  EXPECT_EQ(encoded.Report.at("ref"), "1");
  EXPECT_EQ(encoded.Report.at("bframes"), "0");
  EXPECT_EQ(encoded.MaxRate, 10000000);
  EXPECT_EQ(encoded.Report.at("cabac"), "0");
  EXPECT_EQ(encoded.Report.at("8x8dct"), "0");
  EXPECT_EQ(encoded.Report.at("weightp"), "0");
}

}  // namespace
