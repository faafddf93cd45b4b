// The one store of what was read from each device: the configuration cache elements (terminal,
// Quillet Plus reader, module-protocol reader, access controller) and their loaded flags.
//
// A loaded flag is set here and nowhere else (LoadedFlag keeps its setter private), and only for an
// answer of exactly the size this program knows for the block: a short or long answer is a
// failure with its code, nothing is recorded and the cached bytes stay as they were. The terminal
// sizes its blocks of types 50 and 51 itself: one is whole as the terminal sends it, from what the
// pages use of it up to 6528 bytes, and the element keeps the size it came with (HeldSize); its
// write goes back at that size. A record
// belongs to the link it was read over: every block and value read keeps the identity of its link
// (LinkRef), the store takes it only when that link is the device's own (the handle of its device
// record, or the module line), and it counts as read only while that link stays open. A reopened
// link, another module line, a reconnect after a restart: nothing read before counts, and no code
// has to remember to forget it. Forget is for events on the same link: a firmware upgrade, a factory
// default, a changed device record, a UDP save, the template-format option.
//
// Every write of device settings takes its bytes from this store (the device's own block, read
// whole on this connection, with the page's fields laid over it) or from a whole read made at write
// time through ReadWhole; a failed or short re-read fails the write and writes nothing. The blocks
// that are written whole from the user's own input are listed in IsUserOwnedWrite.
#pragma once

#include "core/ConfigCaches.h"

#include <cstdint>
#include <functional>
#include <vector>

// The status of a block whose answer was not of the size the program knows for it.
constexpr int kBlockSizeMismatch = -106;
// The Mifare configuration block of card-capable terminals and readers.
constexpr int kMifareConfigurationSize = 128;
// Block "type" the store uses for the Mifare configuration (not a configuration block type).
constexpr int kMifareConfigType = 0x10000;

// A block read whole from a device through CConfigStore::ReadWhole: only the store makes one, so a
// value of this type is a proof that its bytes came whole from the device.
class WholeBlock {
  public:
    WholeBlock() = default;
    int type() const { return m_type; }
    bool valid() const { return m_type != 0; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    const uint8_t* data() const { return m_bytes.data(); }
    int size() const { return static_cast<int>(m_bytes.size()); }
    // The link the block came over.
    const LinkRef& link() const { return m_link; }

  private:
    friend class CConfigStore;
    friend struct ConfigStoreTestAccess;
    WholeBlock(int type, std::vector<uint8_t> bytes, const LinkRef& link)
        : m_type(type), m_bytes(std::move(bytes)), m_link(link) {}
    int m_type = 0;
    std::vector<uint8_t> m_bytes;
    LinkRef m_link;
};

class CConfigStore {
  public:
    // The size of a whole block of a type (terminal and Quillet Plus block types, and
    // kMifareConfigType), 0 for a type the program does not know. Types 50 and 51: their longest.
    static int WholeSize(int type);
    // The shortest whole block of a type: what the pages use of types 50 and 51 (72 and 44 bytes),
    // the whole size of every other type.
    static int MinWholeSize(int type);
    // Whether an answer of size bytes is a whole block of the type.
    static bool IsWholeSize(int type, int size);

    // The link a handle is now (none for a closed handle), the module line now (none while closed),
    // and the link of a terminal's or Quillet Plus reader's device record (its handle).
    static LinkRef LinkOfHandle(int handle);
    static LinkRef ModuleLine();
    static LinkRef DeviceLink(int deviceId);
    // Whether the link is still open and is the device's own (a terminal's or reader's record handle).
    static bool IsDevicesLink(int deviceId, const LinkRef& link);

    // Reads the block of a type through the SDK on the handle: 0 and the whole block, or the
    // failure's code (kBlockSizeMismatch for an answer of another size, see IsWholeSize); block is
    // untouched on a failure. Caches nothing.
    static int ReadWhole(int handle, int type, WholeBlock& block);

    // Reads the block of a type into the element's copy of it and records it as read; on a failure
    // the element is unchanged. Types: those the element keeps whole (a terminal's blocks and its
    // Mifare configuration; a reader's 80, 81, 99 and Mifare configuration).
    static int Read(int handle, CTalonisConfig& element, int type);
    static int Read(int handle, CQL2Config& element, int type);

    // Takes a block read whole into the element's copy and records it as read (the form layer reads
    // first and keeps a working copy). The type must be one the element keeps whole, and the block
    // must have come over the device's own link, still open: a block read on another link (a walk's
    // own socket, a link closed since) is not taken and the element stays as it was (false).
    static bool Take(CTalonisConfig& element, const WholeBlock& block);
    static bool Take(CQL2Config& element, const WholeBlock& block);
    // Takes a block the status walk read whole: over the device's own link still open, as Take does
    // (true). Read on another link (the walk's own socket), its bytes go into the element as seen:
    // views show them (LoadedFlag::ReadOrSeen), but the part does not count as read, so a page reads
    // it again and no write starts from it. A part that counts as read stays as it is.
    static bool TakeSeen(CTalonisConfig& element, const WholeBlock& block);
    static bool TakeSeen(CQL2Config& element, const WholeBlock& block);

