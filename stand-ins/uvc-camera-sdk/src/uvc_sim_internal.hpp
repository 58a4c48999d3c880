#pragma once
// The simulator's shared state (one per process, inside the SDK library).

#include "uvc/uvc_sim.hpp"

#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace uvc::sim {

class Simulator {
public:
  static Simulator &instance();

  std::string plug(CameraState state);
  void unplug(const std::string &path);
  void reset();
  bool load_file(const std::string &path);
  void fail(const std::string &path, const std::string &method, int times);

  // Runs one call on the camera of `path` under the lock and logs it: fails when the camera is
  // unknown or a failure is armed for the method; otherwise the result of `body`.
  template <typename Body>
  bool run(const std::string &path, const char *controller, const char *method, const std::string &args,
           Body &&body)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    CameraState *camera = find(path);
    bool ok = camera && !take_failure(path, method) && body(*camera);
    calls_.push_back(Call{path, controller, method, args, ok});
    return ok;
  }

  CameraState *find(const std::string &path);
  bool take_failure(const std::string &path, const std::string &method);

  std::mutex mutex_;
  std::vector<CameraState> cameras_;
  std::vector<Call> calls_;
  std::map<std::pair<std::string, std::string>, int> failures_;
  FirmwareScript firmware_script_;
  int counter_ = 0;

private:
  Simulator();
};

// "1,2,3" from any streamable values (bytes print as numbers).
template <typename... T> std::string args_text(const T &...values)
{
  std::ostringstream out;
  const char *sep = "";
  auto one = [&](const auto &v) {
    using V = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<V, uint8_t> || std::is_same_v<V, bool> || std::is_enum_v<V>)
      out << sep << static_cast<int>(v);
    else
      out << sep << v;
    sep = ",";
  };
  (one(values), ...);
  return out.str();
}

} // namespace uvc::sim
