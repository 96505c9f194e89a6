/*
 * Declares one function pointer per listed entry point inside namespace ff, each typed from the
 * library's own declaration. Each library has an X-macro list: applying a one-argument macro to a
 * list expands it once per name. TAVRIN_DECLARE_ENTRY turns each name into an extern pointer
 * declaration. The lists stay defined after this header, so any file that includes it can expand
 * them again with a macro of its own.
 */
#pragma once

// Every entry point of the codec libraries, the C run-time and SDL that this program calls.
// The libraries are never linked: the loader binds each name below to a pointer in namespace ff
// when its library loads, and code calls ff::name(...). Adding an entry point is one line in its
// library's list; its type comes from the library's own header.

#include <cstdint>
#include <cstdio>
#include <cstdarg>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
#include <SDL.h>
}

// Each entry must be the exact global name of a function declared by the headers above. The
// declaring macro takes &::name, so a misspelled name, or one the included headers do not declare,
// stops the build. Every line but the last ends in a backslash to keep the list one macro:
// appending a name means adding a backslash to the line before it.
#define TAVRIN_AVCODEC_ENTRIES(X)    \
  X(avcodec_alloc_context3)          \
  X(avcodec_free_context)            \
  X(avcodec_open2)                   \
  X(avcodec_is_open)                 \
  X(avcodec_find_decoder)            \
  X(avcodec_find_decoder_by_name)    \
  X(avcodec_find_encoder)            \
  X(avcodec_find_encoder_by_name)    \
  X(avcodec_parameters_from_context) \
  X(avcodec_parameters_to_context)   \
  X(avcodec_send_frame)              \
  X(avcodec_receive_packet)          \
  X(avcodec_send_packet)             \
  X(avcodec_receive_frame)           \
  X(avcodec_encode_subtitle)         \
  X(avcodec_get_name)                \
  X(av_packet_alloc)                 \
  X(av_packet_free)                  \
  X(av_packet_unref)                 \
  X(av_packet_rescale_ts)            \
  X(avcodec_string)                  \
  X(avcodec_descriptor_get)          \
  X(avcodec_get_class)               \
  X(av_bsf_get_by_name) \
  X(avcodec_flush_buffers) \
  X(avcodec_parameters_copy) \
  X(avcodec_decode_subtitle2) \
  X(avsubtitle_free) \
  X(av_bsf_alloc) \
  X(av_bsf_init) \
  X(av_bsf_send_packet) \
  X(av_bsf_receive_packet) \
  X(av_bsf_free) \
  X(av_packet_ref) \
  X(av_packet_move_ref) \
  X(av_new_packet) \
  X(av_packet_make_refcounted)

// A list of one is still a list, so avdevice expands the same way as the others.
#define TAVRIN_AVDEVICE_ENTRIES(X) X(avdevice_register_all)

// Besides the graph calls, this list covers the buffer source and sink functions from the
// buffersrc and buffersink headers.
#define TAVRIN_AVFILTER_ENTRIES(X) \
  X(avfilter_get_by_name)          \
  X(avfilter_graph_alloc)          \
  X(avfilter_graph_free)           \
  X(avfilter_graph_create_filter)  \
  X(avfilter_graph_parse_ptr)      \
  X(avfilter_graph_config)         \
  X(avfilter_inout_alloc)          \
  X(avfilter_inout_free)           \
  X(av_buffersink_get_frame)       \
  X(av_buffersink_get_time_base)   \
  X(av_buffersrc_add_frame_flags) \
  X(avfilter_link) \
  X(av_buffersink_get_w) \
  X(av_buffersink_get_h) \
  X(av_buffersink_get_sample_aspect_ratio) \
  X(av_buffersink_get_format)

