// The credentials file of the server link: what it may name and which files are refused.
#include "ServerTestSupport.h"

#include "../support/FifoGuard.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace portavia::test;

namespace {

// Loads credentials files written for each case and checks the status and the texts that come
// back. SetUp clears credentials held in memory and writes the files a configuration may name;
// load() then writes the configuration, points the library at it and keeps the result in loaded.
// The path set there outlives the fixture, so TearDown empties it before the next test.
struct ServerCredentials : ::testing::Test {
    TempFolder folder;
    void SetUp() override {
        ClearServerTlsCredentials();
        folder.write("ca.pem", "CA");
        folder.write("chain.pem", "CHAIN");
        folder.write("key.pem", "KEY");
        // Neither the carriage return nor the second line may end up in the pass phrase.
        folder.write("pass.txt", "phrase of the key\r\nsecond line\n");
    }
    void TearDown() override { SetServerTlsConfigPath(""); }

    ServerCredentialStatus load(const std::string& config, unsigned mode = 0600) {
        SetServerTlsConfigPath(folder.write("credentials.conf", config, mode));
        ServerTlsCredentials c;
        // Text from an earlier use, so the tests can see whether a failed load clears it.
        c.caPem = "left over";
        const ServerCredentialStatus s = LoadServerTlsCredentials(c);
        loaded = c;
        return s;
    }
    ServerTlsCredentials loaded;
};

} // namespace

TEST_F(ServerCredentials, FilesNamedByTheCredentialsFile) {
    // Mixes the accepted forms: spaces around names and values or none, a comment on its own line
    // or after a value, and an absolute path. The relative names are found in the folder of the
    // credentials file.
    ASSERT_EQ(load("# comment\n ca_file = ca.pem \ncertificate_file=chain.pem\nkey_file = " + folder.path() +
                   "/key.pem # absolute\npass_phrase_file = pass.txt\n"),
              ServerCredentialStatus::Loaded);
    EXPECT_EQ(loaded.caPem, "CA");
    EXPECT_EQ(loaded.certificatePem, "CHAIN");
    EXPECT_EQ(loaded.keyPem, "KEY");
    EXPECT_EQ(loaded.passPhrase, "phrase of the key"); // the first line only

    ASSERT_EQ(load("ca_file = ca.pem\ncertificate_file = chain.pem\n"), ServerCredentialStatus::Loaded);
    EXPECT_TRUE(loaded.keyPem.empty()); // taken from the chain's text
    EXPECT_TRUE(loaded.passPhrase.empty());
}

TEST_F(ServerCredentials, RefusedFiles) {
    struct Case {
        const char* what;
        std::string config;
        unsigned mode;
        ServerCredentialStatus expected;
    };
    // Complete and loadable by itself, so each case below fails only for the one thing it adds or
    // changes.
    const std::string good = "ca_file = ca.pem\ncertificate_file = chain.pem\n";
    const Case cases[] = {
        {"unknown name", good + "cipher_list = ALL\n", 0600, ServerCredentialStatus::Malformed},
        {"name given twice", good + "ca_file = ca.pem\n", 0600, ServerCredentialStatus::Malformed},
        {"no CA", "certificate_file = chain.pem\n", 0600, ServerCredentialStatus::Malformed},
        {"line without =", good + "key.pem\n", 0600, ServerCredentialStatus::Malformed},
        {"credentials file readable by others", good, 0644, ServerCredentialStatus::NotPrivate},
        {"credentials file writable by the group", good, 0620, ServerCredentialStatus::NotPrivate},
        {"named file missing", good + "key_file = nothing.pem\n", 0600, ServerCredentialStatus::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.config, c.mode), c.expected);
        // A refused load leaves nothing behind, not even the CA text when only a later file, such
        // as the key, is missing.
        EXPECT_TRUE(loaded.caPem.empty());
    }
    ::chmod((folder.path() + "/key.pem").c_str(), 0604);
    // The credentials file itself has mode 0600 here, so the refusal comes from the key file,
    // which others may read.
    EXPECT_EQ(load(good + "key_file = key.pem\n"), ServerCredentialStatus::NotPrivate);
    ::symlink((folder.path() + "/ca.pem").c_str(), (folder.path() + "/link.pem").c_str());
    // The link leads to the same ca.pem that loads when named directly; being a link is enough for
    // the refusal.
    EXPECT_EQ(load("ca_file = link.pem\ncertificate_file = chain.pem\n"), ServerCredentialStatus::NotPrivate);
    // A FIFO named as the key file is refused at once, never waited on.
    const std::string fifo = folder.path() + "/fifo.pem";
    ASSERT_TRUE(sdktest::MakeFifo(fifo));
    ServerCredentialStatus fromFifo = ServerCredentialStatus::Loaded;
    EXPECT_TRUE(
        sdktest::ReturnsWithin(2000, {fifo}, [&] { fromFifo = load(good + "key_file = fifo.pem\n"); }));
    EXPECT_EQ(fromFifo, ServerCredentialStatus::NotPrivate);
    SetServerTlsConfigPath("");
    ::unsetenv(kServerTlsConfigEnvironmentVariable);
    // With the path empty, the environment variable unset and no credentials in memory since
    // SetUp, there is no source left to load from.
    ServerTlsCredentials c;
    EXPECT_EQ(LoadServerTlsCredentials(c), ServerCredentialStatus::NoPath);
}
