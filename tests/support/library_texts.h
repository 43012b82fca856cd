#pragma once
// The texts a window shows a user, and the check that each comes from the
// current language library: a window in Japanese that shows a text the
// Japanese library does not hold (a text left in English in the code, or an
// English template text) is found by its Latin words.
#include <QAbstractButton>
#include <QAbstractAxis>
#include <QChart>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGroupBox>
#include <QLabel>
#include <QLegendMarker>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

#include "platform/system/language.h"
#include "platform/ui/chartview.h"
#include "platform/ui/gridview.h"

namespace testing_support {

inline void AddMenuTexts(const QList<QAction*>& actions, QStringList& texts) {
  for (const QAction* action : actions) {
    if (!action->isVisible() || action->isSeparator()) continue;
    texts << action->text() << action->toolTip();
    if (action->menu()) AddMenuTexts(action->menu()->actions(), texts);
  }
}

inline void AddChartTexts(const QChart* chart, QStringList& texts) {
  if (!chart) return;
  texts << chart->title();
  for (const QAbstractAxis* axis : chart->axes())
    if (axis->isTitleVisible()) texts << axis->titleText();
  for (const QLegendMarker* marker : chart->legend()->markers())
    if (marker->isVisible()) texts << marker->label();
}

// Every text the window shows: its title, labels, buttons, group boxes,
// combo-box entries, tabs, list headings, grid cells, chart titles, axis
// titles and legends, menus and tool-bar tips. Line edits (what the user
// typed) are left out.
inline QStringList ShownTexts(const QWidget* window) {
  QStringList texts{window->windowTitle()};
  for (const QLabel* label : window->findChildren<QLabel*>())
    if (label->isVisible()) texts << label->text();
  for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (button->isVisible()) texts << button->text() << button->toolTip();
  for (const QGroupBox* box : window->findChildren<QGroupBox*>())
    if (box->isVisible()) texts << box->title();
  for (const QComboBox* combo : window->findChildren<QComboBox*>())
    for (int i = 0; combo->isVisible() && i < combo->count(); ++i) texts << combo->itemText(i);
  for (const QTabWidget* tabs : window->findChildren<QTabWidget*>())
    for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
  for (const QTreeWidget* list : window->findChildren<QTreeWidget*>())
    for (int c = 0; list->isVisible() && c < list->columnCount(); ++c) texts << list->headerItem()->text(c);
  for (const GridView* grid : window->findChildren<GridView*>())
    for (int r = 0; grid->isVisible() && r <= grid->Cells().RowCount(); ++r)
      for (int c = 0; c <= grid->Cells().ColumnCount(); ++c) texts << grid->Cells().Text(r, c);
  for (const ChartView* chart : window->findChildren<ChartView*>()) {
    AddChartTexts(chart->chart(), texts);
    AddChartTexts(chart->LowerChart(), texts);
    for (const QGraphicsItem* item : chart->scene()->items())
      if (const auto* text = dynamic_cast<const QGraphicsSimpleTextItem*>(item); text && text->isVisible()) texts << text->text();
  }
  for (const QMenuBar* bar : window->findChildren<QMenuBar*>()) AddMenuTexts(bar->actions(), texts);
  for (const QToolBar* bar : window->findChildren<QToolBar*>()) AddMenuTexts(bar->actions(), texts);
  texts.removeAll(QString());
  return texts;
}

// The Latin words (two letters or more) of a text.
inline QStringList LatinWords(const QString& text) {
  static const QRegularExpression word("[A-Za-z]{2,}");
  QStringList words;
  for (auto match = word.globalMatch(text); match.hasNext();) words << match.next().captured();
  return words;
}

// The Latin words of a language library's resources: its texts, the strings
// of its templates, its menus and tool bars.
inline QSet<QString> LibraryWords(int languageId) {
  QSet<QString> words;
  const std::unique_ptr<CLanguageLibrary> library = CLanguageLibrary::Load(languageId);
  if (!library) return words;
  for (const auto& [id, text] : library->GetTexts())
    for (const QString& w : LatinWords(QString::fromUtf8(text.GetString()))) words << w;
  const QString root = QString::fromUtf8(library->GetResourceRoot().GetString());
  static const QRegularExpression uiString("<string>([^<]*)</string>"), jsonText("\"(?:text|tip)\": \"([^\"]*)\"");
  for (const auto& [folder, pattern] : {std::pair{"ui", &uiString}, {"menu", &jsonText}, {"toolbar", &jsonText}})
    for (const QString& name : QDir(root + "/" + folder).entryList(QDir::Files)) {
      QFile file(root + "/" + folder + "/" + name);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString content = QString::fromUtf8(file.readAll());
      for (auto match = pattern->globalMatch(content); match.hasNext();)
        for (const QString& w : LatinWords(match.next().captured(1))) words << w;
    }
  return words;
}

// The texts of the window with a Latin word that neither the library of the
// language nor the data shown (names, paths the test gave) holds.
inline QStringList TextsOutsideLibrary(const QWidget* window, int languageId, const QStringList& data = {}) {
  static QSet<QString> libraryWords;
  static int wordsOf = 0;
  if (wordsOf != languageId) {
    libraryWords = LibraryWords(languageId);
    wordsOf = languageId;
  }
  QSet<QString> allowed = libraryWords;
  for (const QString& text : data)
    for (const QString& w : LatinWords(text)) allowed << w;
  QStringList outside;
  for (const QString& text : ShownTexts(window))
    for (const QString& w : LatinWords(text))
      if (!allowed.contains(w)) {
        outside << text;
        break;
      }
  return outside;
}

}  // namespace testing_support
