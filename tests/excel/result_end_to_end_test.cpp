// The result workbook from the engine to the file: cases identified in-process
// against the outside programs' stand-ins, written by the result step's
// writer through the spreadsheet's stand-in from the shipped template, and
// the saved .xls read back independently of the program: LibreOffice
// converts it to OpenDocument and Python reads its XML (read_workbook.py).
// Every parameter label stands beside the value of the parameter it names
// (the pre/post project's item of that name), in the parameter and summary
// blocks of every material; every cell of the engine's OUTPUT table is in
// the file and every label and header of the template is still there; every
// band's target row is present; each of the 13 charts reads the rows of the
// parameter its name says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/model/paths.h"
#include "app/model/velqdoc.h"
#include "app/run/runcontroller.h"
#include "platform/system/language.h"
#include "platform/system/settings.h"
#include "tests/app_engine/engine_fixture.h"
#include "tests/excel/excel_support.h"
#include "tests/support/deadline.h"
#include "tests/support/qt_app.h"

namespace exceltest {
namespace {

using enginetest::Json;

// A parameter as the workbook shows it: its label, its chart (if any), the
// pre/post project's item it is, and the chart-data row the engine gives it.
struct Shown {
  const char* label;
  const char* chart;
  const char* item;
  int chartRow;
};
const Shown kShown[] = {
    {"Density", "G_Density", "density", 33},
    {"Area density", "G_AreaDensity", "areaDensity", 34},
    {"Young's modulus", "G_E", "youngsModulus", 39},
    {"Poisson ratio", "G_PR", "poissonRatio", 35},
    {"Porosity", "G_Porosity", "porosity", 36},
    {"Tortuosity", "G_Tortuosity", "tortuosity", 37},
    {"Loss factor", "G_LF", "lossFactor", 40},
    {"Mass loss factor", "G_LF_M", "lossFactorMass", 41},
    {"DR", nullptr, "dr", 0},
    {"AFR A", "G_AFR_A", "flowResistivityCoefficient", 42},
    {"AFR B", "G_AFR_B", "flowResistivityExponent", 38},
    {"Flow resistivity", "G_AFR", "flowResistivity", 43},
    {"VCL", "G_VCL", "vcl", 44},
    {"TCL", "G_TCL", "tcl", 45},
};
const Shown* ByLabel(const std::string& label) {
  for (const Shown& s : kShown)
    if (label == s.label) return &s;
  return nullptr;
}
// The engine's parameter index of an item (its rows 160 + 14m + p).
int ParamOf(const char* item) {
  for (int p = 0; p < 14; ++p)
    if (std::string(enginetest::ItemKeyOfParam(p)) == item) return p;
  return -1;
}

std::string ColumnName(int col) {
  std::string name;
  for (int c = col; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

// A workbook as the independent reader gives it.
struct Book {
  struct Cell {
    std::string text;
    bool hasNumber = false;
    double number = 0;
    std::string formula;
  };
  std::map<std::pair<int, int>, Cell> cells;  // sheet OUTPUT
  std::map<std::string, std::vector<int>> names;
  std::vector<std::vector<int>> charts;
  std::vector<std::string> sheets;

  const Cell& At(int row, int col) const {
    static const Cell empty;
    const auto found = cells.find({row, col});
    return found == cells.end() ? empty : found->second;
  }
};

Book Read(const std::string& path) {
  const std::string json = path + ".json";
  const std::string command = "python3 '" + std::string(VELQ_READ_WORKBOOK) + "' '" + path + "' '" + json + "'";
  Book book;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const Json document = Json::parse(std::ifstream(json), nullptr, false);
  if (document.is_discarded()) {
    ADD_FAILURE() << "no reading of " << path;
    return book;
  }
  for (const auto& [sheet, cells] : document["sheets"].items()) {
    book.sheets.push_back(sheet);
    if (sheet != "OUTPUT") continue;
    for (const Json& c : cells) {
      Book::Cell cell;
      cell.text = c[2].get<std::string>();
      cell.hasNumber = !c[3].is_null();
      if (cell.hasNumber) cell.number = c[3].get<double>();
      if (!c[4].is_null()) cell.formula = c[4].get<std::string>();
      book.cells[{c[0].get<int>(), c[1].get<int>()}] = cell;
    }
  }
  for (const auto& [name, box] : document["names"].items()) book.names[name] = box.get<std::vector<int>>();
  for (const Json& box : document["charts"])
    if (!box.is_null()) book.charts.push_back(box.get<std::vector<int>>());
  std::filesystem::remove(json);
  return book;
}

// A text that the spreadsheet takes as a number (the whole text, blanks around it allowed).
bool IsNumber(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  if (end == begin) return false;
  while (*end == ' ') ++end;
  return *end == '\0';
}

// The cell holds the text as the spreadsheet takes it: a number, or the text itself.
::testing::AssertionResult Holds(const Book::Cell& cell, const std::string& text) {
  double value = 0;
  if (IsNumber(text, value)) {
    if (cell.hasNumber && std::fabs(cell.number - value) <= 1e-12 * std::max(1.0, std::fabs(value)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "holds \"" << cell.text << "\" instead of the number " << text;
  }
  if (cell.text == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "holds \"" << cell.text << "\" instead of \"" << text << "\"";
}

class ResultEndToEndTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    testing_support::ExtendTestDeadline(300);
    testing_support::TestApplication();
    static auto library = AfxSetResourceLibrary(CLanguageLibrary::Load(9));  // the template's file name, 5084
    ASSERT_TRUE(AfxGetResourceLibrary());
    CSettingsStore::Instance().WriteDword("Software\\Wendmoor\\VELQ3\\Settings", "OpenResultWorkbooks", 0);
    EngineTest::SetUp();
  }

  // The base model with 23 bands (50 Hz to 8 kHz), the most a case can have;
  // the project's band labels read from it again.
  void WidenModelToTwentyThreeBands() {
    Json model = Json::parse(std::ifstream(m_model));
    auto widen = [](Json& values, double at100) {
      // The values of the added bands follow the others' 1/f.
      static const double bands[23] = {50,   63,   80,   100,  125,  160,  200,  250,  315,  400,  500, 630,
                                       800,  1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000};
      Json out = Json::array();
      for (double f : bands) out.push_back(at100 * 100 / f);
      values = out;
    };
    for (Json& damping : model["initialCavityDamping"]) widen(damping["values"], damping["values"][0].get<double>());
    for (Json& project : model["modelProjects"]) {
      project["frequencyDomain"]["start"] = 50.0;
      project["frequencyDomain"]["end"] = 8000.0;
      for (Json& loadCase : project["loadCases"])
        for (Json& power : loadCase["power"]) power["values"] = Json(std::vector<double>(23, 1.0));
    }
    std::ofstream(m_model) << model.dump(1);
    ReadBandLabels();
    ASSERT_EQ(m_labels.GetCount(), CIdentificationEngine::kMaxBands);
  }

  // Runs the case and writes its workbook as the result step does; the
  // workbook read back.
  Book IdentifyAndWrite(CVELQInputData* data) {
    {
      CIdentificationEngine engine(data);
      const BOOL ran = engine.Run();
      for (const auto& m : testing_support::TakeMessages()) ADD_FAILURE() << m.text.GetString();
      EXPECT_TRUE(ran);
    }
    CVELQDoc document;
    CRunController controller(&document);
    EXPECT_TRUE(controller.WriteResultWorkbook(data, TRUE));
    for (const auto& m : testing_support::TakeMessages()) ADD_FAILURE() << m.text.GetString();
    return Read(data->GetWorkbookPath(1).GetString());
  }

  static const Book& Template() {
    static const Book book = Read(CopyOfTemplate());
    return book;
  }
  static std::string CopyOfTemplate() {
    const std::string copy = Files().file("template-read.xls");
    std::filesystem::copy_file(VELQ_RESULT_TEMPLATE, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  // The pre/post project's item of a material.
  static std::string Item(const std::string& orvel, const CMaterialRecord& record, const char* item) {
    const Json document = Json::parse(std::ifstream(orvel));
    for (const Json& db : document["layerDatabases"])
      if (db["name"] == record.text[0].GetString())
        for (const Json& m : db["materials"])
          if (m["name"] == record.text[2].GetString()) return m["items"].value(item, "");
    return "";
  }

  void CheckWorkbook(CVELQInputData* data, const std::string& orvel, const Book& book) {
    const int n = data->GetMaterialCount();
    const int bands = m_labels.GetCount();
    const int fm1 = data->GetFm1Cyc();
    const int r = 14 * (n - 1);
    const int s = r + 185;  // the summary
    const SheetTable& table = data->GetResultGroup()->GetTable();
    EXPECT_EQ(book.sheets, std::vector<std::string>{"OUTPUT"});

    // Every cell of the engine's OUTPUT table is in the file as it wrote it.
    int written = 0;
    for (int row = 1; row < table.GetRowCount(); ++row)
      for (int col = 1; col < table.GetColumnCount(row); ++col) {
        const CString& text = table.GetCell(row, col);
        if (text.IsEmpty()) continue;
        ++written;
        EXPECT_TRUE(Holds(book.At(row, col), text.GetString())) << "OUTPUT " << ColumnName(col) << row;
      }
    EXPECT_GT(written, 500);

    // Every label and header of the template is still there, where the
    // writer's block copies and inserted rows put it.
    for (const auto& [at, cell] : Template().cells) {
      if (!cell.formula.empty()) continue;
      const auto [row, col] = at;
      std::vector<std::pair<int, int>> targets;
      if (row >= 160 && row <= 173) {
        for (int k = 0; k < n; ++k) targets.push_back({row + 14 * k, col});
      } else if (row >= 217 && row <= 230) {  // the summary block of material 0 (S + 32 with one material)
        for (int k = 0; k < n; ++k) targets.push_back({row + r + 14 * k, col});
      } else {
        targets.push_back({row >= 174 ? row + r : row, col});
      }
      if (row >= 32 && row <= 44 && col >= 61 && col <= 66)
        for (int k = 0; k + 6 <= n; ++k) targets.push_back({row, col + 30 + 6 * k});
      for (const auto& [tr, tc] : targets)
        EXPECT_EQ(book.At(tr, tc).text, cell.text) << "the template's " << ColumnName(col) << row << " at "
                                                    << ColumnName(tc) << tr;
    }

    // Each parameter label stands beside the value of the parameter it
    // names, in the parameter block and in the summary block of every material.
    for (int k = 0; k < n; ++k) {
      const CMaterialRecord& record = data->GetMaterial(k);
      for (const int first : {160 + 14 * k, s + 32 + 14 * k})
        for (int p = 0; p < 14; ++p) {
          const std::string label = book.At(first + p, 8).text;
          const Shown* shown = ByLabel(label);
          ASSERT_NE(shown, nullptr) << "unknown label \"" << label << "\" at H" << first + p;
          const std::string value = Item(orvel, record, shown->item);
          if (value.empty())
            EXPECT_EQ(book.At(first + p, 9).text, "") << label << " of material " << k << " at I" << first + p;
          else
            EXPECT_TRUE(Holds(book.At(first + p, 9), value)) << label << " of material " << k << " at I" << first + p;
          EXPECT_TRUE(Holds(book.At(first + p, 9), table.GetCell(first + p, 9).GetString())) << "I" << first + p;
        }
    }

    // Every band's target row, and the summary's settings.
    for (int b = 0; b < bands; ++b) {
      EXPECT_NEAR(book.At(s + 1 + b, 7).number, data->TargetSPL(0)[b], 1e-6) << "band " << b;
      EXPECT_NEAR(book.At(s + 1 + b, 8).number, data->TargetSPL(1)[b], 1e-6) << "band " << b;
    }
    EXPECT_EQ(book.At(s, 2).text, data->GetOutputName().GetString());
    EXPECT_EQ(book.At(s + 4, 4).number, fm1);

    // The 13 charts: each named chart reads a header row and one row per
    // material; its label column is "#" and the record number, its series
    // the upper bound, initial, chosen value and lower bound of the
    // parameter its name says.
    const int m = std::min(n, 12);
    const int chosen = data->GetResultGroup()->GetFirstBorderColumn();
    std::set<std::string> charted;
    for (const Shown& shown : kShown) {
      if (!shown.chart) continue;
      SCOPED_TRACE(shown.chart);
      const auto named = book.names.find(shown.chart);
      ASSERT_NE(named, book.names.end());
      const std::vector<int>& box = named->second;
      ASSERT_EQ(box.size(), 4u);
      const int row = box[0], col = box[1];
      EXPECT_EQ(box, (std::vector<int>{row, col, row + m, col + 4}));
      int charts = 0;
      for (const auto& chart : book.charts) charts += chart == box ? 1 : 0;
      EXPECT_EQ(charts, 1) << "a chart on " << ColumnName(col) << row;
      const int p = ParamOf(shown.item);
      for (int k = 0; k < m; ++k) {
        const Book::Cell& label = book.At(row + 1 + k, col);
        EXPECT_EQ(label.text, "#" + std::to_string(data->GetMaterial(k).number)) << "material " << k;
        EXPECT_NE(label.formula.find("[." + ColumnName(61 + 6 * k) + "33]"), std::string::npos) << label.formula;
        const int paramRow = 160 + 14 * k + p;
        const CString upper = table.GetCell(paramRow, 10);
        const CString values[4] = {upper, table.GetCell(paramRow, 9), table.GetCell(paramRow, chosen),
                                   table.GetCell(paramRow, 11)};
        for (int j = 0; j < 4; ++j) {
          const Book::Cell& cell = book.At(row + 1 + k, col + 1 + j);
          const std::string source = "[." + ColumnName(63 + 6 * k + j) + std::to_string(shown.chartRow) + "]";
          EXPECT_NE(cell.formula.find(source), std::string::npos)
              << cell.formula << " for " << source << ", material " << k;
          if (!upper.IsEmpty()) {
            EXPECT_TRUE(Holds(cell, values[j].GetString())) << "series " << j << " of material " << k;
            charted.insert(shown.chart);
          }
        }
      }
    }
    m_charted = charted.size();
  }

  size_t m_charted = 0;
};

TEST_F(ResultEndToEndTest, OneMaterialOverOneHundredToFiveThousandHertz) {
  CArray<double> base, truth;
  ComputeTruth(WriteOrvel("truth.orvel", [](Json& d) {
                 SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
                 SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityExponent", "");
               }),
               0, base, truth);
  const std::string start = WriteOrvel("start.orvel", [](Json& d) {
    SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
    SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityExponent", "");
    SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", "30000");
  });
  CVELQInputData* data = AddCase("Fibre", start);
  ASSERT_EQ(data->GetStartFreq(), " 100");
  ASSERT_EQ(data->GetEndFreq(), "5000");
  ASSERT_EQ(m_labels.GetCount(), 18);
  data->SetFm1Cyc(2);
  data->SetFm1PS(6);
  data->SetFm2Cyc(2);
  data->SetYfCyc(0);
  data->InsertMaterialSorted(FlowResistivityFibre(start, "5000", "60000"));
  data->TargetSPL(0) = base;
  data->TargetSPL(1) = truth;
  const Book book = IdentifyAndWrite(data);
  CheckWorkbook(data, start, book);
  EXPECT_EQ(m_charted, 1u);
}

TEST_F(ResultEndToEndTest, ThreeMaterialsWithSeveralParametersOverTwentyThreeBands) {
  WidenModelToTwentyThreeBands();
  CArray<double> base, truth;
  ComputeTruth(WriteOrvel("truth.orvel"), 0, base, truth);
  const std::string start = WriteOrvel("start.orvel", [](Json& d) {
    SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", "30000");
    SetItem(d, "Heavy layers", "30 EPDM heavy layer 4", "areaDensity", "6");
    SetItem(d, "Heavy layers", "30 EPDM heavy layer 4", "density", "3000");
  });
  CVELQInputData* data = AddCase("Three", start);
  data->SetFm1Cyc(1);
  data->SetFm1PS(3);
  data->SetFm2Cyc(1);
  data->SetYfCyc(0);
  struct Bounds {
    int p;
    const char* upper;
    const char* lower;
  };
  auto fitted = [&](int number, const char* database, const char* material, std::initializer_list<Bounds> bounds) {
    CMaterialRecord record = MakeRecord(start, number, database, material);
    for (const Bounds& b : bounds) {
      record.param[b.p].upperBound = b.upper;
      record.param[b.p].lowerBound = b.lower;
    }
    data->InsertMaterialSorted(record);
  };
  // Between them the three materials fit every charted parameter.
  fitted(1, "Fibres", "10 Glass wool 16",
         {{0, "24", "12"}, {4, "0.995", "0.9"}, {5, "2", "1"}, {9, "0.5", "0.1"}, {10, "1.8", "1.2"},
          {11, "60000", "5000"}, {12, "0.0002", "0.00005"}, {13, "0.0004", "0.0001"}});
  fitted(2, "Foams", "20 PU foam 30",
         {{0, "40", "20"}, {2, "300000", "50000"}, {3, "0.45", "0.2"}, {6, "0.3", "0.05"}, {11, "40000", "10000"}});
  fitted(4, "Heavy layers", "30 EPDM heavy layer 4",
         {{1, "8", "2"}, {2, "8000000", "2000000"}, {3, "0.49", "0.3"}, {6, "0.5", "0.1"}, {7, "0.05", "0"}});
  data->TargetSPL(0) = base;
  data->TargetSPL(1) = truth;
  ASSERT_EQ(data->GetStartFreq(), m_labels.GetHead());
  ASSERT_EQ(data->GetEndFreq(), m_labels.GetTail());
  const Book book = IdentifyAndWrite(data);
  CheckWorkbook(data, start, book);
  EXPECT_EQ(m_charted, 13u);
}

}  // namespace
}  // namespace exceltest
