#pragma once
// A small modal dialog playing the animated GIF of a camera gesture above an explanatory text.
// The GIF is fetched by name through NetResource.

#include <QDialog>

#include <string>

class QLabel;
class NetResource;

class VideoDemoDialog : public QDialog {
  Q_OBJECT

public:
  // The animations come from downloader (NetResource::instance() by default).
  VideoDemoDialog(QString title, QString resourceName, QString text, QWidget *parent = nullptr,
                  NetResource *downloader = nullptr);
  ~VideoDemoDialog() override;

  QLabel *movieLabel() const { return movie_label; }

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  // Replaces this dialog's callback in the download entry by an empty one.
  void detach();

  QLabel *movie_label = nullptr;
  std::string resource_name;
  NetResource *net = nullptr;
  bool detached = false;
};