    // Records a part of an element as read, given the whole block it was taken from (a range of a
    // larger block, a form's areas): the flag is set only for a valid proof of a type the element's
    // part comes from.
    static void MarkPartRead(CTalonisConfig& element, LoadedFlag CTalonisConfig::*flag,
                             const WholeBlock& proof);
    static void MarkPartRead(CQL2Config& element, LoadedFlag CQL2Config::*flag, const WholeBlock& proof);

    // Elements of values read command by command (module-protocol readers, access controllers): runs
    // the read and records the flag only when it returned 0, having read every value of the part.
    // The read stores its values in the element itself.
    static int ReadValues(CMQReaderConfig& element, LoadedFlag CMQReaderConfig::*flag,
                          const std::function<int()>& read);
    static int ReadValues(CQLAConConfig& element, LoadedFlag CQLAConConfig::*flag,
                          const std::function<int()>& read);
    // The same for values read earlier in a device step over the line given (ModuleLine() taken in
    // that step): recorded only while that line is still open.
    static int ReadValuesOver(const LinkRef& over, CMQReaderConfig& element, LoadedFlag CMQReaderConfig::*flag,
                              const std::function<int()>& read);
    static int ReadValuesOver(const LinkRef& over, CQLAConConfig& element, LoadedFlag CQLAConConfig::*flag,
                              const std::function<int()>& read);

    // After a write of values that the device confirmed: the element takes them (store) and counts
    // them as read.
    static void NoteValuesWritten(CMQReaderConfig& element, LoadedFlag CMQReaderConfig::*flag,
                                  const std::function<void()>& store);
    static void NoteValuesWritten(CQLAConConfig& element, LoadedFlag CQLAConConfig::*flag,
                                  const std::function<void()>& store);

    // After a write of a whole block that the device confirmed over its own link: the element holds
    // what was written and counts it as read (its own page then shows and writes that). A write of
    // another size than a whole block's (IsWholeSize), or one made when the device's link is no
    // longer the one open, leaves the part counted as not read.
    static void NoteWritten(CTalonisConfig& element, int type, const std::vector<uint8_t>& written);
    static void NoteWritten(CQL2Config& element, int type, const std::vector<uint8_t>& written);

    // Forgets everything read from the device (every element with this device ID): its next page
    // visit reads again. Called for a new or lost link, a firmware upgrade and a changed record.
    static void Forget(int deviceId);
    // Forgets one block type of the device (a write of it whose outcome is not known).
    static void Forget(int deviceId, int type);
    static void Forget(CTalonisConfig& element);
    static void Forget(CQL2Config& element);
    static void Forget(CQLAConConfig& element);
    static void Forget(CMQReaderConfig& element);

    // Lays the user's edits over a block the device gave whole at write time: each byte of the page's
    // copy (size bytes, from offset in the block) that differs from the copy the page showed replaces
    // the device's; every other byte stays as the device holds it now. Without a shown copy every
    // byte of the page's counts as an edit.
    static void LayEdits(std::vector<uint8_t>& block, int offset, const uint8_t* page, const uint8_t* shown,
                         int size);
    // The element's copy of a block type (what the store holds of it, read or written), null for a
    // type the element does not keep.
    static const uint8_t* Held(CTalonisConfig& element, int type);
    static const uint8_t* Held(CQL2Config& element, int type);

    // Blocks written whole from the user's own input, not laid over a read of the device: the
    // template-protection block (key and flag). The Mifare site keys are no settings block: they go
    // by the key-change command, from the keys the user typed. The terminal simulator's write guard
    // passes over the same block type.
    static bool IsUserOwnedWrite(int type);

  private:
    static uint8_t* BlockOf(CTalonisConfig& element, int type, LoadedFlag*& flag);
    static uint8_t* BlockOf(CQL2Config& element, int type, LoadedFlag*& flag);
    // The size kept for a block the terminal sizes itself (types 50 and 51), else nullptr.
    static HeldSize* HeldSizeOf(CTalonisConfig& element, int type);
    static HeldSize* HeldSizeOf(CQL2Config& element, int type);
    // The shared bodies of the overloads above, for a terminal's or a Quillet Plus reader's element.
    template <class Element> static int ReadInto(int handle, Element& element, int type);
    // The bytes into the element's block of that type, which then counts as read over the link:
    // only when the link is still open and is the device's own (false, and nothing changed, else).
    template <class Element>
    static bool Hold(Element& element, int type, const std::vector<uint8_t>& bytes, const LinkRef& link);
    template <class Element> static bool HoldSeen(Element& element, const WholeBlock& block);
    static void SetFlag(LoadedFlag& flag, const LinkRef& link);
};
