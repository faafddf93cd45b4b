/*
 * Lets the user check devices in a tree and set a few options before a bulk operation runs. The
 * caller fills the public members and then shows the dialog; showEvent calls Open, which puts the
 * members into the widgets and builds the tree. Clicks go to the model, and accept writes the
 * widgets back into the members once the model agrees. The user's choices are therefore in the
 * members only after exec() has returned Accepted. The tree's pictures come from one provider that
 * all dialogs share.
 */
#include "frame/ui/DeviceSelectDlg.h"

#include "core/StringTable.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int kCaption = 67500;
constexpr int kAutoDownloadLabel = 67501;
// The position is the choice's value: the text at index 2 labels m_radios[2], and accept stores 2
// in m_nAutoDownload when that button is checked, so the order matters.
constexpr int kAutoDownloadTexts[4] = {67502, 67503, 67504, 67505};
constexpr int kOverwriteText = 67506;
constexpr int kSendAllNote = 67507;
constexpr int kDeleteWarning = 67508;
constexpr int kNothingCheckedText = 75355; // "선택된 장치가 없습니다. 장치를 하나 이상 선택하십시오."
constexpr int kOkText = 64022;
constexpr int kCloseText = 63114;

// A plain picture until the device pane installs the tree's own: a blue dot for connections,
// green for the root and devices.
QIcon PlainImage(int image) {
    QPixmap pixmap(16, 16);
    // A new pixmap's pixels are undefined, so it is cleared before the dot is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(image == 2 || image == 15 || image == 1 ? QColor(40, 90, 200) : QColor(40, 150, 70));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(3, 3, 10, 10);
    return QIcon(pixmap);
}

// Returned by reference so that SetImageProvider can replace the function in place. The static is
// made on the first call, so a provider can be installed before any dialog exists.
std::function<QIcon(int)>& ImageProvider() {
    static std::function<QIcon(int)> provider = PlainImage;
    return provider;
}

// The choice's items as the tree shows them: pictures, the bold root and blue connections.
class CShownDeviceSelectTree : public CDeviceSelectTree {
  public:
    using CDeviceSelectTree::CDeviceSelectTree;
    QVariant data(const QModelIndex& index, int role) const override {
        switch (role) {
        case Qt::DecorationRole:
            // The base class gives the image index, and the provider is asked anew on each call,
            // so one installed later also serves dialogs already built.
            return ImageProvider()(CDeviceSelectTree::data(index, ImageRole).toInt());
        case Qt::ForegroundRole:
            // An invalid QVariant leaves the view its default colour; the same holds for the font
            // below.
            return IsConnection(index) ? QVariant(QColor(0, 0, 255)) : QVariant();
        case Qt::FontRole:
            if (IsBold(index)) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        default:
            return CDeviceSelectTree::data(index, role);
        }
    }
};

} // namespace

void CDeviceSelectDlg::SetImageProvider(std::function<QIcon(int image)> provider) {
    // An empty function brings PlainImage back, as data calls the provider without a test and
    // calling an empty std::function throws.
    ImageProvider() = provider ? std::move(provider) : PlainImage;
}

// Only makes and lays out the widgets. The option members still have their defaults here, so what
// is shown and checked is left to Open.
CDeviceSelectDlg::CDeviceSelectDlg(int mode, QWidget* parent) : CThemedDialog(parent), m_nMode(mode) {
    setWindowTitle(LoadString(kCaption));
    setSizeGripEnabled(true);
    m_model = new CShownDeviceSelectTree(this);
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("173"));
    m_view->setHeaderHidden(true);
    m_view->setModel(m_model);
    m_view->setMinimumSize(300, 260);
    // The label is created further down, which is fine because the lambda runs only on a click,
    // after the constructor is done.
    connect(m_view, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        m_model->Click(index);
        m_nothingChecked->hide(); // said for the 확인 before this click
    });

    m_autoLabel = new QLabel(LoadString(kAutoDownloadLabel), this);
    auto* radioRow = new QHBoxLayout;
    radioRow->addWidget(m_autoLabel);
    for (size_t i = 0; i < m_radios.size(); ++i) {
        // All four have the dialog as parent, which makes Qt treat them as one exclusive group.
        m_radios[i] = new QRadioButton(LoadString(kAutoDownloadTexts[i]), this);
        radioRow->addWidget(m_radios[i]);
    }
    radioRow->addStretch();
    m_overwriteBox = new QCheckBox(LoadString(kOverwriteText), this);
    m_sendAllNote = new QLabel(LoadString(kSendAllNote), this);
    m_sendAllNote->setWordWrap(true);
    m_deleteWarning = new QLabel(LoadString(kDeleteWarning), this);
    m_deleteWarning->setWordWrap(true);
    m_deleteWarning->setStyleSheet(QStringLiteral("color: #c00000"));
    // 확인 with no device checked: why nothing happens, until the user checks one.
    m_nothingChecked = new QLabel(LoadString(kNothingCheckedText), this);
    m_nothingChecked->setObjectName(QStringLiteral("NothingChecked"));
    m_nothingChecked->setWordWrap(true);
    m_nothingChecked->setStyleSheet(QStringLiteral("color: #c00000"));
    m_nothingChecked->hide();

    m_ok = new QPushButton(LoadString(kOkText), this);
    m_ok->setDefault(true);
    m_close = new QPushButton(LoadString(kCloseText), this);
    connect(m_ok, &QPushButton::clicked, this, &CDeviceSelectDlg::accept);
    connect(m_close, &QPushButton::clicked, this, &CDeviceSelectDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(radioRow);
    layout->addWidget(m_overwriteBox);
    layout->addWidget(m_sendAllNote);
    layout->addWidget(m_deleteWarning);
    layout->addWidget(m_nothingChecked);
    layout->addLayout(buttons);
    resize(380, 440);
}

