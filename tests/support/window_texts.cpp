#include "tests/support/window_texts.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QSet>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>

namespace testing_support {
namespace {

// A paint engine that keeps the texts drawn with it and draws nothing.
class TextRecorder : public QPaintEngine {
 public:
  TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawRects(const QRect*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawPoints(const QPointF*, int) override {}
  // Pieces drawn one after the other on one line (a text is drawn in runs
  // of one script each) are one text.
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    const QPointF where = state->transform().map(at);
    if (!texts.empty() && std::abs(where.y() - m_end.y()) < 0.5 && std::abs(where.x() - m_end.x()) < 1.5) {
      texts.back().text += item.text();
    } else {
      texts.push_back({item.text(), item.font()});
    }
    m_end = state->transform().map(at + QPointF(item.width(), 0));
  }
  Type type() const override { return QPaintEngine::User; }

  std::vector<DrawnText> texts;

 private:
  QPointF m_end;
};

// A surface of the window's size that paints with the recorder.
class TextDevice : public QPaintDevice {
 public:
  explicit TextDevice(QSize size) : m_size(size) {}
  ~TextDevice() override = default;
  QPaintEngine* paintEngine() const override { return &m_recorder; }
  std::vector<DrawnText> Texts() const { return m_recorder.texts; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return m_size.width();
      case PdmHeight: return m_size.height();
      case PdmWidthMM: return m_size.width() * 254 / 960;
      case PdmHeightMM: return m_size.height() * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return INT_MAX;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  QSize m_size;
  mutable TextRecorder m_recorder;
};

QString WithoutMnemonic(const QString& text) { return QString(text).remove('&'); }

void CheckGlyphs(const QString& text, const QFont& font, const QString& where) {
  for (const QString& line : text.split('\n')) {
    QTextLayout layout(line, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
      for (quint32 glyph : run.glyphIndexes())
        EXPECT_NE(glyph, 0u) << "missing glyph in \"" << line.toStdString() << "\" of " << where.toStdString();
  }
}

}  // namespace

// A control that shows text: a label or a button with a text of its own.
bool ShowsText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return !button->text().isEmpty();
  return false;
}

// A control a user reads or works: a text control, an edit, a list, a table.
bool IsControl(const QWidget* widget) {
  return ShowsText(widget) || qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QAbstractScrollArea*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// No visible control lies over a visible label or button beside it (the
// same parent), which would hide part of its text.
void CheckNothingCoversATextControl(QWidget* window) {
  QList<QWidget*> parents = window->findChildren<QWidget*>();
  parents << window;
  for (QWidget* parent : parents) {
    QList<QWidget*> controls;
    for (QObject* child : parent->children())
      if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible() && !widget->isWindow() && IsControl(widget))
        controls << widget;
    for (QWidget* text : controls) {
      if (!ShowsText(text)) continue;
      for (QWidget* other : controls) {
        if (other == text) continue;
        EXPECT_FALSE(text->geometry().intersects(other->geometry()))
            << other->objectName().toStdString() << " covers " << text->objectName().toStdString() << " in "
            << window->objectName().toStdString();
      }
    }
  }
}

std::vector<DrawnText> DrawnTexts(QWidget* widget) {
  TextDevice device(widget->size());
  widget->render(&device);
  return device.Texts();
}

bool IsCutText(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.endsWith("...") || trimmed.endsWith(QChar(0x2026)) || trimmed == QChar(0x22EE);
}

void CheckTexts(QWidget* window, const CaptionPlaceOf& captionPlace) {
  // Texts the window is given as they are: one that ends in an ellipsis
  // ("Browse...") is drawn so, not cut.
  QSet<QString> given;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    given << label->text();
    if (!label->wordWrap()) {
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    }
  }
  for (QAction* action : window->findChildren<QAction*>()) given << WithoutMnemonic(action->text());
  // The headings and cells of tables and lists, as their models hold them.
  for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
    const QAbstractItemModel* model = view->model();
    if (!view->isVisible() || !model) continue;
    // A heading is clipped, not drawn with an ellipsis, where its column is too narrow.
    if (auto* header = qobject_cast<QHeaderView*>(view); header && header->orientation() == Qt::Horizontal) {
      const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
      for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section) || header->sectionSize(section) == 0) continue;
        const QString heading = model->headerData(section, Qt::Horizontal).toString();
        for (const QString& line : heading.split('\n'))
          EXPECT_GE(header->sectionSize(section), header->fontMetrics().horizontalAdvance(line) + margins)
              << "cut heading \"" << line.toStdString() << "\" in " << window->windowTitle().toStdString();
      }
    }
    for (int column = 0; column < model->columnCount(); ++column)
      given << model->headerData(column, Qt::Horizontal).toString();
    for (int row = 0; row < model->rowCount(); ++row) {
      given << model->headerData(row, Qt::Vertical).toString();
      for (int column = 0; column < model->columnCount(); ++column)
        given << model->index(row, column).data().toString();
    }
  }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    // Tool buttons show their icons.
    if (!button->isVisible() || button->text().isEmpty() || button->inherits("QToolButton")) continue;
    given << WithoutMnemonic(button->text());
    const QFontMetrics metrics(button->font());
    if (const std::optional<CaptionPlace> place = captionPlace ? captionPlace(button) : std::nullopt) {
      // The caption starts after the icon and ends inside the button.
      EXPECT_LE(place->iconRight, place->left) << button->objectName().toStdString();
      EXPECT_LE(place->left + metrics.horizontalAdvance(WithoutMnemonic(button->text())), place->right)
          << "cut caption of " << button->objectName().toStdString();
      continue;
    }
    for (const QString& line : button->text().split('\n'))
      EXPECT_LE(metrics.horizontalAdvance(WithoutMnemonic(line)), button->width() - 6)
          << "cut caption \"" << line.toStdString() << "\" of " << button->objectName().toStdString();
  }
  CheckNothingCoversATextControl(window);
  const QString where = window->objectName().isEmpty() ? window->windowTitle() : window->objectName();
  for (const DrawnText& drawn : DrawnTexts(window)) {
    CheckGlyphs(drawn.text, drawn.font, where);
    if (!given.contains(drawn.text)) {
      EXPECT_FALSE(IsCutText(drawn.text)) << "cut text \"" << drawn.text.toStdString() << "\" in " << where.toStdString();
    }
  }
}

}  // namespace testing_support
