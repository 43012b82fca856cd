#pragma once
// Shared by the project-model tests: a document host with a fixed version,
// a small project of two cases and three materials, and a writer of archive
// bytes that follows the file format field by field, independently of the
// archive code.
#include <cstring>
#include <string>
#include <vector>

#include "app/drivers/zovcom.h"
#include "app/model/velqdoc.h"
#include "platform/classlib/archive.h"

namespace project_fixtures {

inline constexpr const char* kVersionText = "3.0.0 build(1)";

// A host as the application installs it, started by automation.
class TestDocHost : public IVELQDocHost {
 public:
  BOOL standAlone = FALSE;
  BOOL makeProjectSucceeds = FALSE;
  int makeProjectCalls = 0;
  BOOL IsStandAlone() const override { return standAlone; }
  CString GetVersionText() const override { return kVersionText; }
  BOOL CreateProjectFromBaseModel(CVELQDoc&, const CString&) override {
    ++makeProjectCalls;
    return makeProjectSucceeds;
  }
};

// Installs a host for the lifetime of the object.
class ScopedDocHost {
 public:
  ScopedDocHost() : m_previous(SetVELQDocHost(&host)) {}
  ~ScopedDocHost() { SetVELQDocHost(m_previous); }
  TestDocHost host;

 private:
  IVELQDocHost* m_previous;
};

// A material record whose every text tells where it stands.
inline CMaterialRecord MakeRecord(int number, const char* database, const char* material) {
  CMaterialRecord record;
  record.number = number;
  for (int t = 0; t < CMaterialRecord::kTextCount; ++t) record.text[t] = CString::Formatted("t%d.%d", number, t);
  record.text[0] = database;
  record.text[2] = material;
  for (int p = 0; p < CMaterialRecord::kParamCount; ++p) {
    CMaterialParam& param = record.param[p];
    param.Init(CString::Formatted("%d.%d", number, p), p == 2 ? 0 : -1, p >= 14 ? -1 : (p == 2 || p == 11 ? 1 : 0));
    if (p % 4 == 1) {
      param.upperBound = CString::Formatted("%d", 10 * p);
      param.lowerBound = CString::Formatted("%d", p);
      param.step = "5";
    }
  }
  record.tableIndex = number % 3 == 0 ? -1 : number;
  return record;
}

// The project of the golden file: two cases, three materials, one result table.
inline void FillGoldenProject(CVELQProject& project) {
  project.SetBaseModelPath("/models/VELQ_BASE_NI.zov");
  std::vector<double> bands = {100.0, 1000.0, 5000.0};
  CStringList labels;
  for (double hz : bands) labels.AddTail(CZovCOM_Data::FormatFrequencyLabel(hz));
  project.GetFrequencyLabels() = labels;
  project.SetProgress(CVELQProject::kProgressRunDone);
  project.SetRunOption(1);

  CVELQInputDataGroup* group = project.GetInputDataGroup();
  CVELQInputData* a = group->AddInputData("/m/a.zov");
  a->SetName("A1");
  a->SetOutputName("A1");
  a->SetORVELPath("/w/p.orvel");
  a->SetCalcMethod(1);
  a->SetResultMark(1);
  const double exp0[] = {0.1, 0.2, 0.3}, exp1[] = {1, 2, 3}, spl0[] = {80, 81, 82}, spl1[] = {79, 80.5, 81};
  for (int b = 0; b < 3; ++b) {
    a->Exp(0).Add(exp0[b]);
    a->Exp(1).Add(exp1[b]);
    a->TargetSPL(0).Add(spl0[b]);
    a->TargetSPL(1).Add(spl1[b]);
  }
  a->InsertMaterialSorted(MakeRecord(1, "Main", "3 Foam"));
  a->InsertMaterialSorted(MakeRecord(2, "Main", "12 Felt"));
  CVELQResultDataGroup* results = a->GetResultGroup();
  results->SetFirstBorderColumn(15);
  results->AddColouredRange({160, 3, 173, 15, 38});
  SheetTable& output = results->GetTable();
  output.Resize(2, 2);
  output.SetCell(0, 0, "OUTPUT");
  output.SetCell(0, 1, "0.500000");
  CVELQResultData* sheet = results->AddResultSheet("Calc#1", 0);
  sheet->GetTable().Resize(1, 3);
  sheet->GetTable().SetCell(0, 0, "1.250000");
  sheet->GetTable().SetCell(0, 2, "2");

  CVELQInputData* b = group->AddInputData("/m/b.zov");
  b->SetName("B2");
  b->SetOutputName("B2");
  b->SetORVELPath("/w/q.orvel");
  b->InsertMaterialSorted(MakeRecord(3, "Other", "Glass"));
}

// Little-endian archive bytes, written the way the file format reads.
class ArchiveBytes {
 public:
  ArchiveBytes& u8(unsigned v) { return Put<BYTE>(static_cast<BYTE>(v)); }
  ArchiveBytes& u16(unsigned v) { return Put<WORD>(static_cast<WORD>(v)); }
  ArchiveBytes& u32(unsigned v) { return Put<DWORD>(static_cast<DWORD>(v)); }
  ArchiveBytes& i32(int v) { return Put<LONG>(static_cast<LONG>(v)); }
  ArchiveBytes& f64(double v) { return Put<double>(v); }
  // A string: its length (one byte below 255, else 0xFF and 16 bits; the
  // texts here are shorter than 0xFFFE), then the bytes.
  ArchiveBytes& str(const std::string& text) {
    if (text.size() < 0xFF)
      u8(static_cast<unsigned>(text.size()));
    else
      u8(0xFF).u16(static_cast<unsigned>(text.size()));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
  }
  // The first object of a class: 0xFFFF, schema, name length, name.
  ArchiveBytes& newClass(unsigned schema, const std::string& name) {
    u16(0xFFFF).u16(schema).u16(static_cast<unsigned>(name.size()));
    m_bytes.insert(m_bytes.end(), name.begin(), name.end());
    return *this;
  }
  // A further object of the class numbered k.
  ArchiveBytes& knownClass(unsigned k) { return u16(0x8000 | k); }
  // A count in the class library's form (below 0xFFFF here).
  ArchiveBytes& count(unsigned n) { return u16(n); }
  // An element part: name, ID, child count, edit-name flag, delete flag.
  ArchiveBytes& element(const std::string& name, int id, int children) { return str(name).i32(id).i32(children).i32(0).i32(0); }
  ArchiveBytes& doubles(const std::vector<double>& values) {
    count(static_cast<unsigned>(values.size()));
    for (double v : values) f64(v);
    return *this;
  }
  const std::vector<BYTE>& bytes() const { return m_bytes; }