// Covers both the container calls and the avio byte-stream calls, which come from the avformat and
// avio headers.
#define TAVRIN_AVFORMAT_ENTRIES(X)     \
  X(avformat_alloc_context)            \
  X(avformat_free_context)             \
  X(avformat_alloc_output_context2)    \
  X(avformat_open_input)               \
  X(avformat_close_input)              \
  X(avformat_find_stream_info)         \
  X(avformat_new_stream)               \
  X(avformat_write_header)             \
  X(av_interleaved_write_frame)        \
  X(av_write_trailer)                  \
  X(av_find_input_format)              \
  X(av_guess_format)                   \
  X(av_read_frame)                     \
  X(avio_alloc_context)                \
  X(avio_context_free)                 \
  X(avio_open2)                        \
  X(avio_closep)                       \
  X(avio_flush)                       \
  X(avio_write)                       \
  X(avio_read)                        \
  X(avio_seek)                        \
  X(avio_size)                        \
  X(avio_find_protocol_name)          \
  X(avformat_get_class) \
  X(avformat_seek_file) \
  X(av_dump_format) \
  X(av_guess_codec) \
  X(av_codec_get_tag) \
  X(av_codec_get_id) \
  X(av_pkt_dump_log2) \
  X(av_get_frame_filename) \
  X(av_filename_number_test) \
  X(av_find_best_stream) \
  X(av_stream_new_side_data) \
  X(av_stream_get_side_data) \
  X(avformat_query_codec) \
  X(av_seek_frame) \
  X(av_read_pause) \
  X(av_read_play) \
  X(av_sdp_create)

// av_strerror here is the pointer that ErrorText tests for null before calling. Variadic entries
// such as av_log keep their variadic pointer type and are called like the functions.
#define TAVRIN_AVUTIL_ENTRIES(X) \
  X(av_log)                      \
  X(av_log_set_callback)         \
  X(av_log_set_level)            \
  X(av_log_get_level)            \
  X(av_log_default_callback)     \
  X(av_strerror)                 \
  X(av_malloc)                   \
  X(av_free)                     \
  X(av_freep)                    \
  X(av_strdup)                   \
  X(av_dict_set)                 \
  X(av_dict_get)                 \
  X(av_dict_free)                \
  X(av_frame_alloc)              \
  X(av_frame_free)               \
  X(av_frame_unref)              \
  X(av_frame_get_buffer)         \
  X(av_image_fill_black)         \
  X(av_frame_make_writable)      \
  X(av_opt_set)                  \
  X(av_opt_set_int)              \
  X(av_opt_set_bin)              \
  X(av_get_pix_fmt_name)         \
  X(av_get_sample_fmt_name)      \
  X(av_channel_layout_default)   \
  X(av_channel_layout_from_string) \
  X(av_channel_layout_copy)      \
  X(av_channel_layout_uninit)    \
  X(av_rescale_q)                \
  X(av_reduce)                   \
  X(av_opt_find)                 \
  X(av_opt_get)                  \
  X(av_opt_get_int)              \
  X(av_opt_next)                 \
  X(av_opt_free)                 \
  X(av_opt_set_defaults2)        \
  X(av_opt_child_class_iterate)  \
  X(av_parse_time)               \
  X(av_parse_video_rate)         \
  X(av_parse_video_size)         \
  X(av_get_pix_fmt)              \
  X(av_pix_fmt_desc_next)        \
  X(av_get_bits_per_pixel)       \
  X(av_get_sample_fmt)           \
  X(av_get_sample_fmt_string)    \
  X(av_dict_parse_string)        \
  X(av_dict_get_string) \
  X(av_gettime) \
  X(av_usleep) \
  X(av_compare_ts) \
  X(av_rescale_q_rnd) \
  X(av_rescale) \
  X(av_find_nearest_q_idx) \
  X(av_d2q) \
  X(av_get_bytes_per_sample) \
  X(av_sample_fmt_is_planar) \
  X(av_samples_set_silence) \
  X(av_samples_copy) \
  X(av_frame_move_ref) \
  X(av_audio_fifo_alloc) \
  X(av_audio_fifo_free) \
  X(av_audio_fifo_write) \
  X(av_audio_fifo_read) \
  X(av_audio_fifo_size) \
  X(av_audio_fifo_drain) \
  X(av_channel_layout_compare) \
  X(av_channel_layout_describe) \
  X(av_pix_fmt_desc_get) \
  X(av_dict_copy) \
  X(av_opt_set_chlayout) \
  X(av_frame_ref) \
  X(av_image_copy) \
  X(av_image_get_linesize) \
  X(av_pix_fmt_count_planes) \
  X(av_frame_copy_props) \
  X(av_mallocz) \
  X(av_realloc_array) \
  X(av_get_picture_type_char)

