/*
 * Checks the confirm dialog's texts per language, how the UI language is read and cached, the Qt
 * message box's thread handling and button mapping, and how stopping the service treats a box that
 * is open or only queued. UI work goes through the fake OBS host's task queue, which pump_until
 * drains together with Qt events; the Qt fixtures create the application and a shown main window
 * to parent boxes.
 */
#include "service_fixture.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/qt_app.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include <util/config-file.h>

#include <future>
#include <thread>

using namespace update_test;
using namespace quintar::pu;
using castkit::testing::ObsHost;

namespace {

// Only visible boxes count, so a box closed but not yet destroyed reads as none.
QMessageBox *open_box()
{
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
      return box;
  return nullptr;
}

// Runs UI tasks and Qt events until pred() holds.
bool pump_until(const std::function<bool()> &pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
  // Queued UI tasks run before Qt events, so a box scheduled from another thread is created and
  // then painted in the same round.
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    ObsHost::instance().drain_ui_tasks();
    castkit::testing::process_events();
    if (pred())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last check after the deadline, so a condition met during the final sleep still passes.
  return pred();
}

} // namespace

TEST(DialogTexts, LanguagesKindsAndLabels)
{
  // Texts are compared exactly, trailing spaces in "Cancel " and "Cancelar " and the leading space
  // of one Spanish text included.
  struct Row {
    const char *language;
    DialogKind kind;
    const char *text;
    const char *cancel;
    const char *install;
  } rows[] = {
      {"ru-RU", DialogKind::kUpdateAvailable,
       "Доступно обновление для Quintar OBS Castkit.\nОбновить сейчас?", "Отмена", "Установить"},
      {"ru-RU", DialogKind::kInstallerDownloaded,
       "Новый набор инструментов уже загружен.\nНажмите, чтобы установить сейчас.", "Отмена", "Установить"},
      {"es-ES", DialogKind::kUpdateAvailable,
       "Hay una actualización disponible para Quintar OBS Castkit.\n¿Desea actualizar ahora?", "Cancelar ",
       "Instalar"},
      {"es-ES", DialogKind::kInstallerDownloaded,
       " El nuevo conjunto de herramientas ya ha sido descargado.\nHaz clic para instalar ahora.",
       "Cancelar ", "Instalar"},
      {"en-US", DialogKind::kUpdateAvailable, "An update for Quintar OBS Castkit is available.\nUpdate now?",
       "Cancel ", "Install"},
      {"en-US", DialogKind::kInstallerDownloaded,
       "The new castkit has been downloaded.\nClick to install now.", "Cancel ", "Install"},
      // Only the exact tags pick a translation.
      {"RU-ru", DialogKind::kUpdateAvailable, "An update for Quintar OBS Castkit is available.\nUpdate now?",
       "Cancel ", "Install"},
      {"es-es", DialogKind::kInstallerDownloaded,
       "The new castkit has been downloaded.\nClick to install now.", "Cancel ", "Install"},
      {"de-DE", DialogKind::kUpdateAvailable, "An update for Quintar OBS Castkit is available.\nUpdate now?",
       "Cancel ", "Install"},
  };
  for (const auto &row : rows) {
    DialogTexts t = dialog_texts(row.language, row.kind);
    EXPECT_EQ(t.text, row.text) << row.language;
    EXPECT_EQ(t.cancel_label, row.cancel) << row.language;
    EXPECT_EQ(t.install_label, row.install) << row.language;
  }
}

TEST(UiLanguage, FromTheGlobalConfigurationOnceForTheProcess)
{
  namespace fe = castkit::testing::frontend;
  config_t *global = fe::global_config();
  // With no "Language" value the language is en-US.
  config_remove_value(global, "General", "Language");
  EXPECT_EQ(read_ui_language(), "en-US");
  config_set_string(global, "General", "Language", "es-ES");
  EXPECT_EQ(read_ui_language(), "es-ES");
  // The cached value is filled once for the process (other tests of this binary may have
  // filled it already) and stays whatever the configuration says later.
  const std::string first = get_ui_language();
  config_set_string(global, "General", "Language", "ru-RU");
  std::vector<std::future<std::string>> askers;
  // Four threads ask at once after the config changed to ru-RU; each must get the cached first
  // value.
  for (int i = 0; i < 4; ++i)
    askers.push_back(std::async(std::launch::async, [] { return get_ui_language(); }));
  for (auto &a : askers)
    EXPECT_EQ(a.get(), first);
  // Removed so later tests see the default again.
  config_remove_value(global, "General", "Language");
}

class QtDialogTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    castkit::testing::qt_app();
    main = std::make_unique<QMainWindow>();
    main->show();
  }
  void TearDown() override
  {
    // Gives a box a test left open up to 2 seconds of pumping to go away.
    pump_until([] { return open_box() == nullptr; }, std::chrono::seconds(2));
  }
  DialogRequest request()
  {
    DialogRequest r;
    r.parent = main.get();
    r.caption = "Quintar OBS Castkit 2.4.0";
    r.texts = dialog_texts("en-US", DialogKind::kInstallerDownloaded);
    return r;
  }
  std::unique_ptr<QMainWindow> main;
};

