// The zone wizard's pages.
#include "access/ui/ZoneWizardSheet.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/AppDialogs.h"
#include "core/ZoneConfig.h"
#include "frame/ui/MainFrame.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Returns the widget with its own type, so it can be created, named and stored in one expression.
// The same number is used on several pages (1027, 1551), so a lookup by name has to start from the
// page, not from the sheet.
template <class W> W* Named(W* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

// A list over a small item model: one column, the device ID as item data.
struct DeviceList {
    QStandardItemModel* model;
    QListView* view;
    // Model and view belong to the Qt parent, not to this struct, which holds plain pointers. A
    // view added to a group box's layout later is reparented to that box.
    DeviceList(QWidget* parent, int id, bool checkable = false) : model(new QStandardItemModel(parent)) {
        view = Named(new QListView(parent), id);
        view->setModel(model);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        Q_UNUSED(checkable);
    }
    // Clearing the model also drops the view's current row, so a selection does not survive a
    // refill.
    void Fill(const std::vector<CZoneWizardModel::Listed>& items) const {
        model->clear();
        for (const auto& item : items) {
            auto* row = new QStandardItem(item.name);
            row->setData(item.id, Qt::UserRole);
            model->appendRow(row);
        }
    }
    // The ID of the selected row, 0 for none.
    uint32_t Selected() const {
        // Because 0 stands for no selection, a device with ID 0 could not be picked from these
        // lists.
        const QModelIndex index = view->currentIndex();
        return index.isValid() ? index.data(Qt::UserRole).toUInt() : 0;
    }
};

// Builds a read-only, single-row-selection table and puts its captions into the model. Callers
// empty the table with removeRows, since clear() on the model would take the header captions away
// too.
QTableView* ReportList(QWidget* parent, int id, QStandardItemModel* model,
                       const std::vector<std::pair<int, int>>& columns) {
    auto* view = Named(new QTableView(parent), id);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->setShowGrid(true);
    view->setWordWrap(false);
    QStringList titles;
    for (const auto& [caption, width] : columns) {
        titles << LoadString(caption);
        Q_UNUSED(width);
    }
    model->setHorizontalHeaderLabels(titles);
    // Each column is as wide as its widest text ("Anti-passback,인증 제한 구역" of a master in two
    // sub-zones), never narrower than its given width.
    int narrowest = columns.empty() ? 0 : columns.front().second;
    // The header items exist only once setHorizontalHeaderLabels has run, so the alignment has to
    // be set after it.
    for (size_t c = 0; c < columns.size(); ++c) {
        view->setColumnWidth(static_cast<int>(c), columns[c].second);
        model->horizontalHeaderItem(static_cast<int>(c))->setTextAlignment(Qt::AlignCenter);
        narrowest = std::min(narrowest, columns[c].second);
    }
    // A Qt header has a single minimum for all its sections, so the smallest given width is used:
    // 40, 150, 80 and 80 give 40.
    view->horizontalHeader()->setMinimumSectionSize(narrowest);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return view;
}

// The item has no owner until it is put into a model, which then deletes it.
QStandardItem* Centred(const QString& text) {
    auto* item = new QStandardItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// ---- page 0 ------------------------------------------------------------------------------------

class CGroupMember : public CZoneWizardPage {
  public:
    explicit CGroupMember(CGroupPropertySheet& sheet) : CZoneWizardPage(sheet, kPageMembers) {
        auto* grid = new QGridLayout(this);
        grid->addWidget(new QLabel(LoadString(67830)), 0, 0);
        m_name = Named(new QLineEdit(this), 1222);
        grid->addWidget(m_name, 0, 1);
        grid->addWidget(new QLabel(LoadString(67831)), 1, 0);
        m_master = Named(new QComboBox(this), 1550);
        grid->addWidget(m_master, 1, 1);
        grid->addWidget(new QLabel(LoadString(67832)), 2, 0, 1, 2);
        m_model = new QStandardItemModel(this);
        auto* list = Named(new QListView(this), 1027);
        list->setModel(m_model);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->addWidget(list, 3, 0, 1, 2);
        // activated is emitted for a user's choice only, so selecting the master from code in
        // Shown does not run OnMasterChosen.
        connect(m_master, &QComboBox::activated, this, [this] { OnMasterChosen(); });
        // Passes a tick on to the model by row number. When SetTicked refuses, the box is set back
        // to its former state, with m_filling raised so that this correction is not taken as
        // another tick.
        connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
            if (m_filling) {
                return;
            }
            const bool ticked = item->checkState() == Qt::Checked;
            if (!Model().SetTicked(item->row(), ticked)) {
                m_filling = true;
                item->setCheckState(ticked ? Qt::Unchecked : Qt::Checked);
                m_filling = false;
            }
        });
    }
    // QWizard enables Next from this and asks again only on completeChanged, so code that alters
    // the model's answer has to emit that signal.
    bool isComplete() const override { return Model().NextOffered(); }

  protected:
    void Shown() override {
        // The model is opened and the controls are filled on the first showing only; a later one
        // keeps the name, master and ticks already entered.
        if (!m_opened) {
            m_opened = true;
            Model().OpenMembers();
            m_master->clear();
            for (uint32_t id : CZoneWizardModel::MasterCandidates()) {
                // The lookup result is dereferenced at once, so the candidates must all be present
                // in g_DeviceMap.
                m_master->addItem(g_DeviceMap.Lookup(static_cast<int>(id))->strName, id);
            }
            // findData gives -1 when the master is not among the candidates, which leaves the box
            // without a selection.
            m_master->setCurrentIndex(m_master->findData(Model().MasterId()));
            m_name->setText(Model().Name());
            FillMembers();
        }
        emit completeChanged();
    }
    int TakeNext() override { return Model().MembersNext(m_name->text()); }
    int ProspectiveNext() const override { return kPageSync; }

  private:
    void OnMasterChosen() {
        const uint32_t id = m_master->currentIndex() < 0 ? 0 : m_master->currentData().toUInt();
        // The typed name goes in with the new master, and the name box is then read back from the
        // model, so whichever name the model settles on is the one shown.
        Model().ChooseMaster(id, m_name->text());
        m_name->setText(Model().Name());
        FillMembers();
        emit completeChanged();
        // completeChanged covers whether Next is enabled; UpdateButtons covers whether it is
        // visible on this page.
        m_sheet.UpdateButtons();
    }
    // Rebuilds the list in the order of Members(). That order has to be kept, because the
    // itemChanged handler uses the row number as the member's index. m_filling stays raised
    // throughout so that changes made here are not handled as user ticks.
    void FillMembers() {
        m_filling = true;
        m_model->clear();
        for (const auto& member : Model().Members()) {
            auto* item = new QStandardItem(member.name);
            item->setData(member.id, Qt::UserRole);
            item->setCheckable(true);
            item->setCheckState(member.ticked ? Qt::Checked : Qt::Unchecked);
            m_model->appendRow(item);
        }
        m_filling = false;
    }

    QLineEdit* m_name;
    QComboBox* m_master;
    QStandardItemModel* m_model;
    bool m_filling = false;
    bool m_opened = false;
};

