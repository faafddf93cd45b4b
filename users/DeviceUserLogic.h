// What the device-user dialog (CDeviceUserDlg, dialog 243) decides: the tree of the device registry,
// reading the users a terminal or reader holds, one row per device user marked as new, different or
// same against the user database, the check buttons, and the three commands on the checked users
// (import into the database, delete on the device, delete everything on the device). The rows are a
// table model that the dialog's list shows.
//
// Every call to the device runs in a device step (core/app/DeviceStep.h) of the device the command
// works on: the window goes on painting and answering while the device is waited for, and the
// questions, the rows and the database writes come between the steps, on the window's thread.
#pragma once

#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "users/UserTransfer.h"

#include <portavia_sdk.h>

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class CDeviceRecord;
class CUserData;

// The hide-same-users choice of the whole run (off when the program starts); the dialog takes it when
// it opens and stores it when the box is clicked and when an import starts.
extern int g_bHideSameDeviceUsers;

// One node of the dialog's device tree: a group (device 0) or a device.
struct DeviceUserTreeNode {
    QString title;
    int icon = 0;
    uint32_t deviceId = 0;
    bool group = false; // drawn blue
    std::vector<DeviceUserTreeNode> children;
};

// The tree of the registry: the root "모든 장치" first, then any device whose parent and port group
// are both missing (beside the root).
std::vector<DeviceUserTreeNode> BuildDeviceUserTree();
// The node (two levels below the root) whose device is the reader 1 or 2 of the given device ID.
DeviceUserTreeNode* FindParentDeviceItem(std::vector<DeviceUserTreeNode>& tree, uint32_t deviceId);

// What a tree item is, by its icon.
enum class DeviceUserNodeKind { Root, ServerGroup, PortGroup, Controller, UsbMemoryGroup, Device };
DeviceUserNodeKind DeviceUserNodeKindOf(int icon);

// The icon a connection code gives a device record (its family and link).
int DeviceUserStateIcon(const CDeviceRecord& record, int connectCode);
// Whether an icon is the connected icon of a terminal or reader.
bool IsConnectedDeviceIcon(int icon);

// Marks of a device user.
enum DeviceUserMark : int { kMarkNew = 1, kMarkDifferent = 2, kMarkSame = 4 };

