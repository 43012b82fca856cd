// The language libraries: the shared id list, format arguments, resources,
// and loading and switching at run time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "lang/textids.h"
#include "platform/system/language.h"
#include "platform/system/messages.h"
#include "platform/ui/resourcedialog.h"
#include "platform/ui/resources.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace {

// The format arguments a text takes, in the letters of textids.h.
std::string Arguments(const std::string& text) {
  // Collects one letter for each argument in the order of the text: "%5.1f dB in %s" gives "fs".
  // "%%" takes no argument and adds nothing, and a '%' at the end of the text gives "?".
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    ++i;
    if (i >= text.size()) return out + "?";
    if (text[i] == '%') continue;
    // This comes before flags and width are skipped, so a '%' followed by 1 or 2 counts as a
    // placeholder whatever stands after it.
    if (text[i] == '1' || text[i] == '2') {
      out += text[i];
      continue;
    }
    while (i < text.size() && std::strchr("-+ #0123456789.", text[i])) ++i;
    // The length letters decide together with the conversion: "%llu" gives 'U', while "%ld" gives
    // '?'. That marks a form this function does not accept.
    std::string length;
    while (i < text.size() && std::strchr("hlLqjzt", text[i])) length += text[i++];
    if (i >= text.size()) return out + "?";
    const char c = text[i];
    if (c == 's' && length.empty()) out += 's';
    else if ((c == 'd' || c == 'i') && length.empty()) out += 'd';
    else if (c == 'u' && length == "ll") out += 'U';
    else if (std::strchr("eEfgG", c) && length.empty()) out += 'f';
    else out += '?';
  }
  return out;
}

// The placeholders %1 and %2 may stand in any order; printf arguments may not.
std::string Normalised(std::string args) {
  // "%2 of %1" gives "21" and becomes "12", so a translation may swap the two. "sd" holds neither
  // digit and keeps its order, because printf takes its arguments by position.
  if (args.find_first_of("12") != std::string::npos) std::sort(args.begin(), args.end());
  return args;
}

// The parameter is the language id handed to CLanguageLibrary::Load.
class LanguageLibraryTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { testing_support::TestApplication(); }
};

// Compares the list and the library in both directions: each listed id needs a text with the right
// arguments, and each text of the library needs a listed id.
TEST_P(LanguageLibraryTest, HoldsEveryIdOfTheListWithItsArguments) {
  std::string error;
  auto library = CLanguageLibrary::Load(GetParam(), &error);
  ASSERT_TRUE(library) << error;
  EXPECT_EQ(library->GetLanguageId(), GetParam());
  std::set<UINT> listed;
  for (const velq_text::TextId& id : velq_text::kTextIds) {
    // insert reports false in second when the id is already in the set, which finds two symbols
    // that share a number.
    EXPECT_TRUE(listed.insert(id.id).second) << "id listed twice: " << id.symbol;
    CString text;
    if (!library->FindText(id.id, text)) {
      ADD_FAILURE() << library->GetName().GetString() << " has no text " << id.symbol << " (" << id.id << ")";
      // Goes on with the next id, so one run reports every missing text.
      continue;
    }
    EXPECT_FALSE(text.IsEmpty()) << id.symbol;
    EXPECT_EQ(Normalised(Arguments(text.str())), Normalised(id.args))
        << library->GetName().GetString() << " " << id.symbol << ": \"" << text.GetString() << "\"";
  }
  for (const auto& [id, text] : library->GetTexts()) EXPECT_TRUE(listed.count(id)) << "text " << id << " is not listed";
}

