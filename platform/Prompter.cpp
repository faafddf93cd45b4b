/*
 * Carries the program's questions to whichever prompter is installed, or to a console one when
 * none is. Callers get a wrapper that forwards each question and checks the chosen paths before
 * they reach the caller's output argument. A refusal is itself shown as a message box through the
 * same wrapper. The scripted prompter answers from queues and records what it was asked, and the
 * scoped one swaps the installed prompter and puts the former back.
 */
#include "platform/Prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>

namespace {

// The words for what stands at a path, and the refusals of a pick (plain_words.tsv, picked_files.tsv).
constexpr int kIdsFifo = 75302;
constexpr int kIdsDeviceFile = 75303;
constexpr int kIdsSocket = 75304;
constexpr int kIdsFolder = 75305;
constexpr int kIdsRegularFile = 75470;
constexpr int kIdsNotToRead = 75471; // "%1 을(를) 열 수 없습니다. 일반 파일이 아닌 %2입니다."
constexpr int kIdsNotToWrite = 75472; // "%1 에 저장할 수 없습니다. 그 자리에 ... %2이(가) 있습니다."
constexpr int kIdsNotAFolder = 75473; // "%1 을(를) 폴더로 쓸 수 없습니다. 폴더가 아닌 %2입니다."

// Null until SetPrompterStringSource is called; Text gives an empty string until then.
std::atomic<QString (*)(int)> g_loadString{nullptr};

QString Text(int id) {
    QString (*load)(int) = g_loadString.load();
    return load != nullptr ? load(id) : QString();
}

QString KindText(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return Text(kIdsFifo);
    }
    if (S_ISSOCK(mode)) {
        return Text(kIdsSocket);
    }
    if (S_ISDIR(mode)) {
        return Text(kIdsFolder);
    }
    if (S_ISREG(mode)) {
        return Text(kIdsRegularFile);
    }
    // Block and character devices end here, since the other kinds are tested above.
    return Text(kIdsDeviceFile);
}

// The path a save chooser hands back: a name without an extension gets the default one that a start
// "*.ext" names.
QString WithDefaultExtension(const QString& path, const QString& start) {
    // The start must be "*." plus at least one character and no folder part. With "*.csv",
    // /tmp/log becomes /tmp/log.csv, while /tmp/log.txt stays as it is. So does /tmp/log.2,
    // because the text after the last dot already counts as a suffix.
    if (!start.startsWith(QLatin1String("*.")) || start.size() < 3 || start.contains(QLatin1Char('/')) ||
        path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    // Drops only the star and keeps the dot: "*.csv" gives ".csv".
    return path + start.mid(1);
}

// ChooseOpenFiles is not overridden: the base version asks ChooseOpenFile and so answers false as
// well.
class CConsolePrompter : public IPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override {
        std::fprintf(stderr, "[%s] %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        return DefaultAnswer(style);
    }
    bool ChooseFolder(const QString&, const QString&, QString&) override { return false; }
    bool ChooseOpenFile(const QString&, const QString&, const QString&, QString&) override { return false; }
    bool ChooseSaveFile(const QString&, const QString&, const QString&, QString&) override { return false; }
};

CConsolePrompter g_consolePrompter;
std::atomic<IPrompter*> g_prompter{nullptr};

// Looked up again for each question, so a change of prompter also reaches callers that kept the
// reference from Prompter().
IPrompter& Installed() {
    IPrompter* p = g_prompter.load();
    return p ? *p : g_consolePrompter;
}

// The installed prompter's questions as they are, its choosers' picks checked before anyone has them.
class CCheckedPrompter : public IPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override {
        return Installed().Message(text, caption, style);
    }
    bool ChooseFolder(const QString& title, const QString& startFolder, QString& folder) override {
        // The pick goes into a local first, so the caller's folder stays untouched when the choice
        // is cancelled or refused. The other choosers do the same.
        QString chosen;
        if (!Installed().ChooseFolder(title, startFolder, chosen) ||
            !CheckPickedPath(chosen, PickUse::Folder)) {
            return false;
        }
        folder = chosen;
        return true;
    }
    bool ChooseOpenFile(const QString& title, const QString& start, const QString& filter,
                        QString& path) override {
        QString chosen;
        if (!Installed().ChooseOpenFile(title, start, filter, chosen) ||
            !CheckPickedPath(chosen, PickUse::Read)) {
            return false;
        }
        path = chosen;
        return true;
    }
    bool ChooseSaveFile(const QString& title, const QString& start, const QString& filter,
                        QString& path) override {
        QString chosen;
        if (!Installed().ChooseSaveFile(title, start, filter, chosen)) {
            return false;
        }
        // Completed before the check because the check must see the final name: /tmp/log may be
        // free while a folder stands at /tmp/log.csv.
        chosen = WithDefaultExtension(chosen, start);
        if (!CheckPickedPath(chosen, PickUse::Write)) {
            return false;
        }
        path = chosen;
        return true;
    }
    bool ChooseOpenFiles(const QString& title, const QString& start, const QString& filter,
                         QStringList& paths) override {
        QStringList chosen;
        if (!Installed().ChooseOpenFiles(title, start, filter, chosen)) {
            return false;
        }
        for (const QString& path : chosen) {
            if (!CheckPickedPath(path, PickUse::Read)) {
                return false; // one refused file refuses the pick
            }
        }
        paths = chosen;
        return true;
    }
};

