// Sending the access rules to simulated terminals over loopback TCP, against the floor of the
// exchanges the sends are made of:
// - classic: the full rule set at the lists' limits (16 holiday groups of 32 holidays, 62 time zones,
//   62 access groups whose door zones hold every device) to 10 terminals; per device one status
//   exchange, per table a disable and a clear, per record a disable and an add, and the enable;
// - extended: 32, 62 and 126 records (holiday groups at most 32) to 50 terminals and 10 Quillet Plus
//   readers; per terminal a status exchange, three clears, per table a disable and the whole-table
//   call, and the enable; per reader the status exchange and the three table calls.
// The floor is those exchanges made straight on a handle of the same simulator, timed one kind at a
// time. Counters: floor_ms and over_floor_pct. The packing of one device's records is timed apart.
#include "access/AccessList.h"
#include "access/RulePackers.h"
#include "access/RuleSend.h"
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalTableCommands.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock is used, so a change of the system time during a run cannot distort the result.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Mean time of a call, in ms.
double MeanMs(int times, const std::function<void()>& call) {
    // The clock is read once around the whole loop and not around each call, which keeps the cost
    // of reading it out of short exchanges.
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i) {
        call();
    }
    return MsSince(start) / times;
}

// These maps are globals of the process, so what one benchmark puts in them would be sent or
// packed by the next. The device map and both configuration caches are emptied too, since Devices
// fills them.
void ClearRules() {
    g_TimeCodeMap.RemoveAll();
    g_TimeZoneMap.RemoveAll();
    g_TimeZoneMapEx.RemoveAll();
    g_HolidayGroupMap.RemoveAll();
    g_HolidayGroupMapEx.RemoveAll();
    g_HolidayMap.RemoveAll();
    g_AccessGroupMap.RemoveAll();
    g_AccessGroupMapEx.RemoveAll();
    g_DoorZoneMap.RemoveAll();
    g_DeviceMap.RemoveAll();
    g_TalonisConfigCache.RemoveAll();
    g_QL2ConfigCache.RemoveAll();
}

// Simulated devices 1 .. terminals (type 7) and the readers after them (type 16) on one listener.
struct Devices {
    // Held by pointer because its configuration needs the SDK keys, which are only filled in the
    // constructor body.
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;
    uint16_t port = 0;
    int raw = -1; // a handle of its own to terminal 1, for the floor

    Devices(int terminals, int readers) {
        TQ_InitSDK();
        const SdkKeys keys = PlaceholderSdkKeys();
        SetSdkKeys(keys);
        portavia::sim::SimulatorConfig config;
        // The simulator gets the same two 32-byte secrets that were just given to the SDK; with
        // different ones the two sides could not talk to each other.
        std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
        std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
        config.frameLogLimit = 16;
        sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
        port = sim->listenTcp();
        for (int i = 0; i < terminals + readers; ++i) {
            // IDs count from 1, with the readers after the terminals. With 50 terminals and 10
            // readers, i = 49 is terminal 50 and i = 50 is reader 51.
            const uint32_t id = static_cast<uint32_t>(i + 1);
            const bool reader = i >= terminals;
            // The type given to the simulator must agree with nDeviceType in the record below, or
            // the program would treat the device as another kind than the one that answers.
            sim->addTerminal(id, reader ? 16 : 7);
            CDeviceRecord device;
            device.nDeviceID = id;
            // The key equals the device ID, so the cache entries below and the door zone members
            // made in ClassicRulesAtLimits can use the same numbers.
            device.nKeyID = static_cast<int>(id);
            device.nProtocol = reader ? kFamilyQL2Reader : kFamilyTalonis;
            device.nDeviceType = reader ? 16 : 7;
            device.nCommType = kLinkTcp;
            // All devices share this address and port; the device ID alone tells them apart on the
            // one listener.
            device.nIPAddr = inet_addr("127.0.0.1");
            device.nIPPort = port;
            g_DeviceMap.AddCopy(device);
            if (reader) {
                auto cache = std::make_unique<CQL2Config>();
                cache->nKeyID = cache->nDeviceID = static_cast<int>(id);
                g_QL2ConfigCache.SetAt(static_cast<int>(id), std::move(cache));
            } else {
                auto cache = std::make_unique<CTalonisConfig>();
                cache->nKeyID = cache->nDeviceID = static_cast<int>(id);
                g_TalonisConfigCache.SetAt(static_cast<int>(id), std::move(cache));
            }
        }
        // The handle is opened once the terminals exist and is then directed at device 1. It is
        // separate from the connections the sends make for themselves.
        TQ_OpenSocket("127.0.0.1", port, &raw);
        TQ_SetDeviceID(raw, 1, 0);
    }
    // The body runs before the members are destroyed, so the SDK is started anew and the globals
    // are emptied while the simulator still exists.
    ~Devices() {
        TQ_InitSDK();
        ClearRules();
    }
};

