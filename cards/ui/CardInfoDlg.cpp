/*
 * Shows the contents of a smart card and passes the user's actions to m_logic, which holds the
 * state. A click or selection calls a logic method, then Refresh copies the whole state back into
 * the widgets. While it does so, m_refreshing keeps the check box and device list from reporting
 * the copied values as new choices. The logic can also ask for a redraw through its changed hook
 * and grey the dialog through busy. Ending the dialog goes through done, which closes the logic
 * first.
 */
#include "CardInfoDlg.h"

#include "DeskReaders.h"
#include "QtTemplatePainter.h"
#include "TemplatePainter.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>

// A fingerprint picture: the template drawn inset by 2 pixels, a sunken edge 2 pixels outside it.
class CCardTemplatePicture : public QWidget {
  public:
    explicit CCardTemplatePicture(QWidget* parent) : QWidget(parent) { setMinimumSize(140, 170); }
    void SetTemplate(const std::array<std::uint8_t, CSmartCardInfoLogic::kTemplateBytes>& bytes) {
        m_template = bytes;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // At the minimum size of 140 by 170, picture covers x 2-137 and y 2-167, and the inner
        // area below x 4-135 and y 4-165.
        const QRect picture = rect().adjusted(2, 2, -2, -2);
        painter.fillRect(picture, palette().base());
        // A zero first byte means there is no template, as in the initial m_template; only the
        // empty base colour and the edge are then drawn.
        if (m_template[0] != 0) {
            // The template painter leaves its pen and brush set: the edge below must not take them.
            painter.save();
            QtTemplatePainter adapter(painter);
            const QRect inner = picture.adjusted(2, 2, -2, -2);
            // The ISO option is read at each paint, so the same bytes follow its current value.
            // QRect's right and bottom are the last pixels inside, not one past them.
            DrawTemplate(m_template.data(), CSmartCardInfoLogic::kTemplateBytes, adapter, inner.left(),
                         inner.top(), inner.right(), inner.bottom(), theApp.UseISOTemplate != 0 ? 1 : 0);
            painter.restore();
        }
        QStyleOptionFrame frame;
        frame.initFrom(this);
        // The edge takes the full widget rectangle and is drawn last, around the filled picture.
        frame.rect = rect();
        frame.lineWidth = 2;
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
    }

  private:
    std::array<std::uint8_t, CSmartCardInfoLogic::kTemplateBytes> m_template{};
};

namespace {

const QStringList& CardInfoWidestTexts() {
    static const QStringList texts{QStringLiteral("S/N:4294967295"), QStringLiteral("00000000 00000000"),
                                   QStringLiteral("dddddddd dddddddd")};
    return texts;
}

// A read-only field wide enough for the widest texts the dialog shows in one: the longest serial a card
// can carry ("S/N:" and 32 bits) and the two Wiegand words.
QLineEdit* CardInfoField(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    QStyleOptionFrame option;
    option.initFrom(edit);
    // initFrom does not set the frame width; sizeFromContents needs it to add the frame to the
    // text size.
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QFontMetrics metrics = edit->fontMetrics();
    // Measured in the field's own font, since which of the texts is widest depends on that font.
    int widest = 0;
    for (const QString& text : CardInfoWidestTexts()) {
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // 4: the line edit's own margin of 2 px on either side of its text.
    const QSize text(widest + 4, metrics.height());
    // Only the minimum width is set, so the form layout can still stretch the field.
    edit->setMinimumWidth(edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit).width());
    return edit;
}

} // namespace

