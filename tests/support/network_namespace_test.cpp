// The test program's network namespace, entered by the test main: its
// loopback is up, and a program the test starts shares it, so the program
// under test reaches the test's fake devices on their fixed addresses.
// Without root's rights the main enters none, and the case skips.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/child_program.h"
#include "support/network_namespace.h"

namespace {

// This case's address: 127.0.65.1, port 5003.
TEST(NetworkNamespace, ItsLoopbackIsUpAndAProgramTheTestStartsReachesItsDevices) {
  if (const QString why = networkNamespaceProblem(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5003);
  ::inet_pton(AF_INET, "127.0.65.1", &a.sin_addr);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(listener, 1), 0);
  const QString child =
      runToEnd(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("exec 3<>/dev/tcp/127.0.65.1/5003")});
  EXPECT_TRUE(child.isEmpty()) << "the child could not connect: " << child.toStdString();
  pollfd p{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 10000), 1) << "the child's connection did not come";
  ::close(listener);
}

}  // namespace
