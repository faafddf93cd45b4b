/*
 * Leads from a CSV file to imported users in three pages that share their state through the
 * wizard. Opening a file stores its path, column names, samples and a mapping of -1 for each file
 * column; leaving the first page stores the dragged order and clears the assignments. The second
 * page edits the mapping together with the field flags, and the third hands path and mapping to
 * the import run. Mapping, names and samples are indexed by file column, the flags by user column,
 * while the order only decides which row shows which file column.
 */
#include "users/ui/UserImportWizard.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "frame/ui/SharedDialogs.h"
#include "platform/Prompter.h"
#include "users/UserListLogic.h"
#include "users/ui/UserExportWizard.h"
#include "users/ui/UserImportItemDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kIdsImportCaption = 118;
constexpr int kIdsNotUsed = 2084;
constexpr int kIdsImporting = 2201;
constexpr int kIdsChooseFile = 63607;
constexpr int kIdsFile = 63606;
constexpr int kIdsPreview = 63609;
constexpr int kIdsColumnOrder = 63610;
constexpr int kIdsDataSample = 63611;
constexpr int kIdsUserField = 63612;
constexpr int kIdsImport = 63616;
constexpr int kIdsCsvFilter = 63617;
constexpr int kIdsImported = 63619;
constexpr int kIdsBeforeImport = 71500;
constexpr int kIdsFileError = 60142;
constexpr int kIdsUnsupported = 60148;
constexpr int kStatusMilliseconds = 2000;

// The view does not take ownership of the model, so both pages that call this make the model their
// own child.
QTableView* GridList(QWidget* parent, QStandardItemModel* model) {
    auto* view = new QTableView(parent);
    view->setObjectName(QStringLiteral("1027"));
    view->setModel(model);
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    return view;
}

// The item has no owner until it is appended to a model, which then deletes it.
QStandardItem* CentredItem(const QString& text) {
    auto* item = new QStandardItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

// --- First page ---

CUserImportFirst::CUserImportFirst(CUserImportWizard* wizard) : QWizardPage(wizard), m_wizard(wizard) {
    setObjectName(QStringLiteral("119"));
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("1225"));
    m_path->setReadOnly(true);
    auto* choose = new QPushButton(LoadString(kIdsChooseFile), this);
    choose->setObjectName(QStringLiteral("1103"));
    m_model = new QStandardItemModel(this);
    m_preview = GridList(this, m_model);
    m_preview->horizontalHeader()->setSectionsMovable(true);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(LoadString(kIdsFile), this));
    row->addWidget(m_path, 1);
    row->addWidget(choose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(new QLabel(LoadString(kIdsPreview), this));
    layout->addWidget(m_preview, 1);
    connect(choose, &QPushButton::clicked, this, &CUserImportFirst::OnOpenFile);
}

bool CUserImportFirst::isComplete() const {
    return !m_path->text().isEmpty();
}

// Puts the page and the wizard back to having no file, so that nothing of an earlier file can be
// imported after a later choice failed. With the path empty isComplete() turns false, and the
// signal makes the wizard ask for it again.
void CUserImportFirst::Clear() {
    m_path->clear();
    m_model->clear();
    m_wizard->SetFileName(QString());
    m_wizard->SetColumns({}, {});
    m_wizard->SetSamples({});
    emit completeChanged();
}

