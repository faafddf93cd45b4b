/*
 * Runs a three-page wizard that writes the users to a CSV file: pick the fields, pick the path,
 * export. The pages share their state through the wizard, which holds the field names, one flag
 * per field (1 means exported) and the file name. The first page edits the flags and redraws its
 * lists from them, the second stores the path when it is left by Next, and the third hands both to
 * WriteUserCsv together with g_UserList. RunUserExportWizard copies the caller's flags in and the
 * edited ones back out.
 */
#include "users/ui/UserExportWizard.h"

#include "core/StringTable.h"
#include "platform/Prompter.h"
#include "users/UserCsv.h"
#include "users/UserData.h"
#include "users/UserFieldNames.h"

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

constexpr int kIdsExportCaption = 114;
constexpr int kIdsExporting = 2081;
constexpr int kIdsExported = 2082;
constexpr int kIdsWriting = 2083;
constexpr int kIdsExportFailed = 2127;
constexpr int kIdsUnchosen = 63600;
constexpr int kIdsChosen = 63601;
constexpr int kIdsAdd = 63602;
constexpr int kIdsRemove = 63603;
constexpr int kIdsAddAll = 63604;
constexpr int kIdsRemoveAll = 63605;
constexpr int kIdsFile = 63606;
constexpr int kIdsChooseFile = 63607;
constexpr int kIdsExport = 63608;
constexpr int kIdsCsvFilter = 63617;
constexpr int kIdsWithUserId = 63618;
constexpr int kIdsBack = 63620;
constexpr int kIdsNext = 63621;
constexpr int kIdsFinish = 63622;
constexpr int kIdsCancel = 64023;

QPushButton* MoveButton(QWidget* parent, int textId, int id) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QString::number(id));
    button->setFixedWidth(48);
    return button;
}

} // namespace

void PrepareUserCsvWizard(QWizard* wizard, int captionId) {
    wizard->setWindowTitle(LoadString(captionId));
    wizard->setWizardStyle(QWizard::ClassicStyle);
    wizard->setOption(QWizard::NoBackButtonOnStartPage, false);
    wizard->setOption(QWizard::HaveHelpButton, false);
    wizard->setButtonText(QWizard::BackButton, LoadString(kIdsBack));
    wizard->setButtonText(QWizard::NextButton, LoadString(kIdsNext));
    wizard->setButtonText(QWizard::FinishButton, LoadString(kIdsFinish));
    wizard->setButtonText(QWizard::CancelButton, LoadString(kIdsCancel));
    // The last page has no way back: what it wrote stays written.
    QObject::connect(wizard, &QWizard::currentIdChanged, wizard, [wizard](int id) {
        // nextId() is -1 on the page that has no successor, and id itself is -1 when no page is
        // current. With pages 0, 1 and 2, only id 2 gets the layout with Finish.
        const bool last = id >= 0 && wizard->nextId() == -1;
        if (last) {
            wizard->setButtonLayout({QWizard::Stretch, QWizard::FinishButton, QWizard::CancelButton});
        } else {
            wizard->setButtonLayout(
                {QWizard::Stretch, QWizard::BackButton, QWizard::NextButton, QWizard::CancelButton});
        }
    });
    wizard->setMinimumSize(520, 400);
}

QFont UserCsvStatusFont() {
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(22);
    font.setBold(true);
    return font;
}

UserCsvRunControls BuildUserCsvRunPage(QWizardPage* page, int buttonTextId, int buttonId) {
    auto* status = new QLabel(page);
    status->setObjectName(QStringLiteral("1223"));
    status->setFont(UserCsvStatusFont());
    status->setAlignment(Qt::AlignCenter);
    status->setWordWrap(true);
    auto* progress = new QProgressBar(page);
    progress->setObjectName(QStringLiteral("1224"));
    progress->setRange(0, 100);
    progress->setValue(0);
    auto* button = new QPushButton(LoadString(buttonTextId), page);
    button->setObjectName(QString::number(buttonId));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(status);
    layout->addWidget(progress);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // The page owns these widgets as their parent; the struct only carries pointers to them.
    return {status, progress, button};
}

// --- First page ---

