/*
 * Builds the localized texts of the confirmation box and reads the OBS UI language from the front
 * end's global configuration, caching it after the first read.
 */
#include "confirm_dialog.hpp"

#include "common/obs/obs_api_loader.hpp"

#include <util/config-file.h>

#include <mutex>

namespace quintar::pu {

const std::string g_update_caption = "Quintar OBS Castkit";

DialogTexts dialog_texts(const std::string &language, DialogKind kind)
{
  const bool available = kind == DialogKind::kUpdateAvailable;
  // The match is exact, so "ru" or "ru-ru" get the English texts.
  if (language == "ru-RU")
    return {available ? "Доступно обновление для Quintar OBS Castkit.\nОбновить сейчас?"
                      : "Новый набор инструментов уже загружен.\nНажмите, чтобы установить сейчас.",
            "Отмена", "Установить"};
  if (language == "es-ES")
    return {available
                ? "Hay una actualización disponible para Quintar OBS Castkit.\n¿Desea actualizar ahora?"
                : " El nuevo conjunto de herramientas ya ha sido descargado.\nHaz clic para instalar ahora.",
            "Cancelar ", "Instalar"};
  return {available ? "An update for Quintar OBS Castkit is available.\nUpdate now?"
                    : "The new castkit has been downloaded.\nClick to install now.",
          "Cancel ", "Install"};
}

std::string read_ui_language()
{
  std::string language;
  // A missing global config, a missing Language key or an empty stored value all leave language
  // empty, which becomes "en-US".
  if (config_t *config = ObsApiLoader::instance().obs_frontend_get_global_config()) {
    if (const char *value = config_get_string(config, "General", "Language"))
      language = value;
  }
  return language.empty() ? "en-US" : language;
}

std::string get_ui_language()
{
  // Filled once, whichever thread asks first; the others wait for that fill.
  static std::once_flag once;
  static std::string language;
  std::call_once(once, [] { language = read_ui_language(); });
  // The cached value never changes afterwards, so a language switch in OBS is seen only by a new
  // process.
  return language;
}

} // namespace quintar::pu
