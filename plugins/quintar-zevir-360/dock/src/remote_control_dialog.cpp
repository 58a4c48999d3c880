/*
 * Builds and runs the phone remote-control dialog. setupUi lays out the form, the constructor
 * shows a loading animation and asks the relay server for a proxy token, and UpdateQRCode replaces
 * the animation with a QR code of the link BuildUrl makes. When the relay call fails, the code is
 * drawn at once without a token. Otherwise a fallback timer draws it without a token if none has
 * arrived while the dialog is shown. qr_ready, the timer and the loading movie are the state these
 * steps share, and done stops the timer so nothing is drawn after the dialog ends.
 */
#include "remote_control_dialog.hpp"

#include "dock_host.hpp"
#include "resource.hpp"

#include "common/util/string_utils.hpp"
#include "common/ws/sibling_calls.hpp"

#include <obs-module.h>

#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

#include <qrcodegen.hpp>

#include <algorithm>
#include <exception>

namespace {
// Side in pixels of both the loading animation and the QR picture, so the label keeps one size
// when one replaces the other.
constexpr int kCodeSide = 180;
// Longest time the address probe blocks the UI thread waiting for its TCP connection.
constexpr int kProbeWaitMs = 2000;
} // namespace

void Ui::RemoteControlDialog::setupUi(QDialog *dialog)
{
  if (dialog->objectName().isEmpty())
    dialog->setObjectName("RemoteControlDialog");
  dialog->resize(615, 542);
  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setSpacing(20);
  verticalLayout->setObjectName("verticalLayout");
  verticalLayout->setContentsMargins(15, 20, 15, -1);

  label = new QLabel(dialog);
  label->setObjectName("label");
  QFont font;
  font.setPointSize(10);
  label->setFont(font);
  label->setWordWrap(true);
  verticalLayout->addWidget(label);

  widget = new QWidget(dialog);
  widget->setObjectName("widget");
  horizontalLayout = new QHBoxLayout(widget);
  horizontalLayout->setObjectName("horizontalLayout");
  labelQRCodePic = new QLabel(widget);
  labelQRCodePic->setObjectName("labelQRCodePic");
  labelQRCodePic->setMinimumSize(QSize(0, 150));
  labelQRCodePic->setAlignment(Qt::AlignCenter);
  horizontalLayout->addWidget(labelQRCodePic);
  verticalLayout->addWidget(widget);

  label_2 = new QLabel(dialog);
  label_2->setObjectName("label_2");
  label_2->setWordWrap(true);
  verticalLayout->addWidget(label_2);

  widget_refresh_botton = new QWidget(dialog);
  widget_refresh_botton->setObjectName("widget_refresh_botton");
  horizontalLayout_refresh_botton = new QHBoxLayout(widget_refresh_botton);
  horizontalLayout_refresh_botton->setObjectName("horizontalLayout_refresh_botton");
  buttion_RefreshQRCode = new QPushButton(widget_refresh_botton);
  buttion_RefreshQRCode->setObjectName("buttion_RefreshQRCode");
  buttion_RefreshQRCode->setMinimumSize(QSize(150, 30));
  buttion_RefreshQRCode->setMaximumSize(QSize(200, 30));
  horizontalLayout_refresh_botton->addWidget(buttion_RefreshQRCode);
  verticalLayout->addWidget(widget_refresh_botton);

  lableIpAdress = new QLabel(dialog);
  lableIpAdress->setObjectName("lableIpAdress");
  verticalLayout->addWidget(lableIpAdress);

  verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  retranslateUi(dialog);
  // connectSlotsByName joins on_buttion_RefreshQRCode_clicked to the button through its object
  // name "buttion_RefreshQRCode", so renaming either the object or the slot leaves the refresh
  // button doing nothing.
  QMetaObject::connectSlotsByName(dialog);
}

