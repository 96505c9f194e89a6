#pragma once

struct AVCodecContext;

// ThreadSanitizer builds only (elsewhere it does nothing). A codec's slice threads tell the
// thread that asked for the jobs that they are done through atomics inside libavutil, which the
// sanitizer cannot see; so whatever a job wrote (a slice's error-resilience marks, for one) seems
// to race with what the calling thread does with the same tables for the next picture. This
// routes the codec's slice jobs through wrappers that tell the sanitizer of that hand-over: each
// job ends with a release on the codec context and the run with an acquire on it. Call right
// after avcodec_open2, which sets the context's slice runners up.
void ShowSliceJobsToThreadSanitizer(AVCodecContext* codec);