 private:
  template <typename T>
  ArchiveBytes& Put(T v) {
    BYTE raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    m_bytes.insert(m_bytes.end(), raw, raw + sizeof v);
    return *this;
  }
  std::vector<BYTE> m_bytes;
};

// A record as the case archive lays it out.
inline void WriteRecord(ArchiveBytes& out, const CMaterialRecord& record) {
  out.i32(record.number);
  for (const CString& text : record.text) out.str(text.str());
  out.i32(record.tableIndex);
  for (const CMaterialParam& param : record.param)
    out.str(param.value.str()).str(param.upperBound.str()).str(param.lowerBound.str()).str(param.step.str())
        .i32(param.perBandFlag).i32(param.logGridFlag);
}

// The golden file, field by field. Classes and objects share one counter:
// 1 CVELQProject, 2 the project, 3 CVELQInputDataGroup, 4 the group,
// 5 CVELQInputData, 6 case A1, 7 CVELQResultDataGroup, 8 its group,
// 9 CVELQResultData, 10 sheet Calc#1, 11 case B2, 12 its result group,
// 13 CQxStdUIntData, 14 option 356, 15 CQxStdIntData, 16 option 366.
// The band texts of a golden file: the cases' band range and the project's
// three labels.
struct GoldenLabels {
  std::string start, end;
  std::string labels[3];
};
// As this program writes them, and as files written with five-character
// labels hold them.
inline const GoldenLabels kLabels{" 100", "5000", {" 100", "1000", "5000"}};
inline const GoldenLabels kWideLabels{"  100", " 5000", {"  100", " 1000", " 5000"}};

inline std::vector<BYTE> GoldenBytes(const GoldenLabels& bands = kLabels) {
  ArchiveBytes out;
  out.str(kVersionText);
  out.newClass(1, "CVELQProject");
  out.newClass(1, "CVELQInputDataGroup");
  out.element("INPUT Projects", 88, 2);

  out.newClass(5, "CVELQInputData");  // case A1
  out.str("A1").i32(3).i32(8).i32(3).i32(1).i32(9);
  out.str(bands.start).str(bands.end).str("/w/p.orvel").str("/m/a.zov");
  out.i32(1).i32(1);  // method, result mark
  out.newClass(2, "CVELQResultDataGroup");
  out.i32(15).i32(0).i32(-1);  // first border, flag, second border
  out.count(5).i32(160).i32(3).i32(173).i32(15).i32(38);
  out.u32(2).u32(2).str("OUTPUT").str("0.500000").u32(2).str("").str("");
  out.element("RUN_Project", 92, 1);
  out.newClass(1, "CVELQResultData");
  out.u32(1).u32(3).str("1.250000").str("").str("2");
  out.element("Calc#1", 93, 0);
  out.doubles({0.1, 0.2, 0.3}).doubles({1, 2, 3}).doubles({80, 81, 82}).doubles({79, 80.5, 81});
  out.i32(2);
  WriteRecord(out, MakeRecord(1, "Main", "3 Foam"));
  WriteRecord(out, MakeRecord(2, "Main", "12 Felt"));
  out.element("A1", 89, 0);

  out.knownClass(5);  // case B2, defaults
  out.str("B2").i32(3).i32(8).i32(3).i32(1).i32(9);
  out.str(bands.start).str(bands.end).str("/w/q.orvel").str("/m/b.zov");
  out.i32(0).i32(0);
  out.knownClass(7);
  out.i32(-1).i32(0).i32(-1).count(0).u32(0);
  out.element("RUN_Project", 92, 0);
  out.doubles({}).doubles({}).doubles({}).doubles({});
  out.i32(1);
  WriteRecord(out, MakeRecord(3, "Other", "Glass"));
  out.element("B2", 89, 0);

  out.str("/models/VELQ_BASE_NI.zov");
  out.count(3).str(bands.labels[0]).str(bands.labels[1]).str(bands.labels[2]);
  out.u8(0).u32(2);  // option list: version byte, count
  out.newClass(0, "CQxStdUIntData").i32(356).u32(1040);
  out.newClass(0, "CQxStdIntData").i32(366).i32(1);
  out.element("VELQ Project", 87, 0);
  return out.bytes();
}

}  // namespace project_fixtures
