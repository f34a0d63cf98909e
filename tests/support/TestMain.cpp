#include <gtest/gtest.h>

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
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FileSystemEnvironment);
    return RUN_ALL_TESTS();
}
