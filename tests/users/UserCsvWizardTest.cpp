// The CSV wizards under the offscreen platform: both run end to end on a temporary file with the
// file choosers scripted; the item dialog; a file that is no CP949 text; pictures of every page.
#include "tests/users/UsersTestSupport.h"

#include "core/StringTable.h"
#include "frame/ui/SharedDialogs.h"
#include "users/UserCsv.h"
#include "users/UserFieldNames.h"
#include "users/ui/UserExportWizard.h"
#include "users/ui/UserImportItemDlg.h"
#include "users/ui/UserImportWizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// Gives the first item whose whole text equals the name, or null when there is none.
// ItemDialogOffersFreeColumnsAndTheCurrentOne uses the null to show that a field is absent; the
// other callers use the item at once, so they must ask for a name that is in the list.
QListWidgetItem* ItemNamed(QListWidget* list, const QString& name) {
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// Shared steps for driving both wizards. Answers for choosers and boxes are queued in m_prompter
// before the step that asks for them, because the asking happens inside that very call; the files
// go into m_dir.
class UserCsvWizards : public UsersTest {
  protected:
    QString FilePath(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    // A missing file and an empty one both give an empty array, so tests that care whether a file
    // exists ask QFile::exists instead.
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        // A failed ASSERT returns from this helper alone, not from the test that called it. The
        // bytes reach the disk when the local QFile is destroyed, so the file is complete by the
        // time a wizard opens it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QStringList Names() { return UserFieldNames(CustomFieldSettings()); }
    // Shows the export wizard with "이름" chosen, the file chosen and the export run.
    void RunExport(CUserExportWizard& wizard, const QString& chosenPath, bool press = true) {
        // The temporary vector of zero flags lives until the end of this statement, so the pointer
        // taken from it is good for this call and no longer.
        wizard.SetFields(Names(), std::vector<int>(kUserFieldCount, 0).data(), kUserFieldCount);
        wizard.show();
        CUserExportFirst* first = wizard.First();
        // Next must stay disabled while no field is chosen; the same button is checked again once
        // one field has been moved across.
        ASSERT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
        // Button 1227 moves what is selected in the unchosen list, so the item has to be selected
        // before the click.
        ItemNamed(first->Unchosen(), LoadString(302))->setSelected(true);
        first->Button(1227)->click();
        ASSERT_EQ(first->Chosen()->count(), 1);
        ASSERT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
        wizard.next();
        // The chooser's answer has to be waiting before button 1103 is clicked, since the chooser
        // opens inside click().
        m_prompter.AnswerChooser(chosenPath);
        wizard.Second()->findChild<QPushButton*>(QStringLiteral("1103"))->click();
        wizard.next();
        // With press false the wizard is left on its third page with nothing written, which is the
        // state the tests of the finish button start from.
        if (press) {
            wizard.Third()->ExportButton()->click();
        }
    }
    // Opens the file on the import wizard's first page.
    void OpenForImport(CUserImportWizard& wizard, const QString& path) {
        wizard.SetFields(Names(), std::vector<int>(kUserFieldCount, 0).data(), kUserFieldCount);
        wizard.show();
        m_prompter.AnswerChooser(path);
        wizard.First()->OnOpenFile();
    }
};

// Only checked users are exported: of Kim, Lee and Park, Park is unchecked, so the file holds two
// lines. The chosen path has no extension and the second page shows it with ".csv" added.
TEST_F(UserCsvWizards, ExportRunsEndToEnd) {
    Store(7, QStringLiteral("Kim"))->bChecked = 1;
    Store(12, QStringLiteral("Lee"))->bChecked = 1;
    Store(9, QStringLiteral("Park"))->bChecked = 0;
    CUserExportWizard wizard;
    RunExport(wizard, FilePath("users"));
    EXPECT_EQ(wizard.Second()->PathEdit()->text(), FilePath("users.csv"));
    EXPECT_EQ(wizard.Third()->StatusText()->text(), LoadString(2082));
    // After a successful export the page is settled: the button is disabled and Back is hidden, so
    // the same run cannot be started again from here.
    EXPECT_FALSE(wizard.Third()->ExportButton()->isEnabled());
    EXPECT_EQ(wizard.Third()->Progress()->value(), 100);
    EXPECT_FALSE(wizard.button(QWizard::BackButton)->isVisible());
    EXPECT_EQ(Read(FilePath("users.csv")), "Kim\r\nLee\r\n");

    // Moving back and forth on the first page.
    CUserExportFirst* first = wizard.First();
    first->Button(1229)->click(); // ">>"
    EXPECT_EQ(first->Unchosen()->count(), 0);
    first->Button(1228)->click(); // "<<"
    EXPECT_EQ(first->Chosen()->count(), 0);
    // The 46 less the check column, the template count, the RF ID and the 20 unused custom fields.
    EXPECT_EQ(first->Unchosen()->count(), 23);
}

TEST_F(UserCsvWizards, AFailedExportSaysSoWithTheUserId) {
    // This character lies outside CP949, so the name cannot be written. The status names the user
    // at fault, the button stays enabled for another try, and no half-written file is left behind.
    Store(7, QStringLiteral("\U0001F600"))->bChecked = 1;
    CUserExportWizard wizard;
    RunExport(wizard, FilePath("users.csv"));
    EXPECT_EQ(wizard.Third()->StatusText()->text(), LoadString(2127) + " (ID : 7)");
    EXPECT_TRUE(wizard.Third()->ExportButton()->isEnabled());
    EXPECT_FALSE(QFile::exists(FilePath("users.csv")));
}

// "마침" never closes the wizard on a file that was not written: it writes it, or stays open when
// that fails.
TEST_F(UserCsvWizards, FinishWritesTheFileOrStaysOpen) {
    Store(7, QStringLiteral("Kim"))->bChecked = 1;
    {
        CUserExportWizard wizard;
        // The export button is not pressed, so the file can only come from the click on the finish
        // button below.
        RunExport(wizard, FilePath("users.csv"), false);
        ASSERT_FALSE(QFile::exists(FilePath("users.csv")));
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard.result(), int(QDialog::Accepted));
        EXPECT_FALSE(wizard.isVisible());
        EXPECT_EQ(Read(FilePath("users.csv")), "Kim\r\n");
    }
    {
        // Already written by "내보내기": finishing does not write it again.
        CUserExportWizard wizard;
        RunExport(wizard, FilePath("again.csv"));
        // Removing the exported file makes a second write visible: if finishing exported again,
        // the file would be back.
        QFile::remove(FilePath("again.csv"));
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_FALSE(wizard.isVisible());
        EXPECT_FALSE(QFile::exists(FilePath("again.csv")));
    }
    {
        CUserExportWizard wizard;
        // Nothing in the test creates the folder "missing", so the file cannot be opened. No user
        // is at fault here, and the expected status is the bare string 2127 without an ID.
        RunExport(wizard, m_dir.filePath(QStringLiteral("missing/users.csv")), false);
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_EQ(wizard.Third()->StatusText()->text(), LoadString(2127));
    }
}

TEST_F(UserCsvWizards, ImportReadsEachAssignmentFromTheColumnItsRowNames) {
    const QString path = FilePath("in.csv");
    Write(path, "Kim,7\r\nLee,8\r\n");
    CUserImportWizard wizard;
    OpenForImport(wizard, path);
    QTableView* preview = wizard.First()->Preview();
    ASSERT_EQ(preview->model()->columnCount(), 2);
    EXPECT_EQ(preview->model()->rowCount(), 2);
    // Moving a header section changes only its visual place; the model's column numbers stay. The
    // second page follows the visual order, so its row 0 stands for file column 1, with "7" as the
    // sample from the first line.
    preview->horizontalHeader()->moveSection(1, 0); // the second column's header dragged first
    wizard.next();

    CUserImportSecond* second = wizard.Second();
    QAbstractItemModel* rows = second->List()->model();
    EXPECT_EQ(rows->index(0, 0).data().toString(), "2번째 열");
    EXPECT_EQ(rows->index(0, 1).data().toString(), "7");
    EXPECT_EQ(rows->index(0, 2).data().toString(), LoadString(2084));
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
    std::vector<int> offered;
    // Stands in for the modal item dialog. A flag that is not zero means the field is already
    // taken: on the first call the user ID is free and is chosen, and on the second call it is
    // taken, so the name is chosen.
    second->runItemDialog = [&](const QStringList&, const std::vector<int>& flags, int current, int* chosen) {
        offered.push_back(current);
        // The ID for the first row, then the name for the second.
        *chosen = flags[kFieldUserId] ? kFieldName : kFieldUserId;
        return int(QDialog::Accepted);
    };
    second->OnRowClick(0);
    second->OnRowClick(1);
    EXPECT_EQ(rows->index(0, 2).data().toString(), LoadString(301));
    EXPECT_EQ(rows->index(1, 2).data().toString(), LoadString(302));
    EXPECT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
    wizard.next();

    // Row 0 (file column 1) now feeds the ID and row 1 (file column 0) the name, so "Kim,7" must
    // be stored as user 7 named Kim. If the rows were read in file order instead, "Kim" would land
    // in the ID.
    wizard.Third()->ImportButton()->click();
    EXPECT_EQ(wizard.Third()->StatusText()->text(),
              LoadString(63619) + QStringLiteral("\n새로 저장: 2명, 교체: 0명, 건너뜀: 0건"));
    EXPECT_FALSE(wizard.Third()->ImportButton()->isEnabled());
    ASSERT_NE(g_UserList.FindUserByID(7), nullptr);
    EXPECT_EQ(g_UserList.FindUserByID(7)->strUserName, "Kim");
    EXPECT_EQ(g_UserList.FindUserByID(8)->strUserName, "Lee");

    // Removing an assignment frees its field.
    second->runItemDialog = [](const QStringList&, const std::vector<int>&, int, int* chosen) {
        *chosen = -1;
        return CUserImportItemDlg::kRemoveItem;
    };
    second->OnRowClick(0);
    // The mapping is indexed by file column, not by row of the page. Row 0 stands for column 1, so
    // entry 1 goes back to -1 and the user ID becomes free, while the name assigned to the other
    // row keeps its flag.
    EXPECT_EQ(wizard.ColumnMapping()[1], -1);
    EXPECT_EQ(wizard.FieldFlags()[kFieldUserId], 0);
    EXPECT_EQ(wizard.FieldFlags()[kFieldName], 1);
}

// A disk that fills up during the import: the third page keeps, as the box said, the database's reason
// and how many users were stored up to which line.
TEST_F(UserCsvWizards, AFullDiskLeavesWhatWasStoredUpToWhichLineOnThePage) {
    const QString path = FilePath("in.csv");
    QByteArray file;
    // The names alone take 400,000 bytes. At SQLite's default page size of 4096 bytes, the 40
    // extra pages allowed below hold 163,840, so the import must run out of room partway through.
    for (int id = 1; id <= 1000; ++id) {
        file += QByteArray::number(id) + "," + QByteArray(400, 'n') + "\r\n";
    }
    Write(path, file);
    CUserImportWizard wizard;
    OpenForImport(wizard, path);
    wizard.next();
    wizard.Second()->runItemDialog = [](const QStringList&, const std::vector<int>& flags, int, int* chosen) {
        *chosen = flags[kFieldUserId] ? kFieldName : kFieldUserId;
        return int(QDialog::Accepted);
    };
    wizard.Second()->OnRowClick(0);
    wizard.Second()->OnRowClick(1);
    wizard.next();
    // SQLite keeps max_page_count per connection, so the limit is set on the program's own handle.
    // Setting it through the raw connection, which only reads the present page count, would not
    // affect the import.
    sqlite3* db = g_MainDatabase.Handle();
    const int pages = std::stoi(RawDb(MainPath()).Value("PRAGMA page_count"));
    ASSERT_EQ(sqlite3_exec(db, ("PRAGMA max_page_count=" + std::to_string(pages + 40)).c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    m_prompter.AnswerMessage(IDOK);
    wizard.Third()->ImportButton()->click();
    // The limit is lifted right after the import, because it would otherwise stay on the global
    // connection and refuse later growth.
    sqlite3_exec(db, "PRAGMA max_page_count=1073741823", nullptr, nullptr, nullptr);
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    const QString text = wizard.Third()->StatusText()->text();
    EXPECT_EQ(text, m_prompter.Messages()[0]);
    // The count is read from the database itself rather than from the wizard. Each line holds one
    // new user, so the number stored and the line reached are the same figure, and both places of
    // the string take it.
    const int stored = std::stoi(RawDb(MainPath()).Value("SELECT count(*) FROM tb_userinfo"));
    EXPECT_GT(stored, 0);
    EXPECT_EQ(text, QStringLiteral("자료를 DB에 저장하는데 실패하였습니다: database or disk is full\n") +
                        LoadString(62773).arg(stored).arg(stored).arg(0));
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QApplication::processEvents();
        EXPECT_TRUE(wizard.grab().save(QDir(folder).filePath(QStringLiteral("UserImportThirdFullDisk.png"))));
    }
}

TEST_F(UserCsvWizards, AFileThatIsNoCp949TextIsRefusedAtThePreview) {
    const QString path = FilePath("bad.csv");
    // 0x81 opens a two-byte character in CP949, and the carriage return after it cannot be the
    // second byte, so the text cannot be decoded.
    Write(path, "1,\x81\r\n");
    CUserImportWizard wizard;
    m_prompter.AnswerMessage(IDOK); // 60148
    OpenForImport(wizard, path);
    EXPECT_EQ(m_prompter.asked.back().text, LoadString(60148));
    EXPECT_TRUE(wizard.First()->PathEdit()->text().isEmpty());
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
}

TEST_F(UserCsvWizards, ItemDialogOffersFreeColumnsAndTheCurrentOne) {
    std::vector<int> flags(kUserFieldCount, 0);
    flags[kFieldName] = 1;
    flags[kFieldGender] = 1;
    // Both fields are flagged as taken, but gender is the current row's own field, so it is
    // offered and preselected while the name is left out.
    CUserImportItemDlg dialog(Names(), flags, kFieldGender);
    QListWidget* list = dialog.List();
    EXPECT_EQ(list->count(), 22); // the 23 offered less the name, which another row holds
    EXPECT_EQ(ItemNamed(list, LoadString(302)), nullptr);
    EXPECT_EQ(list->currentItem()->text(), LoadString(306));
    list->setCurrentItem(ItemNamed(list, LoadString(303)));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Selected() gives the field number, not the place in the list, which differs because taken
    // and unused fields are skipped.
    EXPECT_EQ(dialog.Selected(), kFieldCompany);
    // Removing ends the dialog with a result of its own, so the caller can tell it from an
    // accepted choice.
    dialog.OnRemove();
    EXPECT_EQ(dialog.result(), CUserImportItemDlg::kRemoveItem);
}

TEST_F(UserCsvWizards, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    // Pending events are processed before the grab so that the layout and painting caused by the
    // last step are in the picture. Only the saving is checked; nothing compares the pictures.
    auto save = [&](QWidget* widget, const char* name) {
        QApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(QLatin1String(name))));
    };
    Store(7, QStringLiteral("김철수"))->bChecked = 1;
    {
        CUserExportWizard wizard;
        wizard.SetFields(Names(), std::vector<int>(kUserFieldCount, 0).data(), kUserFieldCount);
        wizard.show();
        ItemNamed(wizard.First()->Unchosen(), LoadString(301))->setSelected(true);
        wizard.First()->Button(1227)->click();
        // This item is selected but not moved, so the picture shows one field chosen and another
        // highlighted.
        ItemNamed(wizard.First()->Unchosen(), LoadString(303))->setSelected(true);
        save(&wizard, "UserExportFirst.png");
        wizard.next();
        wizard.Second()->PathEdit()->setText(FilePath("users.csv"));
        save(&wizard, "UserExportSecond.png");
        wizard.next();
        wizard.Third()->ExportButton()->click();
        save(&wizard, "UserExportThird.png");
    }
    {
        const QString path = FilePath("in.csv");
        // Two users, a record with more fields than columns, a stray quote, a blank line, Ctrl-Z.
        Write(path, "0,\xB1\xE8\xBF\xB5\xC8\xF1,Sales,F\r\n0,Lee,Labs,M\r\n1,2,3,4,5\r\n0,\"Park,Ops,M\r\n"
                    "\r\n0,Choi,Ops,F\r\n\x1a");
        CUserImportWizard wizard;
        OpenForImport(wizard, path);
        save(&wizard, "UserImportFirst.png");
        wizard.next();
        wizard.Second()->runItemDialog = [](const QStringList&, const std::vector<int>&, int, int* chosen) {
            *chosen = kFieldName;
            return int(QDialog::Accepted);
        };
        // Row 1 stands for the file's second column, where the names are.
        wizard.Second()->OnRowClick(1);
        save(&wizard, "UserImportSecond.png");
        wizard.next();
        wizard.Third()->ImportButton()->click();
        save(&wizard, "UserImportThird.png");

        std::vector<int> flags(kUserFieldCount, 0);
        flags[kFieldName] = 1;
        // The name is flagged as taken and is also the current field, so it still appears in the
        // list, as the current item.
        CUserImportItemDlg dialog(Names(), flags, kFieldName);
        dialog.show();
        save(&dialog, "UserImportItemDlg.png");
    }
    {
        // The duplicate question as the import asks it.
        CConfirmAllDlg dialog;
        // The loaded string is itself the printf format, and asprintf reads it as UTF-8. The
        // converted bytes last until the end of this statement, and the argument must stay
        // unsigned to match the format.
        dialog.m_strMessage = QString::asprintf(LoadString(2085).toUtf8().constData(), 7u);
        dialog.show();
        save(&dialog, "UserImportDuplicate.png");
    }
}

} // namespace
