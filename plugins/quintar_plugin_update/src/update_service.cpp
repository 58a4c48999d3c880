#include "update_service.hpp"

#include "plugin_version.hpp"
#include "server_handler.hpp"

#include "common/platform/process_list.hpp"

#include <obs-frontend-api.h>
#include <obs.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace quintar::pu {

// The wait of one open confirmation dialog.
struct UpdateService::DialogWait {
  std::mutex mutex;
  std::condition_variable cv;
  bool answered = false;
  int button = 0;
  bool closed_by_program = false; // dialog_closed: the program closed the box
};

ServiceHooks ServiceHooks::defaults()
{
  ServiceHooks hooks;
  hooks.settings = Settings::from_environment();
  hooks.dialog = make_qt_confirm_dialog();
  hooks.main_window = [] { return obs_frontend_get_main_window(); };
  hooks.now_seconds = [] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  hooks.launch = platform::launch;
  hooks.process_running = platform::process_running;
  return hooks;
}

UpdateService::UpdateService(ServiceHooks hooks) : hooks_(std::move(hooks)), siblings_(hooks_.sibling_grace)
{
  // The destructor detaches from the module handler: make sure that static exists before this
  // service does, so that at exit it is destroyed after it, never before.
  ServerHandler::Instance();
  if (!hooks_.settings.ca_file.empty()) {
    installer_client_.set_ca_file(hooks_.settings.ca_file);
    dist_client_.set_ca_file(hooks_.settings.ca_file);
  }
}

UpdateService::~UpdateService()
{
  stop();
  ServerHandler::Instance().Detach(this);
}

UpdateService &UpdateService::instance()
{
  static UpdateService service(ServiceHooks::defaults());
  return service;
}

UpdateInfo UpdateService::update_info() const
{
  std::lock_guard lock(info_mutex_);
  return update_info_;
}

void UpdateService::start()
{
  if (started_.exchange(true) || stop_requested_.load())
    return;
  if (!ServerHandler::Instance().Attach(this))
    blog(LOG_WARNING, "[Quintar-Update] ServerHandler initialize failed");

  fs::path base;
  if (!get_plugin_config_path(base)) {
    blog(LOG_ERROR, "[Quinar] os_get_config_path locale user path is fail ");
    return;
  }
  std::error_code ec;
  fs::create_directories(base / "dist", ec);
  if (ec)
    blog(LOG_ERROR, "[Quinar] check dist path fail:%s", ec.message().c_str());

  sync_plugin_version();

  if (hooks_.settings.installer_flow_enabled()) {
    work_thread_ = std::thread(&UpdateService::work_impl, this);
    service_thread_ = std::thread(&UpdateService::update_service_work, this);
  }
  dist_thread_ = std::thread(&UpdateService::dist_work, this);
}

void UpdateService::stop()
{
  stop_requested_ = true;
  siblings_.stop();
  close_confirm_dialog();
  {
    std::lock_guard lock(dist_mutex_);
  }
  dist_cv_.notify_all();
  {
    std::lock_guard lock(service_mutex_);
  }
  service_cv_.notify_all();
  // Every request, header requests included, and the unpacking end early; calls into other
  // plug-ins are waited for only briefly: the joins below never wait long.
  check_client_.cancel();
  installer_client_.cancel();
  dist_client_.cancel();
  for (std::thread *t : {&work_thread_, &dist_thread_, &service_thread_}) {
    if (t->joinable() && t->get_id() != std::this_thread::get_id())
      t->join();
  }
}

void UpdateService::request_castkit_update(bool skip)
{
  skip_confirm_ = skip;
  {
    std::lock_guard lock(service_mutex_);
    // A request while an attempt runs only changes skip_confirm; it starts no further one.
    if (!service_running_)
      service_pending_ = true;
  }
  service_cv_.notify_all();
}

void UpdateService::request_dist_refresh()
{
  refresh_requested_ = true;
  {
    std::lock_guard lock(dist_mutex_);
    ++refresh_requests_;
  }
  dist_cv_.notify_all();
}