void Ui::RemoteControlDialog::retranslateUi(QDialog *dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("RemoteControlDialog", "Dialog"));
  label->setText(QCoreApplication::translate("RemoteControlDialog", "Webcam.ScanQRcodeDesc"));
  labelQRCodePic->setText(QCoreApplication::translate("RemoteControlDialog", "TextLabel"));
  label_2->setText(QCoreApplication::translate(
      "RemoteControlDialog",
      "Or, visit the IP address below in your mobile phone's browser (on the same Wi-Fi network)."));
  buttion_RefreshQRCode->setText(QCoreApplication::translate("RemoteControlDialog", "Webcam.RefreshQRCode"));
  lableIpAdress->setText(QCoreApplication::translate("RemoteControlDialog", "192.168.88.88"));
}

RemoteControlDialog::RemoteControlDialog(QWidget *parent) : QDialog(parent), ui(new Ui::RemoteControlDialog)
{
  ui->setupUi(this);
  setWindowTitle(QCoreApplication::translate("RemoteControlDialog", "Webcam.RemoteAdjust"));
  // Removes the title bar's help button; only a dialog without a parent is also kept on top of
  // other windows.
  Qt::WindowFlags flags = windowFlags() & ~Qt::WindowContextHelpButtonHint;
  if (!parent)
    flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  // Locks the dialog at the 615 x 542 that setupUi gave it.
  setFixedSize(width(), height());
  // The browser hint and the address stay hidden; UpdateQRCode fills the address label but hides
  // it again.
  ui->label_2->hide();
  ui->lableIpAdress->hide();
  ShowLoading();
  RequestToken();
}

RemoteControlDialog::~RemoteControlDialog()
{
  if (timer) {
    timer->stop();
    delete timer;
  }
  delete ui;
}

void RemoteControlDialog::ShowLoading()
{
  // One animation at a time, owned by the label.
  if (loading) {
    loading->stop();
    if (ui->labelQRCodePic->movie() == loading)
      ui->labelQRCodePic->setMovie(nullptr);
    // The movie is taken off the label before it is deleted, so the label never points at a freed
    // movie and only one animation child exists however often this runs.
    delete loading;
  }
  loading = new QMovie(dock_image_path("remoteControlLoading.gif"), QByteArray(), ui->labelQRCodePic);
  loading->setScaledSize(QSize(kCodeSide, kCodeSide));
  loading->start();
  ui->labelQRCodePic->setMovie(loading);
  ui->buttion_RefreshQRCode->setEnabled(false);
  // Not ready until UpdateQRCode runs; IsQRCodeReady and the fallback timer both read this flag.
  qr_ready = false;
}

void RemoteControlDialog::RequestToken()
{
  // When the relay server's refresh call fails there is no token to wait for, so the code without
  // a token is drawn at once and no timer is created.
  if (!quintar::relay_server_refresh_proxy_webcam_token()) {
    UpdateQRCode(std::string());
    return;
  }
  ShowLoading();
  // The timer is created once, without a parent, and deleted in the destructor; later requests
  // restart the same timer.
  if (!timer) {
    timer = new QTimer();
    timer->setInterval(kTokenWaitMs);
    connect(timer, &QTimer::timeout, this, [this] {
      // Acts only while the dialog is on screen and still waiting; a hidden dialog keeps its
      // loading animation.
      if (isVisible() && !qr_ready)
        UpdateQRCode(std::string());
    });
  }
  // Each request restarts the full kTokenWaitMs wait.
  timer->start();
}

void RemoteControlDialog::on_buttion_RefreshQRCode_clicked()
{
  ShowLoading();
  RequestToken();
}

void RemoteControlDialog::done(int result)
{
  // Stops the fallback before the dialog ends, so a later timeout cannot build a code for a dialog
  // that is no longer in use.
  if (timer)
    timer->stop();
  QDialog::done(result);
}

