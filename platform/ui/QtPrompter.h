// The prompter of the desktop program: real message boxes and file and folder choosers.
#pragma once

#include "platform/Prompter.h"

#include <QString>

#include <map>

class QWidget;

// A dynamic property that marks a job's pop-up window (the status and progress pop-ups): a box never
// takes one as its parent.
inline constexpr const char* kPopupWindowProperty = "portaviaPopupWindow";

class CQtPrompter : public IPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override;
    bool ChooseFolder(const QString& title, const QString& startFolder, QString& folder) override;
    bool ChooseOpenFile(const QString& title, const QString& start, const QString& filter,
                        QString& path) override;
    bool ChooseSaveFile(const QString& title, const QString& start, const QString& filter,
                        QString& path) override;
    bool ChooseOpenFiles(const QString& title, const QString& start, const QString& filter,
                         QStringList& paths) override;
};

// The program's texts of the message boxes' buttons by answer (IDOK, IDCANCEL, IDYES, IDNO, ...), so
// that every box reads as the program's own dialogs do; a button without a text keeps Qt's.
void SetMessageButtonTexts(std::map<int, QString> texts);

// The program's word for a folder in the file dialog's type column (Qt's translation has none: it
// says "Folder"); empty keeps Qt's. Files keep the type Qt gives them (their kind in the program's
// language where the system knows it).
void SetFolderTypeText(const QString& text);

// The program's unit for a file size under 1 KiB in the file dialog's size column (Qt writes
// "bytes" in the machine's language); larger sizes keep Qt's units in the program's locale. Empty
// keeps Qt's text.
void SetByteUnitText(const QString& text);
