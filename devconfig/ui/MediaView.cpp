/*
 * Builds a form page that shows and edits what m_logic holds: pictures with a preview, a table of
 * sounds, a language file and the display values. User actions are written into m_logic, and
 * ToControls or RebuildPictures then redraws the page from it, so the picture kind and the current
 * sound row are the choices that live in the widgets alone. In the other direction m_logic reaches
 * the page through onEnable, onShow and onCollect, which the constructor sets. The redraw methods
 * share two flags: m_enabled limits what they may switch on, and m_showing marks changes made by
 * the code and not by the user.
 */
#include "devconfig/ui/MediaView.h"

#include "core/StringTable.h"
#include "platform/Prompter.h"
#include "platform/SoundPlayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The object name carries the control id, so id 1014 becomes "ctl1014" and the button can be found
// by that name.
QPushButton* MediaButton(QWidget* parent, int id, int textId) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QStringLiteral("ctl%1").arg(id));
    return button;
}

QComboBox* MediaCombo(QWidget* parent, int id) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("ctl%1").arg(id));
    return combo;
}

const QString kMediaPictureFilter =
    QStringLiteral("Picture Files (*.bmp *.jpg *.gif *.tga *.png *.pgm *.tif);;All Files (*)");

} // namespace

// The player is created on the first call and handed out by reference, so an assignment to the
// result replaces it for all later calls. An empty function is allowed: the play button's handler
// tests for it and then stays silent.
std::function<void(const QString& path)>& MediaSoundPlayer() {
    static std::function<void(const QString&)> player = [](const QString& path) { PlayWaveFile(path); };
    return player;
}

