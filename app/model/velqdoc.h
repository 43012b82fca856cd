#pragma once
// The document: holds the one project of the running program and reads and
// writes the project file.
//
// The project file is a class-library archive: the program's version text,
// then the project as an object (its group of cases with their result
// tables, the base model path, the frequency labels, the options, its
// element part). Saving is atomic (CDocument); loading reads a whole new
// project and puts it in place of the open one only when the file was read
// to its end without error, so that a damaged or newer file leaves the open
// project as it was.
#include "app/model/project.h"
#include "platform/classlib/document.h"

class CVELQDoc;

// What the document needs of the layers above it: the application's
// stand-alone flag and version text, and the run controller's step that
// makes a project from the base model. The application installs it; without
// one the program counts as started by automation, the version is the
// build's own, and no project can be made from the base model.
class IVELQDocHost {
 public:
  virtual BOOL IsStandAlone() const = 0;
  // "%d.%d.%d build(%d)": major, minor, patch, build.
  virtual CString GetVersionText() const = 0;
  virtual BOOL CreateProjectFromBaseModel(CVELQDoc& document, const CString& documentPath) = 0;

 protected:
  ~IVELQDocHost() = default;
};

// Installs the host (nullptr: none); returns the one it replaces.
IVELQDocHost* SetVELQDocHost(IVELQDocHost* host);

class CVELQDoc : public CDocument {
  DECLARE_DYNCREATE(CVELQDoc)
 public:
  CVELQDoc();
  ~CVELQDoc() override;

  // The program's one document (the last one made), NULL when there is none.
  static CVELQDoc* GetDocument();

  // NULL until the document was made new or loaded.
  CVELQProject* GetProject() const { return m_project; }

  // A new, empty project; started by a user, it is then made from the base
  // model (message 5008, or 5007 and FALSE when that fails).
  BOOL OnNewDocument() override;
  // The same without messages and without the stand-alone test, for the
  // served application: the project is made from the base model and saved
  // under the path.
  BOOL NewDocument(const CString& documentPath);
  BOOL OnOpenDocument(const char* path) override;
  BOOL OnSaveDocument(const char* path) override;

  void Serialize(CArchive& ar) override;

 private:
  void ReplaceProject(CVELQProject* project);
  // Keeps the project file path in the project and tells the path helpers.
  void SetProjectPath(const CString& path);

  CVELQProject* m_project = nullptr;
};