// ---- page 1 ------------------------------------------------------------------------------------

class CGroupSynchOption : public CZoneWizardPage {
  public:
    explicit CGroupSynchOption(CGroupPropertySheet& sheet) : CZoneWizardPage(sheet, kPageSync) {
        auto* box = new QGroupBox(LoadString(67833), this);
        auto* column = new QVBoxLayout(box);
        m_user = Named(new QCheckBox(LoadString(67834), box), 1016);
        m_log = Named(new QCheckBox(LoadString(67835), box), 1017);
        m_time = Named(new QCheckBox(LoadString(67836), box), 1018);
        column->addWidget(m_user);
        column->addWidget(m_log);
        column->addWidget(m_time);
        (new QVBoxLayout(this))->addWidget(box);
    }

  protected:
    void Shown() override {
        const auto switches = Model().SyncShown();
        m_user->setChecked(switches.user);
        m_log->setChecked(switches.log);
        m_time->setChecked(switches.time);
    }
    int TakeNext() override {
        // The values are passed by position as user, log, time, so the order has to match the
        // model's struct.
        return Model().SyncNext({m_user->isChecked(), m_log->isChecked(), m_time->isChecked()});
    }
    int ProspectiveNext() const override { return kPageSubZoneChoice; }

  private:
    QCheckBox *m_user, *m_log, *m_time;
};

// ---- page 2 ------------------------------------------------------------------------------------

