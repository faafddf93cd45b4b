// The device choice: the tree it builds from the device map, its check rules, the limit and OK.
#include "core/GlobalMaps.h"
#include "core/app/ConnectionInfo.h"
#include "frame/DeviceSelect.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "tests/common/StatusRecorder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct SelectDevice {
    uint32_t id;
    int link;
    int type = 7;
    const char* address = "10.0.0.1"; // TCP/IP; serial: "COMn"
    int parent = 0;
    int reader1 = 0;
};

// Replaces the whole map, so cases do not build on each other. The address is read as a port name
// for a serial link and as an IP address for other links.
void Fill(std::initializer_list<SelectDevice> devices) {
    g_DeviceMap.RemoveAll();
    for (const SelectDevice& d : devices) {
        CDeviceRecord r;
        r.nKeyID = static_cast<int>(d.id);
        r.nDeviceID = d.id;
        r.strName = QStringLiteral("d%1").arg(d.id);
        r.nCommType = d.link;
        r.nDeviceType = d.type;
        // Type 6 is a controller and types up to 3 are module readers; the rest, type 16 included,
        // are filed under Talonis here.
        r.nProtocol = d.type == 6 ? kFamilyQLACon : d.type <= 3 ? kFamilyModuleReader : kFamilyTalonis;
        r.nStatus = 4;
        if (d.link == kLinkSerial) {
            r.strComPort = QString::fromLatin1(d.address);
            // The index counts from zero: "COM3" without its first three characters is 3, which
            // gives 2.
            r.nComPortNo = r.strComPort.mid(3).toInt() - 1;
        } else {
            r.nIPAddr = inet_addr(d.address);
        }
        r.bHasParent = d.parent;
        r.nReader1ID = d.reader1;
        g_DeviceMap.AddCopy(r);
    }
}

// The tree as text: one line per item, indented by depth, "name" or "name(checked)".
QString Dump(const CDeviceSelectTree& tree, const QModelIndex& index = {}, int depth = 0) {
    QString out;
    const QModelIndex at = index.isValid() ? index : tree.RootIndex();
    if (!at.isValid()) {
        return out;
    }
    out += QString(depth * 2, QLatin1Char(' ')) + at.data().toString();
    // The root gets no mark, so tests ask IsChecked for its state.
    if (depth > 0 && tree.IsChecked(at)) {
        out += QStringLiteral("*");
    }
    out += QLatin1Char('\n');
    for (int row = 0; row < tree.rowCount(at); ++row) {
        out += Dump(tree, tree.index(row, 0, at), depth + 1);
    }
    return out;
}

class DeviceSelectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A box the test did not announce is a failure; TearDown checks the opposite, that each
        // prepared answer was used.
        m_prompter.onUnexpected = [](const QString& q) {
            ADD_FAILURE() << "unexpected: " << q.toStdString();
        };
        SetMainFrameSink(&m_status);
    }
    void TearDown() override {
        EXPECT_TRUE(m_prompter.Exhausted());
        SetMainFrameSink(nullptr);
        g_DeviceMap.RemoveAll();
    }
    // The tree without its root line.
    QString Build(CDeviceSelectFilter filter = {}) {
        m_tree.Build(filter);
        const QString all = Dump(m_tree);
        // Cuts after the first line break. Without one, indexOf gives -1 and the text is returned
        // whole, so an empty dump stays empty.
        return all.mid(all.indexOf(QLatin1Char('\n')) + 1);
    }

    CScriptedPrompter m_prompter;
    CScopedPrompter m_scope{&m_prompter};
    StatusRecorder m_status;
    CDeviceSelectTree m_tree;
};

