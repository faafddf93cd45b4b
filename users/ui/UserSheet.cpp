/*
 * Edits one user in a dialog of four tabs, of which the basic page is defined here. SetUser gives
 * the record to the pages, and the basic page works on m_form.values, a copy that stands between
 * its widgets and the record. A change that concerns other pages travels through the dialog's Sync
 * methods. On OK the pages first check their input, then write the record, and then the store
 * callback saves it; a refusal by a page or by the store keeps the sheet open.
 */
#include "users/ui/UserSheet.h"

#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameHooks.h"
#include "platform/Prompter.h"
#include "users/UserListLogic.h"
#include "users/UserCardOps.h"
#include "users/ui/CardIdDlg.h"
#include "users/ui/UserListView.h"
#include "users/ui/UserSheetCustomPage.h"
#include "users/ui/UserSheetFinger.h"
#include "users/ui/UserSheetPhoto.h"
#include "users/ui/UserSheetPhotoDlg.h"
#include "users/ui/UserSheetTnaPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace usersheet;

namespace {

constexpr int kIdsSheetCaption = 27000;
constexpr int kIdsPageBasic = 27001;
constexpr int kIdsPageCustom = 27002;
constexpr int kIdsPageTemplate = 27003;
constexpr int kIdsPageTna = 27004;
constexpr int kIdsOk = 64022;
constexpr int kIdsCancel = 64023;
// The same mask the user list view asks for before it opens the sheet; here it decides whether the
// basic page can be edited.
constexpr int kUserSheetManageRight = 2;
// The photo frame: 73 x 85 dialog units of a 9-point font.
constexpr int kPhotoWidth = 110;
constexpr int kPhotoHeight = 138;

QLabel* UserSheetLabel(int id, QWidget* parent) {
    return new QLabel(LoadString(id), parent);
}

// The object name is the control's number in decimal. Control finds fields by it, so the focus
// after a refused check depends on these numbers matching the ones Validate returns.
QLineEdit* UserSheetEdit(int id, int maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setMaxLength(maxLength);
    return edit;
}

QLineEdit* UserSheetNumberEdit(int id, int digits, QWidget* parent) {
    auto* edit = UserSheetEdit(id, digits, parent);
    SetDigitsField(edit, digits); // a refused character or digit too many shows a sign
    return edit;
}

QComboBox* UserSheetList(int id, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::number(id));
    return list;
}

QDateEdit* UserSheetDate(int id, QWidget* parent) {
    auto* date = new QDateEdit(parent);
    date->setObjectName(QString::number(id));
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date->setMinimumDate(QDate(1900, 1, 1));
    return date;
}

QPushButton* UserSheetButton(int id, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    return button;
}

