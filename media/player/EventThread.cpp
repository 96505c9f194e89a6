/*
 * Queue adds reports under lock_ and sets available_; Run first joins the previous file's thread,
 * then hands entries to deliver_ one at a time until deliver_ returns false.
 */
#include "media/player/EventThread.h"

TEventThread::TEventThread(TDeliver deliver, std::unique_ptr<TEventThread> previous)
    : deliver_(std::move(deliver)), previous_(std::move(previous)) {
  thread_ = std::thread([this] { Run(); });
}

TEventThread::~TEventThread() {
  Join();
}

void TEventThread::Join() {
  std::call_once(joined_, [this] {
    if (thread_.joinable())
      thread_.join();
  });
}

void TEventThread::Queue(const TPlayerEvent& event) {
  std::lock_guard lock(lock_);
  queue_.Put(event);
  available_.Set();
}

void TEventThread::Run() {
  if (previous_) {
    previous_->Join();
    previous_.reset();
  }
  for (;;) {
    TPlayerEvent event;
    bool taken;
    {
      std::lock_guard lock(lock_);
      taken = queue_.Take(event);
      // available_ is reset only when the queue is empty, under the same lock Queue sets it with,
      // so a report queued meanwhile keeps it set and Wait returns at once.
      if (queue_.Empty())
        available_.Reset();
    }
    if (taken && !deliver_(event))
      break;
    available_.Wait();
  }
  finished_.Set();
}