class CGroupZoneManage : public CZoneWizardPage {
  public:
    explicit CGroupZoneManage(CGroupPropertySheet& sheet) : CZoneWizardPage(sheet, kPageSubZoneChoice) {
        auto* box = new QGroupBox(LoadString(67837), this);
        auto* column = new QVBoxLayout(box);
        m_none = Named(new QRadioButton(LoadString(67838), box), 1039);
        m_newApb = Named(new QRadioButton(LoadString(67839), box), 1036);
        m_newLimit = Named(new QRadioButton(LoadString(67840), box), 1037);
        m_edit = Named(new QRadioButton(LoadString(67841), box), 1038);
        for (QRadioButton* radio : {m_none, m_newApb, m_newLimit, m_edit}) {
            column->addWidget(radio);
            // The handler uses m_list, which is created only after this loop. Nothing may toggle a
            // radio button before then, which is why the first setChecked comes at the end of the
            // constructor.
            connect(radio, &QRadioButton::toggled, this, [this] { m_list->setEnabled(m_edit->isChecked()); });
        }
        m_rows = new QStandardItemModel(this);
        m_list = ReportList(box, 1027, m_rows, {{30058, 40}, {30059, 150}, {30060, 80}, {30061, 80}});
        column->addWidget(m_list);
        (new QVBoxLayout(this))->addWidget(box);
        m_none->setChecked(true);
        m_list->setEnabled(false);
    }

  protected:
    void Shown() override {
        // Removes the rows but keeps the header captions that ReportList set.
        m_rows->removeRows(0, m_rows->rowCount());
        for (const auto& row : Model().SubZoneRows()) {
            QList<QStandardItem*> cells{Centred(QString::number(row.number)), Centred(row.name),
                                        Centred(row.kind), Centred(QString::number(row.members))};
            // The first cell carries the model's position of the sub-zone, which TakeNext hands
            // back; the number shown in that cell is separate from it.
            cells[0]->setData(row.position, Qt::UserRole);
            m_rows->appendRow(cells);
        }
        m_edit->setEnabled(m_rows->rowCount() > 0);
        const bool room = Model().CanCreateSubZone();
        m_newApb->setEnabled(room);
        m_newLimit->setEnabled(room);
        // Without any sub-zone left to edit, a checked edit button would stay chosen while
        // disabled, so the choice falls back to none.
        if (!m_edit->isEnabled() && m_edit->isChecked()) {
            m_none->setChecked(true);
        }
    }
    // Turns the buttons into one choice value. Editing is reported as kEditApb whatever the kind
    // of the selected row; the row's position, passed beside it to ChoiceNext, tells which
    // sub-zone is meant.
    int Radio() const {
        if (m_newApb->isChecked()) {
            return kNewApb;
        }
        if (m_newLimit->isChecked()) {
            return kNewLimit;
        }
        return m_edit->isChecked() ? kEditApb : kNoSubZone;
    }
    int TakeNext() override {
        const QModelIndex index = m_list->currentIndex();
        // Without a selected row the position is -1, and ChoiceNext receives that along with the
        // choice.
        const int position = index.isValid() ? m_rows->item(index.row(), 0)->data(Qt::UserRole).toInt() : -1;
        return Model().ChoiceNext(Radio(), position);
    }
    // Only a forecast for QWizard while the page is open. For an edit it names the anti-passback
    // page; the page ChoiceNext returns on Next replaces it.
    int ProspectiveNext() const override {
        switch (Radio()) {
        case kNewApb:
            return kPageApbMembers;
        case kNewLimit:
            return kPageLimitMembers;
        case kEditApb:
            return kPageApbMembers;
        default:
            return kPageComplete;
        }
    }

  private:
    QRadioButton *m_none, *m_newApb, *m_newLimit, *m_edit;
    QStandardItemModel* m_rows;
    QTableView* m_list;
};

// ---- pages 3 and 6 -----------------------------------------------------------------------------