// A list without a selection has index -1. Its data would read as 0, which could pass for a real
// code, so the caller names the value to use instead.
int UserSheetItemData(const QComboBox* list, int none) {
    return list->currentIndex() < 0 ? none : list->currentData().toInt();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The basic page

CUserInfoBasic::CUserInfoBasic(CUserInfoDlg* sheet) : CUserSheetPage(sheet), m_sheet(sheet) {
    setObjectName(QStringLiteral("156"));
    auto* grid = new QGridLayout(this);

    int row = 0;
    // Puts one labelled field on the next line and counts row up; the count is used again below to
    // place the right column.
    auto addRow = [&](int label, QWidget* field, QWidget* extra = nullptr) {
        grid->addWidget(UserSheetLabel(label, this), row, 0);
        if (extra) {
            auto* box = new QHBoxLayout;
            box->addWidget(field, 1);
            box->addWidget(extra);
            grid->addLayout(box, row, 1);
        } else {
            grid->addWidget(field, row, 1);
        }
        ++row;
    };
    // Ten digits are enough for the largest 32-bit number, 4294967295, but also let 9999999999
    // through, so the code asks ParseUnsigned32 before it uses the ID.
    m_userId = UserSheetNumberEdit(1117, 10, this);
    m_name = UserSheetEdit(1114, kTextMaxLength, this);
    m_company = UserSheetList(1139, this);
    m_department = UserSheetList(1033, this);
    m_title = UserSheetList(1034, this);
    auto* companyButton = UserSheetButton(1152, QStringLiteral("..."), this);
    auto* departmentButton = UserSheetButton(1024, QStringLiteral("..."), this);
    auto* titleButton = UserSheetButton(1025, QStringLiteral("..."), this);
    for (QPushButton* b : {companyButton, departmentButton, titleButton}) {
        b->setFixedWidth(28);
    }
    m_phone = UserSheetEdit(1140, kTextMaxLength, this);
    m_mobile = UserSheetEdit(1141, kTextMaxLength, this);
    m_email = UserSheetEdit(1143, kTextMaxLength, this);
    m_gender = UserSheetList(1144, this);
    m_birthday = UserSheetDate(1145, this);
    addRow(27010, m_userId);
    addRow(27011, m_name);
    addRow(27012, m_company, companyButton);
    addRow(27013, m_department, departmentButton);
    addRow(27014, m_title, titleButton);
    addRow(27015, m_phone);
    addRow(27016, m_mobile);
    addRow(27017, m_email);
    addRow(27018, m_gender);
    addRow(27019, m_birthday);
    m_password = UserSheetEdit(1147, kPasswordMaxLength, this);
    m_password->setEchoMode(QLineEdit::Password);
    addRow(27020, m_password);
    m_level = UserSheetList(1022, this);
    addRow(27021, m_level);
    auto* hidden = UserSheetEdit(1146, kTextMaxLength, this);
    hidden->hide();

    // Right column: photo, dates, state, groups, limits.
    auto* right = new QVBoxLayout;
    auto* photoRow = new QHBoxLayout;
    // An empty widget that keeps the place free; paintEvent draws the picture within its geometry.
    m_photoFrame = new QWidget(this);
    m_photoFrame->setObjectName(QStringLiteral("1518"));
    m_photoFrame->setFixedSize(kPhotoWidth, kPhotoHeight);
    photoRow->addWidget(m_photoFrame);
    m_photoButton = UserSheetButton(1014, LoadString(27022), this);
    photoRow->addWidget(m_photoButton, 0, Qt::AlignBottom);
    photoRow->addStretch();
    right->addLayout(photoRow);

    auto* dates = new QGridLayout;
    m_start = UserSheetDate(1039, this);
    m_expiry = UserSheetDate(1032, this);
    m_hour = UserSheetNumberEdit(1015, 2, this);
    m_hour->setFixedWidth(40);
    dates->addWidget(UserSheetLabel(27023, this), 0, 0);
    dates->addWidget(m_start, 0, 1);
    dates->addWidget(UserSheetLabel(27024, this), 1, 0);
    dates->addWidget(m_expiry, 1, 1);
    dates->addWidget(m_hour, 1, 2);
    dates->addWidget(UserSheetLabel(27025, this), 1, 3);
    dates->addWidget(UserSheetLabel(27026, this), 2, 0);
    m_active = new QCheckBox(LoadString(27027), this);
    m_active->setObjectName(QStringLiteral("1142"));
    dates->addWidget(m_active, 2, 1);
    m_bypass = new QCheckBox(LoadString(27028), this);
    m_bypass->setObjectName(QStringLiteral("1016"));
    // Though hidden, the box carries the bypass flag: SetSheetValues and ShowFields set it, and a
    // click on the active box reads it back into the form.
    m_bypass->hide();
    right->addLayout(dates);

    auto* groupBox = new QGroupBox(LoadString(27029), this);
    auto* groupGrid = new QGridLayout(groupBox);
    const int groupIds[4] = {1151, 1035, 1036, 1037};
    for (int k = 0; k < 4; ++k) {
        m_groups[size_t(k)] = UserSheetList(groupIds[k], groupBox);
        // Two pairs of label and list per line: k = 3 gives row 1 with the label in column 2 and
        // the list in column 3.
        groupGrid->addWidget(new QLabel(LoadString(27030 + k), groupBox), k / 2, (k % 2) * 2);
        groupGrid->addWidget(m_groups[size_t(k)], k / 2, (k % 2) * 2 + 1);
    }
    right->addWidget(groupBox);

    auto* limitBox = new QGroupBox(LoadString(27034), this);
    auto* limitGrid = new QGridLayout(limitBox);
    m_authLimit = UserSheetNumberEdit(1013, 10, limitBox);
    m_authMinTerm = UserSheetNumberEdit(1012, 10, limitBox);
    limitGrid->addWidget(new QLabel(LoadString(27035), limitBox), 0, 0);
    limitGrid->addWidget(m_authLimit, 0, 1);
    limitGrid->addWidget(new QLabel(LoadString(27036), limitBox), 0, 2);
    limitGrid->addWidget(new QLabel(LoadString(27037), limitBox), 1, 0);
    limitGrid->addWidget(m_authMinTerm, 1, 1);
    limitGrid->addWidget(new QLabel(LoadString(27038), limitBox), 1, 2);
    right->addWidget(limitBox);
    right->addStretch();
    // row is 12 here, one for each addRow call. The right column spans 13 rows, the last of them
    // the empty row 12, which takes the spare height and keeps the fields together at the top.
    grid->addLayout(right, 0, 2, row + 1, 1);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    connect(m_userId, &QLineEdit::textEdited, this, [this](const QString& text) {
        uint32_t id = 0;
        // Text that is empty or does not parse is not passed on, so the other pages keep the last
        // valid ID while the administrator is still typing.
        if (!m_updating && !text.isEmpty() && ParseUnsigned32(text, id)) {
            m_form.values.userId = text;
            m_sheet->SyncUserID(id);
        }
    });
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.isEmpty()) {
            SyncDetails();
        }
    });
    connect(m_hour, &QLineEdit::textEdited, this, [this] { SyncDetails(); });
    for (QDateEdit* date : {m_start, m_expiry}) {
        // Unlike textEdited and activated, dateChanged also comes when the code sets the date,
        // which is why SyncDetails tests m_updating.
        connect(date, &QDateEdit::dateChanged, this, [this] { SyncDetails(); });
    }
    connect(m_level, qOverload<int>(&QComboBox::activated), this, [this] { SyncDetails(); });
    connect(m_authLimit, &QLineEdit::textEdited, this, [this](const QString& text) {
        uint32_t value = 0;
        // Text that does not parse counts as 0 in the value shared with page 2.
        m_form.authLimitShared = ParseUnsigned32(text, value) ? int(value) : 0;
        // The sheet makes this page before page 2, hence the test for null.
        if (m_sheet->Page(2)) {
            m_sheet->Page(2)->SetSheetValues(m_form.bypass, m_form.authLimitShared);
        }
    });
    connect(m_active, &QCheckBox::clicked, this, [this] {
        m_form.bypass = m_bypass->isChecked() ? 1 : 0;
        m_bypass->setEnabled(m_active->isChecked());
    });
    connect(m_bypass, &QCheckBox::clicked, this, [this](bool on) {
        m_form.bypass = on ? 1 : 0;
        if (m_sheet->Page(2)) {
            m_sheet->Page(2)->SetSheetValues(m_form.bypass, m_form.authLimitShared);
        }
    });
    // activated comes from a choice by the administrator and not from setCurrentIndex, so filling
    // the lists does not overwrite the codes in the form.
    connect(m_company, qOverload<int>(&QComboBox::activated), this,
            [this] { m_form.values.company = UserSheetItemData(m_company, kNoCode); });
    connect(m_department, qOverload<int>(&QComboBox::activated), this,
            [this] { m_form.values.department = UserSheetItemData(m_department, kNoCode); });
    connect(m_title, qOverload<int>(&QComboBox::activated), this,
            [this] { m_form.values.title = UserSheetItemData(m_title, kNoCode); });
    connect(companyButton, &QPushButton::clicked, this, [this] { EditCodes(0); });
    connect(departmentButton, &QPushButton::clicked, this, [this] { EditCodes(1); });
    connect(titleButton, &QPushButton::clicked, this, [this] { EditCodes(2); });
    for (QComboBox* list : m_groups) {
        connect(list, qOverload<int>(&QComboBox::activated), this, [this] { OnGroupChanged(); });
    }
    connect(m_photoButton, &QPushButton::clicked, this, [this] { OnPhoto(); });
}