CCheckedPrompter g_checkedPrompter;

} // namespace

// The same wrapper whatever is installed; it holds no state of its own.
IPrompter& Prompter() {
    return g_checkedPrompter;
}

QString PickRefusalReason(const QString& path, PickUse use) {
    if (path.isEmpty()) {
        return QString();
    }
    struct stat entry {};
    // stat follows symbolic links, so a link to a regular file counts as a regular file. It does
    // not open the path, so a FIFO cannot block here.
    if (::stat(QFile::encodeName(path).constData(), &entry) != 0) {
        return QString(); // nothing there: a file to write is made, and what reads it says it is missing
    }
    // Read and Write both want a regular file and differ only in the refusal text; a folder picked
    // for reading gives the word for a folder.
    const bool fits = use == PickUse::Folder ? S_ISDIR(entry.st_mode) : S_ISREG(entry.st_mode);
    return fits ? QString() : KindText(entry.st_mode);
}

bool CheckPickedPath(const QString& path, PickUse use) {
    const QString reason = PickRefusalReason(path, use);
    if (reason.isEmpty()) {
        return true;
    }
    const int textId = use == PickUse::Read    ? kIdsNotToRead
                       : use == PickUse::Write ? kIdsNotToWrite
                                               : kIdsNotAFolder;
    const QString text = Text(textId);
    const QString shown = QDir::toNativeSeparators(path);
    // The two-argument arg fills both places in one pass, so a "%2" inside the path is not
    // replaced. The box takes the wrapper's Message, which checks no path, so this does not call
    // itself again.
    AfxMessageBox(text.isEmpty() ? shown : text.arg(shown, reason), MB_OK | MB_ICONERROR);
    return false;
}

void SetPrompterStringSource(QString (*loadString)(int id)) {
    g_loadString.store(loadString);
}

void SetPrompter(IPrompter* prompter) {
    g_prompter.store(prompter);
}

// The fallback for prompters without a several-files dialog: it asks their own ChooseOpenFile and
// returns a list of one path.
bool IPrompter::ChooseOpenFiles(const QString& title, const QString& start, const QString& filter,
                                QStringList& paths) {
    QString path;
    if (!ChooseOpenFile(title, start, filter, path)) {
        return false;
    }
    paths = QStringList{path};
    return true;
}

int AfxMessageBox(const QString& text, unsigned style) {
    return Prompter().Message(text, QStringLiteral("Portavia"), style);
}

