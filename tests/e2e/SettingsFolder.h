#pragma once
// The suite's settings folder in the Wine user's application data, which the programs started by
// ./run.sh share with the tests: its files as they were, and the folder put back.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/app/InitProg.h"
#include "support/TestSupport.h"

namespace qle2e {

class TSettingsFolder {
 public:
  TSettingsFolder() : FFiles(ReadFiles()) {}

  static std::filesystem::path Path() { return std::filesystem::path(hv::GetAppDataPath() + L"\\Harvane6"); }

  // Puts back the files as they were and removes new ones; what differed ("left ...", "changed ...",
  // "removed ...").
  std::vector<std::wstring> Restore() const {
    namespace fs = std::filesystem;
    std::vector<std::wstring> changes;
    std::error_code ec;
    const auto now = ReadFiles();
    for (const auto& [path, bytes] : now)
      if (!FFiles.contains(path)) {
        changes.push_back(L"left " + path.wstring());
        fs::remove(path, ec);
      }
    for (const auto& [path, bytes] : FFiles) {
      const auto it = now.find(path);
      if (it != now.end() && it->second == bytes) continue;
      changes.push_back((it == now.end() ? L"removed " : L"changed ") + path.wstring());
      fs::create_directories(path.parent_path(), ec);
      hvtest::WriteBytes(path.wstring(), bytes);
    }
    return changes;
  }

 private:
  static std::map<std::filesystem::path, std::string> ReadFiles() {
    namespace fs = std::filesystem;
    std::map<fs::path, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(Path(), ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec)) files[it->path()] = hvtest::ReadBytes(it->path().wstring());
    return files;
  }

  std::map<std::filesystem::path, std::string> FFiles;
};

// The settings folder put back as it was when this goes.
class TKeptSettings {
 public:
  TKeptSettings() = default;
  TKeptSettings(const TKeptSettings&) = delete;
  TKeptSettings& operator=(const TKeptSettings&) = delete;
  ~TKeptSettings() { FFolder.Restore(); }

 private:
  TSettingsFolder FFolder;
};

}  // namespace qle2e
