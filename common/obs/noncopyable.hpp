#pragma once

namespace quintar {

// Base of the owning OBS wrappers: copying one would release its reference twice.
class noncopyable {
protected:
  noncopyable() = default;
  ~noncopyable() = default;

public:
  noncopyable(const noncopyable &) = delete;
  noncopyable &operator=(const noncopyable &) = delete;
};

} // namespace quintar
