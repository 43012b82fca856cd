#pragma once
// What the case-dialog tests share: the offscreen application with a
// language library, a document whose project has the base model's bands,
// both outside programs through connections as the application makes them,
// message boxes answered by text id, and a way to act on a modal dialog
// while it runs, as a user would.
#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/drivers/outsideconnections.h"
#include "app/model/velqdoc.h"
#include "tests/support/test_support.h"

class GridView;
class QAbstractButton;
class QWidget;

namespace dialogtest {

// Connections as the application makes them: start on first use, open the
// project unless it is open already, a message and CUserException on failure.
class TestConnections : public IOutsideConnections {
 public:
  TestConnections();
  ~TestConnections();
  CZovApplication& ConnectZOV(const char* path, BOOL visible) override;
  COrvelApplication& ConnectORVEL(const char* path, BOOL visible) override;
  void CloseZOV() override;

  CZovApplication zov;
  COrvelApplication orvel;

 private:
  IOutsideConnections* m_previous;
};

// Runs act on the next modal dialog that opens (while the caller's click
// opens it): testing_support::WhenModal for dialogs.
void OnNextModal(std::function<void(QDialog*)> act);

// A click on a control of a dialog, by id.
void Click(QWidget* root, int id);
// Types text into a line edit of a dialog (replacing what it held).
void TypeInto(QWidget* root, int id, const QString& text);
// Makes (row, col) current in the grid and types text, then Enter.
void TypeCell(GridView& grid, int row, int col, const QString& text);
// Chooses entry index of a combo box with the keyboard, as a user does.
void ChooseInCombo(QWidget* root, int id, int index);

// A material record like those the pre/post program lists: parameter p has
// the value given in values (empty for none), flags -1 but for the Young's
// modulus' per-band flag 0; kind is the record's table index.
CMaterialRecord MakeRecord(int number, const char* database, const char* material, int kind,
                           const std::map<int, const char*>& values);

class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  CVELQProject& Project() { return *m_doc->GetProject(); }
  CVELQInputDataGroup& Group() { return *Project().GetInputDataGroup(); }
  // A case of the project with two materials of the sample, density and Young's
  // modulus bounded (when fitted), both target spectra set.
  CVELQInputData* AddCase(const char* name, bool fitted = true);
  // Answer of message boxes by text id; others get their default.
  void Answer(UINT textId, int answer) { m_answers[textId] = answer; }
  // Text ids of the boxes shown since the last call.
  std::vector<UINT> TakeMessageIds();
  // Saves a picture of the window for a person to look at.
  void Picture(QWidget* window, const char* name);

  static CStringList s_labels;
  testing_support::TempDir m_dir;
  std::string m_model;   // copy of the random-incidence base model
  std::string m_sample;  // copy of the sample pre/post project
  std::unique_ptr<CVELQDoc> m_doc;
  std::map<UINT, int> m_answers;
};

// Runs a test body once in English and once in Japanese.
class BothLanguagesTest : public DialogTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace dialogtest