QWidget* CUserInfoBasic::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

bool CUserInfoBasic::Extended() const {
    return theApp.UseAccessGroupEx == 1;
}

void CUserInfoBasic::SetUser(CUserData* user) {
    m_form.SetUser(user);
}

// A typed 007 that parses as 7 comes back here as 7 and replaces the text. When the text already
// matches, the edit is left alone, so the cursor keeps its place during typing.
void CUserInfoBasic::SetUserID(uint32_t id) {
    m_form.values.userId = QString::number(id);
    if (m_userId->text() != m_form.values.userId) {
        m_updating = true;
        m_userId->setText(m_form.values.userId);
        m_updating = false;
    }
}

void CUserInfoBasic::SetUserDetails(const QString& name, const QString& password, int level,
                                    const QDateTime& start, const QDateTime& expiry) {
    // Everything is shown again below: what was typed on the page so far is taken first, so that a
    // card read on another page changes these five values and nothing else.
    ReadControls();
    m_form.values.name = name;
    // Cut here as the edit would cut it, so that the form and the field hold the same text.
    m_form.values.password = password.left(kPasswordMaxLength);
    m_form.values.adminLevel = level;
    m_form.values.startDate = start.date();
    m_form.values.expiryDate = expiry.date();
    // The form keeps the hour alone: 18:30 becomes "18" and the minutes are dropped.
    m_form.values.expiryHour = QString::number(expiry.time().hour());
    ShowFields();
}

