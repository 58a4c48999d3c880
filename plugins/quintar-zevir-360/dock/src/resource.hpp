#pragma once
// The dock's own images, loaded once per process from the folder "images" of the plug-in's
// data folder (dock_host.hpp).

#include <QPixmap>
#include <QString>

#include <string>

class Resource {
public:
  static Resource &instance();

  const QPixmap &help_icon() const { return help; }
  const QPixmap &plus_icon() const { return plus; }
  const QPixmap &minus_icon() const { return minus; }
  const QPixmap &location_icon() const { return location; }
  const QPixmap &full_screen_icon() const { return full_screen; }
  const QPixmap &full_screen_disabled_icon() const { return full_screen_disabled; }
  const QPixmap &dots_vert_icon() const { return dots_vert; }
  const QPixmap &reset_icon() const { return reset; }

  // The file folder/name, format detected from the file; null when missing or unreadable.
  QPixmap image(const char *name) const;
  // The full path folder/name.
  QString path(const char *name) const;

  Resource(const Resource &) = delete;
  Resource &operator=(const Resource &) = delete;

private:
  Resource();

  std::wstring folder;
  QPixmap help;
  QPixmap plus;
  QPixmap minus;
  QPixmap location;
  QPixmap full_screen;
  QPixmap full_screen_disabled;
  QPixmap dots_vert;
  QPixmap reset;
};

// Resource::instance().image(name) and .path(name).
QPixmap dock_image(const char *name);
QString dock_image_path(const char *name);
