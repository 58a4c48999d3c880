/*
 * Builds the gesture demonstration dialog and asks NetResource for its GIF by name, playing it in
 * a fixed 563 x 324 label once the file's path arrives. The dialog detaches its callback from the
 * download entry on close or destruction, at most once. The callback reaches the dialog only
 * through a QPointer, so a delivery after the dialog is gone changes nothing.
 */
#include "video_demo_dialog.hpp"

#include "net_resource.hpp"

#include <obs-module.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QVBoxLayout>

#include <filesystem>

namespace {
constexpr int kMovieWidth = 563;
constexpr int kMovieHeight = 324;
} // namespace

VideoDemoDialog::VideoDemoDialog(QString title, QString resourceName, QString text, QWidget *parent,
                                 NetResource *downloader)
    : QDialog(parent), net(downloader ? downloader : &NetResource::instance())
{
  setWindowTitle(title);
  resize(800, 435);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 20, 0, 0);
  layout->setSpacing(8);

  movie_label = new QLabel(this);
  movie_label->setFixedSize(kMovieWidth, kMovieHeight);

  resource_name = resourceName.toUtf8().toStdString();
  // The callback may run after this dialog is gone (a delivery already posted to the UI
  // thread): it reaches the dialog only through a guarded pointer.
  QPointer<VideoDemoDialog> self(this);
  const QString name = resourceName;
  // The name is copied into the callback so a failure can still be logged after the dialog is
  // destroyed.
  net->get(resource_name, [self, name](int code, std::wstring path) {
    // Any non-zero code is a failure: it is logged, no movie is set, and the label stays empty.
    if (code != 0) {
      blog(LOG_WARNING, "[quintar: webcam] Get net resource: %s error. code: %d", name.toUtf8().constData(),
           code);
      return;
    }
    if (!self)
      return;
    // Parented to the label, the movie is deleted together with it.
    auto *movie = new QMovie(QString::fromStdWString(path), QByteArray(), self->movie_label);
    movie->setScaledSize(QSize(kMovieWidth, kMovieHeight));
    self->movie_label->setMovie(movie);
    movie->start();
  });

  auto *row = new QHBoxLayout();
  row->setContentsMargins(118, 0, 118, 0);
  row->addWidget(movie_label);
  layout->addLayout(row);

  auto *label = new QLabel(this);
  label->setWordWrap(true);
  // text goes into the rich-text paragraph unchanged, and pre-wrap keeps its spaces and line
  // breaks.
  label->setText(
      QString("<p style='line-height:25px; width:100% ; white-space: pre-wrap; '>%1</p>").arg(text, 0, ' '));
  label->setAlignment(Qt::AlignCenter);
  label->setFixedSize(800, 50);
  layout->addWidget(label, 0, Qt::AlignHCenter);
  layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  setLayout(layout);
}

VideoDemoDialog::~VideoDemoDialog()
{
  // Escape or accept end the dialog without a close event: detach here too.
  detach();
}

void VideoDemoDialog::detach()
{
  if (detached)
    return;
  // Set before the call, so a destructor that runs after a close event does not detach a second
  // time.
  detached = true;
  net->get(resource_name, nullptr);
}

void VideoDemoDialog::closeEvent(QCloseEvent *event)
{
  detach();
  QDialog::closeEvent(event);
}