TEST_P(LanguageLibraryTest, ResourcesLoadAndNameTheirControls) {
  // AfxSetResourceLibrary hands back the library that was set before. The test holds it and puts
  // it back at the end, so later tests find the library they had.
  auto previous = AfxSetResourceLibrary(CLanguageLibrary::Load(GetParam()));
  ASSERT_TRUE(AfxGetResourceLibrary());
  // The templates of the shell and their control ids.
  const std::pair<UINT, std::vector<int>> templates[] = {
      {100, {1001, 1002, 1}},
      {101, {1011, 1012, 1014, 1015, 1016, 1017}},
      {109, {0xE100, 0xE101, 0xE110, 1031, 0x3F3, 0x3F4, 2}},
      {2011, {1001}},
      {137, {1001, 1002, 1003, 4731, 2}},
      // The case dialogs.
      {132, {1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1041, 1042, 1043, 1051, 1011, 1012, 1013, 1014, 1, 2}},
      {134, {1051, 1, 2}},
      {135, {1051, 1, 2}},
      {136, {1031, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1001, 1, 2}},
      {138, {1017, 1018, 1019, 1021, 1011, 1, 2}},
      {151, {1011, 1012, 1013, 1014, 1051, 1, 2}},
      {24138, {1031, 1, 2}},
      {24139, {23133, 23132, 1031, 1011, 1, 2}},
      // The data viewers' forms: the selection list, the table's grid.
      {11402, {11306}},
      {11403, {11307}},
  };
  for (const auto& [id, controls] : templates) {
    CResourceDialog dialog(id);
    // Without a template the control checks would only repeat the same failure, so the test stops
    // here; a missing control is merely noted.
    ASSERT_TRUE(dialog.HasTemplate()) << id;
    EXPECT_FALSE(dialog.windowTitle().isEmpty()) << id;
    for (int control : controls) EXPECT_TRUE(dialog.GetDlgItem(control)) << "template " << id << " control " << control;
  }
  QMenuBar bar;
  // One map from command id to action serves both the menu bar and the toolbar. The icons are
  // checked after both have been built.
  CommandActions actions;
  ASSERT_TRUE(BuildMenuBar(&bar, 128, &actions));
  for (UINT command : {0xE100u, 0xE101u, 0xE103u, 0xE140u, 0xA14u, 0xA15u, 0x8003u, 0x8004u, 0x8005u, 0xE141u})
    EXPECT_EQ(actions.count(command), 1u) << command;
  EXPECT_EQ(actions.count(0xE110 + 4), 1u);
  QToolBar tools;
  ASSERT_TRUE(BuildToolBar(&tools, 128, &actions));
  for (const auto& [command, action] : actions) EXPECT_FALSE(action->icon().isNull()) << command;
  EXPECT_FALSE(LoadResourceIcon(128).isNull());
  for (UINT cursor : {11301u, 11302u, 11303u}) EXPECT_FALSE(LoadResourceCursor(cursor).pixmap().isNull()) << cursor;
  EXPECT_EQ(LoadResourceCursor(11303).hotSpot(), QPoint(16, 16));
  // An id without a resource is no error: the cursor falls back to the arrow and the icon is null.
  EXPECT_EQ(LoadResourceCursor(9999).shape(), Qt::ArrowCursor);
  EXPECT_TRUE(LoadResourceIcon(9999).isNull());
  AfxSetResourceLibrary(std::move(previous));
}

// 9 is English and 17 Japanese, the primary language ids of Windows. Each TEST_P above runs once
// for each of them; a further language needs its id here.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageLibraryTest, ::testing::Values(9, 17));

TEST(LanguageLibraries, OfferTheSameResources) {
  testing_support::TestApplication();
  auto eng = CLanguageLibrary::Load(9);
  auto jpn = CLanguageLibrary::Load(17);
  // Both libraries stay loaded while their resource folders are listed.
  ASSERT_TRUE(eng && jpn);
  for (const char* kind : {"ui", "menu", "toolbar", "icons", "cursors"}) {
    const QStringList a = QDir(QString(":/VELQ_eng/") + kind).entryList(QDir::Files, QDir::Name);
    const QStringList b = QDir(QString(":/VELQ_jpn/") + kind).entryList(QDir::Files, QDir::Name);
    // Two empty lists would compare equal, so the English one must hold something first. The
    // comparison covers the file names only, not their contents.
    EXPECT_FALSE(a.isEmpty()) << kind;
    EXPECT_EQ(a, b) << kind;
  }
}

