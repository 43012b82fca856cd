#pragma once
// The SEA data set: the root element of one model's data. It keeps its
// subsystems (a table it hands to its vector and matrix functions), its
// frequency domain (a band manager), connection flags between subsystems per
// band, a serial number and creation time, a merge order and typed values,
// and finds its standard child functions.
#include <memory>
#include <vector>

#include "datacore/element.h"
#include "datacore/stddata.h"
#include "datacore/stringlist.h"
#include "platform/classlib/datetime.h"
#include "platform/classlib/file.h"

class COctaveManager;
class CQxClfFunc;
class CQxDlfFunc;
class CQxMatFunc;
class CQxVecFunc;

class CQxData : public CMElement, public IQxStdDataAccessor {
  DECLARE_SERIAL(CQxData)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
 public:
  // What the extraction hooks of this class return for a value.
  static constexpr double kNoValue = -3.4028234663852886e+38;
  // Connection flag bits read here.
  enum : unsigned char { kConnected = 0x01, kConnectionMark = 0x10 };

  CQxData() : CQxData(CString(), nullptr, -1, -1, 0.0, 0.0) {}
  // An empty subsystem table, the band list of the domain, the next serial
  // number and the current time.
  CQxData(CString name, CMElement* parent, int id, int domainType, double start, double end);
  ~CQxData() override;

  static unsigned GetCreationCount() { return sm_nCreation; }
  static void SetCreationCount(unsigned count) { sm_nCreation = count; }

  // ---- extraction hooks of derived data sets (nothing here) ----
  virtual double ExtractClf(CString from, CString to, unsigned band);
  virtual int ExtractClf(CString from, CString to, double* values, unsigned count);
  virtual CMElement* ExtractClf(CString from, CString to);
  virtual double ExtractTotalDlf(CString subsystem, unsigned band);
  virtual int ExtractTotalDlf(CString subsystem, double* values, unsigned count);
  virtual CMElement* ExtractTotalDlf(CString subsystem);
  virtual double ExtractIntrinsicDlf(CString subsystem, unsigned band);
  virtual int ExtractIntrinsicDlf(CString subsystem, double* values, unsigned count);
  virtual CMElement* ExtractIntrinsicDlf(CString subsystem);
  virtual double ExtractModalDensity(CString subsystem, unsigned band);
  virtual int ExtractModalDensity(CString subsystem, double* values, unsigned count);
  virtual double ExtractWaveNumber(CString subsystem, unsigned band);
  virtual int ExtractWaveNumber(CString subsystem, double* values, unsigned count);

  // ---- standard children: the first element found at depth 1 (this data
  // set, then its children) by ID or name, NULL unless of the class. With
  // bMessage a missing one is reported in a message box. ----
  virtual CQxMatFunc* GetEtaMatrix(int bMessage);
  virtual CQxVecFunc* GetModalDensity(int bMessage);
  virtual CQxVecFunc* GetWaveNumber(int bMessage);
  virtual CQxMatFunc* GetClfDlfMatrix(int bMessage);
  // The coupling loss factor from `from` to `to`. Unless bNoReverse, one
  // stored the other way round is found too, and then from and to are
  // exchanged to name its direction.
  virtual CQxClfFunc* GetClf(CString& from, CString& to, int bNoReverse);
  virtual CQxDlfFunc* GetTotalDlf(CString subsystem);
  virtual CQxDlfFunc* GetIntrinsicDlf(CString subsystem);

  virtual BOOL IsMerge() const { return m_mergeOrder > 0; }
  virtual int GetMergeOrder() const { return m_mergeOrder; }
  virtual void SetMergeOrder(int order) { m_mergeOrder = order; }

  // ---- connection flags, keyed by the all-subsystems table ----
  // Empties out, then lists in that table's order every other subsystem
  // connected to name in the band: with mask 255 by a flag either way,
  // otherwise by a flag of name towards it whose bits 0x01 and 0x10 equal
  // the mask's. Wave marks of name are ignored.
  virtual void GetConnections(CString name, CQxSubsystemTable* out, unsigned band, unsigned char mask) const;
  // The flag of a towards b in the band; 0 when either is unknown.
  virtual unsigned char IsConnected(CString a, CString b, unsigned band) const;
  // Keys the flags by the table (not owned; its owner keeps it alive) and
  // makes them all 0 for every band; then UpdateConnectionInfo. FALSE
  // without a table, subsystems or bands.
  virtual BOOL CreateConnectionInfo(CQxSubsystemTable* allSubsystems);
  // Fills the flags in a derived data set; FALSE here.
  virtual BOOL UpdateConnectionInfo();

  // ---- text form ----
  // Name, domain keyword, first and last band centre, the user-defined
  // bands, the subsystem names and an empty line. Numbers are written in
  // full precision with a decimal point; the keywords do not depend on the
  // language.
  virtual BOOL Export(CStdioFile& file) const;
  // Reads what Export writes (and the keywords of the language library's
  // texts). FALSE, with nothing changed, on any malformed or missing line.
  virtual BOOL Import(CStdioFile& file);
  // Brings derived data up to date; here UpdateConnectionInfo.
  virtual BOOL UpdateAllData(CQxData* source, LONG hint, CObject* extra);