class CSubZoneMembersPage : public CZoneWizardPage {
  public:
    // One class serves both kinds of sub-zone. Anti-passback has two member lists with the values
    // 1 and 2, while the other kind has a single list with the value 0. These values travel
    // through the buttons into Move and on to the model.
    CSubZoneMembersPage(CGroupPropertySheet& sheet, int page, int kind)
        : CZoneWizardPage(sheet, page), m_kind(kind), m_available(this, 1027),
          m_first(this, kind == 2 ? 1028 : 1552), m_second(this, 1029) {
        const bool apb = kind == TQZoneConfig::kSubZoneAntiPassback;
        auto* box = new QGroupBox(apb ? LoadString(67842) : LoadString(67843), this);
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel(LoadString(67844)), 0, 0);
        m_name = Named(new QLineEdit(box), 1551);
        grid->addWidget(m_name, 0, 1, 1, 3);
        grid->addWidget(new QLabel(LoadString(67845)), 1, 0);
        grid->addWidget(m_available.view, 2, 0, apb ? 3 : 2, 1);
        // Makes a button whose click calls Move with a fixed list value and direction. Both are
        // captured by copy, as the lambda outlives this call.
        auto button = [this, box](const char* text, int id, int value, bool add) {
            auto* b = Named(new QPushButton(QString::fromUtf8(text), box), id);
            connect(b, &QPushButton::clicked, this, [this, value, add] { Move(value, add); });
            return b;
        };
        // Here the available list gets no double-click action, because there are two possible
        // targets; a double click in a member list takes the device out of it.
        if (apb) {
            grid->addWidget(button(">>", 1539, 1, true), 2, 1);
            grid->addWidget(button("<<", 1540, 1, false), 3, 1);
            grid->addWidget(new QLabel(LoadString(67846)), 1, 2);
            grid->addWidget(m_first.view, 2, 2, 2, 1);
            grid->addWidget(button(">>", 1541, 2, true), 4, 1);
            grid->addWidget(button("<<", 1542, 2, false), 5, 1);
            grid->addWidget(new QLabel(LoadString(67847)), 4, 2);
            grid->addWidget(m_second.view, 5, 2, 2, 1);
            connect(m_first.view, &QListView::doubleClicked, this, [this] { Move(1, false); });
            connect(m_second.view, &QListView::doubleClicked, this, [this] { Move(2, false); });
        } else {
            // The second list was already created as a child of the page, so it is hidden in the
            // layout with a single list.
            m_second.view->hide();
            grid->addWidget(button(">>", 3, 0, true), 2, 1);
            grid->addWidget(button("<<", 4, 0, false), 3, 1);
            grid->addWidget(new QLabel(LoadString(67848)), 1, 2);
            grid->addWidget(m_first.view, 2, 2, 2, 1);
            connect(m_available.view, &QListView::doubleClicked, this, [this] { Move(0, true); });
            connect(m_first.view, &QListView::doubleClicked, this, [this] { Move(0, false); });
        }
        (new QVBoxLayout(this))->addWidget(box);
    }

  protected:
    void Shown() override {
        // The model is told the kind before the name and the lists are read, as they come from the
        // sub-zone it is working on.
        Model().MembersPageShown(m_kind);
        m_name->setText(Model().SubZoneName());
        Fill();
    }
    int TakeNext() override { return Model().SubZoneMembersNext(m_kind, m_name->text()); }
    // Relies on the page numbers: each member page is followed directly by its settings page, 3 by
    // 4 and 6 by 7.
    int ProspectiveNext() const override { return m_page + 1; }

  private:
    // Reloads all lists from the model instead of moving rows between them, so the display follows
    // what the model accepted.
    void Fill() {
        m_available.Fill(Model().Available(m_kind));
        const bool apb = m_kind == TQZoneConfig::kSubZoneAntiPassback;
        m_first.Fill(Model().SubZoneMembers(apb ? 1 : 0));
        if (apb) {
            m_second.Fill(Model().SubZoneMembers(2));
        }
    }
    // Adding reads the selection of the available list, removing that of the member list named by
    // the value. Move(2, true) takes a device from the available list into list 2, and Move(2,
    // false) takes one out of m_second. With nothing selected it does nothing.
    void Move(int value, bool add) {
        const DeviceList& source = add ? m_available : (value == 2 ? m_second : m_first);
        const uint32_t id = source.Selected();
        if (id == 0) {
            return;
        }
        if (add) {
            Model().AddToSubZone(m_kind, id, value);
        } else {
            // Removal needs no list value; the device ID is enough for the model.
            Model().RemoveFromSubZone(m_kind, id);
        }
        Fill();
    }

    int m_kind;
    QLineEdit* m_name;
    DeviceList m_available, m_first, m_second;
};

