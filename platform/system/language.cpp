/*
 * Finds a language's shared library, loads it, and holds the one the process currently uses. Load
 * tries candidate paths in turn and accepts a library only when its entry function returns
 * resources of the expected ABI version with texts. AfxSetResourceLibrary then makes it current:
 * it fills CTextTable, swaps the owner pointer and changes the toolkit's translator. The folder
 * and the current library share g_mutex.
 */
#include "platform/system/language.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "lang/langabi.h"
#include "platform/system/messages.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::string g_folder;
std::unique_ptr<CLanguageLibrary> g_current;

std::string ProgramFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

// The toolkit's own texts (message-box buttons, file dialogs) in the
// language of the library, from the toolkit's translations that the system
// ships; English needs none.
void UseToolkitTexts(int languageId) {
  static QTranslator* current = nullptr;
  if (!QCoreApplication::instance()) return;
  if (current) {
    QCoreApplication::removeTranslator(current);
    delete current;
    current = nullptr;
  }
  // Id 0, passed when no library is set, also ends here, after the earlier translator has been
  // removed.
  if (languageId != 17) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    std::fprintf(stderr, "[language] the toolkit's Japanese texts (qtbase_ja.qm) are not installed\n");
    return;
  }
  current = translator.release();
  QCoreApplication::installTranslator(current);
}

}  // namespace

CLanguageLibrary::~CLanguageLibrary() {
  // m_resources came from this handle's entry function, so the getters that read it depend on the
  // handle staying open.
  if (m_handle) ::dlclose(m_handle);
}

std::string CLanguageLibrary::FileNameFor(int languageId) {
  return languageId == 17 ? "libVELQ_jpn.so" : "libVELQ_eng.so";
}

std::unique_ptr<CLanguageLibrary> CLanguageLibrary::Load(int languageId, std::string* error) {
  const std::string file = FileNameFor(languageId);
  std::vector<std::string> candidates;
  const std::string folder = GetLanguageLibraryFolder();
  if (!folder.empty()) {
    candidates.push_back((fs::path(folder) / file).string());
  } else {
    if (const std::string own = ProgramFolder(); !own.empty()) candidates.push_back((fs::path(own) / file).string());
    candidates.push_back(file);
  }
  std::string reason = "not found";
  for (const std::string& candidate : candidates) {
    // Only a path with a slash is tested as a file. A bare name such as libVELQ_jpn.so goes
    // straight to dlopen, which searches the system's library paths; fs::exists would look in the
    // working directory instead.
    if (candidate.find('/') != std::string::npos && !fs::exists(candidate)) continue;
    void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      // A later candidate's failure overwrites this, so the caller is told the last reason.
      reason = why ? why : "cannot be loaded";
      continue;
    }
    auto entry = reinterpret_cast<VelqLanguageEntry>(::dlsym(handle, kVelqLanguageEntryName));
    const VelqLanguageResources* resources = entry ? entry() : nullptr;
    if (!resources || resources->abiVersion != kVelqLanguageAbi || !resources->texts) {
      ::dlclose(handle);
      reason = candidate + " is not a language library of this program";
      continue;
    }
    // make_unique cannot reach the private constructor. Once m_handle is set, the destructor
    // closes the handle.
    std::unique_ptr<CLanguageLibrary> library(new CLanguageLibrary);
    library->m_handle = handle;
    library->m_resources = resources;
    library->m_path = candidate;
    for (unsigned i = 0; i < resources->textCount; ++i)
      library->m_texts[resources->texts[i].id] = CString(resources->texts[i].text ? resources->texts[i].text : "");
    return library;
  }
  if (error) *error = file + ": " + reason;
  return nullptr;
}

int CLanguageLibrary::GetLanguageId() const { return m_resources->languageId; }
CString CLanguageLibrary::GetName() const { return CString(m_resources->libraryName); }
CString CLanguageLibrary::GetResourceRoot() const { return CString(m_resources->resourceRoot); }

BOOL CLanguageLibrary::FindText(UINT id, CString& text) const {
  const auto found = m_texts.find(id);
  if (found == m_texts.end()) return FALSE;
  text = found->second;
  return TRUE;
}

void SetLanguageLibraryFolder(const std::string& folder) {
  std::lock_guard lock(g_mutex);
  g_folder = folder;
}

std::string GetLanguageLibraryFolder() {
  std::lock_guard lock(g_mutex);
  return g_folder;
}

CLanguageLibrary* AfxGetResourceLibrary() {
  std::lock_guard lock(g_mutex);
  return g_current.get();
}

std::unique_ptr<CLanguageLibrary> AfxSetResourceLibrary(std::unique_ptr<CLanguageLibrary> library) {
  // Read before the swap below, after which library holds the previous one.
  const int languageId = library ? library->GetLanguageId() : 0;
  {
    std::lock_guard lock(g_mutex);
    // Takes g_textMutex while g_mutex is held, so code holding g_textMutex must not call functions
    // that lock g_mutex.
    CTextTable::Replace(library ? library->GetTexts() : std::map<UINT, CString>());
    // The old library moves into the parameter and is returned, so it is not unloaded here.
    std::swap(g_current, library);
  }
  // Outside the lock: the toolkit tells every window, which may load texts.
  UseToolkitTexts(languageId);
  return library;
}