void CUserInfoBasic::SetAccessGroups(const std::array<uint8_t, 4>& bytes, bool extended) {
    m_form.SetAccessGroups(bytes, extended);
    FillGroupLists();
}

void CUserInfoBasic::SetSheetValues(int bypass, int authLimit) {
    m_form.bypass = bypass;
    m_form.authLimitShared = authLimit;
    // Shown at once: the sheet may close with OK before this page is shown again, and the record
    // takes the entrance limit from its edit.
    m_updating = true;
    m_bypass->setChecked(bypass != 0);
    m_authLimit->setText(QString::number(authLimit));
    m_updating = false;
}

// Selects by code and not by position, since the entries may have changed. A code that is not in
// the list selects the first entry; an empty list stays without a selection, and UserSheetItemData
// then gives kNoCode.
void CUserInfoBasic::FillCodeList(QComboBox* list, const std::vector<std::pair<QString, int>>& entries,
                                  int code) {
    list->clear();
    for (const auto& [text, data] : entries) {
        list->addItem(text, data);
    }
    const int position = list->findData(code);
    list->setCurrentIndex(position < 0 ? 0 : position);
}

// The order matters: the lists must hold their entries before ShowGroups looks up the values that
// SelectGroups has put into the form.
void CUserInfoBasic::FillGroupLists() {
    const auto entries = AccessGroupEntries(Extended());
    for (QComboBox* list : m_groups) {
        list->clear();
        for (const auto& [text, data] : entries) {
            list->addItem(text, data);
        }
    }
    m_form.SelectGroups(Extended());
    ShowGroups();
}

// The rule runs before the lists are set, so the lists show the groups as the rule leaves them,
// and a list it rules out is disabled.
void CUserInfoBasic::ShowGroups() {
    const std::array<bool, 4> enabled = m_form.ApplySpecialGroupRule();
    for (size_t k = 0; k < 4; ++k) {
        const int position = m_groups[k]->findData(m_form.values.groups[k]);
        m_groups[k]->setCurrentIndex(position < 0 ? 0 : position);
        m_groups[k]->setEnabled(enabled[k]);
    }
}

// Takes the four lists into the form, lets ShowGroups apply the rule and show the outcome, and
// then passes the groups to the template page. The last step is left out while another page is in
// front.
void CUserInfoBasic::OnGroupChanged() {
    for (size_t k = 0; k < 4; ++k) {
        m_form.values.groups[k] = UserSheetItemData(m_groups[k], kGroupNone);
    }
    ShowGroups();
    if (m_sheet->BasicIsActive()) {
        m_sheet->SyncAccessGroups(m_form.GatheredGroups(), Extended());
    }
}