void UpdateService::update_service_work()
{
  blog(LOG_INFO, "[Quintar-Update] start check app update service");
  while (!stop_requested_.load()) {
    {
      std::unique_lock lock(service_mutex_);
      service_cv_.wait(lock, [this] { return service_pending_ || stop_requested_.load(); });
      if (stop_requested_.load())
        return;
      service_pending_ = false;
      service_running_ = true;
    }
    try {
      int code = handle_update_app();
      notify_castkit_result(code);
    } catch (const fs::filesystem_error &e) {
      blog(LOG_ERROR, "[Quintar-Update] update_service_work::filesystem_error %d[%s]", e.code().value(),
           e.what());
    } catch (const std::exception &e) {
      blog(LOG_ERROR, "[Quintar-Update] update_service_work::exception: %s", e.what());
    } catch (...) {
      blog(LOG_ERROR, "[Quintar-Update] update_service_work unkown exception");
    }
    std::lock_guard lock(service_mutex_);
    service_running_ = false;
  }
}

void UpdateService::dist_work()
{
  while (!stop_requested_.load()) {
    const uint64_t requests_seen = refresh_requests_.load();
    bool failed = true;
    try {
      blog(LOG_INFO, "[Quintar-Update] start check dist html version");
      bool has_update = false;
      int code = update_dist(has_update);
      dist_follow_up(code, has_update);
      if (stop_requested_.load())
        return;
      first_run_ = false;
      failed = false;
    } catch (const fs::filesystem_error &e) {
      blog(LOG_ERROR, "[Quintar-Update] dist_work::filesystem_error %d[%s]", e.code().value(), e.what());
    } catch (const std::exception &e) {
      blog(LOG_ERROR, "[Quintar-Update] dist_work::exception: %s", e.what());
    } catch (...) {
      blog(LOG_ERROR, "[Quintar-Update] dist_work unkown exception");
    }
    // Also after a failed pass: a fault that repeats must not turn this loop into a spin, so a
    // request that the failed pass left pending does not count; only a newer one does.
    std::unique_lock lock(dist_mutex_);
    dist_cv_.wait_for(lock, hooks_.dist_interval, [&] {
      return stop_requested_.load() ||
             (failed ? refresh_requests_.load() != requests_seen : refresh_requested_.load());
    });
  }
}

void UpdateService::notify_castkit_result(int code)
{
  siblings_.call([code] { ServerHandler::Instance().NotifyCastkitResult(code); });
}

void UpdateService::notify_dist_result(int code)
{
  siblings_.call([code] { ServerHandler::Instance().NotifyDistResult(code); });
}

int UpdateService::confirm_update(const std::string &version, DialogKind kind, bool &confirmed)
{
  confirmed = false;
  if (dialog_in_progress_.exchange(true))
    return 0; // another box is open
  struct Release {
    std::atomic<bool> &flag;
    ~Release() { flag = false; }
  } release{dialog_in_progress_};

  void *main_window = hooks_.main_window ? hooks_.main_window() : nullptr;
  if (!main_window || !hooks_.dialog)
    return 0;

  DialogRequest request;
  request.parent = main_window;
  request.caption = g_update_caption + " " + version;
  request.texts = dialog_texts(get_ui_language(), kind);

  auto wait = std::make_shared<DialogWait>();
  {
    std::lock_guard lock(dialog_mutex_);
    if (stop_requested_.load())
      return 0;
    open_dialog_ = wait;
  }
  hooks_.dialog->open(request, [wait](int button) {
    std::lock_guard lock(wait->mutex);
    if (!wait->answered) {
      wait->answered = true;
      wait->button = button;
    }
    wait->cv.notify_all();
  });

  int button;
  bool closed_by_program;
  {
    std::unique_lock lock(wait->mutex);
    wait->cv.wait(lock, [&] { return wait->answered || wait->closed_by_program || stop_requested_.load(); });
    closed_by_program = wait->closed_by_program || !wait->answered;
    // The program's close presses the Yes button (the cancel label).
    button = wait->answered ? wait->button : kButtonYes;
  }
  {
    std::lock_guard lock(dialog_mutex_);
    open_dialog_.reset();
  }
  if (closed_by_program)
    hooks_.dialog->close();

  blog(LOG_INFO, "[Quintar-Update] user click button: %d", button);
  if (closed_by_program || stop_requested_.load())
    return 0;
  confirmed = button == kButtonNo;
  return 0;
}

void UpdateService::close_confirm_dialog()
{
  std::shared_ptr<DialogWait> wait;
  {
    std::lock_guard lock(dialog_mutex_);
    wait = open_dialog_;
  }
  if (!wait)
    return;
  {
    std::lock_guard lock(wait->mutex);
    wait->closed_by_program = true;
  }
  wait->cv.notify_all();
  if (hooks_.dialog)
    hooks_.dialog->close();
}

} // namespace quintar::pu
