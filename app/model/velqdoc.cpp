/*
 * Holds the one open project and moves it between memory and the project file. New and loaded
 * projects both come in through ReplaceProject, which frees the old one and clears the path;
 * opening and saving set the path only after the base class has succeeded. Steps that depend on
 * the application go through Host(), which falls back to a built-in host.
 */
#include "app/model/velqdoc.h"

#include <atomic>
#include <memory>

#include "app/model/paths.h"
#include "platform/system/messages.h"

IMPLEMENT_DYNCREATE(CVELQDoc, CDocument)

namespace {

// Messages after a new project was (or could not be) made from the base model.
constexpr UINT IDS_NEW_PROJECT_FAILED = 5007;
constexpr UINT IDS_NEW_PROJECT_MADE = 5008;

// The host used while the application has installed none.
class BuildHost : public IVELQDocHost {
 public:
  BOOL IsStandAlone() const override { return FALSE; }
  CString GetVersionText() const override {
    return CString::Formatted("%d.%d.%d build(%d)", VELQ_VERSION_MAJOR, VELQ_VERSION_MINOR, VELQ_VERSION_PATCH, 0);
  }
  BOOL CreateProjectFromBaseModel(CVELQDoc&, const CString&) override { return FALSE; }
};

BuildHost g_buildHost;
std::atomic<IVELQDocHost*> g_host{nullptr};
std::atomic<CVELQDoc*> g_document{nullptr};

IVELQDocHost& Host() {
  IVELQDocHost* host = g_host.load();
  return host ? *host : g_buildHost;
}

}  // namespace

IVELQDocHost* SetVELQDocHost(IVELQDocHost* host) { return g_host.exchange(host); }

CVELQDoc::CVELQDoc() { g_document.store(this); }

CVELQDoc::~CVELQDoc() {
  CVELQDoc* self = this;
  // Only the document still registered clears the pointer and the path helpers' path; if a later
  // document has taken its place, both are left alone. The exchange overwrites its first argument
  // on failure, hence the local copy of this.
  if (g_document.compare_exchange_strong(self, nullptr)) SetProjectFilePath(CString());
  delete m_project;
  m_project = nullptr;
}

CVELQDoc* CVELQDoc::GetDocument() { return g_document.load(); }

// Takes ownership of project. The swap comes before the path is cleared, so that the empty path
// goes to the new project; callers with a real path set it afterwards.
void CVELQDoc::ReplaceProject(CVELQProject* project) {
  delete m_project;
  m_project = project;
  SetProjectPath(CString());
}

void CVELQDoc::SetProjectPath(const CString& path) {
  if (m_project) m_project->SetFilePath(path);
  SetProjectFilePath(path);
}

BOOL CVELQDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  ReplaceProject(new CVELQProject);
  UpdateAllViews(nullptr);
  if (!Host().IsStandAlone()) return TRUE;
  // The former project is already deleted here, so a failure cannot bring it back.
  if (!Host().CreateProjectFromBaseModel(*this, CString())) {
    AfxMessageBox(IDS_NEW_PROJECT_FAILED, MB_OK);
    return FALSE;
  }
  AfxMessageBox(IDS_NEW_PROJECT_MADE, MB_OK);
  return TRUE;
}

BOOL CVELQDoc::NewDocument(const CString& documentPath) {
  if (!CDocument::OnNewDocument()) return FALSE;
  ReplaceProject(new CVELQProject);
  if (!Host().CreateProjectFromBaseModel(*this, documentPath)) return FALSE;
  UpdateAllViews(nullptr);
  return TRUE;
}

BOOL CVELQDoc::OnOpenDocument(const char* path) {
  if (!CDocument::OnOpenDocument(path)) return FALSE;
  SetProjectPath(path);
  return TRUE;
}

BOOL CVELQDoc::OnSaveDocument(const char* path) {
  // The path changes only once the file is safely written.
  if (!CDocument::OnSaveDocument(path)) return FALSE;
  SetProjectPath(path);
  return TRUE;
}

void CVELQDoc::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    if (!m_project) AfxThrowArchiveException(CArchiveException::generic, "there is no project to save");
    ar << Host().GetVersionText();
    ar.WriteObject(m_project);
    return;
  }
  CString version;  // of the program that wrote the file; not needed to read it
  ar >> version;
  // The unique_ptr frees the new project if the check below throws; m_project stays untouched
  // until release() hands the new one over.
  std::unique_ptr<CVELQProject> project(static_cast<CVELQProject*>(ar.ReadOwnedObject(RUNTIME_CLASS(CVELQProject))));
  if (ar.BytesLeft() != 0) AfxThrowArchiveException(CArchiveException::generic, "data after the end of the project");
  ReplaceProject(project.release());
}