CTimeCodeData TimeCode(int index) {
    CTimeCodeData code;
    code.nIndex = index;
    // The five periods do not overlap: 1 to 2, 3 to 4 and so on up to 9 to 10.
    for (int p = 0; p < 5; ++p) {
        code.nStartHour[p] = 2 * p + 1;
        code.nEndHour[p] = 2 * p + 2;
    }
    return code;
}

// The classic lists at their limits; every access group's door zone holds every device.
void ClassicRulesAtLimits(int devices) {
    g_TimeCodeMap.AddCopy(TimeCode(1));
    for (int h = 1; h <= 16 * 32; ++h) {
        CHolidayData holiday;
        holiday.nIndex = h;
        // The month goes in the high byte and the day in the low one. Months run from 1 to 12 and
        // days from 1 to 28, so each date exists in every year: h = 1 gives 2 * 256 + 2 = 514, the
        // second of February.
        holiday.dtDate = (h % 12 + 1) * 256 + h % 28 + 1;
        g_HolidayMap.AddCopy(holiday);
    }
    for (int g = 1; g <= 16; ++g) {
        CHolidayGroupData group;
        group.nIndex = g;
        group.strName = QStringLiteral("휴일군 %1").arg(g);
        for (int i = 0; i < 32; ++i) {
            // Each group takes its own run of 32 holidays, so all 512 are used once: group 2 holds
            // 33 to 64.
            group.nHolidays[static_cast<size_t>(i)] = (g - 1) * 32 + i + 1;
        }
        group.nHolidayCount = 32;
        group.nTimeCode = 1;
        g_HolidayGroupMap.AddCopy(group);
    }
    CDoorZoneData doors;
    doors.nIndex = 1;
    // Members are the device keys 1 .. devices, so the count passed in must fit nMembers.
    for (int d = 0; d < devices; ++d) {
        doors.nMembers[static_cast<size_t>(d)] = d + 1;
    }
    doors.nMemberCount = devices;
    g_DoorZoneMap.AddCopy(doors);
    for (int z = 1; z <= 62; ++z) {
        CTimeZoneData zone;
        zone.nIndex = z;
        zone.strName = QStringLiteral("출입시간 %1").arg(z);
        zone.tCodeMon = zone.tCodeTue = zone.tCodeWed = zone.tCodeThu = zone.tCodeFri = 1;
        zone.tCodeHol = 1;
        g_TimeZoneMap.AddCopy(zone);
        CAccessGroupData group;
        group.nIndex = z;
        group.strName = QStringLiteral("출입그룹 %1").arg(z);
        for (int i = 0; i < 16; ++i) {
            // The 16 time zones follow on from z and wrap within 1 .. 62, so none repeats in a
            // group. Group 1 names zones 2 to 17, most of which are added only in later rounds;
            // the link is by index.
            group.nTimeZones[static_cast<size_t>(i)] = (z + i) % 62 + 1;
        }
        group.nTimeZoneCount = 16;
        // All access groups share door zone 1, so every device receives all 62 of them, the
        // largest send possible with these lists.
        group.nDoorZones[0] = 1;
        group.nDoorZoneCount = 1;
        g_AccessGroupMap.AddCopy(group);
    }
}

void ExtendedRules(int records) {
    g_TimeCodeMap.AddCopy(TimeCode(1));
    // Holiday groups stop at 32 while time zones and access groups go on to the requested number.
    for (int g = 1; g <= std::min(records, 32); ++g) {
        CHolidayGroupDataEx group;
        group.nIndex = g;
        group.strName = QStringLiteral("휴일군 %1").arg(g);
        for (int i = 0; i < 32; ++i) {
            // The second value runs from 0x180101 to 0x180120, so the 32 entries of a group all
            // differ, and the first alternates between 0 and 1.
            group.AddEntry(i % 2, 0x180101 + i, 1);
        }
        g_HolidayGroupMapEx.AddCopy(group);
    }
    for (int r = 1; r <= records; ++r) {
        CTimeZoneDataEx zone;
        zone.nIndex = r;
        zone.strName = QStringLiteral("출입시간 %1").arg(r);
        zone.tCodeMon = zone.tCodeHol1 = 1;
        g_TimeZoneMapEx.AddCopy(zone);
        CAccessGroupDataEx group;
        group.nIndex = r;
        group.strName = QStringLiteral("출입그룹 %1").arg(r);
        for (int k = 0; k < 32; ++k) {
            // The modulo keeps the time zone index within 1 .. records. With 32 records or more
            // the pairs name zones 1 to 32; with 10 they would start again at 1 after the tenth.
            group.AddPair(k % records + 1, k);
        }
        g_AccessGroupMapEx.AddCopy(group);
    }
}