class CDeviceUserLogic : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Family { None, Reader, TalonisBasic, TalonisEx, QLPlus };
    enum Column { ColUserId, ColFingers, ColGroups, ColLevel, ColMark, ColumnCount };
    // Role of a row's mark, and of its text and background colours as 0xRRGGBB.
    static constexpr int kMarkRole = Qt::UserRole;
    static constexpr int kTextColourRole = Qt::UserRole + 1;
    static constexpr int kBackgroundColourRole = Qt::UserRole + 2;

    explicit CDeviceUserLogic(QObject* parent = nullptr);
    ~CDeviceUserLogic() override;

    // Check boxes 1248 and 1367 and whether 1248 can be changed.
    int m_bImportAccessGroups = 1;
    int m_bHideSameUsers = 0;
    bool m_bImportGroupsEditable = false;
    // The device whose records are held (0 none) and what is known of it.
    uint32_t m_nDeviceId = 0;
    Family m_family = None;
    int m_nModuleVersion = -1;
    int m_nFirmware = 0; // terminals, thousandths
    // Counters 1245 and 1246.
    int m_nUserCount = 0;
    int m_nTemplateCount = 0;
    QString UserCountText() const { return QString::number(m_nUserCount); }
    QString FingerprintCountText() const;

    // The held records of the device (one family at a time) and the reader's per-record values.
    std::vector<MQUserInfoEx> m_readerUsers;
    std::vector<uint32_t> m_readerGroupWords; // first group in the top byte, 255 = none
    std::vector<int> m_readerGroupCounts;
    std::vector<int> m_readerLimits;
    std::vector<ReaderUserFlags> m_readerAuthTable;
    std::vector<TQUserHeader> m_talonisUsers;
    std::vector<TQUserHeaderEx> m_talonisUsersEx;
    std::vector<TQUserHeaderQLPlus> m_qlPlusUsers;
    std::vector<TQPrivateInfo> m_privateInfos;
    // The mark of each held record.
    std::vector<int> m_marks;

    // Selecting a tree item: a terminal or reader is read; anything else releases everything.
    // `onStateChanged` hears the device's new icon.
    void SelectItem(int icon, uint32_t deviceId);
    std::function<void(uint32_t deviceId, int icon)> onStateChanged;
    // Hears what the window waits for while the device is asked (the connect, the listing, an import
    // or a deletion), an empty text once it has ended, and what failed when the device could not be
    // listed.
    std::function<void(const QString& text)> onBusy;
    // Whether the list and its buttons are enabled, and which of them.
    bool m_bControlsEnabled = false;
    void EnableUserControls(bool enable);
    bool CanCheckSame() const { return m_bControlsEnabled && !m_bHideSameUsers; }
    bool CanManage() const;

    // Connects the device and lists its users (box 2198 when it is not connected).
    void ReadDeviceUsers();
    void ReadDeviceUsers(uint32_t deviceId);
    // Read (or, with records held, re-list) one family: 1 the list stands, 0 failed.
    int ListReaderUsers();
    int ListTalonisUsers();
    int ListTalonisUsersEx();
    int ListQLPlusUsers();
    void ReadPrivateInfos(int userCount);
    void FreeDeviceUsers();
    // Check box 1367: stores the flag in the application and rebuilds the rows from the held records.
    void SetHideSameUsers(bool hide);

    // Check buttons.
    void CheckAll();
    void UncheckAll();
    void InvertChecks();
    void CheckSame();
    void CheckDifferent();
    void CheckNew();

    // Commands (manage right 128 required).
    void OnImport();
    void OnDeleteChecked();
    void OnDeleteAll();
    // The question of dialog 166 for an existing user: 1, 2, 16, 32 or 256. Unset: 256.
    std::function<int(const QString& text)> runOverwriteDialog;
    int AskOverwrite(const CUserData& user);

    // Rows of a large listing are added in slices from the window's event loop, so that the window
    // paints and answers while ten thousand users are compared with the database (the dialog asks for
    // it; without it every row is added at once). The first slice runs at once: a small listing is
    // complete when the listing returns. While the rows are added the commands wait (the dialog
    // disables them); a new listing or closing the window drops the rows still to come.
    void SetFillInSlices(bool on) { m_bFillInSlices = on; }
    bool Filling() const { return m_bFilling; }
    // Hears that the last row of a listing was added.
    std::function<void()> onRowsFilled;

    // Rows.
    struct Row {
        int record = 0; // index into the held records
        int checked = 0;
    };
    const std::vector<Row>& Rows() const { return m_rows; }
    int RowCount() const { return int(m_rows.size()); }
    uint32_t RecordUserId(int record) const;
    QString CellText(int row, int column) const;
    int MarkOfRow(int row) const { return m_marks[size_t(m_rows[size_t(row)].record)]; }
    void SetChecked(int row, bool checked);
    int CheckedCount() const;

    // Colours of a mark (text, background) for the family, as 0xRRGGBB.
    static uint32_t TextColour(Family family, int mark);
    static uint32_t BackgroundColour(Family family, int mark);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Filling one user from the device: 1 go on, 0 Abort.
    int ReadReaderAccessGroups(CUserData& user, uint32_t userId);
    int ReadReaderAuthType(CUserData& user, uint32_t userId);
    int ReadReaderEntranceLimit(CUserData& user, uint32_t userId);
    int ReadReaderTemplates(CUserData& user, const MQUserInfoEx& record, bool* complete);
    int ReadTalonisUser(CUserData& user, uint32_t userId, bool* complete);
    int ReadTalonisUserEx(CUserData& user, uint32_t userId, bool* complete);
    int ReadQLPlusUser(CUserData& user, uint32_t userId, bool* complete);

    // The code of one device call and whether the link was still up when its step ended (the error
    // texts depend on it).
    struct StepReply {
        int code = 0;
        bool connected = false;
    };
    // After a terminal call that failed on its link (nothing or only part of the answer came): the link
    // is closed in a step, so that the rest of a broken answer is never read as the answer to the next
    // call; the next step connects the device afresh (a Retry, or the reading again after a command).
    static void DropLinkAfterLinkFailure(const StepReply& reply);
    // Closes the link of the command's device (CStepDevice) in a step.
    static void DropStepDeviceLink();
    // One device call in a step of the command's device (CStepDevice).
    template <class Call> static StepReply DeviceCall(Call&& call) {
        return RunDeviceStepFor([&] {
            const int code = call();
            return StepReply{code, theApp.m_bConnected != 0};
        });
    }

  private:
    // Makes the listed device current for a command, in a step, connecting it again when another
    // thread closed its link since; box 2198 when it cannot be reached.
    bool ReachDevice();
    // Between two steps of a long loop: the window paints and its timers run (what the user does waits
    // for the next step, which refuses it).
    void ServeWindowBetweenSteps();
    void Busy(const QString& text) const;
    // Rebuilds the rows and marks from the held records, with the progress pop-up.
    void BuildRows();
    // Adds the rows of the next records, until the slice's time is up (or until every record is done
    // with `whole`); the end of the fill once none is left.
    void FillSlice(bool whole);
    // Drops the rows still to come (what was waiting for them is not done).
    void StopFill();
    // Runs `then` once every row of the listing is added (at once when no fill is under way).
    void AfterRowsFilled(std::function<void()> then);
    int MarkOf(int record);
    QString Cell(int record, int column) const;
    void SetChecks(const std::function<int(const Row&)>& rule);
    // The import loop of every family; 0 when stopped.
    int ImportChecked();
    // Fills a user from the device for the family; 1 go on, 0 Abort; *complete false when a read
    // was left out (Ignore).
    int FillUser(CUserData& user, int record, bool isNew, bool* complete);
    // Lists the held family's users again from the device and hides the pop-ups.
    void RelistHeldUsers();
    // A box in the middle of the import, between two device steps: the users read so far are written
    // and committed first, so that no transaction stays open while the box waits.
    int AskDuringImport(const QString& text, unsigned style);
    std::function<void()> m_commitImportBatch; // set while ImportChecked runs
    CUserTransfer m_transfer;
    std::vector<Row> m_rows;
    bool m_bPrivateHeld = false;
    QElapsedTimer m_served; // since the window was last served
    QString m_readFailure;  // the error text of a listing that failed, empty when none was given
    std::unordered_map<uint32_t, size_t> m_privateIndex;
    // The fill under way: the next record, the records to go through, the percentage shown.
    bool m_bFillInSlices = false;
    bool m_bFilling = false;
    int m_fillNext = 0;
    int m_fillCount = 0;
    int m_fillShown = -1;
    QTimer m_fillTimer;
    std::function<void()> m_afterFill;
    CDeviceRecord* Record() const;
};
