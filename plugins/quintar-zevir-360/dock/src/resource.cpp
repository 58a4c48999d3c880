/*
 * Holds the dock's icons in one process-wide Resource, built on the first call to instance()
 * (directly or through dock_image and dock_image_path), which loads each named icon once from the
 * images folder. image and path join a name to that folder on every call, so a picture that is not
 * one of the stored icons is read from disk each time it is asked for.
 */
#include "resource.hpp"

#include "module_services.hpp"

#include <obs-module.h>

#include <exception>
#include <filesystem>

Resource &Resource::instance()
{
  static Resource resource;
  return resource;
}

Resource::Resource()
{
  try {
    // An exception here or while loading leaves the folder and every icon after the failing one
    // empty; it is logged and construction still completes.
    folder = (std::filesystem::path(quintar::wc::module_data_folder()) / "images").wstring();
    help = image("help.png");
    plus = image("plus.svg");
    minus = image("minus.svg");
    location = image("location.svg");
    full_screen = image("full_screen.svg");
    full_screen_disabled = image("full_screen_disabled.svg");
    dots_vert = image("dots-vert.svg");
    reset = image("reset.png");
  } catch (const std::exception &e) {
    blog(LOG_WARNING, "[quintar: webcam] Resource exception: %s", e.what());
  } catch (...) {
  }
}

QPixmap Resource::image(const char *name) const
{
  try {
    QPixmap pixmap;
    // load detects the format from the file; a missing or unreadable file leaves the pixmap null.
    pixmap.load(path(name));
    return pixmap;
  } catch (const std::exception &e) {
    blog(LOG_WARNING, "[quintar: webcam] Resource::image exception: %s", e.what());
    return QPixmap();
  }
}

QString Resource::path(const char *name) const
{
  // Native paths are UTF-8 here.
  const std::filesystem::path full = std::filesystem::path(folder) / name;
  return QString::fromUtf8(full.string().c_str());
}

QPixmap dock_image(const char *name)
{
  return Resource::instance().image(name);
}

QString dock_image_path(const char *name)
{
  return Resource::instance().path(name);
}
