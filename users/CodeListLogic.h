// What the code list dialog (CCodeListDlg) decides: the rows of one code table, sorted by name, and
// adding, renaming and deleting codes. The rows are a list model that the dialog's list shows.
#pragma once

#include "core/CodeItem.h"
#include "core/IdMap.h"

#include <QAbstractListModel>
#include <QString>

#include <vector>

class CCodeListLogic : public QAbstractListModel {
    Q_OBJECT
  public:
    // Role of a row's code index (the list control's item data).
    static constexpr int kIndexRole = Qt::UserRole;
    // Longest name that can be typed.
    static constexpr int kMaxNameLength = 200;

    enum class AddResult { Nothing, Duplicate, Failed, Added };

    explicit CCodeListLogic(QObject* parent = nullptr);

    // The caller's settings: the table (tb_companycode, tb_departmentcode or tb_titlecode) and the
    // caption shown as the window title.
    QString m_strTableName;
    QString m_strCaption;
    // The dialog's private copy of the codes, keyed by index.
    CIdMap<CCodeItem> m_itemMap;
    // 1 while a name is being edited in place.
    int m_bEditing = 0;

    // Fills the map and the rows from the table; a failed query shows the database's failure in the status
    // bar and leaves the list empty.
    void LoadCodes();
    // Adds a typed name: an empty name does nothing, a name present in any letter case shows status
    // 2118, a failed insert status 2188. On Added, *row (when given) is the new row's position.
    AddResult OnAdd(const QString& name, int* row = nullptr);
    // The end of an in-place edit of a row. An empty text (a cancelled edit) changes nothing; a name
    // present in any letter case (the edited row's included) shows box 2118; a failed update shows
    // status 2188. True when the row took the new name.
    bool OnEndLabelEdit(int row, const QString& text);
    // Deletes the code of a row (-1: none selected, box 2013). No question is asked; users carrying the
    // code keep its index. A failed delete shows status 2188 and keeps the row.
    bool OnDelete(int row);

    // Whether a row's name equals the text ignoring letter case.
    bool NameExists(const QString& name) const;
    // The code index of a row, 0 outside the rows.
    int IndexAt(int row) const;
    QString NameAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Row {
        int index;
        QString name;
    };
    // The position a name takes in the ascending order (letter case ignored, then exact).
    int SortedPosition(const QString& name) const;
    int InsertRow(int index, const QString& name);

    std::vector<Row> m_rows;
};
