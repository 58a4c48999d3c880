/*
 * Provides the dock tests' shared helpers. Source and build folders come from environment
 * variables, and the current folder is used when a variable is unset. PluginTexts loads the
 * plug-in's English locale file and serves its texts through both the module text hook and a Qt
 * translator, and it undoes both on destruction. ObsTheme applies a theme's style sheet and
 * palette and restores the previous ones afterwards. The remaining helpers bind a simulated camera
 * through the registry, send synthetic input synchronously, poll for windows that appear inside
 * nested event loops, and manage render, scratch and HTTP-cache folders in the build tree.
 */
#include "dock_test_support.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/qt_app.hpp"
#include "common/obs/module_text.hpp"
#include "global_service.hpp"
#include "module_services.hpp"
#include "sim_fixture.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <util/text-lookup.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace dock_test {
namespace {

fs::path source_dir()
{
  const char *dir = std::getenv("CASTKIT_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

fs::path binary_dir()
{
  const char *dir = std::getenv("CASTKIT_BINARY_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

// Qt 6 takes the local and global positions. Qt 5 also needs a window position, and the local one
// is reused for it. sendEvent delivers the event synchronously, so no event loop has to run.
void send_mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
  const QPointF local(pos);
  const QPointF global(w->mapToGlobal(pos));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
#else
  QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
#endif
  QCoreApplication::sendEvent(w, &event);
}

// Set by the PluginTexts constructor and cleared by its destructor. plugin_text reads it, so texts
// exist only while a PluginTexts lives.
lookup_t *g_texts = nullptr;

// Returns nullptr when no lookup is loaded or the key is missing from it.
const char *plugin_text(const char *key)
{
  const char *text = nullptr;
  return g_texts && text_lookup_getstr(g_texts, key, &text) ? text : nullptr;
}

// What OBS's UI translation does with the plug-in's lookup: its keys become its texts.
class PluginTranslator : public QTranslator {
public:
  // Only the source text is looked up, and the context and disambiguation are ignored. Returning
  // an empty string lets Qt fall back to the source text, so unknown keys read as themselves.
  QString translate(const char *, const char *source, const char *, int) const override
  {
    const char *text = source ? plugin_text(source) : nullptr;
    return text ? QString::fromUtf8(text) : QString();
  }
  // Reports content even though no translation file is loaded into the translator.
  bool isEmpty() const override { return false; }
};

} // namespace

// The lookup is created before the hook and the translator are installed, and the destructor
// removes them in the reverse order before destroying the lookup.
PluginTexts::PluginTexts() : translator(std::make_unique<PluginTranslator>())
{
  const fs::path file = source_dir() / "plugins" / "quintar-zevir-360" / "data" / "locale" / "en-US.ini";
  g_texts = text_lookup_create(file.c_str());
  EXPECT_NE(g_texts, nullptr) << file;
  quintar::set_module_text_lookup(plugin_text);
  QCoreApplication::installTranslator(translator.get());
}

PluginTexts::~PluginTexts()
{
  QCoreApplication::removeTranslator(translator.get());
  quintar::set_module_text_lookup(nullptr);
  text_lookup_destroy(g_texts);
  g_texts = nullptr;
}

ObsTheme::ObsTheme(const QString &name)
{
  const QString dir = QStringLiteral("/usr/share/obs/obs-studio/themes");
  QFile file(dir + "/" + name + ".qss");
  // If the file cannot be opened, the constructor returns with applied false, and the destructor
  // then restores nothing.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return;
  QString sheet = QString::fromUtf8(file.readAll());
  // The theme's images are named relative to its folder.
  sheet.replace(QRegularExpression(QStringLiteral("url\\((['\"]?)\\./")), "url(\\1" + dir + "/");

  // The palette starts from the current application palette, so roles that the theme does not name
  // keep their values.
  QPalette palette = QApplication::palette();
  const std::pair<const char *, QPalette::ColorRole> roles[] = {{"window", QPalette::Window},
                                                                {"windowText", QPalette::WindowText},
                                                                {"base", QPalette::Base},
                                                                {"alternateBase", QPalette::AlternateBase},
                                                                {"text", QPalette::Text},
                                                                {"button", QPalette::Button},
                                                                {"buttonText", QPalette::ButtonText},
                                                                {"brightText", QPalette::BrightText},
                                                                {"light", QPalette::Light},
                                                                {"mid", QPalette::Mid},
                                                                {"dark", QPalette::Dark},
                                                                {"shadow", QPalette::Shadow},
                                                                {"highlight", QPalette::Highlight},
                                                                {"highlightText", QPalette::HighlightedText},
                                                                {"link", QPalette::Link},
                                                                {"linkVisited", QPalette::LinkVisited}};
  // Only the first OBSTheme block is read, and only its name: rgb(r, g, b) entries are used. Other
  // colour forms and names missing from the role table are skipped.
  const QRegularExpression block(QStringLiteral("OBSTheme\\s*\\{([^}]*)\\}"));
  const QRegularExpression entry(QStringLiteral("(\\w+)\\s*:\\s*rgb\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)"));
  const QString colours = block.match(sheet).captured(1);
  for (auto it = entry.globalMatch(colours); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    for (const auto &[key, role] : roles)
      if (m.captured(1) == QLatin1String(key))
        palette.setColor(role, QColor(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()));
  }
  // The current sheet and palette are saved before the new ones are set, so the destructor can put
  // them back.
  previousSheet = qApp->styleSheet();
  previousPalette = QApplication::palette();
  QApplication::setPalette(palette);
  qApp->setStyleSheet(sheet);
  applied = true;
}

ObsTheme::~ObsTheme()
{
  if (!applied)
    return;
  qApp->setStyleSheet(previousSheet);
  QApplication::setPalette(previousPalette);
}

void init_qt()
{
  // Also sets the dispatch target and the data folder that the dock's images are loaded from.
  QApplication *app = castkit::testing::qt_app();
  quintar::wc::GlobalService::Instance().SetTarget(app);
  quintar::wc::set_module_data_folder((source_dir() / "plugins" / "quintar-zevir-360" / "data").string());
}

std::string bind_sim_camera(const std::string &name, const std::string &serial)
{
  // A device path as long as real ones, so cameras of one name are told apart by it.
  const std::string path = wc_test::plug(
      name, serial, "\\\\?\\usb#vid_2e1a&pid_4c01#" + serial + "#{e5323777-f976-4f5b-9b55-b94699c46e44}");
  auto &registry = quintar::wc::CameraRegistry::instance();
  registry.refresh_devices();
  quintar::wc::Camera source;
  source.set_name(name);
  // The source's id is the camera name and the device path joined by a colon. When nothing
  // matches, no camera is selected.
  source.device_id = name + ":" + path;
  std::vector<quintar::wc::Camera> matched;
  registry.match_sources({source}, matched);
  if (!matched.empty())
    registry.select_camera(matched[0]);
  // The simulator's call log is cleared, so a test sees only the calls it makes itself.
  uvc::sim::clear_calls();
  return path;
}

void reset_cameras()
{
  wc_test::reset_all();
}

void start_clean(QWidget *main_window)
{
  namespace fe = castkit::testing::frontend;
  // The fake kinds are registered and the cameras are cleared before the front end is reset and
  // given its main window.
  castkit::testing::register_fake_kinds();
  reset_cameras();
  fe::reset();
  fe::reset_configs();
  fe::set_main_window(main_window);
  fe::set_reset_video_handler([] { fe::apply_profile_video(); });
}

void press(QWidget *w, QPoint pos, Qt::MouseButton button)
{
  // For a press, the button is both the cause and held. A move has no cause button, and a release
  // holds no button.
  send_mouse(w, QEvent::MouseButtonPress, pos, button, button);
}

void move(QWidget *w, QPoint pos, Qt::MouseButtons buttons)
{
  send_mouse(w, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

void release(QWidget *w, QPoint pos, Qt::MouseButton button)
{
  send_mouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

void enter(QWidget *w)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // Qt 6 maps a floating-point point to global coordinates. Qt 5 maps an integer point and
  // converts the result.
  QEnterEvent event(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
#else
  QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(w->mapToGlobal(QPoint(1, 1))));
#endif
  QCoreApplication::sendEvent(w, &event);
}

void leave(QWidget *w)
{
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(w, &event);
}

void when_shown(std::function<QWidget *()> find, std::function<void(QWidget *)> act)
{
  // The timer has no parent and deletes itself once it stops. The counter is shared so that every
  // copy of the lambda sees the same count.
  auto *timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, find, act] {
    QWidget *w = find();
    // The counter only grows while nothing is found. With 5 ms ticks, 1000 misses give up after
    // about 5 seconds and fail the test.
    if (!w && ++*tries < 1000)
      return;
    timer->stop();
    timer->deleteLater();
    if (!w) {
      ADD_FAILURE() << "the expected window never appeared";
      return;
    }
    act(w);
  });
  timer->start();
}

void choose_in_menu(QAbstractButton *menuButton, const QString &key)
{
  // The poll is set up before the click, because the click opens the menu, which runs its own loop
  // until an entry is chosen or the menu closes.
  when_shown([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
             [key](QWidget *w) {
               auto *menu = static_cast<QMenu *>(w);
               QAction *chosen = nullptr;
               for (QAction *a : menu->actions())
                 if (a->data().toString() == key)
                   chosen = a;
               if (!chosen) {
                 ADD_FAILURE() << "no menu entry " << key.toStdString();
                 menu->close();
                 return;
               }
               menu->setActiveAction(chosen);
               // Return activates the active action, as it does for a keyboard user.
               QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
               QCoreApplication::sendEvent(menu, &enter);
             });
  menuButton->click();
}

QImage render(QWidget *w)
{
  QImage image(w->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Leaving out DrawWindowBackground keeps the unpainted pixels transparent.
  w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

fs::path save_render(const QImage &image, const std::string &name)
{
  const fs::path dir = binary_dir() / "webcam-dock-renders";
  fs::create_directories(dir);
  const fs::path file = dir / (name + ".png");
  image.save(QString::fromStdString(file.string()));
  return file;
}

fs::path scratch_dir(const std::string &name)
{
  const fs::path dir = binary_dir() / "webcam-dock-scratch" / name;
  std::error_code ec;
  // The error code keeps a folder that does not exist yet from throwing.
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

std::string read_file(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void NetResourceFixture::SetUp()
{
  temp = scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  // TMPDIR is set before NetResource is constructed, so its cache goes into this test's scratch
  // folder.
  setenv("TMPDIR", temp.c_str(), 1);
  net = std::make_unique<NetResource>(server.url(NetResource::kPath));
}

void NetResourceFixture::TearDown()
{
  // The downloader is shut down and freed, and deferred deletions run, before TMPDIR is unset.
  net->shutdown();
  net.reset();
  castkit::testing::process_events();
  unsetenv("TMPDIR");
}

std::string NetResourceFixture::route(const std::string &name)
{
  return std::string(NetResource::kPath) + name;
}

} // namespace dock_test
