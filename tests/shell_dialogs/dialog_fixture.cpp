/*
 * Runs the dialog tests against a real document and drives their windows with key and mouse
 * events. The band labels are read from the base model once and kept in a static list that all
 * suites share, while each test gets its own file copies, document and message answers. AddCase
 * fills the project with cases whose spectra have one value per label, so the labels must be there
 * first. The driving helpers find controls by id and report a missing one as a test failure.
 * TestConnections registers itself as the source of both outside programs for as long as it lives.
 */
#include "tests/shell_dialogs/dialog_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

#include "app/drivers/zovcom.h"
#include "app/model/paths.h"
#include "outside/orvel/standin.h"
#include "platform/system/language.h"
#include "platform/system/settings.h"
#include "platform/ui/gridview.h"
#include "platform/ui/resources.h"
#include "tests/support/modal_windows.h"
#include "tests/support/qt_app.h"
#include "tests/support/pictures.h"

namespace dialogtest {

// ---- connections -------------------------------------------------------------

void SetAccessCodes() {
  // The code the system sends with its scan and the one the stand-in expects.
  CSettingsStore::Instance().WriteString(COrvelApplication::kSettingsKey, COrvelApplication::kAccessCodeValue, "20250117");
  CSettingsStore::Instance().WriteString(orvel::kSettingsKey, orvel::kAccessCodeName, "20250117");
}

namespace {
template <typename Program>
Program& Connect(Program& program, const char* path, BOOL visible) {
  // Does not return: the exception leaves Connect, so no later step runs on a program that failed
  // to start.
  auto fail = [](const char* what) {
    AfxMessageBox(CString("connection: ") + what, MB_OK | MB_ICONERROR);
    AfxThrowUserException();
  };
  // Create is called on every connection, also when the program is already running.
  if (!program.Create()) fail("cannot start");
  program.SetVisible(visible);
  // A null path asks for the program only. A project already open under the same path is kept, and
  // any other path is opened, with the path itself as the error text.
  if (path && !(program.HasProject() && program.GetFilePathName() == path) && !program.OpenProjectFile(path)) fail(path);
  return program;
}
}  // namespace

// m_previous is declared last, so both programs are constructed before this object is registered.
TestConnections::TestConnections() : m_previous(SetOutsideConnections(this)) {}
TestConnections::~TestConnections() {
  // The previous connections come back before the programs quit, so nothing can reach them through
  // this object while they close. Nested instances must end in reverse order.
  SetOutsideConnections(m_previous);
  zov.ForceQuit();
  orvel.Quit();
}
CZovApplication& TestConnections::ConnectZOV(const char* path, BOOL visible) { return Connect(zov, path, visible); }
COrvelApplication& TestConnections::ConnectORVEL(const char* path, BOOL visible) {
  return Connect(orvel, path, visible);
}
void TestConnections::CloseZOV() { zov.ForceQuit(); }

// ---- driving windows -----------------------------------------------------------

void OnNextModal(std::function<void(QDialog*)> act) {
  // Has to be called before the click that opens the dialog, since that click does not return
  // until the dialog closes.
  testing_support::WhenModal([act = std::move(act)](QWidget* window) {
    auto* dialog = qobject_cast<QDialog*>(window);
    ASSERT_TRUE(dialog) << window->metaObject()->className();
    act(dialog);
  });
}

void Click(QWidget* root, int id) {
  auto* button = FindControlAs<QAbstractButton>(root, id);
  ASSERT_TRUE(button) << "control " << id;
  // Qt ignores clicks on a disabled button, so without this check the test would carry on as if it
  // had clicked.
  ASSERT_TRUE(button->isEnabled()) << "control " << id;
  QTest::mouseClick(button, Qt::LeftButton);
}

void TypeInto(QWidget* root, int id, const QString& text) {
  auto* edit = FindControlAs<QLineEdit>(root, id);
  ASSERT_TRUE(edit) << "control " << id;
  edit->setFocus();
  // Selecting and deleting first makes an empty text clear the edit. Keys, unlike setText, pass
  // through the edit's validator and length limit.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

void TypeCell(GridView& grid, int row, int col, const QString& text) {
  QApplication::setActiveWindow(grid.window());
  grid.setFocus();
  ASSERT_TRUE(grid.SetCurrentCell(row, col)) << row << "," << col;
  // Keys go to the grid, then to the cell editor it opens.
  auto target = [&grid]() -> QWidget* {
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == &grid || grid.isAncestorOf(focus))) return focus;
    for (QWidget* editor : grid.viewport()->findChildren<QWidget*>())
      if (editor->isVisible() && (qobject_cast<QLineEdit*>(editor) || qobject_cast<QComboBox*>(editor))) return editor;
    return &grid;
  };
  if (text.isEmpty()) {
    QTest::keyClick(target(), Qt::Key_Delete);
    return;
  }
  // The target is looked up anew for each key: with "20" the 2 goes to the grid and opens the
  // editor, then the 0 and Enter go to that editor. Characters outside Latin-1 would arrive as 0.
  for (QChar c : text) QTest::keyClick(target(), c.toLatin1());
  QTest::keyClick(target(), Qt::Key_Return);
  QApplication::processEvents();
}