// Open comes first so that the tree and options are ready before the window is painted. The
// members must be set by then.
void CDeviceSelectDlg::showEvent(QShowEvent* event) {
    Open();
    CThemedDialog::showEvent(event);
}

// Options that are not shown are also reset, to -1 for the download choice and 0 for overwriting,
// so a preset left in a hidden option never comes back as a choice.
void CDeviceSelectDlg::Open() {
    m_autoLabel->setVisible(m_bShowAutoDownload != 0);
    for (size_t i = 0; i < m_radios.size(); ++i) {
        m_radios[i]->setVisible(m_bShowAutoDownload != 0);
        // A preset of 2 checks only the third button; -1 matches no index and checks none.
        m_radios[i]->setChecked(m_bShowAutoDownload != 0 && m_nAutoDownload == static_cast<int>(i));
    }
    if (m_bShowAutoDownload == 0) {
        m_nAutoDownload = -1;
    }
    m_overwriteBox->setVisible(m_bShowOverwrite != 0);
    if (m_bShowOverwrite != 0) {
        m_overwriteBox->setChecked(m_bOverwrite != 0);
    } else {
        m_bOverwrite = 0;
    }
    m_sendAllNote->setVisible(m_bShowSendAllNote != 0);
    m_deleteWarning->setVisible(m_bShowDeleteWarning != 0);
    m_nothingChecked->hide();

    m_model->Build({m_nMode, m_nTypeFilter});
    // The root, every connection item and every device item below them open.
    const QModelIndex root = m_model->RootIndex();
    // Expanding works on existing items, so it has to follow Build.
    m_view->expand(root);
    for (int row = 0; row < m_model->rowCount(root); ++row) {
        const QModelIndex connection = m_model->index(row, 0, root);
        m_view->expand(connection);
        for (int item = 0; item < m_model->rowCount(connection); ++item) {
            m_view->expand(m_model->index(item, 0, connection));
        }
    }
}

// When the model refuses, the dialog stays open and the members keep their values. The warning
// appears only if nothing is selected; a refusal for another reason shows no text here.
void CDeviceSelectDlg::accept() {
    if (!m_model->Accept()) {
        m_nothingChecked->setVisible(m_model->SelectedCount() == 0);
        return;
    }
    if (m_bShowAutoDownload != 0) {
        for (size_t i = 0; i < m_radios.size(); ++i) {
            // With no button checked m_nAutoDownload keeps its preset, such as -1.
            if (m_radios[i]->isChecked()) {
                m_nAutoDownload = static_cast<int>(i);
            }
        }
    }
    if (m_bShowOverwrite != 0) {
        m_bOverwrite = m_overwriteBox->isChecked() ? 1 : 0;
    }
    // Comes last, so that whoever reacts to the accepted signal finds the members already written.
    CThemedDialog::accept();
}

// Any way out but OK returns 2 and leaves option as it was. On OK without sendChecked, option
// becomes 0 even if it came in as 1, because Open clears the overwrite value when its box is
// hidden.
int RunUserTransferDeviceSelect(bool sendChecked, bool synchronise, int& option, QWidget* parent) {
    CDeviceSelectDlg dialog(0, parent);
    dialog.m_bShowOverwrite = sendChecked ? 1 : 0;
    dialog.m_bOverwrite = option;
    dialog.m_bShowSendAllNote = synchronise ? 1 : 0;
    if (dialog.exec() != QDialog::Accepted) {
        return 2;
    }
    option = dialog.m_bOverwrite;
    return 1;
}
