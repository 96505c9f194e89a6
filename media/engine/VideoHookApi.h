/* The interface of a video hook plug-in: a shared object loaded by its path through the "vhook"
 * option. It exports, with C linkage:
 *
 *   Configure  once when the hook is added, with argv[0] the plug-in's path and the further
 *              arguments of the option; it stores its own context in *ctx. Non-zero = failure.
 *              Optional when the option gives no arguments beyond the path.
 *   Process    for every decoded picture, in the picture's own pixel format (an AVPixelFormat
 *              value) and size; pts in microseconds. The planes may be changed in place.
 *   Release    when the task that added the hook is released (optional).
 */
#ifndef TAVRIN_VIDEO_HOOK_API_H
#define TAVRIN_VIDEO_HOOK_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Picture {
  uint8_t* data[4];
  int linesize[4];
} Picture;

typedef int (*FrameHookConfigureFn)(void** ctx, int argc, char* argv[]);
typedef void (*FrameHookProcessFn)(void* ctx, Picture* picture, int pix_fmt, int width, int height,
                                   int64_t pts);
typedef void (*FrameHookReleaseFn)(void* ctx);

int Configure(void** ctx, int argc, char* argv[]);
void Process(void* ctx, Picture* picture, int pix_fmt, int width, int height, int64_t pts);
void Release(void* ctx);

#ifdef __cplusplus
}
#endif

#endif
