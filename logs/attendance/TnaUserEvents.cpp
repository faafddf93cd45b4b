// The T&A event kinds: tb_userevent seeded with the four defaults and loaded into g_UserEventMap.
#include "logs/attendance/TnaCalculation.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbTransaction.h"
#include "core/db/DbFailureText.h"
#include "platform/Prompter.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Makes sure the table of event kinds has rows and copies them into g_UserEventMap.
// LoadTNAUserEvents counts the rows, has SeedDefaultKinds insert kDefaultKinds when there are
// none, then reads the table and fills the map last. A failure on the way shows a message, returns
// false and leaves the map as it was.
struct DefaultKind {
    int nIndex;
    int nameId;
    int nTNAEvent;
    int bNoWork;
    int bUseLateEarly;
    int bUseCalculateWorkTime;
};

constexpr DefaultKind kDefaultKinds[] = {
    {0, 6051, 1, 1, 0, 1}, // check-in
    {1, 6052, 2, 1, 0, 0}, // check-out
    {2, 6054, 3, 1, 1, 1}, // out on business
    {3, 6053, 4, 1, 1, 0}, // back
};

bool LoadFailed() {
    AfxMessageBox(DbReadFailureText());
    return false;
}

bool SeedDefaultKinds() {
    CDbTransaction seed;
    if (!seed.IsOpen()) {
        return false;
    }
    static const std::string kInsert =
        "INSERT INTO tb_userevent (nIndex, strName, nTNAEvent, bNoWork, bUseLateEarly, "
        "bUseCalculateWorkTime) values (?, ?, ?, ?, ?, ?)";
    for (const DefaultKind& kind : kDefaultKinds) {
        // The values are bound by position, so they must keep the column order of kInsert. The
        // name is stored as text, looked up at this moment.
        if (DbExecute(TABLE_USEREVENT, kInsert.data(), int(kInsert.size()),
                      {kind.nIndex, LoadString(kind.nameId), kind.nTNAEvent, kind.bNoWork, kind.bUseLateEarly,
                       kind.bUseCalculateWorkTime}) != kDbOk) {
            return false;
        }
    }
    return seed.Commit();
}

} // namespace

bool TnaCalculation::LoadTNAUserEvents(int reload) {
    int32_t count = 0;
    // A count gives one row even for an empty table, so any other answer means the read failed.
    if (DbQueryFirstInt(TABLE_USEREVENT, "select count(*) from tb_userevent", {}, &count) != 1) {
        return LoadFailed();
    }
    // The four defaults go in together or not at all.
    if (count == 0 && !SeedDefaultKinds()) {
        AfxMessageBox(DbWriteFailureText());
        return false;
    }
    // Rows with an index of 16 or more are not loaded, yet they are counted above: a table holding
    // only those is not seeded.
    static const std::string kSelect =
        "select nKeyIndex, nIndex, strName, nTNAEvent, bNoWork, bUseLateEarly, "
        "bUseCalculateWorkTime from tb_userevent WHERE nIndex < 16 order by nIndex desc";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(TABLE_USEREVENT, kSelect.data(), int(kSelect.size()), &buffer, &rows, &bytes) != kDbOk) {
        std::free(buffer);
        return LoadFailed();
    }
    // Read into new records first; the map takes them only once the table was read.
    std::vector<std::unique_ptr<CUserEventData>> kinds;
    kinds.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        // The rows have equal length: 4 rows in 400 bytes put row 2 at offset 200. With no rows
        // the loop, and so the division, is never reached.
        CRowReader reader(buffer + size_t(i) * size_t(bytes / rows), bytes / rows);
        auto kind = std::make_unique<CUserEventData>();
        int32_t keyIndex = 0;
        uint32_t tnaEvent = 0;
        // Read only to move past the first column; the reads must follow the order of kSelect.
        reader.ReadInt(keyIndex);
        reader.ReadInt(kind->nIndex);
        reader.ReadString(kind->strName);
        reader.ReadInt(tnaEvent);
        reader.ReadInt(kind->bNoWork);
        reader.ReadInt(kind->bUseLateEarly);
        reader.ReadInt(kind->bUseCalculateWorkTime);
        // Keeps the value within 0 to 255: 255 stays, 300 becomes 0.
        kind->nTNAEvent = tnaEvent > 255 ? 0 : int(tnaEvent);
        kinds.push_back(std::move(kind));
    }
    std::free(buffer);
    if (reload) {
        g_UserEventMap.RemoveAll();
    }
    for (auto& kind : kinds) {
        // Copied first, because the arguments of SetAt may be evaluated in either order and a
        // moved-from kind is null.
        const int index = kind->nIndex;
        g_UserEventMap.SetAt(index, std::move(kind));
    }
    return true;
}