// ---- page 4 ------------------------------------------------------------------------------------

class CGroupAPBZoneManage : public CZoneWizardPage {
  public:
    explicit CGroupAPBZoneManage(CGroupPropertySheet& sheet) : CZoneWizardPage(sheet, kPageApbSettings) {
        auto* box = new QGroupBox(LoadString(67849), this);
        auto* column = new QVBoxLayout(box);
        m_name = Named(new QLineEdit(box), 1551);
        m_name->setReadOnly(true);
        column->addWidget(m_name);
        auto* kinds = new QGroupBox(LoadString(67850), box);
        auto* kindColumn = new QVBoxLayout(kinds);
        m_soft = Named(new QRadioButton(LoadString(67851), kinds), 1036);
        m_hard = Named(new QRadioButton(LoadString(67852), kinds), 1037);
        kindColumn->addWidget(m_soft);
        kindColumn->addWidget(m_hard);
        column->addWidget(kinds);
        auto* row = new QHBoxLayout;
        m_minutes = Named(new QLineEdit(box), 1023);
        m_minutes->setValidator(new QIntValidator(0, 1000000, m_minutes));
        row->addWidget(m_minutes);
        row->addWidget(new QLabel(LoadString(67853)));
        column->addLayout(row);
        (new QVBoxLayout(this))->addWidget(box);
        // The minutes apply to the hard setting only, so the field follows that button.
        connect(m_hard, &QRadioButton::toggled, m_minutes, &QWidget::setEnabled);
        m_soft->setChecked(true);
        // Needed as well as the connection: m_hard has not changed state yet, so no toggled signal
        // has set the field.
        m_minutes->setEnabled(false);
    }
    void cleanupPage() override {
        // RewindToChoice calls back() through this page, and QWizard then calls cleanupPage. The
        // values were already taken when Next left the page, so they are not taken a second time.
        if (!m_sheet.Rewinding()) {
            Take(); // Back takes the control values first
        }
    }

  protected:
    void Shown() override {
        const auto settings = Model().ApbShown();
        (settings.hard ? m_hard : m_soft)->setChecked(true);
        m_minutes->setText(QString::number(settings.minutes));
        m_name->setText(settings.name);
        // Set directly because toggled is not emitted when the button already had this state.
        m_minutes->setEnabled(settings.hard);
    }
    // Shared by Next and Back; Back ignores the returned page. An empty minutes field is read as
    // 0, since toInt gives 0 for text that is no number.
    int Take() { return Model().ApbNext({m_hard->isChecked(), m_minutes->text().toInt(), m_name->text()}); }
    int TakeNext() override { return Take(); }
    int ProspectiveNext() const override { return kPageApbDone; }

  private:
    QLineEdit *m_name, *m_minutes;
    QRadioButton *m_soft, *m_hard;
};

// ---- page 7 ------------------------------------------------------------------------------------

