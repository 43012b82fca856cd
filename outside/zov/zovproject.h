#pragma once
// The stand-in's application object ("ZOV.Application") and its open
// project: the model projects (0 is the base), the initial cavity damping
// they share, the file it was read from, and the import of trims from a
// pre/post project.
#include <memory>

#include "outside/zov/zovmodel.h"
#include "platform/automation/factory.h"

class CQxUnfixVecFunc;

class CZsProject : public CZsElement {
  DECLARE_DYNAMIC(CZsProject)
  DECLARE_DISPATCH_MAP()
 public:
  CZsProject();
  ~CZsProject() override;

  int GetModelCount() const { return GetChildCount(); }
  CZsModelProject* Model(int i) const;
  CZsModelProject* AddModel(CZsModelProject* model);
  // The initial damping loss factor of each cavity per band: a vector
  // function over the cavities, shared by every model project.
  CQxUnfixVecFunc* InitialDamping() const { return m_initialDamping.get(); }
  void SetInitialDamping(CQxUnfixVecFunc* function);
  // Whether the trims see a diffuse field or normal incidence.
  zov::Incidence GetIncidence() const { return m_incidence; }
  void SetIncidence(zov::Incidence incidence) { m_incidence = incidence; }
  zov::TrimOptions TrimOptions() const;
  const CString& GetPath() const { return m_path; }
  void SetPath(const CString& path) { m_path = path; }

 protected:
  BOOL Save();
  BSTR GetFilePathName();
  LONG GetModelProjectCount();
  IDispatch* ModelProject(LONG index);
  void RemoveModelProject(LONG index);
  IDispatch* CopyModelProject(LONG source, const char* name, BOOL flag);
  BOOL ImportORVELFromFile(const char* path, LONG modelIndex, const VARIANT& list);
  BOOL ImportORVELFromIDispatch(IDispatch* source, LONG modelIndex, const VARIANT& list);
  void UpdateModelProject(LONG index);
  void UpdateASEAData(LONG index);
  void UpdateHSEAData(LONG index, BOOL flag);
  void UpdateSelfAdjustingParams();
  IDispatch* GetInitialCavityIDlfData();

 private:
  // The model project of a served index; raises an index error otherwise.
  CZsModelProject* ModelAt(LONG index, int position) const;

  CString m_path;
  zov::Incidence m_incidence = zov::Incidence::Diffuse;
  std::unique_ptr<CQxUnfixVecFunc> m_initialDamping;
};

// The application object. Each activation of "ZOV.Application" runs in an
// instance of its own, which ends, with every unsaved edit, when its last
// reference is released or when it is ended by its process id.
class CZsApplication : public CCmdTarget {
  DECLARE_DYNCREATE(CZsApplication)
  DECLARE_DISPATCH_MAP()
 public:
  static COleObjectFactory factory;
  // The version text the stand-in reports.
  static constexpr const char* kVersion = "4.3.7 build(10430)";

  CZsApplication();
  ~CZsApplication() override;

  CZsProject* Project() const { return m_project.get(); }
  void OnUnknownDispatchName(const char* name) override { ZsLogUnknownMember(*this, name); }

 protected:
  void SetVisible(BOOL show);
  BOOL IsVisisble();
  BOOL OpenProjectFile(const char* path);
  IDispatch* GetProjectFile();
  void CloseProjectFile();
  void CloseWindows();
  BSTR GetVersion();
  LONG GetProcessID();

 private:
  std::unique_ptr<CZsProject> m_project;
  BOOL m_visible = FALSE;
};