// Loads what the record needs from the store and fills the page; without a user it stops at once.
// The lists are filled before ShowFields runs, because the admin level is selected by searching
// its list.
void CUserInfoBasic::OnInitDialog() {
    m_aborted = false;
    CUserData* user = m_form.User();
    if (!user) {
        return;
    }
    m_gender->clear();
    m_gender->addItem(LoadString(30018));
    m_gender->addItem(LoadString(30019));
    bool loaded = false;
    // Two results come out of this call: m_aborted, which locks the page below, and loaded, which
    // says whether the last attempt brought the templates in.
    m_aborted = !LoadTemplatesWithRetries([user, &loaded] {
        loaded = g_UserListLogic.LoadTemplates(user) == 1;
        return loaded ? 1 : 0;
    });
    // After Ignore or Abort the record holds no templates: saving it must not erase the stored ones.
    user->bKeepStoredTemplates = loaded ? 0 : 1;
    if (!g_UserListLogic.WriteUserImageToTemp(user)) {
        // If no image could be written, the path is cleared so that it does not point at a file
        // that is not this user's photo.
        user->strImageTempPath.clear();
    }
    FillCodeList(m_company, CompanyCodeEntries(), user->nCompany);
    FillCodeList(m_department, DepartmentCodeEntries(), user->nDepartment);
    FillCodeList(m_title, TitleCodeEntries(), user->nTitle);
    m_level->clear();
    m_level->addItem(LoadString(20401), kAdminLevelUser);
    m_level->addItem(LoadString(20400), kAdminLevelAdministrator);
    FillGroupLists();
    m_form.LoadFields();
    // The codes are read back from the lists because FillCodeList may have selected the first
    // entry for an unknown code; the form has to hold what is shown.
    m_form.values.company = UserSheetItemData(m_company, kNoCode);
    m_form.values.department = UserSheetItemData(m_department, kNoCode);
    m_form.values.title = UserSheetItemData(m_title, kNoCode);
    ShowFields();
    // Passes the ID on to pages 1 and 2 as well.
    m_sheet->SyncUserID(user->nUserID);
    // Disables this page as a whole, with its fields still readable; the other pages are not
    // touched here.
    setEnabled(theApp.HasManageAuthority(kUserSheetManageRight) != 0 && !m_aborted);
    update();
}

// m_updating stays set during the fill. Without it, setting the first date would run SyncDetails,
// which would read half-filled controls back into the form.
void CUserInfoBasic::ShowFields() {
    m_updating = true;
    const UserBasicValues& v = m_form.values;
    m_userId->setText(v.userId);
    m_name->setText(v.name);
    m_phone->setText(v.phone);
    m_mobile->setText(v.mobile);
    m_email->setText(v.email);
    m_gender->setCurrentIndex(v.gender);
    // An invalid date is shown as 1970-01-01, and ReadControls later takes that date into the
    // form. The same goes for the next two.
    m_birthday->setDate(v.birthday.isValid() ? v.birthday : QDate(1970, 1, 1));
    m_start->setDate(v.startDate.isValid() ? v.startDate : QDate(1970, 1, 1));
    m_expiry->setDate(v.expiryDate.isValid() ? v.expiryDate : QDate(1970, 1, 1));
    m_hour->setText(v.expiryHour);
    m_active->setChecked(v.active != 0);
    m_bypass->setChecked(m_form.bypass != 0);
    m_bypass->setEnabled(v.active != 0);
    m_password->setText(v.password);
    const int level = m_level->findData(v.adminLevel);
    // A level missing from the list gives -1 and an empty box, which ReadControls then reads as
    // kAdminLevelUser.
    m_level->setCurrentIndex(level);
    m_authLimit->setText(v.authLimit);
    m_authMinTerm->setText(v.authMinTerm);
    m_updating = false;
}

