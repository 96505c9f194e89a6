/*
 * Prepares a run once its files are open. PrepareTranscode requires at least one input and one
 * output, builds the input stream table, and MapStreams gives each output stream a source and a
 * sync entry in that table. Each output then receives its source's stream metadata and disposition
 * and is set up for copying or encoding; in a join, every part's source is marked for decoding
 * when the output encodes. Decoders open before encoders, the input timestamps are reset, and file
 * metadata and chapters are copied before WriteHeaders runs. The stream mapping is logged last
 * when verbosity is not negative.
 */
#include "media/engine/CustomFFmpeg.h"

#include <algorithm>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/TranscodeRun.h"

// The set-up phase of a run, in order: the input stream table, the mapping of output streams to
// their sources, the copy or encoding set-up of each and the codecs (CodecSetup.cpp), metadata
// and chapters, the headers (Muxing.cpp), and the stream mapping lines.

void TCustomFFmpeg::MapStreams() {
  const TOptionState& st = State();
  // An output file with no streams is dumped for diagnosis and rejected before any mapping is
  // done.
  for (size_t f = 0; f < run_->Outputs.size(); ++f)
    if (run_->Outputs[f]->Context->nb_streams == 0) {
      ff::av_dump_format(run_->Outputs[f]->Context.get(), static_cast<int>(f),
                         run_->Outputs[f]->LibName.c_str(), 1);
      throw FFmpegException(
          FormatText("Output file #%d does not contain any stream", static_cast<int>(f)));
    }
  // Turns a file-local stream index into an index of the global InputStreams table through the
  // file's FirstStream; e.g. stream 1 of a file whose FirstStream is 3 is entry 4. An out-of-range
  // file or stream gives -1.
  auto findInput = [&](int file, int stream) -> int {
    if (file < 0 || file >= static_cast<int>(run_->Inputs.size()) || stream < 0 ||
        stream >= static_cast<int>(run_->Inputs[file]->Context->nb_streams))
      return -1;
    return run_->Inputs[file]->FirstStream + stream;
  };
  // Explicit maps must number one per output stream, and every source and sync stream must exist;
  // all of them are checked before any is applied.
  if (!st.StreamMaps.empty()) {
    if (st.StreamMaps.size() != run_->OutputStreams.size())
      throw FFmpegException("Number of stream maps must match number of output streams");
    for (const TStreamMap& map : st.StreamMaps) {
      if (findInput(map.FileIndex, map.StreamIndex) < 0)
        throw FFmpegException(
            FormatText("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
      if (findInput(map.SyncFileIndex, map.SyncStreamIndex) < 0)
        throw FFmpegException(FormatText("Could not find sync stream #%d.%d", map.SyncFileIndex,
                                         map.SyncStreamIndex));
    }
  }
  // The untaken stream of `type` (of input `file` when not negative) that the analysis read most
  // frames of.
  auto bestStream = [&](AVMediaType type, int file) {
    int best = -1;
    int64_t bestFrames = -1;
    for (size_t j = 0; j < run_->InputStreams.size(); ++j) {
      const TInputStream& ist = *run_->InputStreams[j];
      // Only streams not yet taken (still Discard) qualify, so two outputs of one type get
      // different inputs; streams the demuxer discards entirely and attached pictures never
      // qualify.
      if (!ist.Discard || ist.Stream->discard == AVDISCARD_ALL ||
          ist.Stream->codecpar->codec_type != type || IsAttachedPicture(ist.Stream) ||
          (file >= 0 && ist.FileIndex != file))
        continue;
      // With a program id set, a stream counts only when that program of its own file lists it.
      if (st.ProgramId) {
        bool inProgram = false;
        const AVFormatContext* ctx = run_->Inputs[ist.FileIndex]->Context.get();
        for (unsigned p = 0; p < ctx->nb_programs; ++p)
          if (ctx->programs[p]->id == st.ProgramId)
            for (unsigned k = 0; k < ctx->programs[p]->nb_stream_indexes; ++k)
              if (static_cast<int>(ctx->programs[p]->stream_index[k]) == ist.StreamIndex)
                inProgram = true;
        if (!inProgram)
          continue;
      }
      // The analysis' own frame count is private to the library in this generation; the
      // container's frame count stands in for it (streams without one rank equal, first wins).
      const int64_t frames = ist.Stream->nb_frames;
      // The comparison is strict, so ties keep the earliest stream, and a stream with nb_frames 0
      // still beats the starting -1.
      if (frames > bestFrames) {
        bestFrames = frames;
        best = static_cast<int>(j);
      }
    }
    return best;
  };
  // Dumps the output's format and throws, so it never returns; the callers index with the result
  // only after it has been checked.
  auto noMatch = [&](const TOutputStream& ost, int entry) {
    const TOutputFile& output = *run_->Outputs[ost.FileIndex];
    ff::av_dump_format(output.Context.get(), ost.FileIndex, output.LibName.c_str(), 1);
    throw FFmpegException(
        FormatText("Could not find input stream matching output stream #%d.%d (%s)", entry,
                   ost.StreamIndex, MediaTypeName(ost.Stream->codecpar->codec_type).c_str()));
  };
  for (size_t i = 0; i < run_->OutputStreams.size(); ++i) {
    TOutputStream& ost = *run_->OutputStreams[i];
    const AVMediaType type = ost.Stream->codecpar->codec_type;
    // An output with CoverFile set takes the named input stream as both source and sync, and the
    // maps do not apply to it.
    if (ost.CoverFile >= 0) {
      ost.SourceIndex = ost.SyncIndex = findInput(ost.CoverFile, ost.CoverStream);
    } else if (!st.StreamMaps.empty() && !joinMode_) {
      const TStreamMap& map = st.StreamMaps[i];
      ost.SourceIndex = findInput(map.FileIndex, map.StreamIndex);
      ost.SyncIndex = findInput(map.SyncFileIndex, map.SyncStreamIndex);
      const AVMediaType inType = run_->InputStreams[ost.SourceIndex]->Stream->codecpar->codec_type;
      // A map may not change the media type, e.g. feed an audio input into a video output.
      if (inType != type) {
        ff::av_dump_format(run_->Outputs[ost.FileIndex]->Context.get(), ost.FileIndex,
                           run_->Outputs[ost.FileIndex]->LibName.c_str(), 1);
        throw FFmpegException(
            FormatText("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", map.FileIndex,
                       map.StreamIndex, MediaTypeName(inType).c_str(), ost.FileIndex,
                       ost.StreamIndex, MediaTypeName(type).c_str()));
      }
    } else if (joinMode_) {
      // Every part feeds the output from a stream of its own input.
      ost.PartSources.clear();
      // There is one source per input file, in input order, and each is marked taken at once, so
      // the next output of this type picks another stream in that file.
      for (int part = 0; part < InputCount(); ++part) {
        const int best = bestStream(type, part);
        if (best < 0)
          noMatch(ost, part);
        run_->InputStreams[best]->Discard = false;
        ost.PartSources.push_back(best);
      }
      // The first part's stream stands for the output in the set-up and in the mapping lines.
      ost.SourceIndex = ost.SyncIndex = ost.PartSources[0];
    } else {
      // Without maps, the best untaken stream of the type is chosen from all inputs.
      int best = bestStream(type, -1);
      // When every candidate is taken, a stream is shared: the last non-discarded stream of the
      // type wins, whatever its Discard state. A program restriction turns this fallback off, so
      // the output then fails.
      if (best < 0 && !st.ProgramId) {
        for (size_t j = 0; j < run_->InputStreams.size(); ++j) {
          const TInputStream& ist = *run_->InputStreams[j];
          if (ist.Stream->discard != AVDISCARD_ALL && ist.Stream->codecpar->codec_type == type &&
              !IsAttachedPicture(ist.Stream))
            best = static_cast<int>(j);
        }
      }
      if (best < 0)
        noMatch(ost, ost.FileIndex);
      ost.SourceIndex = ost.SyncIndex = best;
    }
    // Marking the source as used keeps it out of later automatic choices.
    run_->InputStreams[ost.SourceIndex]->Discard = false;
  }
}

void TCustomFFmpeg::CopyChapters() {
  const TOptionState& st = State();
  for (const auto& input : run_->Inputs) {
    const AVFormatContext* in = input->Context.get();
    // The output's window on the input's time line.
    const int64_t start = st.StartTime - input->TsOffset;
    // An unlimited recording time keeps the end unlimited rather than computing start + INT64_MAX.
    const int64_t end = st.RecordingTime == INT64_MAX ? INT64_MAX : start + st.RecordingTime;
    // Every input's chapters are appended to every output, so with several inputs an output
    // receives all their lists in input order.
    for (auto& output : run_->Outputs) {
      AVFormatContext* out = output->Context.get();
      for (unsigned c = 0; c < in->nb_chapters; ++c) {
        const AVChapter* chapter = in->chapters[c];
        // The window is rescaled into each chapter's own time base; e.g. 10000000 µs becomes 10000
        // in a 1/1000 base.
        const int64_t offset = ff::av_rescale_q(start, AV_TIME_BASE_Q, chapter->time_base);
        const int64_t limit = end == INT64_MAX
                                  ? INT64_MAX
                                  : ff::av_rescale_q(end, AV_TIME_BASE_Q, chapter->time_base);
        // Chapters that end before the window are skipped, and the first chapter that starts after
        // it ends the loop, so later chapters of that input are not looked at.
        if (chapter->end < offset)
          continue;
        if (chapter->start > limit)
          break;
        auto* copy = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
        if (!copy)
          throw FFmpegException("Not enough memory");
        copy->id = chapter->id;
        copy->time_base = chapter->time_base;
        // Times become relative to the window start, clamped at 0 at the front and cut at the
        // window end; e.g. a chapter 5000..20000 with offset 10000 and limit 15000 becomes
        // 0..5000.
        copy->start = std::max<int64_t>(0, chapter->start - offset);
        copy->end = std::min(chapter->end, limit) - offset;
        ff::av_dict_copy(&copy->metadata, chapter->metadata, 0);
        // The array grows by one per copy; if that fails, the copy and its metadata are freed
        // before the throw, and the existing array stays in place.
        auto* grown = static_cast<AVChapter**>(
            ff::av_realloc_array(out->chapters, out->nb_chapters + 1, sizeof(AVChapter*)));
        if (!grown) {
          ff::av_dict_free(&copy->metadata);
          ff::av_free(copy);
          throw FFmpegException("Not enough memory");
        }
        out->chapters = grown;
        out->chapters[out->nb_chapters++] = copy;
      }
    }
  }
}

void TCustomFFmpeg::PrepareTranscode() {
  TOptionState& st = State();
  if (run_->Outputs.empty())
    throw FFmpegException("At least one output file must be specified");
  if (run_->Inputs.empty())
    throw FFmpegException("At least one input file must be specified");
  BuildInputStreams();
  MapStreams();
  for (auto& ostPtr : run_->OutputStreams) {
    TOutputStream& ost = *ostPtr;
    TInputStream& ist = *run_->InputStreams[ost.SourceIndex];
    // Stream metadata is copied without overwriting what the output already has, while the
    // disposition is replaced outright.
    ff::av_dict_copy(&ost.Stream->metadata, ist.Stream->metadata, AV_DICT_DONT_OVERWRITE);
    ost.Stream->disposition = ist.Stream->disposition;
    if (ost.Copy)
      SetUpCopy(ost, ist);
    else
      SetUpEncoding(ost, ist);
    // The later parts of a join are decoded for the same encoder.
    for (int source : ost.PartSources)
      if (ost.EncodingNeeded)
        run_->InputStreams[source]->DecodingNeeded = true;
  }
  // The decoders first: a subtitle encoder starts from its decoder's styles.
  OpenDecoders();
  OpenEncoders();
  for (auto& istPtr : run_->InputStreams) {
    TInputStream& ist = *istPtr;
    const AVRational rate = ist.Stream->avg_frame_rate;
    // Each input starts at minus its decoder's reorder delay in microseconds; e.g. 2 B-frames at
    // 25 fps give -80000. Streams with no known rate or no decoder start at 0.
    ist.Pts = rate.num && rate.den && ist.Decoder
                  ? -static_cast<int64_t>(ist.Decoder->has_b_frames * 1000000.0 / av_q2d(rate))
                  : 0;
    ist.NextPts = AV_NOPTS_VALUE;
    ist.IsStart = true;
  }
  // File metadata maps copy an input's metadata to an output without overwriting; a bad index on
  // either side stops the set-up at that map.
  for (const TMetaDataMap& map : st.MetaDataMaps) {
    if (map.OutFile < 0 || map.OutFile >= static_cast<int>(run_->Outputs.size()))
      throw FFmpegException(FormatText("Invalid output file index %d map_meta_data(%d,%d)",
                                       map.OutFile, map.OutFile, map.InFile));
    if (map.InFile < 0 || map.InFile >= static_cast<int>(run_->Inputs.size()))
      throw FFmpegException(FormatText("Invalid input file index %d map_meta_data(%d,%d)",
                                       map.InFile, map.OutFile, map.InFile));
    ff::av_dict_copy(&run_->Outputs[map.OutFile]->Context->metadata,
                     run_->Inputs[map.InFile]->Context->metadata, AV_DICT_DONT_OVERWRITE);
  }
  CopyChapters();
  WriteHeaders();
  if (st.Verbose >= 0) {
    for (size_t f = 0; f < run_->Outputs.size(); ++f)
      ff::av_dump_format(run_->Outputs[f]->Context.get(), static_cast<int>(f),
                         run_->Outputs[f]->LibName.c_str(), 1);
    FFLogger().Log(this, llVerbose, "Stream mapping:");
    for (const auto& ostPtr : run_->OutputStreams) {
      const TOutputStream& ost = *ostPtr;
      const TInputStream& ist = *run_->InputStreams[ost.SourceIndex];
      std::string line = FormatText("  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex,
                                    ist.StreamIndex, ost.FileIndex, ost.StreamIndex,
                                    MediaTypeName(ost.Stream->codecpar->codec_type).c_str());
      // The sync stream is named only when it differs from the source.
      if (ost.SyncIndex != ost.SourceIndex) {
        const TInputStream& sync = *run_->InputStreams[ost.SyncIndex];
        line += FormatText(" [sync #%d.%d (%s)]", sync.FileIndex, sync.StreamIndex,
                           MediaTypeName(sync.Stream->codecpar->codec_type).c_str());
      }
      FFLogger().Log(this, llVerbose, line);
    }
  }
}