// The order matters here: the widgets and models come first, then the signal connections, then the
// hooks of m_logic, and the first ToControls last, because it dereferences the combos, the models
// and the buttons without checking them.
CTalonisResourceView::CTalonisResourceView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CTalonisResourceView"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;

    auto* pictureBox = new QGroupBox(this);
    auto* pictures = new QGridLayout(pictureBox);
    m_sendPictures = new QCheckBox(LoadString(47860), pictureBox);
    m_sendPictures->setObjectName(QStringLiteral("ctl1021"));
    m_kind = MediaCombo(pictureBox, 1022);
    // The value stored with each entry is the kind, and it differs from the position: the second
    // entry stands for kind 2 and the third for kind 1. Code must therefore read the item data and
    // not the index.
    for (auto [textId, value] : {std::pair{20200, 0}, std::pair{20201, 2}, std::pair{20202, 1}}) {
        m_kind->addItem(LoadString(textId), value);
    }
    m_pictureModel = new QStringListModel(this);
    m_pictures = new QListView(pictureBox);
    m_pictures->setObjectName(QStringLiteral("ctl1027"));
    m_pictures->setModel(m_pictureModel);
    m_pictures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_choosePicture = MediaButton(pictureBox, 1014, 30013);
    m_deletePicture = MediaButton(pictureBox, 1233, 47862);
    m_up = MediaButton(pictureBox, 1019, 47863);
    m_down = MediaButton(pictureBox, 1040, 47864);
    m_preview = new QLabel(pictureBox);
    m_preview->setObjectName(QStringLiteral("ctl1456"));
    m_preview->setFixedSize(160, 120);
    m_preview->setFrameShape(QFrame::Box);
    // The kind's label over its combo: beside it, the three boxes did not fit the default window.
    pictures->addWidget(m_sendPictures, 0, 0, 1, 2);
    pictures->addWidget(new QLabel(LoadString(47861), pictureBox), 1, 0, 1, 2);
    pictures->addWidget(m_kind, 2, 0, 1, 2);
    pictures->addWidget(m_pictures, 3, 0, 1, 2);
    auto* pictureButtons = new QVBoxLayout;
    for (QPushButton* button : {m_choosePicture, m_deletePicture, m_up, m_down}) {
        pictureButtons->addWidget(button);
    }
    pictureButtons->addStretch(1);
    pictures->addLayout(pictureButtons, 3, 2);
    pictures->addWidget(m_preview, 4, 0, 1, 3, Qt::AlignCenter);
    pictures->setRowStretch(3, 1); // the list takes the height, the preview sits under it
    row->addWidget(pictureBox);

    auto* soundBox = new QGroupBox(this);
    auto* sounds = new QGridLayout(soundBox);
    m_sendSounds = new QCheckBox(LoadString(47865), soundBox);
    m_sendSounds->setObjectName(QStringLiteral("ctl1032"));
    m_soundModel = new QStandardItemModel(kMediaSoundRows, 2, this);
    m_soundModel->setHorizontalHeaderLabels({LoadString(20450), LoadString(20451)});
    m_sounds = new QTableView(soundBox);
    m_sounds->setObjectName(QStringLiteral("ctl1474"));
    m_sounds->setModel(m_soundModel);
    m_sounds->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_sounds->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sounds->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sounds->verticalHeader()->hide();
    {
        // The table is never narrower than what shows both headers whole, and its stretched last
        // section may shrink to its header's width (not only to the default 100 px).
        QHeaderView* header = m_sounds->horizontalHeader();
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int soundHeader = header->fontMetrics().horizontalAdvance(LoadString(20451)) + 2 * margin;
        header->setDefaultSectionSize(soundHeader);
        m_sounds->setColumnWidth(0, 110);
        header->setStretchLastSection(true);
        // With a header text 50 px wide, a margin of 4, a frame of 1 and a scroll bar of 16,
        // soundHeader is 58 and the minimum width is 110 + 58 + 2 + 16 = 186 px.
        m_sounds->setMinimumWidth(
            110 + soundHeader + 2 * m_sounds->frameWidth() +
            m_sounds->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_sounds));
    }
    m_chooseSound = MediaButton(soundBox, 1015, 30013);
    m_deleteSound = MediaButton(soundBox, 1041, 47862);
    m_play = MediaButton(soundBox, 1018, 47866);
    sounds->addWidget(m_sendSounds, 0, 0, 1, 3);
    sounds->addWidget(m_sounds, 1, 0, 1, 3);
    sounds->addWidget(m_chooseSound, 2, 0);
    sounds->addWidget(m_deleteSound, 2, 1);
    sounds->addWidget(m_play, 2, 2);
    row->addWidget(soundBox, 1);

    auto* displayBox = new QGroupBox(LoadString(47867), this);
    auto* display = new QGridLayout(displayBox);
    // Pairs of control id and label text id, in the order of the rows on the page. Each control id
    // that MediaFields() uses needs an entry here, since ToControls looks its combo up in m_combos
    // and uses it unchecked.
    const std::pair<int, int> labels[] = {{1026, 47868}, {1030, 47869}, {1028, 47870}, {1033, 47871},
                                          {1003, 47872}, {1034, 47873}, {1024, 47874}};
    int line = 0;
    for (const auto& [id, label] : labels) {
        QComboBox* combo = MediaCombo(displayBox, id);
        for (const MediaField& field : MediaFields()) {
            if (field.controlId != id) {
                continue;
            }
            // A field without a list of values is a percentage: its combo gets the eleven entries
            // 0 % to 100 % in steps of 10, and ToControls rounds stored values to fit them.
            if (field.values.empty()) {
                for (int v = 0; v <= 100; v += 10) {
                    combo->addItem(QString::asprintf("%d %%", v), v);
                }
            }
            for (const MediaValue& value : field.values) {
                combo->addItem(LoadString(value.textId), value.value);
            }
            const int offset = field.offset;
            // The activated signal comes only from a choice by the user, so setCurrentIndex in
            // ToControls does not write back into m_logic. The offset is captured by value, which
            // keeps the handler independent of the loop's field.
            connect(combo, &QComboBox::activated, this, [this, combo, offset](int i) {
                m_logic.SetDisplayValue(offset, combo->itemData(i).toInt());
            });
        }
        m_combos[id] = combo;
        display->addWidget(new QLabel(LoadString(label), displayBox), line, 0);
        display->addWidget(combo, line, 1);
        ++line;
    }
    m_languageKind = MediaCombo(displayBox, 1023);
    for (auto [textId, value] :
         {std::pair{20500, 99}, std::pair{20501, 0}, std::pair{20502, 1}, std::pair{20503, 2}}) {
        m_languageKind->addItem(LoadString(textId), value);
    }
    m_languageName = new QLineEdit(displayBox);
    m_languageName->setObjectName(QStringLiteral("ctl1012"));
    m_languageName->setReadOnly(true);
    m_browse = MediaButton(displayBox, 1053, 47876);
    // After the seven labelled combos line is 7, so the language kind goes into row 7, the file
    // name and its button into row 8, and the stretch into row 9.
    display->addWidget(new QLabel(LoadString(47875), displayBox), line, 0);
    display->addWidget(m_languageKind, line, 1);
    display->addWidget(m_languageName, line + 1, 0);
    display->addWidget(m_browse, line + 1, 1);
    display->setRowStretch(line + 2, 1);
    row->addWidget(displayBox);
    top->addLayout(row, 1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));

    // The clicked signal, unlike toggled, is not sent by setChecked, so the redraw started here
    // cannot call this handler again.
    connect(m_sendPictures, &QCheckBox::clicked, this, [this](bool on) {
        m_logic.sendPictures = on;
        ToControls();
    });
    connect(m_sendSounds, &QCheckBox::clicked, this, [this](bool on) {
        m_logic.sendSounds = on;
        ToControls();
    });
    connect(m_kind, &QComboBox::activated, this, [this] { RebuildPictures(); });
    // RebuildPictures sets the current row itself, which also sends this signal. Without the
    // m_showing test the handler would start another rebuild from inside the running one.
    connect(m_pictures->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (!m_showing && PictureKind() == kMediaSlides && index.isValid()) {
                    m_logic.SelectSlide(index.row());
                    RebuildPictures();
                }
            });
    connect(m_choosePicture, &QPushButton::clicked, this, [this] { OnChoosePictures(); });
    connect(m_deletePicture, &QPushButton::clicked, this, [this] {
        m_logic.DeletePicture(PictureKind());
        RebuildPictures();
    });
    connect(m_up, &QPushButton::clicked, this, [this] {
        m_logic.MoveSlide(-1);
        RebuildPictures();
    });
    connect(m_down, &QPushButton::clicked, this, [this] {
        m_logic.MoveSlide(1);
        RebuildPictures();
    });
    // The current row can change without a redraw of the page, and the three sound buttons depend
    // on it.
    connect(m_sounds->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { UpdateSoundButtons(); });
    connect(m_sounds, &QTableView::doubleClicked, this, [this] { OnChooseSound(); });
    connect(m_chooseSound, &QPushButton::clicked, this, [this] { OnChooseSound(); });
    connect(m_deleteSound, &QPushButton::clicked, this, [this] {
        const int row = SelectedSoundRow();
        if (row < 0) {
            AfxMessageBox(LoadString(2013), MB_OK);
            return;
        }
        m_logic.ClearSound(row);
        ToControls();
    });
    connect(m_play, &QPushButton::clicked, this, [this] {
        const int row = SelectedSoundRow();
        if (row < 0) {
            AfxMessageBox(LoadString(2013), MB_OK);
            return;
        }
        const MediaFile& file = m_logic.Sounds()[static_cast<size_t>(row)];
        // The path is played only if the row has a file and a player is installed.
        if (file.IsSet() && MediaSoundPlayer()) {
            // The sound plays to its end before the page answers again.
            if (DevConfigHooks().waitCursor) {
                DevConfigHooks().waitCursor(true);
            }
            MediaSoundPlayer()(file.path);
            if (DevConfigHooks().waitCursor) {
                DevConfigHooks().waitCursor(false);
            }
        }
    });
    connect(m_languageKind, &QComboBox::activated, this, [this](int i) {
        m_logic.SetLanguageKind(m_languageKind->itemData(i).toInt());
        ToControls();
    });
    connect(m_browse, &QPushButton::clicked, this, [this] {
        QString path;
        // The conditions run from left to right: a cancelled dialog never reaches
        // ChooseLanguageFile, and the page is redrawn only when that call reports success.
        if (Prompter().ChooseOpenFile(QString(), QStringLiteral("*.rc"),
                                      QStringLiteral("Resource File (*.rc);;All Files (*)"), path) &&
            m_logic.ChooseLanguageFile(path)) {
            ToControls();
        }
    });

    // m_enabled is set first because ToControls reads it. EnableAll then switches the page as a
    // whole, and ToControls must follow it to switch off again what the send checks, the language
    // kind or the selection rule out.
    m_logic.onEnable = [this](int enable) {
        m_enabled = enable != 0;
        EnableAll(enable);
        ToControls();
    };
    m_logic.onShow = [this] { ToControls(); };
    m_logic.onCollect = [this] { FromControls(); };
    ToControls();
    EnableAll(0);
}