// Every template loads in both languages and names the same controls.
TEST(LanguageLibraries, TemplatesNameTheSameControlsInBothLanguages) {
  testing_support::TestApplication();
  auto previous = AfxSetResourceLibrary(CLanguageLibrary::Load(9));
  const QStringList files = QDir(":/VELQ_eng/ui").entryList(QDir::Files, QDir::Name);
  std::map<QString, std::set<QString>> english;
  // Builds the template from the library set at the time of the call, so the same lambda serves
  // both languages. Only names that begin with "id" are collected; other child widgets may differ
  // without failing the test.
  const auto controls = [](UINT id) {
    std::set<QString> names;
    std::unique_ptr<QWidget> form(LoadTemplateWidget(id, nullptr));
    EXPECT_TRUE(form) << id;
    if (!form) return names;
    EXPECT_FALSE(form->windowTitle().isEmpty()) << id;
    for (const QWidget* child : form->findChildren<QWidget*>())
      if (child->objectName().startsWith("id")) names.insert(child->objectName());
    return names;
  };
  // The id is the part of the file name before the first dot: "101.ui" gives 101. The English
  // names must be collected before the library is switched below.
  for (const QString& file : files) english[file] = controls(file.section('.', 0, 0).toUInt());
  AfxSetResourceLibrary(CLanguageLibrary::Load(17));
  // Walking the English files is enough, because OfferTheSameResources checks that the Japanese
  // folder holds the same names.
  for (const QString& file : files)
    EXPECT_EQ(controls(file.section('.', 0, 0).toUInt()), english[file]) << file.toStdString();
  AfxSetResourceLibrary(std::move(previous));
}

TEST(LanguageLibraries, SwitchingReplacesTheTextsInOneStep) {
  testing_support::TestApplication();
  auto previous = AfxSetResourceLibrary(CLanguageLibrary::Load(9));
  EXPECT_EQ(LoadText(velq_text::IDS_STEP_CLOSE), "Close");
  // The switch returns the English library still whole, and the test keeps it to ask its id after
  // the Japanese one has taken its place.
  auto english = AfxSetResourceLibrary(CLanguageLibrary::Load(17));
  ASSERT_TRUE(english);
  EXPECT_EQ(english->GetLanguageId(), 9);
  EXPECT_EQ(LoadText(velq_text::IDS_STEP_CLOSE), "終了");
  // Resource paths change with the texts, since the folder in the path is that of the library now
  // set.
  EXPECT_EQ(ResourcePath("ui", 101, "ui"), ":/VELQ_jpn/ui/101.ui");
  AfxSetResourceLibrary(std::move(previous));
}

TEST(LanguageLibraries, AMissingLibraryIsReportedAndNothingIsLoaded) {
  testing_support::TempDir empty;
  // Points the loader at an empty folder, so the load fails for want of a file and the error has
  // to name the one it looked for.
  SetLanguageLibraryFolder(empty.path().string());
  std::string error;
  EXPECT_FALSE(CLanguageLibrary::Load(17, &error));
  EXPECT_NE(error.find("libVELQ_jpn.so"), std::string::npos) << error;
  // A file that is no language library is refused.
  testing_support::WriteFileBytes(empty.file("libVELQ_eng.so"), {'n', 'o'});
  EXPECT_FALSE(CLanguageLibrary::Load(9, &error));
  SetLanguageLibraryFolder("");
  // A load that works again shows that the refusals came from the folder, and that the tests after
  // this one can load their libraries.
  EXPECT_TRUE(CLanguageLibrary::Load(9));
}

// The toolkit's own texts follow the library: a question's Yes and No are
// Japanese with the Japanese library and English again after it.
TEST(LanguageLibraries, MessageBoxButtonsSpeakTheLibrarysLanguage) {
  testing_support::TestApplication();
  auto previous = AfxSetResourceLibrary(CLanguageLibrary::Load(17));
  // Makes a new box on each call, so the button texts come from the library set at that moment and
  // not from an earlier one.
  const auto buttons = [] {
    QMessageBox box(QMessageBox::Question, "VELQ3", "?", QMessageBox::Yes | QMessageBox::No);
    return std::make_pair(box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text());
  };
  EXPECT_EQ(buttons(), std::make_pair(QString("はい(&Y)"), QString("いいえ(&N)")));
  // The Japanese library handed back here is not kept; only the one set before the test is put
  // back at the end.
  AfxSetResourceLibrary(CLanguageLibrary::Load(9));
  EXPECT_EQ(buttons(), std::make_pair(QString("&Yes"), QString("&No")));
  AfxSetResourceLibrary(std::move(previous));
}

}  // namespace
