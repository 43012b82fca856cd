#pragma once
// A host of the data windows, as a host program would write one (and may
// copy): it registers the window templates by class name, opens a window on
// a data-core element (document, frame, splitter with selection, table and
// graph views, all made through dynamic creation), fills the list, the
// table and the chart from the element, and moves list, table and chart
// together when the user selects in one of them.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "viewers/datawindow.h"
#include "viewers/hseawindow.h"

// The class names of one family of data windows.
struct CQxViewerTemplate {
  std::string document, frame, selectView, tableView, graphView;
};

// One open data window. The host keeps it as an observer of its document:
// it fills the views when the document is set and follows the selections.
class CQxViewerWindow : public IDocumentView {
 public:
  ~CQxViewerWindow();
  CQxViewerDoc* document = nullptr;
  CQxDataFrame* frame = nullptr;
  CQxDataView* selectView = nullptr;
  CQxDataTableView* tableView = nullptr;
  CQxDataGraphView* graphView = nullptr;
  std::string family;

  void OnUpdate(IDocumentView* sender, LPARAM hint, CObject* hintObject) override;
  // Fills list, table and chart from the document as it stands.
  void Fill();
  // Gives the list and the table the widths their texts need, as far as
  // the window has room (the chart keeps a third of it), and the chart the
  // rest.
  void FitPanes();

 private:
  void FillViews();
  void FillTableAndChart(CQxTableData* table, unsigned page);
  void FillSwAxis();
  // No subset selected: every curve in its own colour and a thin line.
  void ShowSubsetsPlainly();
};

class CQxViewerHost {
 public:
  // Registers the four families under "END", "RMV", "HSEA" and "SwAxis".
  void RegisterTemplates();
  void RegisterTemplate(const std::string& name, CQxViewerTemplate classes) { m_templates[name] = std::move(classes); }

  // Opens an empty window of a registered family; nullptr when a class of
  // the template is unknown.
  std::unique_ptr<CQxViewerWindow> OpenWindow(const std::string& family);
  // Opens a window of the family on an element and fills it.
  std::unique_ptr<CQxViewerWindow> OpenEND(CQxTableData* table);
  std::unique_ptr<CQxViewerWindow> OpenRMV(CQxRpmSelFunc* function);
  std::unique_ptr<CQxViewerWindow> OpenHSEA(CQxTableData* table);
  // The function is not handed over (ownership 0).
  std::unique_ptr<CQxViewerWindow> OpenSwAxis(CQxRpmSelFunc* function, int viewType, int firstIndex);

 private:
  std::map<std::string, CQxViewerTemplate> m_templates;
};

// Fills a chart with the columns of a table page as subsets over its rows:
// row labels under the points, cell numbers as values, a text that is not a
// number (as "---" for a missing dB value) as a gap.
void QfxFillChartFromTable(ChartView& chart, CQxTableData* table, unsigned page);
// Fills a grid with a table page's cell texts (header row and column
// included; a value that is not a number shows as "---") and widens the
// columns their texts do not fit.
void QfxFillGridFromTable(GridView& grid, CQxTableData* table, unsigned page);
