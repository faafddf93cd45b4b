/*
 * Creates preconfigured widgets named "ctl" plus their control id, and reads a number back from a
 * digits field. The builders give the widget to the parent passed in and keep no state; filling
 * and connecting it is left to the page.
 */
#include "devconfig/ui/FormControls.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "platform/Prompter.h"

#include <QFont>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

QLineEdit* MakeReadOnlyEdit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setReadOnly(true);
    return edit;
}

QPushButton* MakeIdButton(QWidget* parent, int id, int textId) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QStringLiteral("ctl%1").arg(id));
    return button;
}

QLineEdit* MakeDigitsEdit(QWidget* parent, int id, bool readOnly) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setReadOnly(readOnly);
    SetDigitsField(edit, 10); // a refused character, or an eleventh digit, shows its sign
    return edit;
}

QPlainTextEdit* MakeBitPatternEdit(QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(QStringLiteral("ctl166"));
    edit->setReadOnly(true);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(22);
    edit->setFont(fixed);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setFixedHeight(80);
    return edit;
}

// A field of blanks also counts as empty. On refusal *number keeps its old value, so the caller
// must stop on false.
bool TakeUInt32Edit(const QLineEdit* edit, uint32_t* number, const QString& fieldName) {
    if (edit->text().trimmed().isEmpty()) {
        *number = 0;
        return true;
    }
    uint64_t value = 0;
    // Ten digits can exceed 32 bits, hence the wider variable: 4294967295 passes and 4294967296 is
    // refused.
    if (!ParseNumberInRange(edit->text(), 0, UINT32_MAX, &value)) {
        AfxMessageBox(NumberRangeMessage(fieldName, edit->text(), 0, UINT32_MAX), MB_OK | MB_ICONWARNING);
        return false;
    }
    *number = static_cast<uint32_t>(value);
    return true;
}

QTableView* MakeRowList(QWidget* parent, int id, QAbstractItemModel* model) {
    auto* list = new QTableView(parent);
    list->setObjectName(QStringLiteral("ctl%1").arg(id));
    // The view does not take ownership of the model, so its owner must keep it alive as long as
    // the list is in use.
    list->setModel(model);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->verticalHeader()->hide();
    return list;
}