  // ---- frequency domain ----
  // Makes a new band manager: type 3 an empty user-defined list, any other
  // type the computed list from start to end.
  void SetFreqInfo(int type, double start, double end);
  int GetFreqDomainType() const { return m_domainType; }
  double GetStartFreq() const { return m_start; }
  double GetEndFreq() const { return m_end; }
  COctaveManager* GetOctaveManager() const { return m_bands.get(); }
  unsigned GetFreqCount() const;
  double GetFreq(unsigned i) const;

  // ---- subsystems ----
  // The own table. Change it through SetSubsystemTable (or Import), which
  // keeps the children and connection flags in step.
  CQxSubsystemTable* GetSubsystemTable() const { return m_subsystems.get(); }
  // Replaces the own table's names by copies of the table's (the own table
  // itself may be given after it was changed), hands the table to the
  // children again and, when the connection flags are keyed by the own
  // table, makes them anew.
  void SetSubsystemTable(const CQxSubsystemTable* table);
  // Replaces out's names by copies of the own table's.
  void GetSubsystemTable(CQxSubsystemTable* out) const;
  unsigned GetSubsystemCount() const;
  CString GetSubsystem(unsigned i) const;
  CQxSubsystemTable* GetAllSubsystems() const { return m_allSubsystems; }

  unsigned GetSerialNumber() const { return m_serialNumber; }
  CTime GetCreationTime() const { return m_creationTime; }

  const CQxStdDataList* GetQxStdDataList() const override { return &m_stdData; }
  CQxStdDataList* GetQxStdDataList() override { return &m_stdData; }

  void Serialize(CArchive& ar) override;

 protected:
  // ---- served members ----
  LONG OleGetSerialNumber();
  DATE OleGetDateCreated();
  short OleGetFreqDomainType();
  double OleGetStartFreq();
  double OleGetEndFreq();
  LONG OleGetFreqCount();
  IDispatch* OleGetSubsystemTable();
  void OleSetSubsystemTable(IDispatch* table);
  LONG OleGetSubsystemCount();
  void OleSetFreqInfo(short type, double start, double end);
  short OleConnectionType(const char* a, const char* b, LONG band);
  void OleGetConnections(const char* name, LONG band, short mask, IDispatch* table);
  VARIANT OleGetConnections2(const char* name, LONG band, short mask);
  BOOL OleCreateConnectionInfo(IDispatch* table);
  BOOL OleUpdateConnectionInfo();
  double OleGetFreq(LONG band);
  BSTR OleGetSubsystem(LONG index);

  // Hands the own table to each direct child that borrows one: a matrix
  // function gets it for rows and columns, a vector function as its table;
  // functions that own their tables are left alone.
  void SetChildSubsystemTable();
  // The flag of subsystem i towards j in the band (indices of the
  // all-subsystems table), for derived data sets that fill the flags; all
  // three must lie inside the flags (HasConnectionFlag).
  unsigned char& ConnectionFlag(int i, int j, unsigned band);
  bool HasConnectionFlag(int i, int j, unsigned band) const;
  // Takes over a band list with the domain it stands for: the list that
  // Import or loading read, or a derived data set's own list.
  void TakeBands(std::unique_ptr<COctaveManager> bands, int type, double start, double end);

 private:
  // After the own table changed: the children and the flags follow it.
  void OnSubsystemsChanged();
  // Index in the all-subsystems table of name without its wave mark, -1
  // when absent or not covered by the flags.
  int ConnectionIndex(CString name) const;
  unsigned char Flag(int i, int j, unsigned band) const;
  // Looks a standard child up by ID, with the message of textId when missing.
  CMElement* FindStandardChild(int id, const CRuntimeClass* runtimeClass, int bMessage, UINT textId);

  int m_mergeOrder = -1;
  // The own table; clients may hold it too, so it is released, not deleted.
  std::unique_ptr<CQxSubsystemTable, CQxSubsystemTableRelease> m_subsystems;
  CQxSubsystemTable* m_allSubsystems = nullptr;
  // A table a client handed to CreateConnectionInfo, held with one reference
  // so that the flags' key stays valid whatever the client does with it.
  CQxSubsystemTable* m_heldConnectionTable = nullptr;
  // flag[i][j][band] at (i * n + j) * m_flagBands + band.
  std::vector<unsigned char> m_flags;
  int m_n = 0;
  unsigned m_flagBands = 0;
  unsigned m_serialNumber = 0;
  CTime m_creationTime;
  std::unique_ptr<COctaveManager> m_bands;
  int m_domainType = -1;
  double m_start = 0;
  double m_end = 0;
  CQxStdDataList m_stdData;

  static unsigned sm_nCreation;
};