class CGroupAccessZoneManage : public CZoneWizardPage {
  public:
    explicit CGroupAccessZoneManage(CGroupPropertySheet& sheet) : CZoneWizardPage(sheet, kPageLimitSettings) {
        auto* box = new QGroupBox(LoadString(67854), this);
        auto* column = new QVBoxLayout(box);
        m_name = Named(new QLineEdit(box), 1551);
        m_name->setReadOnly(true);
        column->addWidget(m_name);
        auto* options = new QGroupBox(LoadString(67855), box);
        auto* grid = new QGridLayout(options);
        const int checks[4] = {1557, 1017, 1018, 1019};
        const int counts[4] = {1014, 1022, 1027, 1037};
        // Window w gets start field 1029 + w and end field 1033 + w; the IDs of the check boxes
        // and counts follow no sequence and come from the tables above.
        for (int w = 0; w < 4; ++w) {
            Row& row = m_rows[w];
            row.used = Named(new QCheckBox(options), checks[w]);
            row.start = Named(new QLineEdit(options), 1029 + w);
            row.end = Named(new QLineEdit(options), 1033 + w);
            row.count = Named(new QLineEdit(options), counts[w]);
            // The mask admits digits only, four at most. text() leaves out unfilled places, so a
            // half-filled time reaches LimitNext with fewer than four characters.
            row.start->setInputMask(QStringLiteral("9999"));
            row.end->setInputMask(QStringLiteral("9999"));
            row.count->setValidator(new QIntValidator(0, 1000000, row.count));
            grid->addWidget(row.used, w, 0);
            grid->addWidget(row.start, w, 1);
            grid->addWidget(new QLabel(QStringLiteral("~")), w, 2);
            grid->addWidget(row.end, w, 3);
            grid->addWidget(new QLabel(LoadString(67856)), w, 4);
            grid->addWidget(row.count, w, 5);
            // Capturing the row by reference works because it is an element of the member array
            // m_rows and so lives as long as the page, unlike the loop variable w.
            connect(row.used, &QCheckBox::toggled, this, [&row](bool on) {
                row.start->setEnabled(on);
                row.end->setEnabled(on);
                row.count->setEnabled(on);
            });
        }
        column->addWidget(options);
        auto* lockRow = new QHBoxLayout;
        m_minutes = Named(new QLineEdit(box), 1015);
        m_minutes->setValidator(new QIntValidator(0, 1000000, m_minutes));
        lockRow->addWidget(m_minutes);
        lockRow->addWidget(new QLabel(LoadString(67857)));
        column->addLayout(lockRow);
        (new QVBoxLayout(this))->addWidget(box);
        // Puts the fields into the state of default settings, including which of them are enabled,
        // before the page is first shown.
        Load(CZoneWizardModel::LimitSettings{});
    }

  protected:
    void Shown() override {
        const auto settings = Model().LimitShown();
        Load(settings);
    }
    int TakeNext() override {
        CZoneWizardModel::LimitSettings settings;
        settings.name = m_name->text();
        settings.minutes = m_minutes->text().toInt();
        // All four windows are passed on, unticked ones too with whatever their fields hold; the
        // used flag tells them apart.
        for (int w = 0; w < 4; ++w) {
            const Row& row = m_rows[w];
            settings.windows[w] = {row.used->isChecked(), row.start->text(), row.end->text(),
                                   row.count->text().toInt()};
        }
        return Model().LimitNext(settings);
    }
    int ProspectiveNext() const override { return kPageLimitDone; }

  private:
    struct Row {
        QCheckBox* used;
        QLineEdit *start, *end, *count;
    };
    // Used by the constructor and by Shown. The fields are enabled or disabled explicitly, because
    // setChecked emits toggled only when the tick really changes.
    void Load(const CZoneWizardModel::LimitSettings& settings) {
        m_name->setText(settings.name);
        m_minutes->setText(QString::number(settings.minutes));
        for (int w = 0; w < 4; ++w) {
            const auto& window = settings.windows[w];
            Row& row = m_rows[w];
            row.used->setChecked(window.used);
            row.start->setText(window.start);
            row.end->setText(window.end);
            row.count->setText(QString::number(window.count));
            row.start->setEnabled(window.used);
            row.end->setEnabled(window.used);
            row.count->setEnabled(window.used);
        }
    }
    QLineEdit *m_name, *m_minutes;
    Row m_rows[4];
};

// ---- pages 5 and 8 -----------------------------------------------------------------------------

class CSubZoneDonePage : public CZoneWizardPage {
  public:
    CSubZoneDonePage(CGroupPropertySheet& sheet, int page) : CZoneWizardPage(sheet, page) {
        auto* column = new QVBoxLayout(this);
        column->addWidget(new QLabel(page == kPageApbDone ? LoadString(67858) : LoadString(67859)));
        m_more =
            Named(new QCheckBox(page == kPageApbDone ? LoadString(67860) : LoadString(67861), this), 1016);
        column->addWidget(m_more);
        column->addStretch();
        connect(m_more, &QCheckBox::toggled, &sheet, &CGroupPropertySheet::UpdateButtons);
    }

    // Another sub-zone: the wizard goes back to the choice page (a wizard visits a page once per
    // path, so the pages after the choice are taken back first).
    bool validatePage() override {
        // Without the tick, the usual path through TakeNext applies.
        if (!m_more->isChecked()) {
            return CZoneWizardPage::validatePage();
        }
        // Cleared now so that the box is empty when the page is reached for the next sub-zone.
        m_more->setChecked(false);
        // Returning false keeps QWizard where it is and ends its handling of Next. The zero timer
        // starts the way back only after that, so the page history is not changed while QWizard is
        // still working on it.
        QTimer::singleShot(0, &m_sheet, &CGroupPropertySheet::RewindToChoice);
        return false;
    }

