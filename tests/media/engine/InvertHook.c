/* A video hook plug-in for the tests: inverts the first plane (luma) of every picture. With an
 * argument "fail" its Configure fails; any other argument is a file into which Release writes
 * the number of pictures processed. Built in variants lacking Process or Configure. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "media/engine/VideoHookApi.h"

typedef struct {
  char path[4096];
  long count;
} HookContext;

#ifndef TAVRIN_HOOK_OMIT_CONFIGURE
int Configure(void** ctx, int argc, char* argv[]) {
  if (argc > 1 && strcmp(argv[1], "fail") == 0)
    return 1;
  HookContext* context = calloc(1, sizeof *context);
  if (!context)
    return 1;
  if (argc > 1)
    snprintf(context->path, sizeof context->path, "%s", argv[1]);
  *ctx = context;
  return 0;
}
#endif

#ifndef TAVRIN_HOOK_OMIT_PROCESS
void Process(void* ctx, Picture* picture, int pix_fmt, int width, int height, int64_t pts) {
  (void)pix_fmt;
  (void)pts;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture->data[0] + (ptrdiff_t)y * picture->linesize[0];
    for (int x = 0; x < width; ++x)
      row[x] = (uint8_t)(255 - row[x]);
  }
  if (ctx)
    ((HookContext*)ctx)->count++;
}
#endif

void Release(void* ctx) {
  HookContext* context = ctx;
  if (!context)
    return;
  if (context->path[0]) {
    FILE* out = fopen(context->path, "w");
    if (out) {
      fprintf(out, "%ld\n", context->count);
      fclose(out);
    }
  }
  free(context);
}
