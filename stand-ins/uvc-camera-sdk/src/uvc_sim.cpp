/*
 * Keeps a process-wide list of simulated cameras, a log of controller calls and a table of armed
 * failures, all guarded by one mutex in the single Simulator returned by instance(). Cameras come
 * from plug() or from a description file of "[camera]" sections with key=value lines. That file is
 * read once when the simulator is first used, if UVC_SIM_CAMERAS_FILE names it. Controller calls
 * go through Simulator::run, which finds the camera, consumes an armed failure and appends a Call.
 * The free functions below let tests plug, inspect, change and fail cameras, each taking the lock
 * itself.
 */
#include "uvc_sim_internal.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace uvc::sim {

namespace {

// Reads "WxH" or "WxHxF". For example, "1080x1920x25" sets 1080, 1920 and fps 25, while
// "1920x1080" leaves *fps as it was. Fewer than two numbers gives false and leaves w and h
// untouched.
bool parse_size(const std::string &text, uint32_t &w, uint32_t &h, uint32_t *fps)
{
  unsigned a = 0, b = 0, c = 0;
  int n = std::sscanf(text.c_str(), "%ux%ux%u", &a, &b, &c);
  if (n < 2)
    return false;
  w = a;
  h = b;
  if (fps && n == 3)
    *fps = c;
  return true;
}

// Strips spaces, tabs and carriage returns at both ends; a string of only those gives an empty
// string.
std::string trim(const std::string &s)
{
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Sets one description field from a key=value line. Unknown keys give false. Vendor and product
// ids are parsed as hexadecimal, so "4c02" becomes 0x4c02.
bool apply_key(CameraState &c, const std::string &key, const std::string &value)
{
  if (key == "friendly_name")
    c.friendly_name = value;
  else if (key == "device_path")
    c.device_path = value;
  else if (key == "vendor_id")
    c.vendor_id = static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 16));
  else if (key == "product_id")
    c.product_id = static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 16));
  else if (key == "serial")
    c.serial = value;
  else if (key == "device_type")
    c.device_type = value;
  else if (key == "firmware")
    c.info.firmware_version = value;
  else if (key == "active")
    c.status.active = value == "1" ? 1 : 0;
  else if (key == "play_res")
    return parse_size(value, c.play_width, c.play_height, &c.play_fps);
  else if (key == "formats") {
    // A formats line replaces the whole list. Each comma-separated entry starts at 30 fps unless
    // it names its own rate.
    c.formats.clear();
    std::stringstream ss(value);
    std::string item;
    while (std::getline(ss, item, ',')) {
      UVCMediaFormat f{0, 0, 30};
      if (!parse_size(trim(item), f.width, f.height, &f.fps))
        return false;
      c.formats.push_back(f);
    }
  } else
    return false;
  return true;
}

} // namespace

Simulator &Simulator::instance()
{
  static Simulator sim;
  return sim;
}

// Private so that only instance() creates it. An unset or empty variable loads nothing.
Simulator::Simulator()
{
  if (const char *file = std::getenv("UVC_SIM_CAMERAS_FILE"); file && *file)
    load_file(file);
}

bool Simulator::load_file(const std::string &path)
{
  std::ifstream in(path);
  if (!in)
    return false;
  // Cameras are collected first and plugged only after the whole file is read. Lines before the
  // first "[camera]", and lines without '=', are skipped. apply_key's result is not checked, so
  // the load returns true whenever the file opened.
  std::vector<CameraState> cameras;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#')
      continue;
    if (line == "[camera]") {
      cameras.emplace_back();
      continue;
    }
    size_t eq = line.find('=');
    if (cameras.empty() || eq == std::string::npos)
      continue;
    apply_key(cameras.back(), trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  for (auto &c : cameras)
    plug(std::move(c));
  return true;
}

// An empty device path gets a generated one from counter_. reset() does not rewind counter_, so
// generated paths stay unique across resets. A camera with a path already plugged replaces that
// entry in place and keeps its position.
std::string Simulator::plug(CameraState state)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (state.device_path.empty())
    state.device_path = "\\\\?\\usb#sim#" + std::to_string(++counter_);
  std::string path = state.device_path;
  for (auto &c : cameras_)
    if (c.device_path == path) {
      c = std::move(state);
      return path;
    }
  cameras_.push_back(std::move(state));
  return path;
}