void CUserImportFirst::OnOpenFile() {
    QString path;
    // Cancelling the chooser keeps the file opened before, with its preview.
    if (!Prompter().ChooseOpenFile(QString(), QStringLiteral("*.csv"), LoadString(kIdsCsvFilter), path)) {
        return;
    }
    UserCsvPreview preview;
    const UserCsvPreview::Status status = ReadUserCsvPreview(path, &preview);
    if (status != UserCsvPreview::kRead) {
        // A file that cannot be read, or whose bytes are no CP949 text, is refused before anything
        // is stored.
        Clear();
        if (status == UserCsvPreview::kNotOpened) {
            ShowStatusMessageById(kIdsFileError, kStatusMilliseconds);
        } else {
            AfxMessageBox(kIdsUnsupported, MB_OK | MB_ICONERROR);
        }
        return;
    }
    m_path->setText(path);
    m_model->clear();
    m_model->setColumnCount(preview.columnCount);
    m_model->setHorizontalHeaderLabels(preview.columnNames);
    // A header dragged on an earlier file starts over in file order.
    QHeaderView* header = m_preview->horizontalHeader();
    // Going up from 0, a move leaves the places already settled alone: with the sections shown as
    // 2, 0, 1, moving 0 to the front gives 0, 2, 1, and moving 1 to place 1 gives 0, 1, 2.
    for (int logical = 0; logical < preview.columnCount; ++logical) {
        const int visual = header->visualIndex(logical);
        if (visual != logical) {
            header->moveSection(visual, logical);
        }
    }
    // The columns share the view's width less 25 pixels but get at least 100 each: at a width of
    // 625, 4 columns get 150, while 10 would get 60 and are given 100. The inner max avoids a
    // division by zero when there are no columns.
    const int width = std::max(100, (m_preview->width() - 25) / std::max(1, preview.columnCount));
    for (int column = 0; column < preview.columnCount; ++column) {
        m_preview->setColumnWidth(column, width);
    }
    for (const QStringList& values : preview.rows) {
        QList<QStandardItem*> items;
        for (const QString& value : values) {
            items.push_back(CentredItem(value));
        }
        m_model->appendRow(items);
    }
    m_wizard->SetFileName(path);
    m_wizard->SetColumns(preview.columnNames, std::vector<int>(size_t(preview.columnCount), -1));
    m_wizard->SetSamples(preview.sampleValues);
    emit completeChanged();
}

bool CUserImportFirst::validatePage() {
    if (m_path->text().isEmpty()) {
        return false;
    }
    // The columns go on in the order the preview shows them; every assignment starts afresh.
    std::vector<int> order;
    const QHeaderView* header = m_preview->horizontalHeader();
    // Dragging the third of three columns to the front yields 2, 0, 1, so the second page's first
    // row then stands for file column 2.
    for (int visual = 0; visual < header->count(); ++visual) {
        order.push_back(header->logicalIndex(visual));
    }
    m_wizard->SetColumnOrder(order);
    // Mapping and flags describe the same assignments from two sides and have to be cleared
    // together: a flag left at 1 would keep its user column out of the item dialog although no
    // file column uses it. Flags passed in by the caller are dropped here as well.
    std::fill(m_wizard->ColumnMapping().begin(), m_wizard->ColumnMapping().end(), -1);
    std::fill(m_wizard->FieldFlags().begin(), m_wizard->FieldFlags().end(), 0);
    return true;
}

// --- Second page ---

CUserImportSecond::CUserImportSecond(CUserImportWizard* wizard) : QWizardPage(wizard), m_wizard(wizard) {
    setObjectName(QStringLiteral("120"));
    m_model = new QStandardItemModel(0, 3, this);
    m_model->setHorizontalHeaderLabels(
        {LoadString(kIdsColumnOrder), LoadString(kIdsDataSample), LoadString(kIdsUserField)});
    m_list = GridList(this, m_model);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 120);
    m_list->setColumnWidth(1, 120);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    connect(m_list, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 2) {
            OnRowClick(index.row());
        }
    });
    // The result is needed besides the column, because -1 comes back for a cancel as well as for a
    // removal.
    runItemDialog = [this](const QStringList& names, const std::vector<int>& flags, int current,
                           int* chosen) {
        CUserImportItemDlg dialog(names, flags, current, this);
        const int result = dialog.exec();
        *chosen = dialog.Selected();
        return result;
    };
}

void CUserImportSecond::initializePage() {
    FillRows();
}

bool CUserImportSecond::isComplete() const {
    const std::vector<int>& mapping = m_wizard->ColumnMapping();
    // One assigned file column is enough to go on; the remaining ones may stay at -1.
    return std::any_of(mapping.begin(), mapping.end(), [](int column) { return column >= 0; });
}

