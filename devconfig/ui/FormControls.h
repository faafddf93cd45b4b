// Small builders of the controls the configuration pages repeat, each named after its control id
// ("ctl<id>", as the tests and the rights gate find them).
#pragma once

#include <QString>

#include <cstdint>

class QAbstractItemModel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;

// A read-only edit.
QLineEdit* MakeReadOnlyEdit(QWidget* parent, int id);
// A push button with the text of a string id.
QPushButton* MakeIdButton(QWidget* parent, int id, int textId);
// An edit of digits only, at most 10 of them (an unsigned 32-bit number).
QLineEdit* MakeDigitsEdit(QWidget* parent, int id, bool readOnly);
// The read-only picture of a Wiegand format's bits (edit 166): fixed-pitch 22-pixel font, no wrap,
// room for two rows of 32 bits.
QPlainTextEdit* MakeBitPatternEdit(QWidget* parent);
// A read-only list of whole rows, one selected at a time, with grid lines and no row header.
QTableView* MakeRowList(QWidget* parent, int id, QAbstractItemModel* model);
// The unsigned 32-bit number of a digits edit (an empty edit is 0); a larger one is refused with
// the range message naming the field (fieldName): false.
bool TakeUInt32Edit(const QLineEdit* edit, uint32_t* number, const QString& fieldName);