// Copies the page into the form without judging it: numbers stay text, so a wrong ID or limit
// reaches Validate as typed. The bypass flag is not read here; the click handlers and
// SetSheetValues keep it in m_form.bypass.
void CUserInfoBasic::ReadControls() {
    UserBasicValues& v = m_form.values;
    v.userId = m_userId->text();
    v.name = m_name->text();
    v.phone = m_phone->text();
    v.mobile = m_mobile->text();
    v.email = m_email->text();
    v.company = UserSheetItemData(m_company, kNoCode);
    v.department = UserSheetItemData(m_department, kNoCode);
    v.title = UserSheetItemData(m_title, kNoCode);
    v.gender = m_gender->currentIndex() < 0 ? 0 : m_gender->currentIndex();
    v.birthday = m_birthday->date();
    v.startDate = m_start->date();
    v.expiryDate = m_expiry->date();
    v.expiryHour = m_hour->text();
    v.active = m_active->isChecked() ? 1 : 0;
    v.password = m_password->text();
    v.adminLevel = UserSheetItemData(m_level, kAdminLevelUser);
    v.authLimit = m_authLimit->text();
    v.authMinTerm = m_authMinTerm->text();
    for (size_t k = 0; k < 4; ++k) {
        v.groups[k] = UserSheetItemData(m_groups[k], kGroupNone);
    }
}

// Reads the whole page, so a field whose own edit sent nothing is included the next time another
// one does. The start date goes out as midnight, the expiry with the hour the form makes of its
// hour field.
void CUserInfoBasic::SyncDetails() {
    if (m_updating) {
        return;
    }
    ReadControls();
    m_sheet->SyncUserDetails(m_form.values.name, m_form.values.password, m_form.values.adminLevel,
                             QDateTime(m_form.values.startDate, QTime(0, 0)), m_form.ExpiryDateTime());
}

// The page is read first, so the list can be refilled with the code chosen so far. If that code is
// gone after the edit, FillCodeList falls back to the first entry. 0 stands for the company, 1 for
// the department, anything else for the title.
void CUserInfoBasic::EditCodes(int which) {
    ReadControls();
    if (which == 0) {
        g_UserListLogic.EditCompanyCodes();
        FillCodeList(m_company, CompanyCodeEntries(), m_form.values.company);
    } else if (which == 1) {
        g_UserListLogic.EditDepartmentCodes();
        FillCodeList(m_department, DepartmentCodeEntries(), m_form.values.department);
    } else {
        g_UserListLogic.EditTitleCodes();
        FillCodeList(m_title, TitleCodeEntries(), m_form.values.title);
    }
}

void CUserInfoBasic::OnSetActive() {
    // The bypass flag and the limit are shared with the template page, so they are taken from the
    // form again whenever this page comes to the front.
    m_bypass->setChecked(m_form.bypass != 0);
    m_authLimit->setText(QString::number(m_form.authLimitShared));
}

void CUserInfoBasic::OnKillActive() {
    ReadControls();
}

void CUserInfoBasic::OnPhoto() {
    ReadControls();
    // A function set beforehand takes the place of the real dialog; otherwise the one below is
    // built at the first click and kept.
    if (!runPhotoDialog) {
        runPhotoDialog = [this](CUserBasicForm& form) {
            CUserPhotoDlg dialog(this);
            dialog.userId = form.User() ? form.User()->nUserID : 0;
            dialog.userName = form.User() ? form.User()->strUserName : QString();
            dialog.userMessage = form.userMessage;
            dialog.photoPath = form.photoPath;
            dialog.imageChecksum = form.imageChecksum;
            dialog.msgDuration = form.msgDuration;
            dialog.countPerDay = form.countPerDay;
            // Cancel returns before TakePhoto, so the form keeps its photo, message and counts.
            if (dialog.exec() != QDialog::Accepted) {
                return false;
            }
            form.TakePhoto(dialog.photoPath, dialog.userMessage, dialog.imageChecksum, dialog.msgDuration,
                           dialog.countPerDay);
            return true;
        };
    }
    if (runPhotoDialog(m_form)) {
        update();
    }
}

// Checks the page and leaves the record alone; WriteRecord follows once the other pages have
// accepted too.
bool CUserInfoBasic::Apply() {
    ReadControls();
    uint32_t id = 0;
    // The sheet asks this page first, so the pages after it apply with the ID typed here. An ID
    // that does not parse is not passed on and is left to Validate.
    if (ParseUnsigned32(m_form.values.userId, id)) {
        m_sheet->SyncUserID(id);
    }
    const UserBasicCheck check = m_form.Validate();
    if (check.Accepted()) {
        return true;
    }
    // Validate gives either a finished text or a string number; the text is used if there is one.
    check.text.isEmpty() ? AfxMessageBox(check.messageId, MB_OK) : AfxMessageBox(check.text, MB_OK);
    // A focusId of 0 names no field, and Control gives null for a number without a widget; in both
    // cases the focus stays where it is.
    if (check.focusId) {
        if (QWidget* control = Control(check.focusId)) {
            control->setFocus();
        }
    }
    return false;
}

