/*
 * Stores named values under keys in a JSON file that several processes may share. Each read or
 * write of a key or value locks m_mutex and calls Refresh, which parses the file again only if its
 * stamp has changed. Changes are made to the document in memory and then written out whole by
 * Save. Impl does no locking of its own and relies on the public methods for both the lock and the
 * refresh.
 */
#include "platform/system/settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::string DefaultPath() {
  // A variable that is set but empty counts as unset, here and for the two below.
  if (const char* file = std::getenv("VELQ_SETTINGS_FILE"); file && *file) return file;
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = fs::path(home) / ".config";
  else
    base = fs::temp_directory_path();
  return (base / "Wendmoor" / "settings.json").string();
}

bool SameNoCase(const std::string& a, const char* b) { return CString(a.c_str()).CompareNoCase(b) == 0; }

// The member of obj whose name equals name without regard to case.
Json::iterator FindNoCase(Json& obj, const char* name) {
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (SameNoCase(it.key(), name)) return it;
  return obj.end();
}

// Identifies one state of the file. The defaults stand for a missing file, so a file that stays
// missing compares equal and is not looked for again. The inode tells a replaced file apart even
// when time and size agree.
struct FileStamp {
  std::int64_t modified = -1;
  std::int64_t size = -1;
  std::uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<std::int64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

struct CSettingsStore::Impl {
  std::string path = DefaultPath();
  Json document = Json::object();
  FileStamp stamp;
  bool loaded = false;

  void Refresh() {
    // Taken before the file is read, so a change made during the read shows as a different stamp
    // next time.
    const FileStamp now = StampOf(path);
    // The loaded flag forces the first read, and the one after SetFilePath, even when the stamps
    // are equal.
    if (loaded && now == stamp) return;
    loaded = true;
    stamp = now;
    // Starts empty, so that settings of a file deleted since do not linger.
    document = Json::object();
    std::error_code error;
    if (!fs::exists(path, error)) return;
    // Reading a folder would throw from the stream: anything but a file is
    // told and read as empty settings, as a damaged file is.
    std::ifstream in(path);
    // With exceptions turned off, damaged text yields a discarded value, which is no object and
    // takes the branch for defaults.
    Json parsed = fs::is_regular_file(path, error) && in ? Json::parse(in, nullptr, false) : Json();
    if (parsed.is_object()) {
      document = std::move(parsed);
    } else {
      std::fprintf(stderr, "[settings] %s is not a settings file; using defaults\n", path.c_str());
    }
  }

  bool Save() {
    std::error_code error;
    const fs::path target(path);
    fs::create_directories(target.parent_path(), error);
    // Written beside the target so that the rename stays within one file system and replaces the
    // file in one step. The process id keeps two processes from writing the same temporary file.
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    {
      std::ofstream out(temp, std::ios::trunc);
      // The replace handler substitutes invalid UTF-8, for which dump would otherwise throw.
      out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
      out.flush();
      if (!out) {
        fs::remove(temp, error);
        return false;
      }
    }
    fs::rename(temp, target, error);
    if (error) {
      fs::remove(temp, error);
      return false;
    }
    // Keeps the next Refresh from reading back what was just written.
    stamp = StampOf(path);
    return true;
  }

  // Returns nullptr for a member that is not an object, even with create set, so such a member is
  // never overwritten. The pointer is good only until the document is changed or read again.
  Json* Key(const char* key, bool create) {
    auto it = FindNoCase(document, key);
    if (it != document.end()) return it->is_object() ? &*it : nullptr;
    if (!create) return nullptr;
    return &(document[key] = Json::object());
  }

  const Json* Value(const char* key, const char* name) {
    Json* values = Key(key, false);
    if (!values) return nullptr;
    auto it = FindNoCase(*values, name);
    return it == values->end() ? nullptr : &*it;
  }

  bool Write(const char* key, const char* name, Json value) {
    Json* values = Key(key, true);
    if (!values) return false;
    auto it = FindNoCase(*values, name);
    // Removes the old spelling first: writing "width" over a stored "Width" leaves one member, not
    // two.
    if (it != values->end()) values->erase(it);
    (*values)[name] = std::move(value);
    return Save();
  }
};

CSettingsStore::CSettingsStore() : m_impl(new Impl) {}

CSettingsStore& CSettingsStore::Instance() {
  static CSettingsStore store;
  return store;
}

void CSettingsStore::SetFilePath(const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_impl->path = path;
  m_impl->loaded = false;
}

std::string CSettingsStore::GetFilePath() const {
  std::lock_guard lock(m_mutex);
  return m_impl->path;
}

BOOL CSettingsStore::KeyExists(const char* key) {
  std::lock_guard lock(m_mutex);
  m_impl->Refresh();
  return m_impl->Key(key, false) != nullptr;
}

BOOL CSettingsStore::CreateKey(const char* key) {
  std::lock_guard lock(m_mutex);
  m_impl->Refresh();
  // An existing key returns early, without rewriting the file.
  if (m_impl->Key(key, false)) return TRUE;
  if (!m_impl->Key(key, true)) return FALSE;
  return m_impl->Save();
}

BOOL CSettingsStore::ReadString(const char* key, const char* name, CString& value) {
  std::lock_guard lock(m_mutex);
  m_impl->Refresh();
  const Json* found = m_impl->Value(key, name);
  if (!found) return FALSE;
  if (found->is_string()) {
    value = CString(found->get<std::string>());
  } else if (found->is_number_unsigned()) {
    value.Format("%u", static_cast<unsigned>(found->get<std::uint64_t>()));
  } else {
    // Negative and fractional numbers, booleans and nested values end here, with value left
    // untouched.
    return FALSE;
  }
  return TRUE;
}

BOOL CSettingsStore::ReadDword(const char* key, const char* name, DWORD& value) {
  std::lock_guard lock(m_mutex);
  m_impl->Refresh();
  const Json* found = m_impl->Value(key, name);
  if (!found) return FALSE;
  if (found->is_number_unsigned()) {
    // Keeps the low 32 bits: 4294967297 reads as 1.
    value = static_cast<DWORD>(found->get<std::uint64_t>());
    return TRUE;
  }
  int number = 0;
  if (found->is_string() && ParseInt(found->get<std::string>().c_str(), number)) {
    value = static_cast<DWORD>(number);
    return TRUE;
  }
  return FALSE;
}

BOOL CSettingsStore::WriteString(const char* key, const char* name, const char* value) {
  std::lock_guard lock(m_mutex);
  m_impl->Refresh();
  return m_impl->Write(key, name, std::string(value ? value : ""));
}

BOOL CSettingsStore::WriteDword(const char* key, const char* name, DWORD value) {
  std::lock_guard lock(m_mutex);
  m_impl->Refresh();
  // Stored as unsigned, the kind of number that ReadString and ReadDword test for.
  return m_impl->Write(key, name, static_cast<std::uint64_t>(value));
}

BOOL CSettingsStore::DeleteValue(const char* key, const char* name) {
  std::lock_guard lock(m_mutex);
  m_impl->Refresh();
  Json* values = m_impl->Key(key, false);
  if (!values) return FALSE;
  auto it = FindNoCase(*values, name);
  if (it == values->end()) return FALSE;
  values->erase(it);
  return m_impl->Save();
}
