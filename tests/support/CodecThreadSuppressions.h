#pragma once

// For ThreadSanitizer builds of the programs that convert. The codec libraries are not
// instrumented: of their own threads (libavcodec's frame threads) the sanitizer
// sees only the calls into the C library (malloc, memcpy, memset, free), each with the one library
// function that made it, and none of the atomics through which those threads hand pictures and
// packets over. So a buffer that such a thread allocated, zeroed or copied seems to race with the
// task's thread that later reads or frees it. Each entry below names the one exported function
// whose allocation or copy is on one side of such a report; whole libraries are never left out,
// and races on our own data still count. (The slice threads' hand-over is shown to the sanitizer
// by the engine itself: media/engine/SliceJobs.h.)
//
// av_malloc: a frame thread allocates a picture's or a packet's data (or a pool buffer) that
//   reaches the task's thread through the frame threads' progress atomics; the task's thread reads
//   it and frees it (av_buffer_unref, av_frame_unref).
// av_image_copy_to_buffer: a raw encoder's frame thread copies the picture handed to it, and drops
//   its reference through libavutil's atomic count; the task's thread frees the last reference.
// av_buffer_allocz: a decoder's frame thread zeroes a fresh picture pool buffer before it decodes
//   into it; the picture reaches the task's thread through the progress atomics.
// av_frame_new_side_data_from_buf: a frame thread grows a picture's side data list (realloc); the
//   task's thread frees the list with the picture.
// av_buffer_make_writable: a frame thread copies a buffer it shares with the task's thread to
//   make its own writable; the task's thread drops the last reference to the original (freed)
//   after the atomic count told it the copy is done.
#define TAVRIN_TSAN_CODEC_THREAD_SUPPRESSIONS \
  "race:av_malloc\n"                          \
  "race:av_image_copy_to_buffer\n"            \
  "race:av_buffer_allocz\n"                   \
  "race:av_frame_new_side_data_from_buf\n"    \
  "race:av_buffer_make_writable\n"
