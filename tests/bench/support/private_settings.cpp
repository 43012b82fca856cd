// Linked into every benchmark program: its settings are a file of its own,
// made empty when the program starts and removed when it ends, never the
// user's. A class table that serves the outside programs by server programs
// (as scripts/run.sh registers them), or any other setting of the user's,
// must not change what a benchmark measures or make it fail.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "platform/system/settings.h"

namespace {

class PrivateSettings {
 public:
  PrivateSettings()
      : m_folder(std::filesystem::temp_directory_path() / ("velq-bench-settings-" + std::to_string(::getpid()))) {
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
    std::filesystem::create_directories(m_folder);
    const std::string file = (m_folder / "settings.json").string();
    // Programs the benchmark starts read it too.
    setenv("VELQ_SETTINGS_FILE", file.c_str(), 1);
    CSettingsStore::Instance().SetFilePath(file);
  }
  ~PrivateSettings() {
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
  }

 private:
  std::filesystem::path m_folder;
};

const PrivateSettings g_settings;

}  // namespace
