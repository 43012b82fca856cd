#pragma once
// The stand-in's served objects. Each activation of "ORVEL2.Application"
// runs in an instance of its own (platform/automation/instance.h); the
// objects below live in that instance.
//
// The open project is one Document shared by the objects handed out for
// it. Closing the project (or opening another) marks the document closed,
// and the objects still held for it then raise. A scan is a snapshot of one
// worksheet taken by "DoScanSubsystem"; its objects raise once it is
// released.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "outside/orvel/project.h"
#include "platform/automation/factory.h"
#include "platform/classlib/cmdtarget.h"

namespace orvel {

struct ScannedItem {
  LONG layerNo = 0;
  LONG lockNumber = 0;
  std::array<std::string, kPropertyTextCount> texts;
};

struct ScannedArea {
  std::vector<ScannedItem> front;
};

struct ScannedSubsystem {
  std::string shell;
  std::vector<ScannedArea> areas;
};

struct Scan {
  std::vector<ScannedSubsystem> subsystems;
  bool released = false;
};

struct Document {
  Project project;
  std::string path;
  bool closed = false;
  LONG worksheetIndex = 0;
  std::shared_ptr<Scan> scan;
};

}  // namespace orvel

// Base of the served objects: automation on, unknown member names logged.
class COrvelSrvObject : public CCmdTarget {
 public:
  explicit COrvelSrvObject(const char* label);
  void OnUnknownDispatchName(const char* name) override;

 private:
  const char* m_label;
};

// Base of the objects that belong to the open project.
class COrvelSrvDocObject : public COrvelSrvObject {
 public:
  COrvelSrvDocObject(const char* label, std::shared_ptr<orvel::Document> document);

 protected:
  // The document; raises when it has been closed.
  orvel::Document& Doc();
  const std::shared_ptr<orvel::Document>& DocRef() const { return m_document; }

 private:
  std::shared_ptr<orvel::Document> m_document;
};

class COrvelSrvProject;

class COrvelSrvApplication : public COrvelSrvObject {
  DECLARE_DYNCREATE(COrvelSrvApplication)
  DECLARE_DISPATCH_MAP()
 public:
  COrvelSrvApplication();
  ~COrvelSrvApplication() override;
  static COleObjectFactory factory;

 protected:
  void SetVisible(BOOL show);
  BOOL IsVisible();
  BOOL OpenProjectFile(const char* path);
  IDispatch* GetProjectFile();
  void CloseProjectFile();
  void CloseWindows();
  BSTR GetVersion();
  LONG GetProcessID();

 private:
  bool m_visible = false;
  COrvelSrvProject* m_project = nullptr;  // one reference held
};

class COrvelSrvProject : public COrvelSrvDocObject {
  DECLARE_DISPATCH_MAP()
 public:
  explicit COrvelSrvProject(std::shared_ptr<orvel::Document> document);
  // Marks the document closed: every object of it raises from now on.
  void Close();

 protected:
  BOOL Save();
  BSTR GetFilePathName();
  IDispatch* GetWorksheet(LONG index);
  LONG GetWorksheetIndex();
  void SetWorksheetIndex(LONG index);
  LONG GetConfigCount();
  IDispatch* GetConfig(LONG index);
  IDispatch* GetLayerDatabase(const char* name);
  BOOL DoScanSubsystem(LONG mode);
  LONG GetScanSubsystemCount();
  IDispatch* GetScanSubsystem(LONG index, const char* accessCode);
  void ReleaseScanSubsystem();
  BSTR GetDocumentText();

 private:
  orvel::Scan& OpenScan();
};

class COrvelSrvWorksheet : public COrvelSrvDocObject {
  DECLARE_DISPATCH_MAP()
 public:
  COrvelSrvWorksheet(std::shared_ptr<orvel::Document> document, size_t index);

 protected:
  void BareAllSubsystems(BOOL bare);