// The two combos that are not display fields, 1022 and 1023, are not in m_combos and are matched
// by id after the lookup fails. Any other unknown id gives null, so the caller has to check.
QComboBox* CTalonisResourceView::Combo(int id) const {
    auto it = m_combos.find(id);
    return it != m_combos.end() ? it->second : (id == 1023 ? m_languageKind : id == 1022 ? m_kind : nullptr);
}

// Reads the stored value and not the position, so the second entry gives 2.
int CTalonisResourceView::PictureKind() const {
    return m_kind->currentData().toInt();
}

// Gives -1 when no row is current. Callers must test for that before they index Sounds(), because
// the cast to size_t would turn -1 into a huge index.
int CTalonisResourceView::SelectedSoundRow() const {
    const QModelIndex index = m_sounds->currentIndex();
    return index.isValid() ? index.row() : -1;
}

// The logo and the notice take one picture, passed on as a list with a single path. The rebuild at
// the end also runs after a cancelled dialog, where it only redraws what m_logic already holds.
void CTalonisResourceView::OnChoosePictures() {
    const int kind = PictureKind();
    if (kind == kMediaSlides) {
        // A slide show takes several pictures at once.
        QStringList paths;
        if (Prompter().ChooseOpenFiles(QString(), QString(), kMediaPictureFilter, paths)) {
            m_logic.ChoosePictures(kind, paths);
        }
    } else {
        QString path;
        if (Prompter().ChooseOpenFile(QString(), QString(), kMediaPictureFilter, path)) {
            m_logic.ChoosePictures(kind, {path});
        }
    }
    RebuildPictures();
}