void CUserInfoBasic::WriteRecord() {
    m_form.Write();
}

void CUserInfoBasic::paintEvent(QPaintEvent* event) {
    CUserSheetPage::paintEvent(event);
    QPainter painter(this);
    const QRect frame = m_photoFrame->geometry();
    painter.setPen(palette().color(QPalette::Mid));
    // drawRect reaches one pixel past the rectangle's width. For a frame at x with width 110 the
    // lines fall on x - 1 and x + 110, just outside the picture on both sides, so the photo does
    // not cover its border.
    painter.drawRect(frame.adjusted(-1, -1, 0, 0));
    QPixmap photo;
    // A path whose file cannot be loaded is treated like no photo.
    if (!m_form.photoPath.isEmpty() && photo.load(m_form.photoPath)) {
        painter.drawPixmap(frame, photo);
    } else {
        // This picture is drawn in its own size and has to be clipped, while a real photo is
        // stretched to fill the frame.
        painter.setClipRect(frame);
        painter.drawPixmap(frame.topLeft(), UserNoPhotoPicture());
    }
}

// ---------------------------------------------------------------------------------------------
// The sheet

CUserInfoDlg::CUserInfoDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CUserInfoDlg"));
    setWindowTitle(LoadString(kIdsSheetCaption));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    m_basic = new CUserInfoBasic(this);
    // The positions are fixed: 1 is the custom page, 2 the template page and 3 the TNA page. The
    // Sync methods, Page(2) and AppliedToAll address pages by these numbers.
    m_pages[0] = m_basic;
    m_custom = new CUserInfoCustom(this);
    m_custom->SetSettings(g_UserListLogic.m_customFields.fields);
    m_pages[1] = m_custom;
    m_pages[2] = new CUserInfoTemplate(this);
    m_pages[3] = new CUserInfoTNA(this);
    const int titles[4] = {kIdsPageBasic, kIdsPageCustom, kIdsPageTemplate, kIdsPageTna};
    for (size_t k = 0; k < 4; ++k) {
        m_tabs->addTab(m_pages[k], LoadString(titles[k]));
    }
    // Connected after the tabs are added, so the signal sent for the first tab is not handled. On
    // a change the old page is read before the new one is activated, so the new page can show what
    // was just typed.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_activePage >= 0 && m_activePage < 4 && m_activePage != index) {
            m_pages[size_t(m_activePage)]->OnKillActive();
        }
        m_activePage = index;
        if (index >= 0 && index < 4) {
            m_pages[size_t(index)]->OnSetActive();
        }
    });
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadString(kIdsOk), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CUserInfoDlg::~CUserInfoDlg() {
    // A sheet destroyed without being closed: its pages give back what they hold while every widget
    // is whole, since the device's reconnect runs the window's loop, which may deliver events to them.
    for (CUserSheetPage* page : m_pages) {
        // After a normal close done has already made this call, so a page must bear it a second
        // time.
        if (page != nullptr) {
            page->OnSheetClosed();
        }
    }
}

uint32_t CUserInfoDlg::NextFreeUserID() {
    return SheetNextFreeUserID();
}

// The sheet is used again for one user after another, so each call has to replace what the pages
// hold. A null user is remembered, but nothing is loaded.
void CUserInfoDlg::SetUser(CUserData* user) {
    m_user = user;
    if (!user) {
        return;
    }
    if (user->nUserID == 0) {
        // ID 0 marks a new user. The number goes into the record at once, before OK, so that the
        // pages below already show it.
        user->nUserID = NextFreeUserID();
        user->dtIssuingdate = QDateTime(QDate(1970, 1, 1), QTime(0, 0));
    }
    // Any value of nBypassID other than 0 becomes 1 for the pages.
    const int bypass = user->nBypassID != 0 ? 1 : 0;
    m_basic->SetSheetValues(bypass, user->nAuthLimit);
    m_pages[2]->SetSheetValues(bypass, user->nAuthLimit);
    for (CUserSheetPage* page : m_pages) {
        page->SetUser(user);
    }
    // An earlier run may have ended on another tab; the basic page is brought to the front before
    // it loads the user.
    m_tabs->setCurrentIndex(0);
    m_basic->OnInitDialog();
}

