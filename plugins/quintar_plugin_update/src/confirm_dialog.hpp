#pragma once
// The confirmation dialog asked before the suite installer or the external updater starts:
// its texts, the UI language, and the interface of the box itself (a Qt message box in the
// plug-in, a scripted one in tests).

#include <functional>
#include <memory>
#include <string>

namespace quintar::pu {

// Caption prefix of the box: caption = g_update_caption + " " + version.
extern const std::string g_update_caption;

enum class DialogKind {
  kUpdateAvailable,     // before the external updater
  kInstallerDownloaded, // before the downloaded installer
};

// The two buttons, with the identifiers of a Yes/No message box: Yes carries the cancel
// label, No the install label (and is the default).
inline constexpr int kButtonYes = 6;
inline constexpr int kButtonNo = 7;

struct DialogTexts {
  std::string text;
  std::string cancel_label;  // on the Yes button
  std::string install_label; // on the No button
};

// Texts by language ("ru-RU", "es-ES" exactly; anything else English) and kind.
DialogTexts dialog_texts(const std::string &language, DialogKind kind);

// The OBS UI language from the front end's global configuration ("General", "Language"),
// "en-US" when there is none. Read once per process; later calls return the same value.
std::string get_ui_language();
// The same lookup without the cache.
std::string read_ui_language();

struct DialogRequest {
  void *parent = nullptr; // the OBS main window (a QMainWindow in the plug-in)
  std::string caption;
  DialogTexts texts;
};

class ConfirmDialog {
public:
  // Receives the button that closed the box (kButtonYes, kButtonNo, or 0 when it closed
  // otherwise); called exactly once, on any thread.
  using Done = std::function<void(int button)>;

  virtual ~ConfirmDialog() = default;
  // Called on the asking thread: shows the box on the UI thread and returns at once.
  virtual void open(const DialogRequest &request, Done done) = 0;
  // Closes the box opened last, as a refusal (its Yes button); returns without waiting for
  // the UI thread. Nothing happens when no box is open.
  virtual void close() = 0;
};

// The Qt message box of the plug-in.
std::shared_ptr<ConfirmDialog> make_qt_confirm_dialog();

} // namespace quintar::pu