void Simulator::unplug(const std::string &path)
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = cameras_.begin(); it != cameras_.end(); ++it)
    if (it->device_path == path) {
      cameras_.erase(it);
      return;
    }
}

void Simulator::reset()
{
  std::lock_guard<std::mutex> lock(mutex_);
  cameras_.clear();
  calls_.clear();
  failures_.clear();
  firmware_script_ = nullptr;
}

// Callers must hold mutex_. An empty path never matches, so a controller built with no path fails
// every call.
CameraState *Simulator::find(const std::string &path)
{
  if (path.empty())
    return nullptr;
  for (auto &c : cameras_)
    if (c.device_path == path)
      return &c;
  return nullptr;
}

// Callers must hold mutex_. A failure armed for this path is used first, then one armed for every
// camera (empty path). A positive count drops by one and is erased at zero. Any other stored count
// is never erased, so it fails each call until fail(..., 0) clears it.
bool Simulator::take_failure(const std::string &path, const std::string &method)
{
  for (const std::string &key : {path, std::string()}) {
    auto it = failures_.find({key, method});
    if (it == failures_.end())
      continue;
    if (it->second > 0 && --it->second == 0)
      failures_.erase(it);
    return true;
  }
  return false;
}

void Simulator::fail(const std::string &path, const std::string &method, int times)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (times == 0)
    failures_.erase({path, method});
  else
    failures_[{path, method}] = times;
}

// Gives the log form, for example "uvc.SetPanTiltAbsolute(3,-2)".
std::string Call::text() const
{
  return controller + "." + method + "(" + args + ")";
}

std::string plug(CameraState state)
{
  return Simulator::instance().plug(std::move(state));
}
void unplug(const std::string &device_path)
{
  Simulator::instance().unplug(device_path);
}
void reset()
{
  Simulator::instance().reset();
}

// Returns a copy taken under the lock, or a default CameraState when no camera has that path.
CameraState state(const std::string &device_path)
{
  auto &sim = Simulator::instance();
  std::lock_guard<std::mutex> lock(sim.mutex_);
  CameraState *c = sim.find(device_path);
  return c ? *c : CameraState{};
}

bool plugged(const std::string &device_path)
{
  auto &sim = Simulator::instance();
  std::lock_guard<std::mutex> lock(sim.mutex_);
  return sim.find(device_path) != nullptr;
}

// `change` runs while the non-recursive mutex is held, so it must not call other functions here
// that lock it.
bool update(const std::string &device_path, const std::function<void(CameraState &)> &change)
{
  auto &sim = Simulator::instance();
  std::lock_guard<std::mutex> lock(sim.mutex_);
  CameraState *c = sim.find(device_path);
  if (!c)
    return false;
  change(*c);
  return true;
}

void fail(const std::string &device_path, const std::string &method, int times)
{
  Simulator::instance().fail(device_path, method, times);
}

void set_firmware_script(FirmwareScript script)
{
  auto &sim = Simulator::instance();
  std::lock_guard<std::mutex> lock(sim.mutex_);
  sim.firmware_script_ = std::move(script);
}

std::vector<Call> calls()
{
  auto &sim = Simulator::instance();
  std::lock_guard<std::mutex> lock(sim.mutex_);
  return sim.calls_;
}

// An empty path keeps the calls of every camera.
std::vector<std::string> call_texts(const std::string &device_path)
{
  std::vector<std::string> out;
  for (const Call &c : calls())
    if (device_path.empty() || c.device_path == device_path)
      out.push_back(c.text());
  return out;
}

void clear_calls()
{
  auto &sim = Simulator::instance();
  std::lock_guard<std::mutex> lock(sim.mutex_);
  sim.calls_.clear();
}

// Goes through the public camera list, so it reports what a controller would see. It gives a
// default info when the path is not listed.
UVCCameraInfo info_of(const std::string &device_path)
{
  std::vector<UVCCameraInfo> list;
  GetUVCCameraList(list);
  for (auto &i : list)
    if (i.device_path == device_path)
      return i;
  return {};
}

bool load_description_file(const std::string &path)
{
  return Simulator::instance().load_file(path);
}

} // namespace uvc::sim