QString RemoteControlDialog::LocalIPv4()
{
  const auto settings = quintar::wc::dock::settings();
  // Connecting to the probe host makes the system choose the outgoing interface, and the socket's
  // local address is the computer's address on that network; if no connection is made within
  // kProbeWaitMs the result is an empty string.
  QTcpSocket socket;
  socket.connectToHost(QString::fromStdString(settings.ip_probe_host),
                       static_cast<quint16>(settings.ip_probe_port));
  QString address;
  if (socket.waitForConnected(kProbeWaitMs)) {
    address = socket.localAddress().toString();
    qDebug() << "local IPv4 address for Internet connectivity is" << socket.localAddress();
  } else {
    qWarning() << "could not determine local IPv4 address:" << socket.errorString();
  }
  qDebug() << address;
  // abort closes the socket at once, without waiting for a graceful shutdown.
  socket.abort();
  return address;
}

std::string RemoteControlDialog::BuildUrl(const std::string &page_host, const std::string &ip, int port,
                                          const std::string &token)
{
  std::string url = page_host + kPagePath;
  url += "?quintarflag=1";
  url += "&ip=" + ip;
  url += "&port=" + std::to_string(port);
  if (!token.empty())
    url += "&token=" + quintar::url_encode(token);
  url += "&v=4";
  return url;
}

QPixmap RemoteControlDialog::DrawQRCode(const std::string &text, int side, int *modules)
{
  // The encoder chooses the smallest code version that holds the text and throws when the text
  // fits no version.
  const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::white);
  // n is the number of modules per side, 17 + 4 x version, e.g. 21 for version 1.
  const int n = std::max(code.getSize(), 1);
  if (modules)
    *modules = n;
  // Dividing the side by n + 2 leaves one white module on every edge. Example: side 180 and n 21
  // give s of about 7.83, so module (0,0) covers 7.83 to 15.65 and the last module ends near
  // 172.2.
  const double s = static_cast<double>(std::min(pixmap.width(), pixmap.height())) / (n + 2);
  QPainter painter(&pixmap);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (code.getModule(x, y))
        painter.drawRect(QRectF((x + 1) * s, (y + 1) * s, s, s));
    }
  }
  return pixmap;
}

void RemoteControlDialog::UpdateQRCode(std::string token)
{
  if (loading) {
    loading->stop();
    if (ui->labelQRCodePic->movie() == loading)
      ui->labelQRCodePic->setMovie(nullptr);
    delete loading;
    loading = nullptr;
  }

  // LocalIPv4 may block for up to kProbeWaitMs here.
  const QString ip = LocalIPv4();
  const auto settings = quintar::wc::dock::settings();
  const int port = quintar::get_port();
  const std::string host = settings.remote_page_host;
  // The link without the token is kept as the fallback picture's text and for lastUrlWithoutToken.
  last_url_without_token = BuildUrl(host, ip.toStdString(), port, std::string());

  QPixmap pixmap;
  try {
    pixmap = DrawQRCode(BuildUrl(host, ip.toStdString(), port, token), kCodeSide);
  } catch (const std::exception &e) {
    // A token too long for any code size: show the link that works on the local network.
    blog(LOG_WARNING,
         "[quintar: webcam] remote-control link too long for a QR code (%s); drawn without the token",
         e.what());
    try {
      pixmap = DrawQRCode(last_url_without_token, kCodeSide);
    } catch (const std::exception &again) {
      blog(LOG_WARNING, "[quintar: webcam] remote-control QR code failed: %s", again.what());
      // Last resort: a blank white picture of the usual size, so the label is never left showing
      // the removed animation.
      pixmap = QPixmap(kCodeSide, kCodeSide);
      pixmap.fill(Qt::white);
    }
  }

  ui->labelQRCodePic->setPixmap(pixmap);
  ui->lableIpAdress->setText(ip);
  ui->lableIpAdress->hide();
  ui->buttion_RefreshQRCode->setEnabled(true);
  // The timer stops whether the code came with a token or from the timer's own timeout.
  if (timer)
    timer->stop();
  qr_ready = true;
}
