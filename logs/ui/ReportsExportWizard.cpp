/*
 * Lets the user pick columns and a CSV file, then writes the loaded logs to it. The first page
 * edits a column selection that the wizard owns and refills both of its lists from it after each
 * change. The last page reads that same selection and the second page's file field at the moment
 * of writing, so nothing is handed over between pages. Next waits for isComplete on the first two
 * pages, and Finish goes through validatePage, which lets the wizard close only after a successful
 * write.
 */
#include "logs/ui/ReportsExportWizard.h"

#include "core/StringTable.h"
#include "logs/loglist/LogList.h"
#include "platform/Prompter.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsCsvFilter = 69019; // "Comma separated file(*.csv)"

} // namespace

CReportsExportFirst::CReportsExportFirst(CLogExportColumns& columns, QWidget* parent)
    : QWizardPage(parent), m_columns(columns) {
    setTitle(LoadString(248));
    m_unchosen = new QListWidget(this);
    m_chosen = new QListWidget(this);
    m_add = new QPushButton(LoadString(61152), this);
    m_remove = new QPushButton(LoadString(61153), this);
    m_addAll = new QPushButton(LoadString(61154), this);
    m_removeAll = new QPushButton(LoadString(61155), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(LoadString(61150), this), 0, 0);
    grid->addWidget(new QLabel(LoadString(61151), this), 0, 2);
    grid->addWidget(m_unchosen, 1, 0);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {m_add, m_remove, m_addAll, m_removeAll}) {
        buttons->addWidget(b);
    }
    buttons->addStretch();
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(m_chosen, 1, 2);

    // The buttons depend on which rows are selected, so a change in either list sets all four
    // again.
    connect(m_unchosen, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(m_chosen, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // A double click and the matching button share ToggleSelected; the list passed tells which
    // side the column leaves.
    connect(m_unchosen, &QListWidget::itemDoubleClicked, this, [this] { ToggleSelected(m_unchosen); });
    connect(m_chosen, &QListWidget::itemDoubleClicked, this, [this] { ToggleSelected(m_chosen); });
    connect(m_add, &QPushButton::clicked, this, [this] { ToggleSelected(m_unchosen); });
    connect(m_remove, &QPushButton::clicked, this, [this] { ToggleSelected(m_chosen); });
    connect(m_addAll, &QPushButton::clicked, this, [this] {
        m_columns.ChooseAll();
        Rebuild();
    });
    connect(m_removeAll, &QPushButton::clicked, this, [this] {
        m_columns.UnchooseAll();
        Rebuild();
    });
    // Must come last, since it fills the lists and sets the buttons created above.
    Rebuild();
}

// Refills both lists from m_columns instead of moving single items, so what is shown cannot drift
// from the selection. Clearing also drops the selected row, which leaves the two single-move
// buttons disabled until the user selects again. The completeChanged signal makes the wizard ask
// isComplete again and update Next.
void CReportsExportFirst::Rebuild() {
    m_unchosen->clear();
    m_chosen->clear();
    for (int column : m_columns.Unchosen()) {
        auto* item = new QListWidgetItem(m_columns.names[size_t(column)], m_unchosen);
        // The column number travels with the item because a row's position need not equal it: when
        // this list holds columns 0, 2 and 5, row 1 carries 2.
        item->setData(Qt::UserRole, column);
    }
    for (int column : m_columns.Chosen()) {
        auto* item = new QListWidgetItem(m_columns.names[size_t(column)], m_chosen);
        item->setData(Qt::UserRole, column);
    }
    UpdateButtons();
    emit completeChanged();
}

// Flips the column of the list's current row. A current item can exist without being selected, so
// both are tested, and without a selected row nothing changes. The number is read out before
// Rebuild, which deletes the item.
void CReportsExportFirst::ToggleSelected(QListWidget* list) {
    QListWidgetItem* item = list->currentItem();
    if (!item || !item->isSelected()) {
        return;
    }
    m_columns.Toggle(item->data(Qt::UserRole).toInt());
    Rebuild();
}

void CReportsExportFirst::UpdateButtons() {
    m_add->setEnabled(!m_unchosen->selectedItems().isEmpty());
    m_remove->setEnabled(!m_chosen->selectedItems().isEmpty());
    m_addAll->setEnabled(m_unchosen->count() > 0);
    m_removeAll->setEnabled(m_chosen->count() > 0);
}

bool CReportsExportFirst::isComplete() const {
    return m_columns.CanGoNext();
}

CReportsExportSecond::CReportsExportSecond(QWidget* parent) : QWizardPage(parent) {
    setTitle(LoadString(248));
    m_file = new QLineEdit(this);
    auto* choose = new QPushButton(LoadString(61161), this);
    auto* row = new QHBoxLayout(this);
    row->addWidget(new QLabel(LoadString(61160), this));
    row->addWidget(m_file, 1);
    row->addWidget(choose);
    // Typing a path has to update Next just as choosing one does, so each edit makes the wizard
    // ask isComplete again.
    connect(m_file, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    connect(choose, &QPushButton::clicked, this, [this] { ChooseFile(); });
}

// A cancelled or refused pick leaves the field as it was. The start text "*.csv" also supplies the
// default extension, so a pick of /tmp/log arrives here as /tmp/log.csv.
void CReportsExportSecond::ChooseFile() {
    QString path;
    if (Prompter().ChooseSaveFile(QString(), QStringLiteral("*.csv"), LoadString(kIdsCsvFilter), path)) {
        m_file->setText(path);
    }
}

bool CReportsExportSecond::isComplete() const {
    return !m_file->text().isEmpty();
}

CReportsExportThird::CReportsExportThird(const CLogExportColumns& columns, const CReportsExportSecond& file,
                                         QWidget* parent)
    : QWizardPage(parent), m_columns(columns), m_file(file) {
    setTitle(LoadString(248));
    setFinalPage(true);
    m_text = new QLabel(this);
    m_text->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(22);
    font.setBold(true);
    m_text->setFont(font);
    m_bar = new QProgressBar(this);
    // A percent scale, matching the value that the export's callback hands to setValue.
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_button = new QPushButton(LoadString(61170), this);
    auto* box = new QVBoxLayout(this);
    box->addStretch();
    box->addWidget(m_text);
    box->addWidget(m_bar);
    box->addWidget(m_button, 0, Qt::AlignCenter);
    box->addStretch();
    connect(m_button, &QPushButton::clicked, this, [this] { OnExport(); });
}

// QWizard calls this when the page is entered with Next, so the outcome of an earlier export is
// forgotten and the file counts as not yet written.
void CReportsExportThird::initializePage() {
    // Only Finish is offered here.
    if (wizard()) {
        wizard()->setOption(QWizard::NoBackButtonOnLastPage, true);
    }
    m_written = false;
    m_text->clear();
    m_bar->setValue(0);
    m_button->setEnabled(true);
}

// QWizard calls this on Finish. A file already written with the button is not written again; after
// a failure, false keeps the page open for another try.
bool CReportsExportThird::validatePage() {
    if (!m_written) {
        OnExport();
    }
    return m_written;
}

// A return of 1 says only that the file was opened: a failure while writing also returns 1, with
// m_writeFailed set. Callers must look at both, as OnExport does.
int CReportsExportThird::Export() {
    m_writeFailed = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_text->setText(LoadString(2083));
    const LogExportResult result = ExportLogsCsv(m_file.FileEdit()->text(), g_LogDataList, m_columns.chosen,
                                                 [this](int percent) { m_bar->setValue(percent); });
    // Undoes the one override set above, on every path, and before the error box so that the box
    // does not come up under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (result == LogExportResult::OpenFailed) {
        AfxMessageBox(2577, MB_OK | MB_ICONERROR);
        return 0;
    }
    m_writeFailed = result == LogExportResult::WriteFailed;
    return 1;
}

void CReportsExportThird::OnExport() {
    m_text->setText(LoadString(2126));
    // Export sets m_writeFailed, so it has to run first; the && keeps that order and skips the
    // flag when the file did not open.
    const int ok = Export() && !m_writeFailed;
    m_text->setText(LoadString(ok ? 2082 : 2127));
    m_written = ok != 0;
    m_button->setEnabled(!m_written); // a failed write may be tried again
}

CReportsExportWizard::CReportsExportWizard(QWidget* parent) : QWizard(parent) {
    setWindowTitle(LoadString(248));
    setOption(QWizard::NoBackButtonOnLastPage, true);
    setOption(QWizard::HaveHelpButton, false);
    setOption(QWizard::NoCancelButtonOnLastPage, true);
    // The program's button texts, as the user wizards have them.
    setButtonText(QWizard::BackButton, LoadString(63620));   // "< 뒤로(B)"
    setButtonText(QWizard::NextButton, LoadString(63621));   // "다음(N) >"
    setButtonText(QWizard::FinishButton, LoadString(63622)); // "마침"
    setButtonText(QWizard::CancelButton, LoadString(64023)); // "취소"
    m_first = new CReportsExportFirst(m_columns, this);
    m_second = new CReportsExportSecond(this);
    // Created after m_second because it keeps a reference to that page, and to m_columns, for
    // reading when the export runs.
    m_third = new CReportsExportThird(m_columns, *m_second, this);
    // Pages get rising ids in the order they are added, and Next follows that order.
    addPage(m_first);
    addPage(m_second);
    addPage(m_third);
}
