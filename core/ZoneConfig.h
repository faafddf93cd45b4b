// TQZoneConfig: a view of a zone configuration block (type 99, 5596 bytes, little-endian) as a
// terminal or Quillet Plus reader keeps it. The view owns nothing; it reads and writes the bytes of
// a block in place. Every count the view hands out for a walk is capped at what the block can hold,
// so a block with a wrong count is never read past its records; a slot or record outside the block's
// capacity reads as 0 and is not written.
#pragma once

#include "core/ConfigCaches.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <type_traits>

template <typename Byte> class TQZoneConfigView {
  public:
    static constexpr int kSize = kZoneBlockSize;
    static constexpr int kMaxMembers = 31;
    static constexpr int kMaxSubZones = 16;
    static constexpr int kMaxSubZoneMembers = 31;
    static constexpr int kSubZoneRecordSize = 312;
    static constexpr int kSubZoneInts = kSubZoneRecordSize / 4;
    static constexpr int kTimeWindows = 4;

    // Roles of the device holding the block.
    static constexpr int kRoleNone = 0;
    static constexpr int kRoleMaster = 1;
    static constexpr int kRoleMember = 2;
    // Sub-zone kinds.
    static constexpr int kSubZoneAntiPassback = 2;
    static constexpr int kSubZoneAuthLimit = 8;

    // Byte offsets of the block.
    static constexpr int kRoleOffset = 0;
    static constexpr int kTimeSwitchOffset = 8;
    static constexpr int kUserSwitchOffset = 9;
    static constexpr int kLogSwitchOffset = 10;
    static constexpr int kMemberCountOffset = 56;
    static constexpr int kMemberIdsOffset = 88;
    static constexpr int kMemberAddressesOffset = 212;
    static constexpr int kMemberMarksOffset = 336;
    static constexpr int kSubZoneCountOffset = 460;
    static constexpr int kSubZonesOffset = 492;
    static constexpr int kMasterAddressOffset = 5484;
    static constexpr int kSubZoneLinkOffset = 5532;
    static constexpr int kMemberWordOffset = 5536;
    // Int positions inside a sub-zone record.
    static constexpr int kSubZoneKind = 0;
    static constexpr int kSubZoneMemberCount = 1;
    static constexpr int kSubZoneNumber = 3;
    static constexpr int kSubZoneMode = 4;         // anti-passback: 1 soft, 2 hard; limit: lock-out seconds
    static constexpr int kSubZoneResetOrCount = 5; // anti-passback: reset seconds; limit: windows in use
    static constexpr int kSubZoneMaxAuths = 6;     // limit: ints 6 to 9
    static constexpr int kSubZoneWindows = 10;     // limit: ints 10 to 13
    static constexpr int kSubZoneMembers = 16;     // ints 16 to 46
    static constexpr int kSubZoneMemberRoles = 47; // ints 47 to 77: 1 entry, 2 exit (anti-passback)

    static_assert(kSubZonesOffset + kMaxSubZones * kSubZoneRecordSize <= kMasterAddressOffset);
    static_assert(kSubZoneMemberRoles + kMaxSubZoneMembers == kSubZoneInts);
    static_assert(kMemberIdsOffset + 4 * kMaxMembers == kMemberAddressesOffset);

    // The block must hold kSize bytes.
    explicit TQZoneConfigView(Byte* block) : m_block(block) {}
    template <typename B = Byte>
    requires std::is_const_v<B>
    explicit TQZoneConfigView(const Block<kZoneBlockSize>& block) : m_block(block.data()) {}
    template <typename B = Byte>
    requires(!std::is_const_v<B>) explicit TQZoneConfigView(Block<kZoneBlockSize>& block)
        : m_block(block.data()) {}

    Byte* Data() const { return m_block; }

    int32_t Role() const { return Int(kRoleOffset); }
    uint8_t TimeSwitch() const { return m_block[kTimeSwitchOffset]; }
    uint8_t UserSwitch() const { return m_block[kUserSwitchOffset]; }
    uint8_t LogSwitch() const { return m_block[kLogSwitchOffset]; }

    // The member count as stored, and capped to 0 .. 31.
    int32_t StoredMemberCount() const { return Int(kMemberCountOffset); }
    int MemberCount() const { return std::clamp<int32_t>(StoredMemberCount(), 0, kMaxMembers); }
    int32_t MemberId(int slot) const { return Int(At(kMemberIdsOffset, Slot(slot, kMaxMembers))); }
    uint32_t MemberAddress(int slot) const {
        return static_cast<uint32_t>(Int(At(kMemberAddressesOffset, Slot(slot, kMaxMembers))));
    }
    int32_t MemberMark(int slot) const { return Int(At(kMemberMarksOffset, Slot(slot, kMaxMembers))); }

    // The sub-zone count as stored, and capped to 0 .. 16.
    int32_t StoredSubZoneCount() const { return Int(kSubZoneCountOffset); }
    int SubZoneCount() const { return std::clamp<int32_t>(StoredSubZoneCount(), 0, kMaxSubZones); }
    // Int i (0 .. 77) of sub-zone record n (0 .. 15).
    int32_t SubZoneInt(int n, int i) const { return Int(SubZoneIntOffset(n, i)); }
    int32_t SubZoneKind(int n) const { return SubZoneInt(n, kSubZoneKind); }
    int32_t StoredSubZoneMemberCount(int n) const { return SubZoneInt(n, kSubZoneMemberCount); }
    int SubZoneMemberCount(int n) const {
        return std::clamp<int32_t>(StoredSubZoneMemberCount(n), 0, kMaxSubZoneMembers);
    }
    int32_t SubZoneNumber(int n) const { return SubZoneInt(n, kSubZoneNumber); }
    int32_t SubZoneMemberId(int n, int slot) const {
        return SubZoneInt(n, Index(kSubZoneMembers, Slot(slot, kMaxSubZoneMembers)));
    }
    int32_t SubZoneMemberRole(int n, int slot) const {
        return SubZoneInt(n, Index(kSubZoneMemberRoles, Slot(slot, kMaxSubZoneMembers)));
    }
    // Anti-passback: 1 soft, 2 hard. Authentication limit: the re-authentication lock-out in seconds.
    int32_t SubZoneMode(int n) const { return SubZoneInt(n, kSubZoneMode); }
    // Anti-passback: the reset time in seconds. Authentication limit: the number of windows in use.
    int32_t SubZoneResetOrCount(int n) const { return SubZoneInt(n, kSubZoneResetOrCount); }
    // Authentication limit: the most authentications allowed in a window (0 .. 3).
    int32_t SubZoneMaxAuths(int n, int window) const {
        return SubZoneInt(n, Index(kSubZoneMaxAuths, Window(window)));
    }
    // The whole word of a window: end minute << 16 | start minute; 0 when the window is not in use.
    uint32_t TimeWindowWord(int n, int window) const {
        return static_cast<uint32_t>(SubZoneInt(n, Index(kSubZoneWindows, Window(window))));
    }
    // Authentication-limit windows (0 .. 3): start and end minute of the day.
    int TimeWindowStart(int n, int window) const {
        return static_cast<int>(static_cast<uint32_t>(SubZoneInt(n, Index(kSubZoneWindows, Window(window)))) &
                                0xFFFFu);
    }
    int TimeWindowEnd(int n, int window) const {
        return static_cast<int>(
            static_cast<uint32_t>(SubZoneInt(n, Index(kSubZoneWindows, Window(window)))) >> 16);
    }
    // True when the device ID stands among the (capped) members of sub-zone n.
    bool SubZoneHasMember(int n, int32_t deviceId) const {
        const int members = SubZoneMemberCount(n);
        for (int slot = 0; slot < members; ++slot) {
            if (SubZoneMemberId(n, slot) == deviceId) {
                return true;
            }
        }
        return false;
    }

    uint32_t MasterAddress() const { return static_cast<uint32_t>(Int(kMasterAddressOffset)); }
    int32_t SubZoneLink() const { return Int(kSubZoneLinkOffset); }
    int32_t MemberWord() const { return Int(kMemberWordOffset); }

    // Writers; a view of a const block has none.
    void SetRole(int32_t role) const requires(!std::is_const_v<Byte>) { SetInt(kRoleOffset, role); }
    void SetSwitches(uint8_t time, uint8_t user, uint8_t log) const requires(!std::is_const_v<Byte>) {
        m_block[kTimeSwitchOffset] = time;
        m_block[kUserSwitchOffset] = user;
        m_block[kLogSwitchOffset] = log;
    }
    void SetMemberCount(int32_t count) const requires(!std::is_const_v<Byte>) {
        SetInt(kMemberCountOffset, count);
    }
    void SetMember(int slot, int32_t deviceId, uint32_t address, int32_t mark) const
        requires(!std::is_const_v<Byte>) {
        const int s = Slot(slot, kMaxMembers);
        SetInt(At(kMemberIdsOffset, s), deviceId);
        SetInt(At(kMemberAddressesOffset, s), static_cast<int32_t>(address));
        SetInt(At(kMemberMarksOffset, s), mark);
    }
    void SetSubZoneCount(int32_t count) const requires(!std::is_const_v<Byte>) {
        SetInt(kSubZoneCountOffset, count);
    }
    void SetSubZoneInt(int n, int i, int32_t value) const requires(!std::is_const_v<Byte>) {
        SetInt(SubZoneIntOffset(n, i), value);
    }
    void SetTimeWindow(int n, int window, int startMinute, int endMinute) const
        requires(!std::is_const_v<Byte>) {
        const uint32_t word =
            (static_cast<uint32_t>(endMinute) << 16) | (static_cast<uint32_t>(startMinute) & 0xFFFFu);
        SetSubZoneInt(n, Index(kSubZoneWindows, Window(window)), static_cast<int32_t>(word));
    }
    void SetSubZoneMode(int n, int32_t value) const requires(!std::is_const_v<Byte>) {
        SetSubZoneInt(n, kSubZoneMode, value);
    }
    void SetSubZoneResetOrCount(int n, int32_t value) const requires(!std::is_const_v<Byte>) {
        SetSubZoneInt(n, kSubZoneResetOrCount, value);
    }
    void SetSubZoneMaxAuths(int n, int window, int32_t value) const requires(!std::is_const_v<Byte>) {
        SetSubZoneInt(n, Index(kSubZoneMaxAuths, Window(window)), value);
    }
    void SetTimeWindowWord(int n, int window, uint32_t word) const requires(!std::is_const_v<Byte>) {
        SetSubZoneInt(n, Index(kSubZoneWindows, Window(window)), static_cast<int32_t>(word));
    }
    void SetSubZoneMember(int n, int slot, int32_t deviceId, int32_t role) const
        requires(!std::is_const_v<Byte>) {
        const int s = Slot(slot, kMaxSubZoneMembers);
        SetSubZoneInt(n, Index(kSubZoneMembers, s), deviceId);
        SetSubZoneInt(n, Index(kSubZoneMemberRoles, s), role);
    }
    // Sets every byte of sub-zone record n to zero.
    void ClearSubZone(int n) const requires(!std::is_const_v<Byte>) {
        for (int i = 0; i < kSubZoneInts; ++i) {
            SetSubZoneInt(n, i, 0);
        }
    }
    // Copies sub-zone record from over record to, whole (both 0 .. 15).
    void CopySubZone(int from, int to) const requires(!std::is_const_v<Byte>) {
        if (from == to) {
            return;
        }
        for (int i = 0; i < kSubZoneInts; ++i) {
            SetSubZoneInt(to, i, SubZoneInt(from, i));
        }
    }
    void SetMasterAddress(uint32_t address) const requires(!std::is_const_v<Byte>) {
        SetInt(kMasterAddressOffset, static_cast<int32_t>(address));
    }
    void SetSubZoneLink(int32_t link) const requires(!std::is_const_v<Byte>) {
        SetInt(kSubZoneLinkOffset, link);
    }
    void SetMemberWord(int32_t word) const requires(!std::is_const_v<Byte>) {
        SetInt(kMemberWordOffset, word);
    }

  private:
    // Byte offset of a slot of a list of ints, or -1 outside the list.
    static int Slot(int slot, int capacity) { return slot >= 0 && slot < capacity ? slot : -1; }
    static int At(int base, int slot) { return slot < 0 ? -1 : base + 4 * slot; }
    static int Index(int first, int slot) { return slot < 0 ? -1 : first + slot; }
    static int Window(int window) { return window >= 0 && window < kTimeWindows ? window : -1; }
    static int SubZoneIntOffset(int n, int i) {
        if (n < 0 || n >= kMaxSubZones || i < 0 || i >= kSubZoneInts) {
            return -1;
        }
        return kSubZonesOffset + kSubZoneRecordSize * n + 4 * i;
    }
    int32_t Int(int offset) const {
        if (offset < 0) {
            return 0;
        }
        return static_cast<int32_t>(static_cast<uint32_t>(m_block[offset]) |
                                    static_cast<uint32_t>(m_block[offset + 1]) << 8 |
                                    static_cast<uint32_t>(m_block[offset + 2]) << 16 |
                                    static_cast<uint32_t>(m_block[offset + 3]) << 24);
    }
    void SetInt(int offset, int32_t value) const requires(!std::is_const_v<Byte>) {
        if (offset < 0) {
            return;
        }
        const auto v = static_cast<uint32_t>(value);
        m_block[offset] = static_cast<uint8_t>(v);
        m_block[offset + 1] = static_cast<uint8_t>(v >> 8);
        m_block[offset + 2] = static_cast<uint8_t>(v >> 16);
        m_block[offset + 3] = static_cast<uint8_t>(v >> 24);
    }

    Byte* m_block;
};

// A view that reads and writes a block, and one that only reads.
using TQZoneConfig = TQZoneConfigView<uint8_t>;
using TQZoneConfigConst = TQZoneConfigView<const uint8_t>;

// Texts and numbers of the zone pages.

// The word of a time window: the end minute of the day in the high 16 bits, the start in the low.
constexpr uint32_t ZoneWindowWord(int startMinute, int endMinute) {
    return (static_cast<uint32_t>(endMinute) << 16) | (static_cast<uint32_t>(startMinute) & 0xFFFFu);
}
// A minute of the day as four digits, hours then minutes ("0830" for 510).
QString ZoneWindowText(int minutes);
// Four digits read back as two two-digit numbers h and m: h * 60 + m. The digits are not
// range-checked ("2575" gives 1575); what does not read as a number counts 0.
int ZoneWindowMinutes(const QString& text);
// Minutes that the administrator types are stored as seconds, and shown back in whole minutes.
constexpr int32_t ZoneMinutesToSeconds(int minutes) {
    return static_cast<int32_t>(minutes) * 60;
}
constexpr int ZoneSecondsToMinutes(int32_t seconds) {
    return static_cast<int>(seconds / 60);
}