void CUserImportSecond::FillRows() {
    // removeRows keeps the header labels, which clear() would drop along with the columns.
    m_model->removeRows(0, m_model->rowCount());
    const std::vector<int>& mapping = m_wizard->ColumnMapping();
    for (const int column : m_wizard->ColumnOrder()) {
        if (column < 0 || column >= int(mapping.size())) {
            continue;
        }
        const int field = mapping[size_t(column)];
        const QString assigned = field >= 0 && field < int(m_wizard->FieldNames().size())
                                     ? m_wizard->FieldNames()[field]
                                     : LoadString(kIdsNotUsed);
        m_model->appendRow({CentredItem(m_wizard->ColumnNames().value(column)),
                            CentredItem(m_wizard->SampleValues().value(column)), CentredItem(assigned)});
    }
    // isComplete() depends on the mapping, so the wizard has to ask again after a refill.
    emit completeChanged();
}

// Keeps mapping and flags in step. If file column 0 is read into user column 3 and 5 is chosen
// instead, flag 3 drops to 0, flag 5 rises to 1 and mapping[0] becomes 5. The dialog offers only
// free columns and the row's own one, which keeps a user column from being assigned to two file
// columns.
void CUserImportSecond::OnRowClick(int row) {
    const std::vector<int>& order = m_wizard->ColumnOrder();
    if (row < 0 || row >= int(order.size())) {
        return;
    }
    // The row names a file column: the assignment is that column's.
    const int column = order[size_t(row)];
    std::vector<int>& mapping = m_wizard->ColumnMapping();
    std::vector<int>& flags = m_wizard->FieldFlags();
    const int previous = mapping[size_t(column)];
    int chosen = -1;
    const int result = runItemDialog(m_wizard->FieldNames(), flags, previous, &chosen);
    // Ignores -1 and indexes past the flags, so a row without an assignment can go through the
    // same path.
    auto release = [&](int field) {
        if (field >= 0 && field < int(flags.size())) {
            flags[size_t(field)] = 0;
        }
    };
    if (result == QDialog::Accepted) {
        // An accepted -1, from an empty list, ends like a removal: the previous column is released
        // and the mapping becomes -1.
        if (chosen != previous) {
            release(previous);
        }
        if (chosen >= 0 && chosen < int(flags.size())) {
            flags[size_t(chosen)] = 1;
        }
        mapping[size_t(column)] = chosen;
    } else if (result == CUserImportItemDlg::kRemoveItem) {
        release(previous);
        mapping[size_t(column)] = -1;
    } else {
        return;
    }
    // FillRows() removes the rows, and the selection and scroll position with them, so both are
    // restored for the row just clicked.
    const int scroll = m_list->verticalScrollBar()->value();
    FillRows();
    m_list->verticalScrollBar()->setValue(scroll);
    m_list->selectRow(row);
}

// --- Third page ---

CUserImportThird::CUserImportThird(CUserImportWizard* wizard)
    : QWizardPage(wizard), m_wizard(wizard), m_run(g_UserListLogic) {
    setObjectName(QStringLiteral("121"));
    const UserCsvRunControls controls = BuildUserCsvRunPage(this, kIdsImport, 1230);
    m_status = controls.status;
    m_progress = controls.progress;
    m_import = controls.button;
    connect(m_import, &QPushButton::clicked, this, &CUserImportThird::Import);
    setFinalPage(true);

    // Expects the wait cursor set by Import(). Override cursors form a stack: this one is taken
    // off so that the dialog shows a normal cursor, and put back afterwards so that the restore in
    // Import() still has its match.
    m_run.askDuplicate = [this](const QString& question) {
        QApplication::restoreOverrideCursor();
        CConfirmAllDlg dialog(this);
        dialog.m_strMessage = question;
        const int answer = dialog.exec();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return answer;
    };
    m_run.progress = [this](int percent) { m_progress->setValue(percent); };
}

void CUserImportThird::initializePage() {
    // What "가져오기" will do; the text of the running import comes with the button.
    m_status->setText(LoadString(kIdsBeforeImport));
    m_progress->setValue(0);
    // A finished import has disabled the button; entering the page anew allows another run.
    m_import->setEnabled(true);
}

