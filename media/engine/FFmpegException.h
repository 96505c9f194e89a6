#pragma once

#include <stdexcept>
#include <string>

// The one exception type of engine failures. Its text is shown to the user as it stands, so it
// carries the exact message of the failing step.
class FFmpegException : public std::runtime_error {
 public:
  explicit FFmpegException(const std::string& message) : std::runtime_error(message) {}
};
