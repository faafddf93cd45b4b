// The simulator programs as a person runs them, each a process of its own reached through the SDK:
// how terminal_sim answers the search and tells its model, what server_sim answers as the server
// program and as the devices behind it, and the control port of terminal_sim and module_sim (a card
// presented and taken away from outside, what the device holds printed); terminal_sim's card held
// from the start (none, or --card).
#include "SimProcess.h"

#include "../sdk/server/ServerTestSupport.h"

#include "module/ModuleLink.h"
#include "portavia_sdk.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using portavia::test::StartSdk;
using portavia::test::TempFolder;
using portavia::test::TestSdkKeys;
using simprocess::Ran;
using simprocess::SimProcess;
using simprocess::TellSimProgram;

constexpr size_t kSysInfoModelAt = 36;
constexpr size_t kReaderInfoModelAt = 76;

std::string TextAt(const uint8_t* block, size_t at) {
    return std::string(reinterpret_cast<const char*>(block + at));
}

// The test keys in a key file for the simulators.
std::string TestKeyFile(const TempFolder& folder) {
    const std::string path = folder.path() + "/sdk-keys.conf";
    EXPECT_TRUE(simprocess::WriteSdkKeyFile(path, TestSdkKeys()));
    return path;
}

// Every terminal answers the search with 0 (the program's terminal search takes it) and tells its
// model by its system information; readers answer with their own type and name their model in their
// information block. --model gives another model text.
TEST(SimProgramTerminalSim, TerminalsAnswerTheSearchAsTerminalsAndTellTheirModelByTheirModelText) {
    StartSdk();
    TempFolder folder;
    const std::string keys = TestKeyFile(folder);
    struct Case {
        const char* type;
        const char* model; // --model, or null
        uint32_t searchType;
        const char* modelText;
    };
    const Case cases[] = {
        {"7", nullptr, 0, "Talonis TQ"},
        {"8", nullptr, 0, "Talonis TQM"},
        {"9", nullptr, 0, "Talonis TQR"},
        {"16", nullptr, 16, "QLP-100"},
        {"17", nullptr, 17, "QLPM-100"},
        {"7", "Talonis TQM-X2", 0, "Talonis TQM-X2"},
        {"17", "QLPM-200 rev B", 17, "QLPM-200 rev B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("type ") + c.type + (c.model ? std::string(", --model ") + c.model : ""));
        std::vector<std::string> arguments{"--id", "5", "--type", c.type, "--tcp", "0", "--keys", keys};
        if (c.model != nullptr) {
            arguments.insert(arguments.end(), {"--model", c.model});
        }
        SimProcess sim("terminal_sim", arguments);
        const uint16_t port = sim.WaitForPort("tcp 127.0.0.1 ");
        ASSERT_NE(port, 0);
        int h = -1;
        ASSERT_EQ(TQ_OpenSocket("127.0.0.1", port, &h), TQ_OK);
        uint32_t id = 0;
        uint32_t type = 99;
        ASSERT_EQ(TQ_GetDeviceID(h, &id, &type), TQ_OK);
        EXPECT_EQ(id, 5u);
        EXPECT_EQ(type, c.searchType);
        TQ_SetDeviceID(h, 5, 0);
        if (c.searchType == 0) {
            std::array<uint8_t, 168> info{};
            ASSERT_EQ(TQ_ReadSysInfoConfig(h, info.data()), TQ_OK);
            EXPECT_EQ(TextAt(info.data(), kSysInfoModelAt), c.modelText);
        } else {
            std::array<uint8_t, 236> info{};
            uint32_t size = 0;
            ASSERT_EQ(TQ_ReadConfig(h, TQ_CONFIG_READER_INFO, &size, info.data()), TQ_OK);
            EXPECT_EQ(TextAt(info.data(), kReaderInfoModelAt), c.modelText);
        }
        TQ_CloseSocket(h);
    }
    // A model text longer than its field is refused at the start.
    const Ran tooLong = simprocess::RunSimProgram(
        "terminal_sim", {"--tcp", "0", "--model", std::string(49, 'M'), "--keys", keys});
    EXPECT_EQ(tooLong.exitCode, 2) << tooLong.out;
    EXPECT_NE(tooLong.err.find("does not fit"), std::string::npos) << tooLong.err;
}

// server_sim as shipped answers as a server in service (information word 1); --state another word;
// --type and --model make the device behind it, reached through it.
TEST(SimProgramServerSim, AnswersInServiceAndRelaysToTheDeviceOfTheTypeAndModelGiven) {
    StartSdk();
    TempFolder folder;
    portavia::test::UseTestClientCredentials(folder);
    const std::string keys = TestKeyFile(folder);
    const auto& pki = portavia::test::Pki();
    const std::vector<std::string> identity{
        "--cert",      folder.write("server.pem", pki.server.certificatePem),
        "--key",       folder.write("server.key", pki.server.keyPem),
        "--client-ca", folder.write("ca.pem", pki.caPem),
        "--keys",      keys};
    const auto informationWord = [](int h) {
        std::array<uint8_t, TQ_SERVER_INFO_SIZE> block{};
        EXPECT_EQ(TQ_GetServerInformation(h, block.data()), TQ_OK);
        int32_t word = 0;
        std::memcpy(&word, block.data(), sizeof word);
        return word;
    };
    {
        std::vector<std::string> arguments = identity;
        arguments.insert(arguments.end(), {"--id", "31", "--type", "17", "--model", "QLPM-200"});
        SimProcess server("server_sim", arguments);
        const uint16_t port = server.WaitForPort("tls 127.0.0.1 ");
        ASSERT_NE(port, 0);
        int h = -1;
        ASSERT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_OK);
        EXPECT_EQ(informationWord(h), 1);

        TQ_SetDeviceID(h, 31, 0);
        std::array<uint8_t, 236> info{};
        uint32_t size = 0;
        ASSERT_EQ(TQ_ReadConfig(h, TQ_CONFIG_READER_INFO, &size, info.data()), TQ_OK);
        EXPECT_EQ(TextAt(info.data(), kReaderInfoModelAt), "QLPM-200");

        std::vector<TQServerTerminal> list(TQ_SERVER_LIST_MAX);
        int count = 0;
        ASSERT_EQ(TQ_GetTalonisList(h, &count, list.data()), TQ_OK);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(list[0].deviceType, 17u) << "the server's list names the type";
        TQ_CloseServer(h);
    }
    {
        std::vector<std::string> arguments = identity;
        arguments.insert(arguments.end(), {"--state", "0"});
        SimProcess server("server_sim", arguments);
        const uint16_t port = server.WaitForPort("tls 127.0.0.1 ");
        ASSERT_NE(port, 0);
        int h = -1;
        ASSERT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_OK);
        EXPECT_EQ(informationWord(h), 0);
        TQ_CloseServer(h);
    }
    const Ran refused = simprocess::RunSimProgram("server_sim", [&] {
        std::vector<std::string> arguments = identity;
        arguments.insert(arguments.end(), {"--type", "3"});
        return arguments;
    }());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("device type 3 is not modelled"), std::string::npos) << refused.err;
    TQ_InitSDK();
}