// Reached from the button and from a double click in the table. The row is taken before the dialog
// opens, so the chosen file goes to the row that was current at that moment.
void CTalonisResourceView::OnChooseSound() {
    const int row = SelectedSoundRow();
    if (row < 0) {
        AfxMessageBox(LoadString(2013), MB_OK);
        return;
    }
    QString path;
    if (Prompter().ChooseOpenFile(QString(), QString(), QStringLiteral("Wave File (*.wav);;All Files (*)"),
                                  path)) {
        m_logic.ChooseSound(row, path);
    }
    ToControls();
}

// Redraws the picture list, the preview and the up and down buttons for the kind chosen in the
// combo. The old value of m_showing is put back at the end and not simply cleared, so a caller
// that had already raised the flag keeps it raised.
void CTalonisResourceView::RebuildPictures() {
    const bool was = m_showing;
    m_showing = true;
    const int kind = PictureKind();
    QStringList names;
    QString preview;
    bool hasPicture = false;
    if (kind == kMediaSlides) {
        for (const MediaFile& slide : m_logic.Slides()) {
            names << slide.name;
        }
        hasPicture = !names.isEmpty();
        if (hasPicture) {
            // Done only for a list that is not empty, since std::clamp needs an upper bound that
            // is not below the lower one. With three slides a selection of 5 previews slide 2, and
            // one of -1 previews slide 0.
            const int selected = std::clamp(m_logic.SelectedSlide(), 0, static_cast<int>(names.size()) - 1);
            preview = m_logic.Slides()[static_cast<size_t>(selected)].path;
        }
    } else {
        const MediaFile& file = kind == kMediaLogo ? m_logic.Logo() : m_logic.Notice();
        if (file.IsSet()) {
            names << file.name;
            preview = file.path;
            hasPicture = true;
        }
    }
    m_pictureModel->setStringList(names);
    if (kind == kMediaSlides && hasPicture) {
        m_pictures->setCurrentIndex(m_pictureModel->index(m_logic.SelectedSlide(), 0));
    }
    // The button's text tells whether a choice adds a first picture (30013) or meets one that is
    // already there (30014).
    m_choosePicture->setText(LoadString(hasPicture ? 30014 : 30013));
    const bool pictureControls = m_enabled && m_sendPictures->isChecked();
    const int count = static_cast<int>(m_logic.Slides().size());
    const int selected = m_logic.SelectedSlide();
    // With three slides, selection 0 allows only down, 1 allows both and 2 allows only up. With no
    // slides count - 1 is -1, so down stays off for selection 0 as well.
    m_up->setEnabled(pictureControls && kind == kMediaSlides && count > 1 && selected > 0);
    m_down->setEnabled(pictureControls && kind == kMediaSlides && selected < count - 1);
    QPixmap pixmap;
    // A file that is gone or cannot be decoded makes load fail, and the preview is then emptied so
    // that it does not keep the picture shown before.
    if (!preview.isEmpty() && pixmap.load(preview)) {
        // The picture is stretched to the label's fixed 160 by 120 and its proportions are not
        // kept: one of 320 by 320 appears flattened.
        m_preview->setPixmap(
            pixmap.scaled(m_preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        m_preview->setPixmap(QPixmap());
    }
    m_showing = was;
}

// Choosing needs an enabled page, the send check and a current row; playing and deleting also need
// a file in that row.
void CTalonisResourceView::UpdateSoundButtons() {
    const int row = SelectedSoundRow();
    const bool on = m_enabled && m_sendSounds->isChecked() && row >= 0;
    // The test of on comes first because it includes row >= 0, which makes the index valid.
    const bool hasFile = on && m_logic.Sounds()[static_cast<size_t>(row)].IsSet();
    m_chooseSound->setEnabled(on);
    m_chooseSound->setText(LoadString(hasFile ? 30014 : 30013));
    m_play->setEnabled(hasFile);
    m_deleteSound->setEnabled(hasFile);
}

// Redraws the whole page from m_logic. It returns at once if a redraw is already running, and it
// finishes with RebuildPictures and UpdateSoundButtons, which apply the finer rules for their own
// buttons.
void CTalonisResourceView::ToControls() {
    if (m_showing) {
        return;
    }
    m_showing = true;
    for (const MediaField& field : MediaFields()) {
        QComboBox* combo = m_combos[field.controlId];
        const int stored = m_logic.DisplayValue(field.offset);
        int index = -1;
        if (field.values.empty()) {
            // The integer division rounds down to a step the combo offers: 57 becomes 50, and 130
            // is limited to 100.
            index = combo->findData(std::clamp(stored / 10 * 10, 0, 100));
        } else {
            index = combo->findData(stored);
        }
        // A stored value the combo does not offer shows the field's default. Only the display
        // changes: m_logic keeps the stored value until the user picks an entry.
        if (index < 0) {
            index = combo->findData(field.defaultValue);
        }
        if (index >= 0) {
            combo->setCurrentIndex(index);
        }
    }
    m_languageKind->setCurrentIndex(m_languageKind->findData(m_logic.LanguageKind()));
    m_languageName->setText(m_logic.LanguageFile().name);
    for (int row = 0; row < kMediaSoundRows; ++row) {
        // The model takes ownership of the new items and deletes those they replace, so pointers
        // to items must not be kept across a redraw.
        auto* situation = new QStandardItem(LoadString(MediaSoundRows()[static_cast<size_t>(row)].second));
        situation->setTextAlignment(Qt::AlignCenter);
        auto* file = new QStandardItem(m_logic.Sounds()[static_cast<size_t>(row)].name);
        file->setTextAlignment(Qt::AlignCenter);
        m_soundModel->setItem(row, 0, situation);
        m_soundModel->setItem(row, 1, file);
    }
    m_sendPictures->setChecked(m_logic.sendPictures);
    m_sendSounds->setChecked(m_logic.sendSounds);
    // Skipped while the page is off, because these calls would otherwise switch single controls
    // back on in a disabled page.
    if (m_enabled) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_kind, m_pictures, m_choosePicture,
                                                          m_deletePicture, m_preview}) {
            w->setEnabled(m_logic.sendPictures);
        }
        m_sounds->setEnabled(m_logic.sendSounds);
        m_browse->setEnabled(m_logic.LanguageKind() != kMediaNoLanguageFile && CConfigForm::CanManage());
    }
    // Cleared before the two calls below; RebuildPictures raises the flag again for its own
    // changes.
    m_showing = false;
    RebuildPictures();
    UpdateSoundButtons();
}

// Only the two send checks are copied here, since the handlers of the other controls write to
// m_logic as soon as the user acts.
void CTalonisResourceView::FromControls() {
    m_logic.sendPictures = m_sendPictures->isChecked();
    m_logic.sendSounds = m_sendSounds->isChecked();
}

// Registers a factory and creates no view yet. The view is given the parent widget, which owns it
// as usual in Qt.
void InstallTalonisResourceView() {
    RegisterTalonisTab(4, [](QWidget* parent) { return new CTalonisResourceView(parent); });
}
