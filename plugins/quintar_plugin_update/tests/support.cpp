/*
 * Implements the shared test helpers: unique temporary folders, per-test configuration folders
 * exported through environment variables, whole-file reads and writes, repeatable random bytes,
 * zip building and a polling wait.
 */
#include "support.hpp"

#include <minizip/zip.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace update_test {

TempDir::TempDir()
{
  std::string tmpl = (fs::temp_directory_path() / "castkit-update-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so after it succeeds tmpl holds the name of the folder
  // it created.
  if (!::mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir()
{
  // The error_code overload keeps a failed removal from throwing inside the destructor.
  std::error_code ec;
  fs::remove_all(path, ec);
}

// The folders are created before the variables point at them. The destructor unsets all three
// variables, whatever values they held before.
ConfigFolders::ConfigFolders()
{
  config = root.path / "config";
  base = config / "obs-studio";
  program_data = root.path / "programdata";
  runtime = root.path / "runtime";
  fs::create_directories(base);
  fs::create_directories(program_data);
  fs::create_directories(runtime);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("QUINTAR_PROGRAM_DATA", program_data.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

ConfigFolders::~ConfigFolders()
{
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("QUINTAR_PROGRAM_DATA");
  ::unsetenv("XDG_RUNTIME_DIR");
}

std::string read_file(const fs::path &path)
{
  // A missing file reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path &path, const std::string &bytes)
{
  if (path.has_parent_path())
    fs::create_directories(path.parent_path());
  // Truncation replaces any earlier content of the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string noise(size_t size, unsigned seed)
{
  // A fixed seed gives the same bytes on every run; each byte is the low 8 bits of one draw.
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (auto &c : s)
    c = static_cast<char>(gen() & 0xff);
  return s;
}

std::string make_zip(const std::vector<std::pair<std::string, std::string>> &entries)
{
  TempDir dir;
  const fs::path file = dir.path / "bundle.zip";
  // The zip is built as a file in a temporary folder, read back into memory, and the folder is
  // removed on return.
  zipFile zf = zipOpen(file.c_str(), APPEND_STATUS_CREATE);
  if (!zf)
    throw std::runtime_error("zipOpen failed");
  for (const auto &[name, content] : entries) {
    zip_fileinfo info{};
    if (zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK)
      throw std::runtime_error("zipOpenNewFileInZip failed");
    // Entries with empty content, such as folders, get no data written.
    if (!content.empty())
      zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
  return read_file(file);
}

bool wait_until(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
  auto end = std::chrono::steady_clock::now() + timeout;
  // Polls every 2 ms. On timeout it checks pred once more, so a condition that turns true right at
  // the deadline still counts.
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end)
      return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

} // namespace update_test