CUserExportFirst::CUserExportFirst(CUserExportWizard* wizard) : QWizardPage(wizard), m_wizard(wizard) {
    setObjectName(QStringLiteral("115"));
    m_unchosen = new QListWidget(this);
    m_unchosen->setObjectName(QStringLiteral("1027"));
    m_chosen = new QListWidget(this);
    m_chosen->setObjectName(QStringLiteral("1028"));
    m_add = MoveButton(this, kIdsAdd, 1227);
    m_remove = MoveButton(this, kIdsRemove, 1226);
    m_addAll = MoveButton(this, kIdsAddAll, 1229);
    m_removeAll = MoveButton(this, kIdsRemoveAll, 1228);

    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {m_add, m_remove, m_addAll, m_removeAll}) {
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(LoadString(kIdsUnchosen), this), 0, 0);
    layout->addWidget(new QLabel(LoadString(kIdsChosen), this), 0, 2);
    layout->addWidget(m_unchosen, 1, 0);
    layout->addLayout(buttons, 1, 1);
    layout->addWidget(m_chosen, 1, 2);

    // The list passed to Flip decides the direction: entries of the unchosen list become chosen,
    // and the reverse.
    connect(m_add, &QPushButton::clicked, this, [this] { Flip(m_unchosen, false); });
    connect(m_remove, &QPushButton::clicked, this, [this] { Flip(m_chosen, false); });
    connect(m_addAll, &QPushButton::clicked, this, [this] { Flip(m_unchosen, true); });
    connect(m_removeAll, &QPushButton::clicked, this, [this] { Flip(m_chosen, true); });
    connect(m_unchosen, &QListWidget::itemDoubleClicked, this, [this] { Flip(m_unchosen, false); });
    connect(m_chosen, &QListWidget::itemDoubleClicked, this, [this] { Flip(m_chosen, false); });
    connect(m_unchosen, &QListWidget::itemSelectionChanged, this, &CUserExportFirst::UpdateButtons);
    connect(m_chosen, &QListWidget::itemSelectionChanged, this, &CUserExportFirst::UpdateButtons);
}

QPushButton* CUserExportFirst::Button(int id) const {
    // Searches this page only, which matters because the export button on the third page also has
    // the id 1229.
    return findChild<QPushButton*>(QString::number(id));
}

void CUserExportFirst::initializePage() {
    // The lists can't be filled in the constructor, because the wizard creates its pages before
    // SetFields supplies the names.
    RebuildLists();
}

bool CUserExportFirst::isComplete() const {
    // Next stays disabled until at least one field is chosen.
    return m_chosen->count() > 0;
}

void CUserExportFirst::RebuildLists() {
    m_unchosen->clear();
    m_chosen->clear();
    const QStringList& names = m_wizard->FieldNames();
    const std::vector<int>& flags = m_wizard->FieldFlags();
    for (int column = 0; column < int(names.size()) && column < int(flags.size()); ++column) {
        // A field with an empty name is not offered, and its flag stays as it was.
        if (names[column].isEmpty()) {
            continue;
        }
        auto* item = new QListWidgetItem(names[column]);
        // The row in a list differs from the field number once fields are skipped or split between
        // the lists, so each item carries its own. With names "A", "" and "C", the items carry 0
        // and 2.
        item->setData(Qt::UserRole, column);
        (flags[size_t(column)] == 1 ? m_chosen : m_unchosen)->addItem(item);
    }
    m_unchosen->clearSelection();
    m_chosen->clearSelection();
    UpdateButtons();
}

void CUserExportFirst::UpdateButtons() {
    m_add->setEnabled(!m_unchosen->selectedItems().isEmpty());
    m_remove->setEnabled(!m_chosen->selectedItems().isEmpty());
    m_addAll->setEnabled(m_unchosen->count() > 0);
    m_removeAll->setEnabled(m_chosen->count() > 0);
    // Makes the wizard ask isComplete() again, since the number of chosen fields may have changed.
    emit completeChanged();
}

// Changes the flags first and then rebuilds both lists from them, so the flags remain the single
// source of what is chosen. The rebuild deletes the items, so it has to wait until the loop has
// read them all.
void CUserExportFirst::Flip(QListWidget* list, bool all) {
    std::vector<int>& flags = m_wizard->FieldFlags();
    const QList<QListWidgetItem*> items =
        all ? list->findItems(QStringLiteral("*"), Qt::MatchWildcard) : list->selectedItems();
    for (const QListWidgetItem* item : items) {
        const int column = item->data(Qt::UserRole).toInt();
        if (column >= 0 && column < int(flags.size())) {
            // Any value other than 1 counts as unchosen, as in RebuildLists, and becomes 1.
            flags[size_t(column)] = flags[size_t(column)] == 1 ? 0 : 1;
        }
    }
    RebuildLists();
}

// --- Second page ---

