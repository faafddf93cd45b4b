// The page widget of every access-rule list: a report grid over the list's template row, with the
// column layout kept in the profile, the rule lists' image strip and the thin static edge. Double-
// click and Enter edit, a click asks the list for a tip.
#pragma once

#include "access/AccessList.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <memory>

class CReportGrid;
class QFrame;

// The 16x16 pictures of the rule lists (a strip of ten, magenta transparent).
QList<QIcon> AccessListImageList();
// The edge of every report list: thin and flat instead of sunken.
void ApplyThinStaticEdge(QFrame* frame);
// Hides the main window's tip, if shown.
void HideFrameTip();

class CAccessListView : public QWidget, public IAccessGridHost {
    Q_OBJECT
  public:
    CAccessListView(std::unique_ptr<CAccessListBase> list, QWidget* parent = nullptr);
    // Stores the column layout.
    ~CAccessListView() override;

    CAccessListBase* List() const { return m_list.get(); }
    CReportGrid* Grid() const { return m_grid; }

    // The layout in the profile (section "Portavia", the list's key); restoring an unreadable or
    // missing value keeps the default columns.
    void SaveLayout() const;
    void RestoreLayout();
    void ApplyDefaultLayout();

    // IAccessGridHost
    void RowsChanged() override;
    std::vector<int> SelectedRows() const override;
    int TopRow() const override;
    void SetTopRow(int row) override;
    void HideTip() override { HideFrameTip(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnClicked(int row, int column);

    std::unique_ptr<CAccessListBase> m_list;
    CReportGrid* m_grid = nullptr;
};