CSmartCardInfoDlg::CSmartCardInfoDlg(CDeskReaders& readers, int mifareType, QWidget* parent)
    : QDialog(parent), m_logic(readers, mifareType) {
    setWindowTitle(LoadString(49100));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_throughDevice = new QCheckBox(LoadString(49101), this);
    m_devices = new QComboBox(this);
    m_devices->setMinimumWidth(180);
    m_read = new QPushButton(LoadString(49103), this);
    top->addWidget(m_throughDevice);
    top->addSpacing(12);
    top->addWidget(new QLabel(LoadString(49102), this));
    top->addWidget(m_devices, 1);
    top->addWidget(m_read);
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    auto* form = new QFormLayout;
    m_serial = CardInfoField(this);
    m_wiegand = CardInfoField(this);
    m_userId = CardInfoField(this);
    m_level = CardInfoField(this);
    m_name = CardInfoField(this);
    m_groupModel = new QStringListModel(this);
    m_groups = new QListView(this);
    m_groups->setModel(m_groupModel);
    // The list is for display; without this a double click would open an editor on the model's
    // strings.
    m_groups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_groups->setMaximumHeight(90);
    form->addRow(LoadString(49104), m_serial);
    form->addRow(LoadString(49105), m_wiegand);
    form->addRow(LoadString(49106), m_userId);
    form->addRow(LoadString(49107), m_level);
    form->addRow(LoadString(49108), m_name);
    form->addRow(LoadString(49109), m_groups);
    middle->addLayout(form, 1);

    // Builds one finger's group. The picture and duress label come back through references to the
    // member pointers, so Refresh can reach them later.
    const auto fingerBox = [this](int title, CCardTemplatePicture*& picture, QLabel*& duress) {
        auto* box = new QGroupBox(LoadString(title), this);
        auto* boxLayout = new QVBoxLayout(box);
        picture = new CCardTemplatePicture(box);
        boxLayout->addWidget(picture, 1);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(LoadString(49112), box));
        duress = new QLabel(box);
        row->addWidget(duress, 1);
        boxLayout->addLayout(row);
        return box;
    };
    middle->addWidget(fingerBox(49110, m_picture1, m_duress1));
    middle->addWidget(fingerBox(49111, m_picture2, m_duress2));
    layout->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    m_format = new QPushButton(LoadString(49113), this);
    auto* close = new QPushButton(LoadString(49114), this);
    bottom->addWidget(m_format);
    m_failure = new QLabel(this);
    // The object name lets the label be found among the dialog's children.
    m_failure->setObjectName(QStringLiteral("CardReadFailure"));
    QPalette failurePalette = m_failure->palette();
    // Only the text colour is changed, on a copy of the label's palette.
    failurePalette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    m_failure->setPalette(failurePalette);
    bottom->addWidget(m_failure, 1);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // reject leads to done, so this button also closes the logic.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_read, &QPushButton::clicked, this, [this] {
        // No result is taken from OnRead here: what it leaves in the state, failureText included,
        // is shown by Refresh.
        m_logic.OnRead();
        Refresh();
    });
    connect(m_format, &QPushButton::clicked, this, [this] {
        m_logic.OnFormat();
        Refresh();
    });
    connect(m_throughDevice, &QCheckBox::toggled, this, [this](bool checked) {
        // setChecked in Refresh emits toggled when the value changes; without this test that would
        // go back to the logic as a user action and call Refresh again.
        if (!m_refreshing) {
            m_logic.OnThroughDeviceChanged(checked);
            Refresh();
        }
    });
    connect(m_devices, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Refilling the list emits this signal too: clear reports index -1 and addItems then
        // selects entry 0. Neither is a choice of the user.
        if (!m_refreshing) {
            m_logic.OnDeviceChanged(index);
            Refresh();
        }
    });

    // While a device step of the dialog waits: the dialog greyed and a wait cursor.
    m_logic.busy = [this](bool on) {
        setEnabled(!on);
        if (on) {
            // Qt stacks override cursors, so each busy(true) must be followed by exactly one
            // busy(false), or the wait cursor stays.
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    };
    m_logic.changed = [this] { Refresh(); };
    // Open comes after the widgets, connections and hooks, because a call to busy or changed
    // reaches Refresh and the controls.
    m_logic.Open();
    Refresh();
}

CSmartCardInfoDlg::~CSmartCardInfoDlg() = default;

void CSmartCardInfoDlg::Refresh() {
    const auto& s = m_logic.state();
    // Must be set before the first widget is touched and cleared after the last one.
    m_refreshing = true;
    // The list is refilled only when the number of names differs, so an ordinary refresh does not
    // rebuild it.
    if (m_devices->count() != s.deviceNames.size()) {
        m_devices->clear();
        m_devices->addItems(s.deviceNames);
    }
    // Set after any refill, which would otherwise leave entry 0 selected; an index of -1 shows no
    // device.
    m_devices->setCurrentIndex(s.selectedDevice);
    m_devices->setEnabled(s.deviceListEnabled);
    m_throughDevice->setChecked(s.throughDevice);
    m_throughDevice->setEnabled(s.throughDeviceEnabled);
    m_read->setEnabled(s.buttonsEnabled);
    m_format->setEnabled(s.buttonsEnabled);
    m_serial->setText(s.serialText);
    m_wiegand->setText(s.wiegandText);
    m_userId->setText(s.userIdText);
    m_level->setText(s.levelText);
    m_name->setText(s.nameText);
    m_groupModel->setStringList(s.groupNames);
    // setStringList resets the model and with it the view's current row, so the row is set again
    // here. An index outside the list, such as -1, leaves none current.
    if (s.selectedGroup >= 0 && s.selectedGroup < s.groupNames.size()) {
        m_groups->setCurrentIndex(m_groupModel->index(s.selectedGroup));
    }
    m_picture1->SetTemplate(s.template1);
    m_picture2->SetTemplate(s.template2);
    m_duress1->setText(s.duress1Text);
    m_duress2->setText(s.duress2Text);
    m_failure->setText(s.failureText);
    m_refreshing = false;
}

// accept and reject both end here, so the logic is closed while the dialog and its widgets still
// exist.
void CSmartCardInfoDlg::done(int result) {
    m_logic.Close();
    QDialog::done(result);
}

void RunSmartCardInfoDialog(QWidget* parent) {
    // The dialog lives on the stack and exec blocks until it ends, so the logic and its state last
    // for one opening only.
    CSmartCardInfoDlg dialog(DeskReaders(), theApp.MifareType, parent);
    dialog.exec();
}
