/*
 * Edits one user's photo, message and message display setting, with the public fields serving as
 * both input and result. The caller fills the fields and then runs exec, which copies them into
 * the widgets before the modal loop starts. The message and the display choice come back from the
 * widgets in accept, while the two photo buttons work on the photo fields at once, without waiting
 * for OK. Painting reads photoPath directly, so the photo handlers finish by requesting a repaint.
 */
#include "users/ui/UserSheetPhotoDlg.h"

#include "core/StringTable.h"
#include "platform/Prompter.h"
#include "users/ui/UserSheetPhoto.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// The photo frame: 73 x 85 dialog units of a 9-point font.
constexpr int kUserPhotoWidth = 110;
// The fixed frame size also reaches ChangeUserPhoto through PhotoSize, so changing it affects more
// than the layout.
constexpr int kUserPhotoHeight = 138;
} // namespace

CUserPhotoDlg::CUserPhotoDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("372"));
    setWindowTitle(LoadString(27060));
    auto* layout = new QGridLayout(this);

    auto* photoBox = new QGroupBox(LoadString(27061), this);
    auto* photoLayout = new QVBoxLayout(photoBox);
    // A plain widget that only reserves the space; the picture itself is drawn by the dialog's
    // paintEvent at this widget's position.
    m_frame = new QWidget(photoBox);
    m_frame->setObjectName(QStringLiteral("1516"));
    m_frame->setFixedSize(kUserPhotoWidth, kUserPhotoHeight);
    photoLayout->addWidget(m_frame, 0, Qt::AlignHCenter);
    auto* change = new QPushButton(LoadString(27062), photoBox);
    change->setObjectName(QStringLiteral("1014"));
    auto* remove = new QPushButton(LoadString(27063), photoBox);
    remove->setObjectName(QStringLiteral("1021"));
    photoLayout->addWidget(change);
    photoLayout->addWidget(remove);
    layout->addWidget(photoBox, 0, 0, 4, 1);

    m_id = new QLineEdit(this);
    m_id->setObjectName(QStringLiteral("1117"));
    m_id->setReadOnly(true);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("1114"));
    m_name->setReadOnly(true);
    m_display = new QComboBox(this);
    m_display->setObjectName(QStringLiteral("1335"));
    m_message = new QTextEdit(this);
    m_message->setObjectName(QStringLiteral("1039"));
    m_message->setAcceptRichText(false);
    layout->addWidget(new QLabel(LoadString(27010), this), 0, 1);
    layout->addWidget(m_id, 0, 2);
    layout->addWidget(new QLabel(LoadString(27011), this), 1, 1);
    layout->addWidget(m_name, 1, 2);
    layout->addWidget(new QLabel(LoadString(27064), this), 2, 1);
    layout->addWidget(m_display, 2, 2);
    auto* messageBox = new QGroupBox(LoadString(27065), this);
    auto* messageLayout = new QVBoxLayout(messageBox);
    messageLayout->addWidget(m_message);
    layout->addWidget(messageBox, 3, 1, 1, 2);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadString(27066), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(LoadString(64023), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    // accept is virtual, so this connection to the base class pointer still runs the override
    // below, which collects the results first.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 4, 0, 1, 3);
    connect(change, &QPushButton::clicked, this, &CUserPhotoDlg::OnChangePhoto);
    connect(remove, &QPushButton::clicked, this, &CUserPhotoDlg::OnRemovePhoto);
    resize(420, 280);
}

QSize CUserPhotoDlg::PhotoSize() const {
    return m_frame->size();
}

void CUserPhotoDlg::OnInitDialog() {
    m_id->setText(QString::number(userId));
    m_name->setText(userName);
    m_message->setPlainText(userMessage);
    m_display->clear();
    // Entries are added in table order, so a list row equals its table position. accept relies on
    // this when it turns the current row back into a pair.
    for (int k = 0; k < kPhotoDisplayEntries; ++k) {
        m_display->addItem(LoadString(kPhotoDisplayTable[k].stringId), k);
    }
    m_display->setCurrentIndex(PhotoDisplayPosition(msgDuration, countPerDay));
}

// The fields are normally set after construction, so the widgets are filled here, on every run.
// Opening the dialog with show or open would bypass this step.
int CUserPhotoDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CUserPhotoDlg::OnChangePhoto() {
    // Saves the typed text before the file chooser opens, so userMessage is updated even when the
    // choice is cancelled.
    userMessage = m_message->toPlainText();
    QString source;
    if (!Prompter().ChooseOpenFile(LoadString(27062), QString(), LoadString(27067), source) ||
        source.isEmpty()) {
        return;
    }
    ChangeUserPhoto(source, userId, PhotoSize(), photoPath, imageChecksum);
    update();
}

// Clears only the fields; no file is deleted here. An empty path makes paintEvent draw the
// placeholder.
void CUserPhotoDlg::OnRemovePhoto() {
    photoPath.clear();
    imageChecksum = 0;
    update();
}

// The fields must be written before the base call, because that call ends the modal loop and
// returns control to the caller.
void CUserPhotoDlg::accept() {
    userMessage = m_message->toPlainText();
    const PhotoDisplayEntry pair = PhotoDisplayPair(m_display->currentIndex());
    msgDuration = pair.duration;
    countPerDay = pair.countPerDay;
    QDialog::accept();
}

void CUserPhotoDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The frame sits inside the group box, so its position is mapped to dialog coordinates, which
    // the painter uses.
    const QRect frame(m_frame->mapTo(this, QPoint(0, 0)), m_frame->size());
    QPixmap photo;
    // The file is loaded again on each paint, so a new path shows without any cached picture to
    // refresh. A path that cannot be loaded falls back to the placeholder.
    if (!photoPath.isEmpty() && photo.load(photoPath)) {
        // Drawing into a rectangle scales the photo to fill the frame, without keeping its
        // proportions.
        painter.drawPixmap(frame, photo);
    } else {
        // The placeholder is drawn at its own size from the top left corner, so the clip cuts off
        // whatever extends past the frame.
        painter.setClipRect(frame);
        painter.drawPixmap(frame.topLeft(), UserNoPhotoPicture());
    }
}
