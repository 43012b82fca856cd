#pragma once
// A project with cases for the identification engine, against the stand-ins
// of both outside programs: the shipped base model, the sample pre/post
// project (edited per test), band labels read from the model, material
// records made from the sample's materials, and target spectra computed by
// the modelling program from a pre/post project of known parameters.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/engine/identificationengine.h"
#include "platform/classlib/cmdtarget.h"
#include "app/model/project.h"
#include "tests/support/test_support.h"

namespace enginetest {

// A spreadsheet that answers what the result display asks of it: Visible
// and Quit, at their dispatch ids; every other position is a placeholder.
// It counts the puts of Visible and the quits.
class CFakeSpreadsheet : public CCmdTarget {
  DECLARE_DYNCREATE(CFakeSpreadsheet)
 public:
  CFakeSpreadsheet() { EnableAutomation(); }
  const AFX_DISPMAP* GetDispatchMap() const override;
  static int visiblePuts;
  static int quits;
};


using Json = nlohmann::ordered_json;

// Parameter p's item in a pre/post material ("items" key of the .orvel file).
const char* ItemKeyOfParam(int p);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The sample pre/post project, edited, written under name in the test's folder.
  std::string WriteOrvel(const char* name, const std::function<void(Json&)>& edit = {});
  // Sets item key of material (database, name) in a parsed .orvel document.
  static void SetItem(Json& document, const char* database, const char* material, const char* key,
                      const char* value);
  // A case on the base model and the pre/post project, named, with run index.
  CVELQInputData* AddCase(const char* name, const std::string& orvelPath);
  // A material record of the case made from the pre/post project's material;
  // every parameter value is the material's item; no bounds.
  CMaterialRecord MakeRecord(const std::string& orvelPath, int number, const char* database, const char* material);
  // The pre/post project's fibre with its flow resistivity searched from
  // lower to upper, on a geometric grid unless told otherwise.
  CMaterialRecord FlowResistivityFibre(const std::string& orvelPath, const char* lower, const char* upper,
                                       bool geometric = true);
  // The pre/post project's fibre and heavy layer, fitted: the fibre's flow
  // resistivity from 5000 to 60000 on a geometric grid, the heavy layer's
  // area density from 2 to 8.
  void InsertFibreAndHeavyLayer(CVELQInputData* data, const std::string& orvelPath);
  // The SPL of the upper cavity of model project 0 (the base) and of the model
  // with the pre/post project's trims, as the engine's run computes them;
  // the calculated absorption and IL of the trims facing the cavity too.
  void ComputeTruth(const std::string& orvelPath, int calcMethod, CArray<double>& base, CArray<double>& working,
                    CArray<double>* absorption = nullptr, CArray<double>* il = nullptr);
  // The project's band labels (and m_labels), read from the model as the project reads them.
  void ReadBandLabels();
  // The OUTPUT cell of the case.
  static CString Out(CVELQInputData* data, int row, int col);

  // What a run leaves behind: the case as the project file stores it (every
  // result table with its marks), its working model and its pre/post
  // project as written.
  struct Writings {
    std::vector<unsigned char> caseArchive, model, prePost;
  };
  // Runs the case, the engine keeping the modelling program's objects or
  // fetching them afresh, from an evaluation count of count; what it wrote.
  static Writings RunAndRead(CVELQInputData* data, BOOL keepObjects, long count = 0);

  testing_support::TempDir m_dir;
  std::unique_ptr<CVELQProject> m_project;
  std::string m_model;
  CStringList m_labels;
};

// A fibre's flow resistivity and a heavy layer's area density searched from
// wrong starts towards targets computed from the sample's true values.
class FibreAndHeavyLayerTest : public EngineTest {
 protected:
  void SetUp() override;
  // A case of the two materials: two grid iterations of 10 points, three of
  // bisection, the flow resistivity on a geometric grid.
  CVELQInputData* Case(const char* name);
  // The values and objectives of every iteration column and the SPL block.
  static std::vector<std::string> Results(CVELQInputData* data);

  CArray<double> m_base, m_truth;
  std::string m_start;
};

}  // namespace enginetest