// All cases share m_tree, so each Build must also discard the tree of the case before.
TEST_F(DeviceSelectTest, TreeGroupsByConnectionAndPutsReadersBelowTheirController) {
    struct Case {
        const char* name;
        std::function<void()> fill;
        CDeviceSelectFilter filter;
        const char* tree;
    };
    const Case cases[] = {
        {"empty map: the root alone", [] { Fill({}); }, {}, ""},
        {"one address, one item",
         [] {
             Fill({{1, kLinkTcp}, {2, kLinkSerial, 7, "COM3"}, {3, kLinkTcp}});
         },
         {},
         "  10.0.0.1\n    d1\n    d3\n  COM3\n    d2\n"},
        // bHasParent holds the controller's ID, not just 1.
        {"readers below their controller",
         [] {
             // Reader 5 names parent 1, which is not in the map, yet it appears below 11 because
             // that controller's nReader1ID is 5. COM2 is left without children, since both of its
             // readers moved.
             Fill({{4, kLinkSerial, 2, "COM2", 10},
                   {5, kLinkSerial, 2, "COM2", 1},
                   {10, kLinkTcp, 6, "10.0.0.1", 0, 4},
                   {11, kLinkTcp, 6, "10.0.0.1", 0, 5}});
         },
         {},
         "  COM2\n  10.0.0.1\n    d10\n      d4\n    d11\n      d5\n"},
        // (the connection item of a waiting reader is made all the same)
        {"a reader whose controller is not shown: below its port, else at the root",
         [] {
             // Controller 10 is missing for readers 4 and 6. Reader 4 joins COM2 after d7, which
             // was placed straight away, while the TCP/IP reader 6 goes to the root level and
             // leaves its address item empty.
             Fill({{4, kLinkSerial, 2, "COM2", 10},
                   {6, kLinkTcp, 2, "10.0.0.9", 10},
                   {7, kLinkSerial, 3, "COM2"}});
         },
         {},
         "  COM2\n    d7\n    d4\n  10.0.0.9\n  d6\n"},
        {"mode 1 without server devices",
         [] {
             // The first filter value is the mode and the second the type, where 255 lets all
             // types through. Mode 1 shows server devices only, and there are none here.
             Fill({{1, kLinkTcp}});
         },
         {1, 255},
         ""},
        {"mode 1 and 2 split on the server link",
         [] {
             Fill({{1, kLinkTcp}, {2, kLinkServer}});
         },
         {2, 255},
         "  10.0.0.1\n    d1\n"},
        {"type 32: module readers and controllers",
         [] {
             // Type 32 selects a group instead of one type: types 3 and 6 pass, 7 and 16 do not.
             Fill({{1, kLinkTcp, 7}, {2, kLinkTcp, 3}, {3, kLinkTcp, 6}, {4, kLinkTcp, 16}});
         },
         {0, 32},
         "  10.0.0.1\n    d2\n    d3\n"},
        {"one type",
         [] {
             Fill({{1, kLinkTcp, 7}, {2, kLinkTcp, 16}});
         },
         {0, 16},
         "  10.0.0.1\n    d2\n"},
        {"links that are not listed",
         [] {
             // A link without a connection item of its own drops the device altogether.
             Fill({{1, 8}, {2, 4}});
         },
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fill();
        EXPECT_EQ(Build(c.filter).toStdString(), c.tree);
    }
    // Server and USB devices are grouped below a fixed caption, whatever address their record
    // holds.
    Fill({{2, kLinkServer}, {3, kLinkUsb}});
    EXPECT_EQ(Build().toStdString(), "  Portavia Server\n    d2\n  USB 장치\n    d3\n");
}

// A click passes its state down to the children, and Accept writes the result to bSelected of the
// devices shown.
TEST_F(DeviceSelectTest, ChecksFollowTheTreeAndLandInTheRecords) {
    Fill({{1, kLinkTcp}, {2, kLinkTcp}, {3, kLinkSerial, 7, "COM1"}, {9, kLinkServer}});
    g_DeviceMap.Lookup(9)->bSelected = 1; // not shown below: keeps its value
    Build({2, 255});
    EXPECT_TRUE(m_tree.Click(m_tree.RootIndex()));
    EXPECT_EQ(Dump(m_tree).count(QLatin1Char('*')), 5); // two connections, three devices
    // Unchecking one device also unchecks its connection and the root, but d1 beside it stays
    // checked.
    EXPECT_TRUE(m_tree.Click(m_tree.FindDevice(2)));
    EXPECT_EQ(Dump(m_tree).toStdString(), "모든 장치\n  10.0.0.1\n    d1*\n    d2\n  COM1*\n    d3*\n");
    EXPECT_FALSE(m_tree.IsChecked(m_tree.RootIndex()));
    // Checking it again checks its connection and the root.
    EXPECT_TRUE(m_tree.Click(m_tree.FindDevice(2)));
    EXPECT_TRUE(m_tree.IsChecked(m_tree.RootIndex()));
    // Switching the connection off takes device 3 with it, which is why its record ends at 0.
    EXPECT_TRUE(m_tree.Click(m_tree.index(1, 0, m_tree.RootIndex()))); // COM1 off
    ASSERT_TRUE(m_tree.Accept());
    EXPECT_EQ(g_DeviceMap.Lookup(1)->bSelected, 1);
    EXPECT_EQ(g_DeviceMap.Lookup(2)->bSelected, 1);
    EXPECT_EQ(g_DeviceMap.Lookup(3)->bSelected, 0);
    EXPECT_EQ(g_DeviceMap.Lookup(9)->bSelected, 1);
    EXPECT_FALSE(m_tree.Click(QModelIndex()));
}

TEST_F(DeviceSelectTest, TheLimitIsTestedBeforeEachClick) {
    g_DeviceMap.RemoveAll();
    for (uint32_t id = 1; id <= 40; ++id) {
        CDeviceRecord r;
        r.nKeyID = static_cast<int>(id);
        r.nDeviceID = id;
        r.nCommType = kLinkTcp;
        r.nIPAddr = inet_addr("10.0.0.1");
        // Device 40 is a controller and does not count towards the limit, so checking the root
        // leaves 39 counted devices.
        r.nProtocol = id == 40 ? kFamilyQLACon : kFamilyTalonis;
        g_DeviceMap.AddCopy(r);
    }
    m_tree.Build({});
    // The root with more than 32 devices: allowed, the limit is tested before a click only.
    EXPECT_TRUE(m_tree.Click(m_tree.RootIndex()));
    m_prompter.AnswerMessage(IDOK);
    // This click would uncheck device 1, but the limit is tested first and whatever the direction,
    // so it is refused and the device stays checked.
    EXPECT_FALSE(m_tree.Click(m_tree.FindDevice(1))); // 39 checked
    EXPECT_EQ(m_prompter.Messages(),
              QStringList{QStringLiteral("장치는 동시에 32개까지만 선택할 수 있습니다")});
    EXPECT_TRUE(m_tree.IsChecked(m_tree.FindDevice(1)));

    // 31 devices and a controller checked: one more device is allowed, then the limit holds.
    m_tree.Build({});
    for (uint32_t id = 1; id <= 31; ++id) {
        ASSERT_TRUE(m_tree.Click(m_tree.FindDevice(id)));
    }
    EXPECT_TRUE(m_tree.Click(m_tree.FindDevice(40)));
    // Only 31 devices count at this point, as the controller is left out, so the click passes and
    // brings the count to 32. The next click finds 32 and is refused.
    EXPECT_TRUE(m_tree.Click(m_tree.FindDevice(32)));
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(m_tree.Click(m_tree.FindDevice(33)));
}

// A controller alone is not a usable choice, and neither is an empty tree.
TEST_F(DeviceSelectTest, OkNeedsADeviceOtherThanAController) {
    Fill({{1, kLinkTcp}, {10, kLinkTcp, 6}});
    m_tree.Build({});
    EXPECT_TRUE(m_tree.Click(m_tree.FindDevice(10)));
    EXPECT_FALSE(m_tree.Accept());
    EXPECT_EQ(m_status.shown, (std::vector<std::pair<int, int>>{{2113, 2000}}));
    // The choice is written to the records before it is judged, so a refused Accept has still
    // changed bSelected.
    EXPECT_EQ(g_DeviceMap.Lookup(10)->bSelected, 1);
    EXPECT_TRUE(m_tree.Click(m_tree.FindDevice(1)));
    EXPECT_TRUE(m_tree.Accept());

    Fill({{1, kLinkTcp}});
    // Mode 1 hides the only device, so there is nothing to accept.
    m_tree.Build({1, 255});
    EXPECT_FALSE(m_tree.Accept());
}

} // namespace