 private:
  size_t m_index;
};

class COrvelSrvConfigItem : public COrvelSrvDocObject {
  DECLARE_DISPATCH_MAP()
 public:
  COrvelSrvConfigItem(std::shared_ptr<orvel::Document> document, size_t index);

 protected:
  BSTR GetKeyword();
  BSTR GetValue();

 private:
  size_t m_index;
};

class COrvelSrvLayerDatabase : public COrvelSrvDocObject {
  DECLARE_DISPATCH_MAP()
 public:
  COrvelSrvLayerDatabase(std::shared_ptr<orvel::Document> document, size_t index);

 protected:
  IDispatch* GetMaterial(const char* name);

 private:
  size_t m_index;
};

class COrvelSrvMaterial : public COrvelSrvDocObject {
  DECLARE_DISPATCH_MAP()
 public:
  COrvelSrvMaterial(std::shared_ptr<orvel::Document> document, size_t database, size_t material);

 protected:
  BSTR GetItem(LONG index);
  void SetItem(LONG index, const char* text);
  BSTR GetItemEq(LONG index);
  void SetItemEq(LONG index, const char* text);
  BOOL GetIsYoungsFreq();
  LONG GetYoungsFreqCount();
  BSTR GetYoungsFreq(LONG index);
  BSTR GetYoungsFreqValue(LONG index);
  void SetYoungsFreq(BOOL enabled);
  BOOL SetYoungsFreqList(const char* frequencies, const char* values);
  BOOL GetIsLossFreq();
  LONG GetLossFreqCount();
  BSTR GetLossFreq(LONG index);
  BSTR GetLossFreqValue(LONG index);
  void SetLossFreq(BOOL enabled);
  BOOL SetLossFreqList(const char* frequencies, const char* values);

 private:
  orvel::Material& Get();
  const orvel::FrequencyPoint& Point(const orvel::FrequencyList& list, LONG index, const char* what);
  BOOL SetList(orvel::FrequencyList& list, const char* member, const char* frequencies, const char* values);
  size_t m_database;
  size_t m_material;
};

// Base of the objects of a scan.
class COrvelSrvScanObject : public COrvelSrvObject {
 public:
  COrvelSrvScanObject(const char* label, std::shared_ptr<orvel::Scan> scan);

 protected:
  // The scan; raises once it has been released.
  orvel::Scan& TheScan();
  std::shared_ptr<orvel::Scan> ScanRef() const { return m_scan; }

 private:
  std::shared_ptr<orvel::Scan> m_scan;
};

class COrvelSrvScanSubsystem : public COrvelSrvScanObject {
  DECLARE_DISPATCH_MAP()
 public:
  COrvelSrvScanSubsystem(std::shared_ptr<orvel::Scan> scan, size_t subsystem);

 protected:
  BSTR GetShell();
  LONG GetAreasCount();
  IDispatch* GetAreas(LONG index);

 private:
  size_t m_subsystem;
};

class COrvelSrvArea : public COrvelSrvScanObject {
  DECLARE_DISPATCH_MAP()
 public:
  COrvelSrvArea(std::shared_ptr<orvel::Scan> scan, size_t subsystem, size_t area);

 protected:
  LONG GetFProps1Count();
  IDispatch* GetFProps1(LONG index);

 private:
  const orvel::ScannedArea& Get();
  size_t m_subsystem;
  size_t m_area;
};

class COrvelSrvPropertyItem : public COrvelSrvScanObject {
  DECLARE_DISPATCH_MAP()
 public:
  COrvelSrvPropertyItem(std::shared_ptr<orvel::Scan> scan, size_t subsystem, size_t area, size_t item);

 protected:
  LONG GetLayerNo();
  BSTR Item(LONG index);
  LONG GetLockNumber();

 private:
  const orvel::ScannedItem& Get();
  size_t m_subsystem;
  size_t m_area;
  size_t m_item;
};