TEST_F(QtDialogTest, BoxShowsOnTheUiThreadWithRelabelledButtons)
{
  auto dialog = make_qt_confirm_dialog();
  std::promise<int> result;
  // open from a worker thread returns without waiting; joining before pumping proves the box is
  // only queued for the UI thread.
  std::thread asker([&] { dialog->open(request(), [&](int b) { result.set_value(b); }); });
  asker.join();
  ASSERT_TRUE(pump_until([] { return open_box() != nullptr; }));
  QMessageBox *box = open_box();
  EXPECT_EQ(box->windowTitle(), "Quintar OBS Castkit 2.4.0");
  EXPECT_EQ(box->text(), "The new castkit has been downloaded.\nClick to install now.");
  // The buttons' roles are swapped in meaning: Yes carries the cancel label and No the install
  // label, with Install as the default.
  EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "Cancel ");
  EXPECT_EQ(box->button(QMessageBox::No)->text(), "Install");
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
  EXPECT_EQ(box->parentWidget(), main.get());
  EXPECT_EQ(box->thread(), qApp->thread());
  box->button(QMessageBox::No)->click();
  auto f = result.get_future();
  // The answer reaches the callback only while the UI side is pumped.
  ASSERT_TRUE(pump_until([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  // Clicking Install delivers kButtonNo, which the flows treat as confirmation.
  EXPECT_EQ(f.get(), kButtonNo);
}

TEST_F(QtDialogTest, CancelLabelAndProgramCloseAreYes)
{
  auto dialog = make_qt_confirm_dialog();
  std::promise<int> first;
  dialog->open(request(), [&](int b) { first.set_value(b); }); // on the UI thread: shown at once
  ASSERT_NE(open_box(), nullptr);
  open_box()->button(QMessageBox::Yes)->click();
  EXPECT_EQ(first.get_future().get(), kButtonYes);

  std::promise<int> second;
  std::thread([&] { dialog->open(request(), [&](int b) { second.set_value(b); }); }).join();
  ASSERT_TRUE(pump_until([] { return open_box() != nullptr; }));
  // A close from another thread counts as the Cancel-labelled Yes, i.e. a refusal.
  std::thread([&] { dialog->close(); }).join(); // from another thread: returns without the UI
  ASSERT_TRUE(pump_until([] { return open_box() == nullptr; }));
  EXPECT_EQ(second.get_future().get(), kButtonYes);
}

TEST_F(QtDialogTest, ClosedBeforeTheUiThreadShowedItNeverAppears)
{
  auto dialog = make_qt_confirm_dialog();
  std::promise<int> result;
  std::thread([&] {
    dialog->open(request(), [&](int b) { result.set_value(b); });
    // Closed before the UI thread ran the queued task: the callback gets 0, neither button.
    dialog->close();
  }).join();
  // Pumping with a false predicate runs the queued task, which then must show nothing.
  pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(open_box(), nullptr);
  EXPECT_EQ(result.get_future().get(), 0);
}

class QtServiceTest : public ServiceTest {
protected:
  void SetUp() override
  {
    castkit::testing::qt_app();
    main = std::make_unique<QMainWindow>();
    main->show();
  }
  std::unique_ptr<QMainWindow> main;
};

TEST_F(QtServiceTest, StopOnTheUiThreadClosesTheOpenBoxAsARefusal)
{
  auto h = hooks();
  h.dialog = make_qt_confirm_dialog();
  // The service parents its box to the test's main window through this hook.
  h.main_window = [this]() -> void * { return main.get(); };
  UpdateService service(h);
  bool confirmed = true;
  std::atomic<bool> returned{false};
  std::thread asker([&] {
    // confirm_update blocks this thread until the box is answered or closed.
    ServiceAccess::installer(service).prompt().confirm_update("2.4.0", DialogKind::kUpdateAvailable,
                                                              confirmed);
    returned = true;
  });
  ASSERT_TRUE(pump_until([] { return open_box() != nullptr; }));
  auto t0 = std::chrono::steady_clock::now();
  // On the UI thread stop closes the box directly and must return in under 2 seconds with the
  // answer a refusal.
  service.stop(); // this is the UI thread
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  ASSERT_TRUE(wait_until([&] { return returned.load(); }));
  asker.join();
  EXPECT_FALSE(confirmed);
  EXPECT_TRUE(pump_until([] { return open_box() == nullptr; }));
}

TEST_F(QtServiceTest, StopWhileTheUiThreadIsBusyDoesNotWaitForIt)
{
  auto h = hooks();
  h.dialog = make_qt_confirm_dialog();
  h.main_window = [this]() -> void * { return main.get(); };
  UpdateService service(h);
  bool confirmed = true;
  std::thread asker([&] {
    ServiceAccess::installer(service).prompt().confirm_update("2.4.0", DialogKind::kUpdateAvailable,
                                                              confirmed);
  });
  // The box's task waits in the UI queue, which nobody runs now.
  ASSERT_TRUE(wait_until([] { return ObsHost::instance().pending_ui_tasks() > 0; }));
  // stop from another thread must return even though the UI queue is never run.
  std::thread stopper([&] { service.stop(); });
  stopper.join();
  asker.join();
  EXPECT_FALSE(confirmed);
  // Running the stale task after stop must not bring up a box.
  pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(open_box(), nullptr);
}