// The scaling entry points come from swscale.h; each name needs a declaration there for its
// pointer type to exist.
#define TAVRIN_SWSCALE_ENTRIES(X) \
  X(sws_getCachedContext)         \
  X(sws_scale)                    \
  X(sws_freeContext)              \
  X(sws_alloc_context)            \
  X(sws_init_context)             \
  X(sws_scale_frame)

// The C run-time's formatting, paired with the libraries' printf-style log calls.
#define TAVRIN_LIBC_ENTRIES(X) X(vsnprintf)

// Each SDL name must be declared by the SDL.h that is included, or its decltype fails; removing a
// call's name from this list also removes its ff pointer.
#define TAVRIN_SDL_ENTRIES(X) \
  X(SDL_Init)                 \
  X(SDL_Quit)                 \
  X(SDL_GetError) \
  X(SDL_OpenAudio) \
  X(SDL_PauseAudio) \
  X(SDL_CloseAudio) \
  X(SDL_MixAudio) \
  X(SDL_WaitEvent) \
  X(SDL_PushEvent) \
  X(SDL_EventState) \
  X(SDL_GetVideoInfo) \
  X(SDL_SetVideoMode) \
  X(SDL_UpdateRect) \
  X(SDL_WM_SetCaption) \
  X(SDL_WM_GetCaption) \
  X(SDL_MapRGB) \
  X(SDL_FillRect) \
  X(SDL_CreateYUVOverlay) \
  X(SDL_LockYUVOverlay) \
  X(SDL_UnlockYUVOverlay) \
  X(SDL_DisplayYUVOverlay) \
  X(SDL_FreeYUVOverlay) \
  X(SDL_AudioDriverName) \
  X(SDL_VideoDriverName)

// The resampling entries; swr_get_delay and swr_set_compensation are listed with the context
// calls, and all of them take their types from swresample.h.
#define TAVRIN_SWRESAMPLE_ENTRIES(X) \
  X(swr_alloc_set_opts2)             \
  X(swr_init)                        \
  X(swr_convert)                     \
  X(swr_free) \
  X(swr_set_compensation) \
  X(swr_get_delay)

namespace ff {
// The explicit :: ties each type to the global function, even though the ff pointer has the same
// name. A global name with C++ overloads could not be taken this way. This is a declaration only:
// a pointer that is used needs exactly one definition somewhere in the program.
#define TAVRIN_DECLARE_ENTRY(name) extern decltype(&::name) name;
// Every list expands here, so any file that includes this header sees every pointer, whichever
// library it belongs to; code that may run before a library loads should test its pointer for
// null, as ErrorText does.
TAVRIN_AVCODEC_ENTRIES(TAVRIN_DECLARE_ENTRY)
TAVRIN_AVDEVICE_ENTRIES(TAVRIN_DECLARE_ENTRY)
TAVRIN_AVFILTER_ENTRIES(TAVRIN_DECLARE_ENTRY)
TAVRIN_AVFORMAT_ENTRIES(TAVRIN_DECLARE_ENTRY)
TAVRIN_AVUTIL_ENTRIES(TAVRIN_DECLARE_ENTRY)
TAVRIN_SWSCALE_ENTRIES(TAVRIN_DECLARE_ENTRY)
TAVRIN_LIBC_ENTRIES(TAVRIN_DECLARE_ENTRY)
TAVRIN_SDL_ENTRIES(TAVRIN_DECLARE_ENTRY)
TAVRIN_SWRESAMPLE_ENTRIES(TAVRIN_DECLARE_ENTRY)
#undef TAVRIN_DECLARE_ENTRY
}  // namespace ff
