#pragma once

// For ThreadSanitizer builds of the programs that convert. The codecs' own threads (frame and
// slice threads of libavcodec, libx264's threads, the scaler's slice threads) hand pictures,
// packets and their side data over through atomics inside the uninstrumented libraries, which
// the sanitizer cannot see; and of such a thread it only sees the allocations and copies, with
// the library call that made them (allocating, copying a packet to make it writable). So a buffer
// allocated there seems to race with the task's thread that later reads or frees it. Reports where
// one side is such an allocation or a copy made inside those libraries are left out; races on our
// own data still count. A raw encoder's frame thread copies the picture handed to it with
// av_image_copy_to_buffer and drops its reference through libavutil's atomic count, so the task's
// thread freeing the last reference seems to race with that copy. A decoder's frame thread zeroes
// a fresh picture pool buffer (av_buffer_allocz) before it decodes into it; the picture reaches the
// task's thread through the frame threads' progress atomics.
#define TAVRIN_TSAN_CODEC_THREAD_SUPPRESSIONS \
  "race:av_malloc\n"                          \
  "race:av_image_copy_to_buffer\n"            \
  "race:av_buffer_allocz\n"                   \
  "race:av_frame_new_side_data_from_buf\n"    \
  "race:av_buffer_make_writable\n"            \
  "race:libavcodec.so\n"                      \
  "race:libx264.so\n"                         \
  "race:libswscale.so\n"