void CUserInfoDlg::ClearPendingCardWords() {
    m_pages[2]->ClearPendingCardWords();
}

// The pointer must lead to a CustomFieldArray, as the callback in InstallUserSheet passes it,
// because the cast cannot check it. Null leaves the settings as they are.
void CUserInfoDlg::SetCustomFieldSettings(const void* settings) {
    if (settings) {
        m_custom->SetSettings(*static_cast<const CustomFieldArray*>(settings));
    }
}

bool CUserInfoDlg::Run() {
    return exec() == QDialog::Accepted;
}

bool CUserInfoDlg::AppliedToAll() const {
    return m_pages[3]->AppliedToAll();
}

// Also called from the ID field's own handler. That does not loop, because SetUserID uses setText,
// which does not raise textEdited. Page 3 gets no ID.
void CUserInfoDlg::SyncUserID(uint32_t id) {
    m_basic->SetUserID(id);
    m_pages[1]->SetUserID(id);
    m_pages[2]->SetUserID(id);
}

void CUserInfoDlg::SyncUserDetails(const QString& name, const QString& password, int level,
                                   const QDateTime& start, const QDateTime& expiry) {
    // The basic page is the source while it is the active page.
    if (!BasicIsActive()) {
        m_basic->SetUserDetails(name, password, level, start, expiry);
    }
    m_pages[2]->SetUserDetails(name, password, level, start, expiry);
}

void CUserInfoDlg::SyncAccessGroups(const std::array<uint8_t, 4>& bytes, bool extended) {
    m_pages[2]->SetAccessGroups(bytes, extended);
}

bool CUserInfoDlg::BasicIsActive() const {
    return m_tabs->currentIndex() == 0;
}

// Runs in two passes, so that the writing starts once the four pages have accepted. The first page
// that refuses is brought to the front.
void CUserInfoDlg::accept() {
    for (size_t k = 0; k < 4; ++k) {
        if (!m_pages[k]->Apply()) {
            m_tabs->setCurrentIndex(int(k));
            return;
        }
    }
    for (CUserSheetPage* page : m_pages) {
        page->WriteRecord();
    }
    // The record already holds the new values here and a failed store does not undo them, so
    // OnItemDblClick reloads the users if the sheet is then cancelled. Without a callback the
    // sheet closes and the caller stores.
    if (m_store && !m_store()) {
        return; // the store said why; the sheet stays open with what was typed
    }
    QDialog::accept();
}

// accept and reject both end here, as does closing the window, so the pages are told of the end
// whichever way the sheet is left. It must come before the base call, which hides the dialog and
// ends exec.
void CUserInfoDlg::done(int result) {
    for (CUserSheetPage* page : m_pages) {
        page->OnSheetClosed();
    }
    QDialog::done(result);
}

void InstallUserSheet() {
    // The dialog gets no parent, because the view owns it through the unique_ptr; a parent widget
    // would be a second owner.
    SetUserSheetFactory([] { return std::unique_ptr<IUserEditor>(new CUserInfoDlg()); });
    InstallFingerCardOperations(CardIdDialogs());
    // Menu "사용자 항목 설정": the settings dialog; on OK the user list reloads them and its columns.
    FrameHooks().customFieldDialog = [] {
        CCustomFieldDlg dialog(QApplication::activeWindow());
        // The hook answers with 1 for OK and 2 for any other ending.
        return dialog.exec() == QDialog::Accepted ? 1 : 2;
    };
    // Every load of the custom-field settings reaches the sheet in use.
    g_UserListLogic.customFieldsChanged = [](const CustomFieldArray& fields) {
        // With no sheet registered nothing needs to be passed on, since a sheet made later reads
        // the settings in its constructor.
        if (IUserEditor* editor = g_UserListLogic.UserEditor()) {
            editor->SetCustomFieldSettings(&fields);
        }
    };
}