  protected:
    void Shown() override { Model().DoneShown(m_page); }
    int TakeNext() override {
        const int next = CZoneWizardModel::DoneNext(m_more->isChecked());
        m_more->setChecked(false);
        return next;
    }
    int ProspectiveNext() const override { return CZoneWizardModel::DoneNext(m_more->isChecked()); }

  private:
    QCheckBox* m_more;
};

// ---- page 9 ------------------------------------------------------------------------------------

class CGroupComplete : public CZoneWizardPage {
  public:
    explicit CGroupComplete(CGroupPropertySheet& sheet) : CZoneWizardPage(sheet, kPageComplete) {
        auto* column = new QVBoxLayout(this);
        column->addWidget(new QLabel(LoadString(67862)));
        column->addWidget(new QLabel(LoadString(67863)));
        auto* box = new QGroupBox(LoadString(67864), this);
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel(LoadString(67865)), 0, 0);
        m_name = Named(new QLineEdit(box), 1222);
        m_name->setReadOnly(true);
        grid->addWidget(m_name, 0, 1);
        grid->addWidget(new QLabel(LoadString(67866)), 1, 0);
        m_master = Named(new QLineEdit(box), 1550);
        m_master->setReadOnly(true);
        grid->addWidget(m_master, 1, 1);
        grid->addWidget(new QLabel(LoadString(67867)), 2, 0, 1, 2);
        m_rows = new QStandardItemModel(this);
        grid->addWidget(ReportList(box, 1027, m_rows, {{30070, 120}, {30071, 150}, {30072, 80}}), 3, 0, 1, 2);
        column->addWidget(box);
        // Makes QWizard offer Finish on this page.
        setFinalPage(true);
    }

  protected:
    void Shown() override {
        m_name->setText(Model().m_Record.strName);
        m_master->setText(Model().MasterName());
        // Emptied by rows so that the captions stay, then filled again, as the record may have
        // changed since the last showing.
        m_rows->removeRows(0, m_rows->rowCount());
        for (const auto& row : Model().FinalRows()) {
            m_rows->appendRow({Centred(row.device), Centred(row.subZones), Centred(row.kinds)});
        }
    }
    int TakeNext() override { return -1; }
    int ProspectiveNext() const override { return -1; }

  private:
    QLineEdit *m_name, *m_master;
    QStandardItemModel* m_rows;
};

} // namespace

// ---- the page base and the sheet ---------------------------------------------------------------

CZoneWizardPage::CZoneWizardPage(CGroupPropertySheet& sheet, int page) : m_sheet(sheet), m_page(page) {
    setTitle(LoadString(67868));
}

CZoneWizardModel& CZoneWizardPage::Model() const {
    return m_sheet.Model();
}

// QWizard may call this at any time to set up its buttons, so it only reads. Once TakeNext has
// given a page, that answer counts; until then the forecast from ProspectiveNext does.
int CZoneWizardPage::nextId() const {
    return m_taken != kStayOnPage ? m_taken : ProspectiveNext();
}

// QWizard calls this on Next and Finish, before it asks nextId where to go. TakeNext hands the
// controls to the model and kStayOnPage holds the user on the page. The last page is let through
// whatever TakeNext returned, so that Finish works.
bool CZoneWizardPage::validatePage() {
    m_taken = TakeNext();
    return m_taken != kStayOnPage || m_page == kPageComplete;
}

void CZoneWizardPage::initializePage() {
    // Forgets the answer from an earlier pass, so nextId uses the forecast again while the page is
    // edited.
    m_taken = kStayOnPage;
    Shown();
    // Delayed until the page switch is over, when currentId and QWizard's own button handling have
    // settled.
    QTimer::singleShot(0, &m_sheet, &CGroupPropertySheet::UpdateButtons);
}

