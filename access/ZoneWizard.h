// What the zone wizard decides, page by page: the master and members of a zone, its synchronisation
// switches and its anti-passback and authentication-limit sub-zones. The wizard works on a copy of
// the zone record and, in place, on the cached zone blocks of the master and the members and on the
// zone fields of the device records; it writes nothing to a device or the database. What it may
// touch is copied when it opens and put back on Cancel.
#pragma once

#include "core/AccessRecords.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class CDeviceRecord;

// Page numbers, in the order of the sheet.
enum ZoneWizardPage {
    kPageMembers = 0,
    kPageSync = 1,
    kPageSubZoneChoice = 2,
    kPageApbMembers = 3,
    kPageApbSettings = 4,
    kPageApbDone = 5,
    kPageLimitMembers = 6,
    kPageLimitSettings = 7,
    kPageLimitDone = 8,
    kPageComplete = 9,
};
constexpr int kStayOnPage = -1;
constexpr int kZoneWizardFinished = 12325;

// Sub-zone choice of page 2.
enum SubZoneChoice { kNoSubZone = 0, kNewApb = 1, kEditApb = 2, kNewLimit = 3, kEditLimit = 4 };

// Kind texts of a sub-zone (30062, 30063, 30064).
QString SubZoneKindText(int kind);

class CZoneWizardModel {
  public:
    CZoneWizardModel();

    CDeviceGroupData m_Record;
    int m_nSubZoneChoice = kNewApb;
    int m_nSubZonePosition = 0;

    // The cached blocks, wizard master IDs and sub-zone kind bits as they were at opening; Cancel
    // puts them back.
    void Snapshot();
    void RestoreSnapshot() const;

    // ---- page 0: name, master, members ----
    struct Member {
        uint32_t id;
        QString name;
        bool ticked;
    };
    // A terminal of firmware 1.4 or later, or a Quillet Plus reader.
    static bool IsZoneCapable(const CDeviceRecord& device);
    // The devices offered as master, in map order.
    static std::vector<uint32_t> MasterCandidates();
    // Opening: the name and the master of the record; the member list.
    void OpenMembers();
    // A master chosen in the list (0: none); the typed name is taken over first.
    void ChooseMaster(uint32_t masterId, const QString& typedName);
    // Ticks or unticks a member; false (with a message) when the zone is full.
    bool SetTicked(int row, bool ticked);
    bool NextOffered() const { return m_masterId != 0; }
    int MembersNext(const QString& name);
    uint32_t MasterId() const { return m_masterId; }
    const QString& Name() const { return m_name; }
    const std::vector<Member>& Members() const { return m_members; }

    // ---- page 1: synchronisation ----
    struct Switches {
        bool user = false;
        bool log = false;
        bool time = false;
    };
    Switches SyncShown() const;
    int SyncNext(const Switches& switches);

    // ---- page 2: the sub-zone choice ----
    struct SubZoneRow {
        int number;
        QString name;
        QString kind;
        int members;
        int position;
    };
    // One row per sub-zone, the last first.
    std::vector<SubZoneRow> SubZoneRows() const;
    // The two "new" choices are offered while the block has room for another sub-zone.
    bool CanCreateSubZone() const;
    // radio: the choice of the radio buttons (0 none, 1 new anti-passback, 3 new limit, 2 edit);
    // editPosition: the position of the selected row, -1 for none. May ask 40213.
    int ChoiceNext(int radio, int editPosition);

    // ---- pages 3 and 6: sub-zone members ----
    struct Listed {
        uint32_t id;
        QString name;
    };
    void MembersPageShown(int kind);
    std::vector<Listed> Available(int kind) const;
    // The sub-zone's members with a per-member value (1 entry, 2 exit; 0 for a limit zone).
    std::vector<Listed> SubZoneMembers(int value) const;
    QString SubZoneName() const;
    // Adds a device with the value; false when nothing happened (a message when the sub-zone is full).
    bool AddToSubZone(int kind, uint32_t id, int value);
    bool RemoveFromSubZone(int kind, uint32_t id);
    int SubZoneMembersNext(int kind, const QString& name);

    // ---- page 4: anti-passback settings ----
    struct ApbSettings {
        bool hard = false;
        int minutes = 0;
        QString name;
    };
    ApbSettings ApbShown() const;
    int ApbNext(const ApbSettings& settings);

    // ---- page 7: authentication-limit settings ----
    struct LimitWindow {
        bool used = false;
        QString start = QStringLiteral("0000");
        QString end = QStringLiteral("0000");
        int count = 0;
    };
    struct LimitSettings {
        QString name;
        int minutes = 0;
        std::array<LimitWindow, 4> windows;
    };
    LimitSettings LimitShown() const;
    int LimitNext(const LimitSettings& settings);

    // ---- pages 5 and 8: done ----
    void DoneShown(int page);
    static int DoneNext(bool more) { return more ? kPageSubZoneChoice : kPageComplete; }

    // ---- page 9: the summary ----
    struct FinalRow {
        QString device;
        QString subZones;
        QString kinds;
    };
    // The master last, the members above it in reverse order.
    std::vector<FinalRow> FinalRows() const;
    QString MasterName() const;

    // Where Back leads from a page (the pages 0, 5 and 8 offer no Back).
    int BackOf(int page) const;
    static bool BackOffered(int page) {
        return page != kPageMembers && page != kPageApbDone && page != kPageLimitDone;
    }

  private:
    void FillMembers();
    uint8_t* MasterBlock() const;
    int KindAtPosition() const;

    uint32_t m_masterId = 0;
    QString m_name;
    std::vector<Member> m_members;

    struct Saved {
        int wizardMaster;
        int subZoneKinds;
    };
    std::map<uint32_t, std::vector<uint8_t>> m_savedBlocks;
    std::map<uint32_t, Saved> m_savedRecords;
};
