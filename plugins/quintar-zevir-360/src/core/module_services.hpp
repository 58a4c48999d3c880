#pragma once
// What the module hands the core at load: its locale lookup and its data folder.

#include <QString>

#include <cstdint>
#include <string>

namespace quintar::wc {

using TextLookup = bool (*)(const char *key, const char **out);
void set_module_text_lookup(TextLookup lookup);
// The plug-in's locale text of a key; the key itself when the locale has none.
QString module_text(const char *key);

// Whether the plug-in runs on a libobs of this packed version (28.0.0 and later).
bool supports_libobs(uint32_t version);

// The plug-in's data folder (empty: none).
void set_module_data_folder(const std::string &folder);
std::string module_data_folder();

} // namespace quintar::wc