CGroupPropertySheet::CGroupPropertySheet(QWidget* parent) : QWizard(parent) {
    setWindowTitle(LoadString(105));
    setWizardStyle(QWizard::ClassicStyle);
    setOptions(QWizard::NoBackButtonOnStartPage | QWizard::NoDefaultButton);
    setButtonText(QWizard::NextButton, LoadString(67878));
    setButtonText(QWizard::BackButton, LoadString(67879));
    setButtonText(QWizard::CancelButton, LoadString(67880));
    setButtonText(QWizard::FinishButton, LoadString(67881));
    // The pages are owned by the sheet and reach the shared model through the reference they get
    // here, so all of them edit the same record.
    setPage(kPageMembers, new CGroupMember(*this));
    setPage(kPageSync, new CGroupSynchOption(*this));
    setPage(kPageSubZoneChoice, new CGroupZoneManage(*this));
    setPage(kPageApbMembers,
            new CSubZoneMembersPage(*this, kPageApbMembers, TQZoneConfig::kSubZoneAntiPassback));
    setPage(kPageApbSettings, new CGroupAPBZoneManage(*this));
    setPage(kPageApbDone, new CSubZoneDonePage(*this, kPageApbDone));
    setPage(kPageLimitMembers,
            new CSubZoneMembersPage(*this, kPageLimitMembers, TQZoneConfig::kSubZoneAuthLimit));
    setPage(kPageLimitSettings, new CGroupAccessZoneManage(*this));
    setPage(kPageLimitDone, new CSubZoneDonePage(*this, kPageLimitDone));
    setPage(kPageComplete, new CGroupComplete(*this));
    setStartId(kPageMembers);
    // Covers the widgets that exist at this moment, so it has to come after the pages and their
    // controls are built.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    connect(this, &QWizard::currentIdChanged, this, &CGroupPropertySheet::UpdateButtons);
    // Taken before any page runs; reject() restores it.
    m_model.Snapshot();
}

// Walks back page by page until the choice page is current: from page 5 over 4 and 3 to 2. It is
// started from the done pages, which are reached through the choice page, so that page is in the
// history. m_rewinding tells page 4 not to take its values again on the way.
void CGroupPropertySheet::RewindToChoice() {
    m_rewinding = true;
    while (currentId() != kPageSubZoneChoice && currentId() != -1 && !visitedIds().isEmpty()) {
        back();
    }
    m_rewinding = false;
    if (QWizardPage* choice = page(kPageSubZoneChoice)) {
        // QWizard does not initialise a page reached by going back, so it is done here; this
        // resets the page's answer and lists the sub-zone just made.
        choice->initializePage();
    }
    UpdateButtons();
}

void CGroupPropertySheet::UpdateButtons() {
    const int page = currentId();
    if (QAbstractButton* back = button(QWizard::BackButton)) {
        // currentId is -1 before the wizard has started, and then there is no page to ask about.
        back->setVisible(page != -1 && CZoneWizardModel::BackOffered(page));
    }
    // Only the first page has its Next button shown or hidden here; on the others QWizard decides.
    if (page == kPageMembers) {
        if (QAbstractButton* next = button(QWizard::NextButton)) {
            next->setVisible(m_model.NextOffered());
        }
    }
}

// Returning true stops the key press before the watched widget sees it. Other events pass on to
// QWizard's own filter.
bool CGroupPropertySheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            return true; // Enter never reaches the pages or the buttons
        }
    }
    return QWizard::eventFilter(watched, event);
}

// Qt brings Cancel, Escape and closing the window here, so each of them restores the model before
// the dialog ends.
void CGroupPropertySheet::reject() {
    m_model.RestoreSnapshot();
    QWizard::reject();
}

void CGroupPropertySheet::accept() {
    QWizard::accept();
}

// The wizard works on a copy. The record is copied in before exec, because the first page reads it
// when shown, and copied back only after Finish; a cancelled run returns 2 and leaves the caller's
// zone as it was.
int CGroupPropertySheet::EditZone(CDeviceGroupData& zone, QWidget* parent) {
    CGroupPropertySheet sheet(parent);
    sheet.Model().m_Record.CopyFrom(zone);
    if (sheet.exec() != QDialog::Accepted) {
        return 2;
    }
    zone.CopyFrom(sheet.Model().m_Record);
    return kZoneWizardFinished;
}

// Registers the wizard as a hook, so callers can open it without knowing this class. The main
// window is looked up at each call, so it need not exist yet when the hook is installed.
void InstallZoneWizard() {
    AppDialogs().zoneWizard = [](CDeviceGroupData& zone) {
        return CGroupPropertySheet::EditZone(zone, GetMainFrameWindow());
    };
}