void ReportAgainstFloor(benchmark::State& state, double totalMs, double floorMs) {
    state.counters["floor_ms"] = floorMs;
    // The percentage compares the mean send with the floor: 3 sends of 3300 ms in total against a
    // floor of 1000 ms give 10. With no finished iteration there is no mean, so the counter is
    // left out.
    if (state.iterations() > 0) {
        state.counters["over_floor_pct"] =
            (totalMs / static_cast<double>(state.iterations()) / floorMs - 1) * 100;
    }
}

void BM_ClassicSendToTenTerminals(benchmark::State& state) {
    constexpr int kTerminals = 10;
    Devices devices(kTerminals, 0);
    ClassicRulesAtLimits(kTerminals);
    g_AccessRulesUnsent = 1;
    {
        // This untimed send keeps the cost of connecting out of the measured rounds, as the floor
        // is also timed on a handle that is already open.
        CAccessRuleSend warm; // connects every device once
        if (warm.SendToDevices() != 1) {
            state.SkipWithError("the send did not complete");
            return;
        }
    }
    const int h = devices.raw;
    // One record of each table is packed beforehand and sent again in each timed call, so the
    // floor holds the exchanges but not the packing.
    const TQHolidayRecord holiday = PackTQHoliday(*g_HolidayGroupMap.Lookup(1));
    const TQTimeScheduleRecord schedule = PackTQTimeSchedule(*g_TimeZoneMap.Lookup(1));
    const TQAccessGroupRecord group = PackTQAccessGroup(*g_AccessGroupMap.Lookup(1));
    const int n = 50;
    const double status = MeanMs(n, [h] { TQ_CheckSystemStatus(h); });
    const double disable = MeanMs(n, [h] { TQ_Disable(h, 30); });
    const double enable = MeanMs(n, [h] { TQ_Enable(h); });
    // Clearing the holidays is timed for all three clears; the formula below counts it once per
    // table.
    const double clear = MeanMs(n, [h] { TQ_DeleteAllHoliday(h); });
    const double addHoliday =
        MeanMs(n, [&] { TQ_AddHoliday(h, reinterpret_cast<const TQHoliday*>(&holiday)); });
    // The cast needs the packed record to have exactly the byte layout of the SDK's structure,
    // here and in the other add and table calls.
    const double addSchedule =
        MeanMs(n, [&] { TQ_AddTimeSchedule(h, reinterpret_cast<const TQTimeSchedule*>(&schedule)); });
    const double addGroup =
        MeanMs(n, [&] { TQ_AddAccessGroup(h, reinterpret_cast<const TQAccessGroup*>(&group)); });
    // This adds up to 288 exchanges: 1 status, 6 for the clears, 32 for holidays, 124 each for
    // time zones and access groups, and 1 enable. A change in the order of exchanges in the send
    // must be carried over here, or the percentage loses its meaning.
    const double perDevice = status + 3 * (disable + clear) + 16 * (disable + addHoliday) +
                             62 * (disable + addSchedule) + 62 * (disable + addGroup) + enable;
    // The devices are added up as if served one after another, so a send that worked on several at
    // once could come out below the floor.
    const double floorMs = kTerminals * perDevice;

    double totalMs = 0;
    for (auto _ : state) {
        CAccessRuleSend send;
        const auto start = Clock::now();
        const int result = send.SendToDevices();
        const double ms = MsSince(start);
        if (result != 1) {
            state.SkipWithError("the send did not complete");
            break;
        }
        totalMs += ms;
        // The library wants seconds. The same measurement goes into totalMs, so the reported time
        // and the percentage rest on the same figures; building the send object is in neither.
        state.SetIterationTime(ms / 1000.0);
    }
    ReportAgainstFloor(state, totalMs, floorMs);
}
BENCHMARK(BM_ClassicSendToTenTerminals)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ExtendedSendToSixtyDevices(benchmark::State& state) {
    constexpr int kTerminals = 50;
    constexpr int kReaders = 10;
    const int records = static_cast<int>(state.range(0));
    Devices devices(kTerminals, kReaders);
    ExtendedRules(records);
    {
        CAccessRuleSendEx warm;
        if (warm.SendToDevices() != 1) {
            state.SkipWithError("the send did not complete");
            return;
        }
    }
    const int h = devices.raw;
    // The whole-table calls take one contiguous array each, so all records are packed into vectors
    // before the floor is timed.
    std::vector<TQHolidayExRecord> holidays;
    g_HolidayGroupMapEx.ForEach(
        [&](int, const CHolidayGroupDataEx& g) { holidays.push_back(PackTQHolidayEx(g)); });
    std::vector<TQTimeScheduleExRecord> schedules;
    g_TimeZoneMapEx.ForEach([&](int, CTimeZoneDataEx& z) { schedules.push_back(PackTQTimeScheduleEx(z)); });
    std::vector<TQAccessGroupExRecord> groups;
    g_AccessGroupMapEx.ForEach(
        [&](int, const CAccessGroupDataEx& g) { groups.push_back(PackTQAccessGroupEx(g)); });
    const int n = 20;
    const double status = MeanMs(n, [h] { TQ_CheckSystemStatus(h); });
    const double disable = MeanMs(n, [h] { TQ_Disable(h, 30); });
    const double enable = MeanMs(n, [h] { TQ_Enable(h); });
    const double clear = MeanMs(n, [h] { TQ_DeleteAllHoliday(h); });
    // The sum of three means is the cost of loading all tables into one device once.
    const double tables =
        MeanMs(n,
               [&] {
                   TQ_SetAllHolidayEx(h, int(holidays.size()),
                                      reinterpret_cast<const TQHolidayEx*>(holidays.data()));
               }) +
        MeanMs(n,
               [&] {
                   TQ_SetAllTimeScheduleEx(h, int(schedules.size()),
                                           reinterpret_cast<const TQTimeScheduleEx*>(schedules.data()));
               }) +
        MeanMs(n, [&] {
            TQ_SetAllAccessGroupEx(h, int(groups.size()),
                                   reinterpret_cast<const TQAccessGroupEx*>(groups.data()));
        });
    // A terminal takes 11 exchanges and a reader 4, together 50 * 11 + 10 * 4 = 590 whatever the
    // number of records; only the size of the table calls grows. The readers' share is also timed
    // on terminal 1.
    const double floorMs =
        kTerminals * (status + 3 * clear + 3 * disable + tables + enable) + kReaders * (status + tables);

    double totalMs = 0;
    for (auto _ : state) {
        CAccessRuleSendEx send;
        const auto start = Clock::now();
        const int result = send.SendToDevices();
        const double ms = MsSince(start);
        if (result != 1) {
            state.SkipWithError("the send did not complete");
            break;
        }
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    ReportAgainstFloor(state, totalMs, floorMs);
}
// From 32 to 126 records only the time zones and access groups grow, since the holiday groups are
// already at their limit.
BENCHMARK(BM_ExtendedSendToSixtyDevices)
    ->ArgName("records")
    ->Arg(32)
    ->Arg(62)
    ->Arg(126)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Packing every record one device takes, in either model (goal: at most 1 ms).
void BM_PackOneDevice(benchmark::State& state) {
    const bool extended = state.range(0) == 1;
    // No Devices object is made here, so the globals are cleared by hand before and after. Packing
    // needs only the device record, with no simulator or connection.
    ClearRules();
    CDeviceRecord device;
    device.nDeviceID = 1;
    device.nKeyID = 1;
    g_DeviceMap.AddCopy(device);
    if (extended) {
        ExtendedRules(126);
    } else {
        ClassicRulesAtLimits(1);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        // Reset in every round, so that after the loop it holds the bytes of one device, which are
        // then multiplied by the iterations.
        bytes = 0;
        if (extended) {
            g_HolidayGroupMapEx.ForEach([&](int, const CHolidayGroupDataEx& g) {
                // Nothing else uses the packed record; without this call the compiler could drop
                // the work being timed.
                benchmark::DoNotOptimize(PackTQHolidayEx(g));
                bytes += sizeof(TQHolidayExRecord);
            });
            g_TimeZoneMapEx.ForEach([&](int, CTimeZoneDataEx& z) {
                benchmark::DoNotOptimize(PackTQTimeScheduleEx(z));
                bytes += sizeof(TQTimeScheduleExRecord);
            });
            g_AccessGroupMapEx.ForEach([&](int, const CAccessGroupDataEx& g) {
                benchmark::DoNotOptimize(PackTQAccessGroupEx(g));
                bytes += sizeof(TQAccessGroupExRecord);
            });
        } else {
            g_HolidayGroupMap.ForEach([&](int, const CHolidayGroupData& g) {
                benchmark::DoNotOptimize(PackTQHoliday(g));
                bytes += sizeof(TQHolidayRecord);
            });
            g_TimeZoneMap.ForEach([&](int, const CTimeZoneData& z) {
                benchmark::DoNotOptimize(PackTQTimeSchedule(z));
                bytes += sizeof(TQTimeScheduleRecord);
            });
            g_AccessGroupMap.ForEach([&](int, const CAccessGroupData& g) {
                // The test for the device belongs to the timed work. Door zone 1 holds device 1,
                // so all 62 groups pass it.
                if (IsGroupForDevice(g, 1)) {
                    benchmark::DoNotOptimize(PackTQAccessGroup(g));
                    bytes += sizeof(TQAccessGroupRecord);
                }
            });
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    ClearRules();
}
BENCHMARK(BM_PackOneDevice)->ArgName("extended")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
