#pragma once

#include <chrono>
#include <functional>

// The main thread is the Qt application's thread; without an application object the calling
// thread counts as the main thread (the command-line front end, plain tests).
bool IsMainThread();

// Runs `proc` in the main thread and waits for it; from the main thread it is a direct call. An
// exception thrown by `proc` reaches the caller. The main thread must be dispatching events (its
// event loop or ProcessMessages) for a call from another thread to complete.
void RunInMainThread(const std::function<void()>& proc);

// Queues `proc` to run later in the main thread and returns at once (from the main thread too).
// Calls run in the order they were queued. An exception thrown by `proc` is logged. Without an
// application object `proc` runs at once in the calling thread.
void PostToMainThread(std::function<void()> proc);

// Dispatches the main thread's pending events and queued calls; used by waits in the main thread.
void ProcessMessages();

// For a main thread without an event loop of its own (the command-line front end): waits until
// a call is queued for the main thread, WakeMainThread is called or `timeout` passes, then
// dispatches what is pending. True when it was woken rather than timed out. A worker's
// RunInMainThread is then answered at once instead of at the next turn of a polling loop.
bool WaitForMessages(std::chrono::milliseconds timeout);

// Ends a WaitForMessages in progress, or the next one, from any thread.
void WakeMainThread();
