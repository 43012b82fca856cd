#pragma once
// The pre/post program's data as the system reads and writes it: the scan
// of a worksheet (subsystems, their areas, the property items of each area's
// front side), the table of default layer databases, the materials of a
// layer database, and the small wrappers of the program's worksheet, layer
// database and configuration item. The operations that read and write them
// through the program's project are COrvelApplication's (comapplication.h).
//
// The records are plain values; nothing in them refers back to the program.
#include <array>
#include <vector>

#include "datacore/qxcom.h"
#include "platform/classlib/array.h"

using CStringArray = CArray<CString>;

// Names paired with values, in insertion order, names unique.
class CNameIndexTable {
 public:
  // The value of name (exact comparison); -1 when absent.
  int Find(const char* name) const;
  // Appends name with value and gives the new entry's index; a name that is
  // present keeps its entry, whose value is given.
  int Add(const char* name, int value);
  void RemoveAll();
  int GetCount() const { return m_names.GetSize(); }
  const CString& GetName(int i) const { return m_names[i]; }
  int GetValue(int i) const { return m_values[i]; }

 private:
  int IndexOf(const char* name) const;

  CArray<int> m_values;
  CStringArray m_names;
};

// One material of a layer database.
class CLayerMaterialRecord {
 public:
  static constexpr int kItemCount = 18;
  // Items below this are never written back.
  static constexpr int kFirstWrittenItem = 4;

  CString item[kItemCount];    // "DBLayerMaterialItem" 0 .. 17
  CString itemEq[kItemCount];  // "DBLayerMaterialItemEq" 0 .. 17
  BOOL isYoungsFreq = FALSE;   // Young's modulus given per frequency
  CStringArray youngsFreq;     // frequencies of the points, as texts
  CStringArray youngsValue;    // Young's modulus at those frequencies
  BOOL isLossFreq = FALSE;     // loss factor given per frequency
  CStringArray lossFreq;
  CStringArray lossValue;

  // Resizes both lists of the kind together; new entries are empty.
  void SetYoungsFreqCount(int count);
  void SetLossFreqCount(int count);
};

// One property item of an area: a layer and its texts.
struct CScanPropertyItem {
  static constexpr int kItemCount = 24;
  int layerNo = 0;                  // the layer's number in the program
  CString items[kItemCount];        // material name, database, parameter values
  int lockNumber = 0;               // above 0: a locked material
};

struct CScanAreaRecord {
  std::vector<CScanPropertyItem> frontItems;  // in the program's order
};

struct CScanSubsystemRecord {
  CString shell;  // the subsystem's name; the key of the list
  std::vector<CScanAreaRecord> areas;
};

// Scan subsystems in order, shells unique.
class CScanSubsystemArray {
 public:
  int GetCount() const { return static_cast<int>(m_records.size()); }
  const CScanSubsystemRecord& operator[](int i) const { return m_records[static_cast<size_t>(i)]; }
  // Replaces the record with the same shell (exact comparison) in place, or appends.
  void Add(CScanSubsystemRecord record);
  auto begin() const { return m_records.begin(); }
  auto end() const { return m_records.end(); }

 private:
  std::vector<CScanSubsystemRecord> m_records;
};

class COrvelCOM_Worksheet : public CQxCOMObject {
 public:
  void BareAllSubsystems(BOOL flag);
};

class COrvelCOM_LayerDatabase : public CQxCOMObject {
 public:
  // Reads the material into record; FALSE, record unchanged, when record is
  // NULL (nothing sent) or the database has no such material.
  BOOL GetMaterial(const char* name, CLayerMaterialRecord* record);
};

class COrvelCOM_ConfigItem : public CQxCOMObject {
 public:
  CString GetKeyword();
  CString GetValue();
};
