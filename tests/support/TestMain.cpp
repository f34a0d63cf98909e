#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/FileSystem.h"
#include "net/TcpConnection.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixTcpSocket.h"

// Every test starts with the real file system border over the machine's files (tests that
// want the in-memory stand-in install it themselves) and with real TCP connections.
class FileSystemEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        SetFileSystem(std::make_shared<CPosixFileSystem>());
        InstallPosixTcpConnections();
    }
    void TearDown() override {
        SetTcpConnectionFactory(nullptr);
        SetFileSystem(nullptr);
    }
};

int main(int argc, char** argv) {
    // Installed fonts differ from machine to machine: the tests see only their own
    // (support/fonts.conf.in), through whatever reads fontconfig's default configuration,
    // unless a run asks for the machine's own (ORVANTE_TEST_SYSTEM_FONTS=1).
    const char* systemFonts = std::getenv("ORVANTE_TEST_SYSTEM_FONTS");
    if (systemFonts == nullptr || std::string(systemFonts) != "1")
        setenv("FONTCONFIG_FILE", ORVANTE_TEST_FONTCONFIG, 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FileSystemEnvironment);
    return RUN_ALL_TESTS();
}