void CUserImportThird::Import() {
    if (m_wizard->FileName().isEmpty()) {
        return;
    }
    m_status->setText(LoadString(kIdsImporting));
    m_status->repaint(); // the import holds the event loop until it ends
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The mapping goes by file column, so the order dragged in the preview has no effect on the
    // import.
    const CUserCsvImport::Result result = m_run.Import(m_wizard->FileName(), m_wizard->ColumnMapping());
    QApplication::restoreOverrideCursor();
    // Only a finished run disables the button; after the other results it stays enabled for
    // another try.
    switch (result) {
    case CUserCsvImport::kFinished:
        // What became of the file's records: stored, replaced, skipped (with their first lines).
        m_status->setText(LoadString(kIdsImported) + QLatin1Char('\n') + UserCsvImportSummary(m_run));
        m_import->setEnabled(false);
        // Fills the bar whatever percentage the run reported last.
        m_progress->setValue(100);
        break;
    case CUserCsvImport::kNotOpened:
        ShowStatusMessageById(kIdsFileError, kStatusMilliseconds);
        break;
    case CUserCsvImport::kNotSupported:
        AfxMessageBox(kIdsUnsupported, MB_OK | MB_ICONERROR);
        break;
    case CUserCsvImport::kStoreFailed:
        // What the database holds, as the box said: the users stored up to which line, and why.
        m_status->setText(m_run.StoreFailureText());
        break;
    case CUserCsvImport::kCancelled:
        break; // the text and the progress stay
    }
}

// --- The wizard ---

CUserImportWizard::CUserImportWizard(QWidget* parent) : QWizard(parent) {
    setObjectName(QStringLiteral("CUserImportWizard"));
    // The pages become children of the wizard, and the order of the addPage calls is the order in
    // which Next walks through them.
    m_first = new CUserImportFirst(this);
    m_second = new CUserImportSecond(this);
    m_third = new CUserImportThird(this);
    addPage(m_first);
    addPage(m_second);
    addPage(m_third);
    PrepareUserCsvWizard(this, kIdsImportCaption);
    resize(640, 440);
}

// The names are cut or padded with empty strings to count, so that names and flags share one
// index. The flags pointer has to cover at least count values. Padded names do not show up in the
// item dialog, which skips empty ones.
void CUserImportWizard::SetFields(const QStringList& names, const int* flags, int count) {
    m_fieldNames = names;
    m_fieldNames.resize(count);
    m_fieldFlags.assign(flags, flags + count);
}

// Also puts the order back to file order, 0, 1, 2 for a mapping of three, so SetColumnOrder() has
// to come after this call or its order is lost.
void CUserImportWizard::SetColumns(const QStringList& names, const std::vector<int>& mapping) {
    m_columnNames = names;
    m_mapping = mapping;
    m_order.clear();
    for (int column = 0; column < int(mapping.size()); ++column) {
        m_order.push_back(column);
    }
}

// Starts with no user column taken and drops the resulting flags on return.
int RunUserImportWizard(QWidget* parent, const QStringList& fieldNames) {
    std::vector<int> flags(size_t(fieldNames.size()), 0);
    return RunUserImportWizard(parent, fieldNames, flags);
}

int RunUserImportWizard(QWidget* parent, const QStringList& fieldNames, std::vector<int>& fieldFlags) {
    CUserImportWizard wizard(parent);
    // SetFields() reads as many flags as it is told, so names and flags are made equally long
    // first: added entries start at 0, surplus ones are cut.
    fieldFlags.resize(size_t(fieldNames.size()), 0);
    wizard.SetFields(fieldNames, fieldFlags.data(), int(fieldFlags.size()));
    const int result = wizard.exec();
    // Copied back whatever the result is, so a cancelled wizard can change the caller's flags too:
    // once the first page has been left, they hold the assignments made since, not the values
    // passed in.
    fieldFlags = wizard.FieldFlags();
    return result;
}
