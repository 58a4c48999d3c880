#pragma once
// The phone remote-control dialog: a QR code of the remote-control page's link, which carries
// the computer's local IPv4 address, the WebSocket server's port and, when the relay server
// supplies one, a proxy token. A loading animation shows while no code is ready.

#include "main_widget.hpp"

#include <QDialog>
#include <QPixmap>

#include <string>

class QLabel;
class QMovie;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QHBoxLayout;
class QWidget;

namespace Ui {
struct RemoteControlDialog {
  QVBoxLayout *verticalLayout = nullptr;
  QLabel *label = nullptr;
  QWidget *widget = nullptr;
  QHBoxLayout *horizontalLayout = nullptr;
  QLabel *labelQRCodePic = nullptr;
  QLabel *label_2 = nullptr;
  QWidget *widget_refresh_botton = nullptr;
  QHBoxLayout *horizontalLayout_refresh_botton = nullptr;
  QPushButton *buttion_RefreshQRCode = nullptr;
  QLabel *lableIpAdress = nullptr;

  void setupUi(QDialog *dialog);
  void retranslateUi(QDialog *dialog);
};
} // namespace Ui

class RemoteControlDialog : public QDialog, public quintar::wc::RemoteControl {
  Q_OBJECT

public:
  static constexpr int kTokenWaitMs = 15000;
  static constexpr char kPagePath[] = "/UploadFiles/camera-remote-control/index.html";

  explicit RemoteControlDialog(QWidget *parent = nullptr);
  ~RemoteControlDialog() override;

  bool IsQRCodeReady() override { return qr_ready; }
  // Builds the link with this token (empty for none) and draws its QR code.
  void UpdateQRCode(std::string token) override;
  int Exec() override { return exec(); }
  void RequestToken();
  void ShowLoading();

  // The remote-control link.
  static std::string BuildUrl(const std::string &page_host, const std::string &ip, int port,
                              const std::string &token);
  // A side x side white picture with the code of text drawn with one white module around it;
  // modules receives the code's size in modules. Throws what the encoder throws.
  static QPixmap DrawQRCode(const std::string &text, int side, int *modules = nullptr);

  // For the dock and tests.
  Ui::RemoteControlDialog *form() const { return ui; }
  QTimer *fallbackTimer() const { return timer; }
  QMovie *loadingMovie() const { return loading; }
  const std::string &lastUrlWithoutToken() const { return last_url_without_token; }

public slots:
  void on_buttion_RefreshQRCode_clicked();
  void done(int result) override;

private:
  QString LocalIPv4();

  Ui::RemoteControlDialog *ui = nullptr;
  bool qr_ready = false;
  QTimer *timer = nullptr;
  QMovie *loading = nullptr;
  std::string last_url_without_token;
};