// Each table is indexed by the button set, 0 to 5, and gives the answer of the first, second or
// third button. MB_YESNO | MB_DEFBUTTON2 is 0x0104: set 4 in the second table, so IDNO. Sets with
// fewer than three buttons repeat their last one in the third table.
int DefaultAnswer(unsigned style) {
    static const int first[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
    static const int second[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
    static const int third[] = {IDOK, IDCANCEL, IDIGNORE, IDCANCEL, IDNO, IDCANCEL};
    unsigned set = style & MB_BUTTONMASK;
    // The mask lets values up to 15 through, but the tables have six entries.
    if (set > 5) {
        return IDOK;
    }
    switch (style & MB_DEFMASK) {
    case MB_DEFBUTTON2:
        return second[set];
    case MB_DEFBUTTON3:
        return third[set];
    default:
        return first[set];
    }
}

void CScriptedPrompter::AnswerMessage(int answer) {
    m_messageAnswers.push_back(answer);
}

void CScriptedPrompter::AnswerChooser(const QString& path) {
    m_chooserAnswers.push_back(path);
}

int CScriptedPrompter::Message(const QString& text, const QString& caption, unsigned style) {
    // Recorded before the answer is looked up, so an unexpected question is in the list too.
    asked.push_back({Asked::MessageBox, text, caption, style});
    if (m_messageAnswers.empty()) {
        if (onUnexpected) {
            onUnexpected(QStringLiteral("message box: ") + text);
        }
        return IDCANCEL;
    }
    int answer = m_messageAnswers.front();
    m_messageAnswers.pop_front();
    return answer;
}

// All chooser kinds draw on one queue, so answers must be queued in the order of the questions,
// whatever their kind. An empty answer is used up and counts as a cancel without calling
// onUnexpected. The path is written only on success.
bool CScriptedPrompter::Choose(Asked::Kind kind, const QString& title, const QString& start, QString& path) {
    asked.push_back({kind, title, start, 0});
    if (m_chooserAnswers.empty()) {
        if (onUnexpected) {
            onUnexpected(QStringLiteral("chooser: ") + title);
        }
        return false;
    }
    QString answer = m_chooserAnswers.front();
    m_chooserAnswers.pop_front();
    if (answer.isEmpty()) {
        return false;
    }
    path = answer;
    return true;
}

bool CScriptedPrompter::ChooseFolder(const QString& title, const QString& startFolder, QString& folder) {
    return Choose(Asked::Folder, title, startFolder, folder);
}

bool CScriptedPrompter::ChooseOpenFile(const QString& title, const QString& start, const QString&,
                                       QString& path) {
    return Choose(Asked::OpenFile, title, start, path);
}

bool CScriptedPrompter::ChooseSaveFile(const QString& title, const QString& start, const QString&,
                                       QString& path) {
    return Choose(Asked::SaveFile, title, start, path);
}

bool CScriptedPrompter::ChooseOpenFiles(const QString& title, const QString& start, const QString&,
                                        QStringList& paths) {
    QString joined;
    if (!Choose(Asked::OpenFile, title, start, joined)) {
        return false;
    }
    // An answer of "a\nb" gives two paths, and empty pieces are dropped; one made only of line
    // feeds leaves no path and counts as cancelled.
    paths = joined.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return !paths.isEmpty();
}

QStringList CScriptedPrompter::Messages() const {
    QStringList out;
    for (const Asked& a : asked) {
        if (a.kind == Asked::MessageBox) {
            out << a.text;
        }
    }
    return out;
}

// Reads g_prompter itself, not Prompter(): that returns the wrapper, and installing the wrapper on
// the way out would make it forward to itself without end.
CScopedPrompter::CScopedPrompter(IPrompter* prompter) : m_previous(g_prompter.load()) {
    SetPrompter(prompter);
}

// A null previous value brings the console prompter back. Nested scopes have to end in reverse
// order, or an older prompter is put back too early.
CScopedPrompter::~CScopedPrompter() {
    SetPrompter(m_previous);
}