// A card held to a module reader from outside (module_sim --tell PORT present ...) is what the SDK's
// card read gets; taken away, the read waits in vain; show prints the keys the reader was given.
TEST(SimProgramModuleSim, ACardPresentedThroughTheControlPortIsReadAndShowPrintsTheKeys) {
    SimProcess reader("module_sim", {"--tcp", "--id", "3", "--control", "0"});
    const std::string line = reader.WaitForLine("module simulator on 127.0.0.1:");
    ASSERT_FALSE(line.empty());
    const uint16_t control = reader.WaitForPort("control 127.0.0.1 ");
    ASSERT_NE(control, 0);
    mq::ResetLink();
    MQ_SetInputCommandTimeout(1500);
    ASSERT_EQ(MQ_InitSocket("127.0.0.1", std::stoi(line), 0), 0);
    MQ_SetProtocol(0, 3);

    MQSmartCardHeader header{};
    uint8_t t1[MQ_SMARTCARD_TEMPLATE_MAX] = {};
    uint8_t t2[MQ_SMARTCARD_TEMPLATE_MAX] = {};
    EXPECT_NE(MQ_ReadSmartCard(&header, t1, t2), 0) << "no card on the reader at the start";

    const Ran presented = TellSimProgram("module_sim", control, {"present", "3", "5A5A0001"});
    EXPECT_EQ(presented.exitCode, 0) << presented.out << presented.err;
    EXPECT_EQ(presented.out, "reader 3: card 5A5A0001 presented\n");
    ASSERT_EQ(MQ_ReadSmartCard(&header, t1, t2), 0);
    uint32_t serial = 0;
    std::memcpy(&serial, header.bytes, sizeof serial);
    EXPECT_EQ(serial, 0x5A5A0001u);

    const uint8_t transport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t key[6] = {0x14, 0x1A, 0x99, 0xBE, 0x1C, 0x00}; // 123456789012
    ASSERT_EQ(MQ_ChangePrimaryKey(transport, key), 0);
    const Ran shown = TellSimProgram("module_sim", control, {"show", "3"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.out.find("primary key 14 1A 99 BE 1C 00 (123456789012), secondary key FF FF FF FF FF FF"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("card: serial 5A5A0001"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("read 1, written 0, formatted 0 times"), std::string::npos) << shown.out;

    const Ran removed = TellSimProgram("module_sim", control, {"remove", "3"});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_NE(MQ_ReadSmartCard(&header, t1, t2), 0) << "the card was taken away";
    EXPECT_NE(TellSimProgram("module_sim", control, {"show", "3"}).out.find("card: none"), std::string::npos);

    // The card comes back as it was; a reader that is not there and a bad serial are refused.
    EXPECT_EQ(TellSimProgram("module_sim", control, {"present", "3"}).out,
              "reader 3: card 5A5A0001 presented again\n");
    EXPECT_EQ(MQ_ReadSmartCard(&header, t1, t2), 0);
    const Ran unknown = TellSimProgram("module_sim", control, {"present", "4", "1"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.out, "error: no reader 4\n");
    EXPECT_EQ(TellSimProgram("module_sim", control, {"present", "3", "XYZ"}).exitCode, 1);
    mq::ResetLink();
    EXPECT_EQ(TellSimProgram("module_sim", control, {"nothing"}).exitCode, 1);
    EXPECT_EQ(reader.Stop(), 0);
    EXPECT_EQ(TellSimProgram("module_sim", control, {"show"}).exitCode, 2) << "nothing answers any more";
}

// terminal_sim's control port: the site keys and Mifare configuration the terminal received are
// printed; a card presented from outside is on its Mifare reader and read once by its card reader,
// and is gone once removed.
TEST(SimProgramTerminalSim, TheControlPortShowsWhatTheTerminalHoldsAndPresentsOrRemovesACard) {
    StartSdk();
    TempFolder folder;
    SimProcess sim("terminal_sim", {"--id", "12", "--type", "8", "--tcp", "0", "--control", "0", "--keys",
                                    TestKeyFile(folder)});
    const uint16_t port = sim.WaitForPort("tcp 127.0.0.1 ");
    const uint16_t control = sim.WaitForPort("control 127.0.0.1 ");
    ASSERT_NE(port, 0);
    ASSERT_NE(control, 0);
    int h = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", port, &h), TQ_OK);
    TQ_SetDeviceID(h, 12, 1);

    const uint8_t current[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t primary[6] = {0x34, 0x12, 0, 0, 0, 0};
    const uint8_t secondary[6] = {0x78, 0x56, 0, 0, 0, 0};
    ASSERT_EQ(TQ_ChangeMifareKey(h, current, primary, secondary), TQ_OK);
    // Read whole first, as the program does: the terminal's write guard wants it.
    std::array<uint8_t, TQ_MIFARE_CONFIG_SIZE> config{};
    ASSERT_EQ(TQ_ReadMifareConfiguration(h, config.data()), TQ_OK);
    config.fill(0);
    config[16] = 1; // use the secondary key
    config[124] = 7;
    ASSERT_EQ(TQ_WriteMifareConfiguration(h, config.data()), TQ_OK);

    Ran shown = TellSimProgram("terminal_sim", control, {"show", "12"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out.rfind("terminal 12: type 8, model \"Talonis TQM\", search answer 0\n", 0), 0u)
        << shown.out;
    EXPECT_NE(shown.out.find("current FF FF FF FF FF FF (281474976710655), primary 34 12 00 00 00 00 (4660), "
                             "secondary 78 56 00 00 00 00 (22136)"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(
        shown.out.find("Mifare configuration: 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
                       "0 7\n"),
        std::string::npos)
        << shown.out;

    std::array<uint8_t, TQ_MIFARE_CARD_HEADER_SIZE> card{};
    std::vector<uint8_t> templates(1536);
    int templateSize = 0;
    EXPECT_EQ(TellSimProgram("terminal_sim", control, {"present", "12", "1A2B3C4D"}).out,
              "terminal 12: card 1A2B3C4D presented\n");
    ASSERT_EQ(TQ_ReadMifareCard(h, card.data(), templates.data(), &templateSize), TQ_OK);
    uint32_t serial = 0;
    std::memcpy(&serial, card.data(), sizeof serial);
    EXPECT_EQ(serial, 0x1A2B3C4Du);
    uint32_t number = 0;
    ASSERT_EQ(TQ_ReadCardID(h, &number), TQ_OK);
    EXPECT_EQ(number, 0x1A2B3C4Du);

    EXPECT_EQ(TellSimProgram("terminal_sim", control, {"remove", "12"}).exitCode, 0);
    EXPECT_EQ(TQ_ReadMifareCard(h, card.data(), templates.data(), &templateSize), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(TQ_ReadCardID(h, &number), TQ_ERR_RETRY);
    shown = TellSimProgram("terminal_sim", control, {"show"});
    EXPECT_NE(shown.out.find("  card: none\n  card reader: nothing waiting\n"), std::string::npos)
        << shown.out;
    EXPECT_EQ(TellSimProgram("terminal_sim", control, {"remove", "13"}).out, "error: no terminal 13\n");
    TQ_CloseSocket(h);
}

// terminal_sim holds no card to its terminals at the start: a card read finds none. With --card
// SERIAL each terminal holds a blank card of that serial number from the start; a serial that is not
// hexadecimal is refused.
TEST(SimProgramTerminalSim, NoCardIsHeldFromTheStartUnlessCardNamesOne) {
    StartSdk();
    TempFolder folder;
    const auto readSerials = [&](const std::vector<std::string>& extra, std::vector<int>& codes,
                                 std::vector<uint32_t>& serials) {
        std::vector<std::string> arguments{"--id", "12", "--id", "13", "--type", "8", "--tcp", "0", "--keys"};
        arguments.push_back(TestKeyFile(folder));
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        SimProcess sim("terminal_sim", arguments);
        const uint16_t port = sim.WaitForPort("tcp 127.0.0.1 ");
        ASSERT_NE(port, 0);
        for (uint32_t id : {12u, 13u}) {
            int h = -1;
            ASSERT_EQ(TQ_OpenSocket("127.0.0.1", port, &h), TQ_OK);
            TQ_SetDeviceID(h, id, 1);
            std::array<uint8_t, TQ_MIFARE_CARD_HEADER_SIZE> card{};
            std::vector<uint8_t> templates(1536);
            int templateSize = 0;
            codes.push_back(TQ_ReadMifareCard(h, card.data(), templates.data(), &templateSize));
            uint32_t serial = 0;
            std::memcpy(&serial, card.data(), sizeof serial);
            serials.push_back(serial);
            TQ_CloseSocket(h);
        }
    };
    std::vector<int> codes;
    std::vector<uint32_t> serials;
    ASSERT_NO_FATAL_FAILURE(readSerials({}, codes, serials));
    EXPECT_EQ(codes, (std::vector<int>{TQ_ERR_NOT_FOUND, TQ_ERR_NOT_FOUND}));

    codes.clear();
    serials.clear();
    ASSERT_NO_FATAL_FAILURE(readSerials({"--card", "5A5A0001"}, codes, serials));
    EXPECT_EQ(codes, (std::vector<int>{TQ_OK, TQ_OK}));
    EXPECT_EQ(serials, (std::vector<uint32_t>{0x5A5A0001u, 0x5A5A0001u}));

    EXPECT_EQ(simprocess::RunSimProgram("terminal_sim", {"--card", "5Z"}).exitCode, 2);
}

} // namespace
