#pragma once

// Common base of the media components (encoder, probe, player) and of the logger. Event handlers
// receive the component that raised them as their Sender.
class TFFBaseComponent {
 public:
  TFFBaseComponent() = default;
  TFFBaseComponent(const TFFBaseComponent&) = delete;
  TFFBaseComponent& operator=(const TFFBaseComponent&) = delete;
  virtual ~TFFBaseComponent();
};