CUserExportSecond::CUserExportSecond(CUserExportWizard* wizard) : QWizardPage(wizard), m_wizard(wizard) {
    setObjectName(QStringLiteral("116"));
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("1225"));
    auto* choose = new QPushButton(LoadString(kIdsChooseFile), this);
    choose->setObjectName(QStringLiteral("1103"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(LoadString(kIdsFile), this));
    row->addWidget(m_path, 1);
    row->addWidget(choose);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(2);
    connect(choose, &QPushButton::clicked, this, &CUserExportSecond::OnChooseFile);
    // Forwards each edit as completeChanged, so Next follows whether the path is empty.
    connect(m_path, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
}

bool CUserExportSecond::isComplete() const {
    return !m_path->text().isEmpty();
}

bool CUserExportSecond::validatePage() {
    // Runs on Next, so the wizard knows the path before the export page appears.
    m_wizard->SetFileName(m_path->text());
    return !m_path->text().isEmpty();
}

void CUserExportSecond::OnChooseFile() {
    QString path;
    if (!Prompter().ChooseSaveFile(QString(), QStringLiteral("*.csv"), LoadString(kIdsCsvFilter), path)) {
        // Cancelling the file prompt keeps the path already entered.
        return;
    }
    m_path->setText(path);
}

// --- Third page ---

CUserExportThird::CUserExportThird(CUserExportWizard* wizard) : QWizardPage(wizard), m_wizard(wizard) {
    setObjectName(QStringLiteral("117"));
    const UserCsvRunControls controls = BuildUserCsvRunPage(this, kIdsExport, 1229);
    m_status = controls.status;
    m_progress = controls.progress;
    m_export = controls.button;
    connect(m_export, &QPushButton::clicked, this, &CUserExportThird::OnExport);
    setFinalPage(true);
}

void CUserExportThird::initializePage() {
    m_status->setText(LoadString(kIdsExporting));
    m_progress->setValue(0);
    m_export->setEnabled(true);
    // Cleared on entry, so an export finished earlier doesn't count for this run.
    m_written = false;
}

bool CUserExportThird::validatePage() {
    // Finish exports by itself if the button was not used. If writing fails, the page stays open
    // with the error text and another try is possible.
    if (!m_written) {
        OnExport();
    }
    return m_written;
}

void CUserExportThird::OnExport() {
    m_status->setText(LoadString(kIdsExporting));
    if (WriteFile()) {
        m_written = true;
        m_status->setText(LoadString(kIdsExported));
        // After a success the button is disabled and m_written stops Finish from writing the file
        // a second time.
        m_export->setEnabled(false);
    }
}

bool CUserExportThird::WriteFile() {
    // Override cursors are stacked, so this call needs the matching restore below, placed before
    // either return.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_status->setText(LoadString(kIdsWriting));
    m_status->repaint(); // the export holds the event loop until it ends
    const UserCsvWriteResult result =
        WriteUserCsv(m_wizard->FileName(), m_wizard->FieldFlags().data(), g_UserList,
                     [this](int percent) { m_progress->setValue(percent); });
    QApplication::restoreOverrideCursor();
    if (result.status == UserCsvWriteResult::kWritten) {
        // Sets the bar to its end whatever percentage was reported last.
        m_progress->setValue(100);
        return true;
    }
    QString text = LoadString(kIdsExportFailed);
    if (result.status == UserCsvWriteResult::kNotEncodable) {
        // The loaded text serves as a printf format that takes the user id. The temporary UTF-8
        // buffer lives until the end of this statement, long enough for asprintf to read it.
        text += QString::asprintf(LoadString(kIdsWithUserId).toUtf8().constData(), result.userId);
    }
    m_status->setText(text);
    return false;
}

// --- The wizard ---

CUserExportWizard::CUserExportWizard(QWidget* parent) : QWizard(parent) {
    setObjectName(QStringLiteral("CUserExportWizard"));
    // Gives the pages a full set of zero flags until SetFields replaces them.
    m_fieldFlags.assign(kUserFieldCount, 0);
    m_first = new CUserExportFirst(this);
    m_second = new CUserExportSecond(this);
    m_third = new CUserExportThird(this);
    // addPage numbers the pages from 0 in the order of the calls, and that order is also the path
    // through the wizard.
    addPage(m_first);
    addPage(m_second);
    addPage(m_third);
    PrepareUserCsvWizard(this, kIdsExportCaption);
}

// flags must point to at least count values. They are copied, so the wizard never changes the
// caller's array.
void CUserExportWizard::SetFields(const QStringList& names, const int* flags, int count) {
    m_fieldNames = names;
    m_fieldFlags.assign(flags, flags + count);
    // Keeps names and flags equally long. Three names with a count of 5 gain two empty ones, which
    // the first page leaves out.
    m_fieldNames.resize(count);
}

int RunUserExportWizard(QWidget* parent, const QStringList& fieldNames) {
    // Starts with no field chosen, and the choices are dropped on return; callers that want to
    // keep them use the other overload.
    std::vector<int> flags(size_t(fieldNames.size()), 0);
    return RunUserExportWizard(parent, fieldNames, flags);
}

int RunUserExportWizard(QWidget* parent, const QStringList& fieldNames, std::vector<int>& fieldFlags) {
    CUserExportWizard wizard(parent);
    // A vector that is too short is padded with unchosen fields, and one that is too long is cut,
    // so there is one flag per name.
    fieldFlags.resize(size_t(fieldNames.size()), 0);
    wizard.SetFields(fieldNames, fieldFlags.data(), int(fieldFlags.size()));
    const int result = wizard.exec();
    // Copied back whatever the result, so choices made before a Cancel reach the caller too.
    fieldFlags = wizard.FieldFlags();
    return result;
}
