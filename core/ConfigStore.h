// The one store of what was read from each device: the configuration cache elements (terminal,
// Quillet Plus reader, module-protocol reader, access controller) and their loaded flags.
//
// A loaded flag is set here and nowhere else (LoadedFlag keeps its setter private), and only for an
// answer of exactly the size this program knows for the block: a short or long answer is a
// failure with its code, nothing is recorded and the cached bytes stay as they were. The terminal
// sizes its blocks of types 50 and 51 itself: one is whole as the terminal sends it, from what the
// pages use of it up to 6528 bytes, and the element keeps the size it came with (HeldSize); its
// write goes back at that size. A record
// belongs to the connection it was read on: a new link, a lost link, a firmware upgrade or a
// changed device record forgets it (Forget).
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

  private:
    friend class CConfigStore;
    friend struct ConfigStoreTestAccess;
    WholeBlock(int type, std::vector<uint8_t> bytes) : m_type(type), m_bytes(std::move(bytes)) {}
    int m_type = 0;
    std::vector<uint8_t> m_bytes;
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
    // first and keeps a working copy). The type must be one the element keeps whole.
    static void Take(CTalonisConfig& element, const WholeBlock& block);
    static void Take(CQL2Config& element, const WholeBlock& block);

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

    // After a write of values that the device confirmed: the element takes them (store) and counts
    // them as read.
    static void NoteValuesWritten(CMQReaderConfig& element, LoadedFlag CMQReaderConfig::*flag,
                                  const std::function<void()>& store);
    static void NoteValuesWritten(CQLAConConfig& element, LoadedFlag CQLAConConfig::*flag,
                                  const std::function<void()>& store);

    // After a write of a whole block that the device confirmed: the element holds what was written
    // and counts it as read (its own page then shows and writes that). A write of another size than
    // a whole block's (IsWholeSize) is not taken.
    static void NoteWritten(CTalonisConfig& element, int type, const std::vector<uint8_t>& written);
    static void NoteWritten(CQL2Config& element, int type, const std::vector<uint8_t>& written);

    // Forgets everything read from the device (every element with this device ID): its next page
    // visit reads again. Called for a new or lost link, a firmware upgrade and a changed record.
    static void Forget(int deviceId);
    static void Forget(CTalonisConfig& element);
    static void Forget(CQL2Config& element);
    static void Forget(CQLAConConfig& element);
    static void Forget(CMQReaderConfig& element);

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
    // The bytes into the element's block of that type, which then counts as read.
    template <class Element> static void Hold(Element& element, int type, const std::vector<uint8_t>& bytes);
};
