// The one way the program asks its user something: message boxes with fixed button sets and
// icons, and file and folder choosers. The desktop program installs a prompter that shows real
// dialogs; tests install a CScriptedPrompter that answers from a queue.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

// Button sets, icons and default-button flags of a message box (combine one of each).
enum PromptStyle : unsigned {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_ABORTRETRYIGNORE = 0x0002,
    MB_YESNOCANCEL = 0x0003,
    MB_YESNO = 0x0004,
    MB_RETRYCANCEL = 0x0005,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONWARNING = 0x0030,
    MB_ICONINFORMATION = 0x0040,
    MB_DEFBUTTON2 = 0x0100,
    MB_DEFBUTTON3 = 0x0200,
    MB_BUTTONMASK = 0x000F,
    MB_ICONMASK = 0x00F0,
    MB_DEFMASK = 0x0F00,
};

// Answers of a message box.
enum PromptAnswer : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

class IPrompter {
  public:
    virtual ~IPrompter() = default;
    // Shows a message box and returns the answer (IDOK ... IDNO).
    virtual int Message(const QString& text, const QString& caption, unsigned style) = 0;
    // A folder chooser starting at startFolder; true with the chosen folder.
    virtual bool ChooseFolder(const QString& title, const QString& startFolder, QString& folder) = 0;
    // File choosers; filter in Qt's form ("CSV (*.csv);;All (*)"). True with the chosen path.
    virtual bool ChooseOpenFile(const QString& title, const QString& start, const QString& filter,
                                QString& path) = 0;
    virtual bool ChooseSaveFile(const QString& title, const QString& start, const QString& filter,
                                QString& path) = 0;
    // A chooser of several existing files at once; true with the chosen paths in the chooser's
    // order. Prompters without one offer the single-file chooser.
    virtual bool ChooseOpenFiles(const QString& title, const QString& start, const QString& filter,
                                 QStringList& paths);
};

// The installed prompter, behind the one check of every file and folder the user picks; without
// one, a console prompter that writes each message to standard error and gives the default button's
// answer (and no file or folder).
//
// Nothing opens a pick before the check, and the check never opens it (it looks at what stands at
// the path): a file to read must be a regular file, a file to write is created or replaced only
// where nothing or a regular file stands, and a folder must be a folder where something stands. A
// pick that fails is refused with a box that names it and what stands there (a FIFO, a device file,
// a folder, ...), and the chooser then answers as if cancelled. A save chooser whose start is a
// pattern "*.ext" names its default extension: a chosen name without one gets it before the check,
// so the path handed back is the one to write.
IPrompter& Prompter();
// Installs a prompter (null restores the console one). The caller keeps ownership.
void SetPrompter(IPrompter* prompter);

// What a pick is for, as the choosers check it.
enum class PickUse { Read, Write, Folder };
// Why the path cannot serve as the pick (the word for what stands there, from the string table), or
// an empty text when it may. Only looks at the path (stat); never opens it.
QString PickRefusalReason(const QString& path, PickUse use);
// The choosers' check: true when the path may serve; else shows the box that names the path and why,
// and returns false.
bool CheckPickedPath(const QString& path, PickUse use);
// The string table the prompter's own texts come from (the core's table installs its loader).
void SetPrompterStringSource(QString (*loadString)(int id));

// A message box with the program's caption "Portavia".
int AfxMessageBox(const QString& text, unsigned style = MB_OK);
// (The form taking a string id is in core/StringTable.h.)

// The answer a message box gives when nothing is chosen but its default button.
int DefaultAnswer(unsigned style);

// Answers questions from a script. A question with nothing queued is unexpected: it is reported
// through onUnexpected (tests make that a failure) and answered with IDCANCEL / no choice.
class CScriptedPrompter : public IPrompter {
  public:
    struct Asked {
        enum Kind { MessageBox, Folder, OpenFile, SaveFile } kind;
        QString text;    // message text or chooser title
        QString caption; // message caption or start folder
        unsigned style;
    };

    // Queues the answer to the next message box.
    void AnswerMessage(int answer);
    // Queues the answer to the next chooser: the chosen path, or an empty text for "cancelled".
    // The several-files chooser takes its paths from one answer, joined by '\n'.
    void AnswerChooser(const QString& path);

    int Message(const QString& text, const QString& caption, unsigned style) override;
    bool ChooseFolder(const QString& title, const QString& startFolder, QString& folder) override;
    bool ChooseOpenFile(const QString& title, const QString& start, const QString& filter,
                        QString& path) override;
    bool ChooseSaveFile(const QString& title, const QString& start, const QString& filter,
                        QString& path) override;
    bool ChooseOpenFiles(const QString& title, const QString& start, const QString& filter,
                         QStringList& paths) override;

    // Every question asked so far, in order.
    std::vector<Asked> asked;
    // The message texts asked so far, in order.
    QStringList Messages() const;
    // True when every queued answer has been used.
    bool Exhausted() const { return m_messageAnswers.empty() && m_chooserAnswers.empty(); }

    std::function<void(const QString& question)> onUnexpected;

  private:
    bool Choose(Asked::Kind kind, const QString& title, const QString& start, QString& path);
    std::deque<int> m_messageAnswers;
    std::deque<QString> m_chooserAnswers;
};

// Installs a scripted prompter for the lifetime of a scope.
class CScopedPrompter {
  public:
    explicit CScopedPrompter(IPrompter* prompter);
    ~CScopedPrompter();
    CScopedPrompter(const CScopedPrompter&) = delete;
    CScopedPrompter& operator=(const CScopedPrompter&) = delete;

  private:
    IPrompter* m_previous;
};