void ChooseInCombo(QWidget* root, int id, int index) {
  auto* combo = FindControlAs<QComboBox>(root, id);
  ASSERT_TRUE(combo) << "control " << id;
  combo->setFocus();
  // One key per entry, as many as the distance (the window may refuse a choice).
  const int steps = index - combo->currentIndex();
  // The count is fixed beforehand, so a refused choice cannot loop forever. From entry 5 to entry
  // 2 the distance is -3, which gives three Up keys.
  for (int i = 0; i < std::abs(steps); ++i) QTest::keyClick(combo, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
}

CMaterialRecord MakeRecord(int number, const char* database, const char* material, int kind,
                           const std::map<int, const char*>& values) {
  CMaterialRecord record;
  record.number = number;
  record.text[0] = database;
  record.text[1] = kind == 3 ? "Plate" : "Trim";
  record.text[2] = material;
  record.text[3] = "E";
  record.text[4] = material;
  record.text[5] = database;
  record.tableIndex = kind;
  for (int p = 0; p < CMaterialRecord::kParamCount; ++p) {
    const auto found = values.find(p);
    // A parameter missing from values gets an empty text. The flags of -1 make the parameter grid
    // disable the flag cells; only parameter 2 has flags that can be set.
    record.param[p].Init(found == values.end() ? CString() : CString(found->second), p == 2 ? 0 : -1, p == 2 ? 1 : -1);
  }
  return record;
}

// ---- fixture -----------------------------------------------------------------------

CStringList DialogTest::s_labels;

void DialogTest::SetUpTestSuite() {
  testing_support::TestApplication();
  if (!AfxGetResourceLibrary()) AfxSetResourceLibrary(CLanguageLibrary::Load(9));
  // Other suites built on this fixture run this function too; the model is read only while the
  // list is still empty.
  if (!s_labels.IsEmpty()) return;
  // The bands of the shipped model, as the project reads them.
  SetAccessCodes();
  CZovApplication zov;
  ASSERT_TRUE(zov.Create());
  ASSERT_TRUE(zov.OpenProjectFile(CString(VELQ_DATA_DIR "/VELQ_BASE.zov")));
  CZovCOM_ModelProject model;
  CZovCOM_ASEAData data;
  ASSERT_TRUE(zov.GetModelProject(0, model));
  ASSERT_TRUE(model.GetASEAData(&data));
  // Label b belongs to band b of the model, and the tests use that index for combos and spectra
  // alike.
  for (int b = 0; b < data.GetFreqCount(); ++b) s_labels.AddTail(CZovCOM_Data::FormatFrequencyLabel(data.GetFreq(b)));
  zov.ForceQuit();
}

void DialogTest::SetUp() {
  SetAccessCodes();
  // Drops boxes left over from an earlier test, so TakeMessageIds reports this test's own.
  testing_support::TakeMessages();
  // The answers are looked up when a box appears, so a test can change them between clicks. The
  // handler holds this fixture, which is why TearDown removes it.
  testing_support::AnswerMessagesWith([this](const MessageBoxRequest& request) {
    const auto found = m_answers.find(request.textId);
    return found != m_answers.end() ? found->second : DefaultMessageBoxAnswer(request.type);
  });
  m_model = m_dir.file("VELQ_BASE.zov");
  m_sample = m_dir.file("sample.orvel");
  std::filesystem::copy_file(VELQ_DATA_DIR "/VELQ_BASE.zov", m_model);
  std::filesystem::copy_file(VELQ_DATA_DIR "/samples/sample.orvel", m_sample);
  m_doc = std::make_unique<CVELQDoc>();
  ASSERT_TRUE(m_doc->OnNewDocument());
  SetProjectFilePath(CString(m_dir.file("project.vlq").c_str()));
  Project().SetBaseModelPath(m_model.c_str());
  Project().GetFrequencyLabels() = s_labels;
}

void DialogTest::TearDown() {
  EXPECT_EQ(testing_support::CancelPendingModals(), 0) << "a dialog the test waited for never opened";
  m_doc.reset();
  SetProjectFilePath(CString());
  testing_support::AnswerMessagesWith(nullptr);
}

CVELQInputData* DialogTest::AddCase(const char* name, bool fitted) {
  CVELQInputData* data = Group().AddInputData(m_model.c_str());
  data->SetName(name);
  EXPECT_TRUE(data->SetOutputName(name));
  data->SetORVELPath(m_sample.c_str());
  CMaterialRecord wool = MakeRecord(1, "Fibres", "10 Glass wool 16", 0, {{0, "16"}, {2, "150000"}, {3, "0"}});
  CMaterialRecord heavy = MakeRecord(4, "Heavy layers", "30 EPDM heavy layer 4", 3, {{0, "2000"}, {2, "2.5e9"}});
  if (fitted) {
    // 12 and 20 enclose the stored 16. Without them no parameter is fitted, and the OK of the
    // dialogs refuses the case.
    wool.param[0].upperBound = "20";
    wool.param[0].lowerBound = "12";
  }
  data->InsertMaterialSorted(wool);
  data->InsertMaterialSorted(heavy);
  for (int i = 0; i < 2; ++i) {
    data->Exp(i).SetSize(s_labels.GetCount());
    data->TargetSPL(i).SetSize(s_labels.GetCount());
    for (int b = 0; b < s_labels.GetCount(); ++b) {
      // The values differ by band and by spectrum, so a mix-up shows: band 3 has 0.13 and 6.0
      // here, and targets of about 80.43 and 77.43.
      data->Exp(i)[b] = i == 0 ? 0.1 + 0.01 * b : 5.0 + b / 3.0;
      data->TargetSPL(i)[b] = 80.0 + b / 7.0 - 3 * i;
    }
  }
  return data;
}

std::vector<UINT> DialogTest::TakeMessageIds() {
  std::vector<UINT> ids;
  for (const MessageBoxRequest& request : testing_support::TakeMessages()) ids.push_back(request.textId);
  return ids;
}

// The window at the size it was shown at, as a user sees it.
void DialogTest::Picture(QWidget* window, const char* name) {
  const char* language = AfxGetResourceLibrary() && AfxGetResourceLibrary()->GetLanguageId() == 17 ? "jpn" : "eng";
  EXPECT_TRUE(testing_support::SavePicture(window, QString("dialog_%1_%2.png").arg(name, language)));
}

void BothLanguagesTest::SetUp() {
  DialogTest::SetUp();
  AfxSetResourceLibrary(CLanguageLibrary::Load(GetParam()));
}

void BothLanguagesTest::TearDown() {
  // SetUpTestSuite loads a library only when none is set, so a language left here would carry over
  // into later suites.
  AfxSetResourceLibrary(CLanguageLibrary::Load(9));
  DialogTest::TearDown();
}

}  // namespace dialogtest
