/*
 * Drives plat::ClientSocket over real loopback TCP connections against a fake server living in the
 * same process. The fixture pairs one socket with one server, and connectTo must run before a test
 * uses either, since the server is only created there. Tests then act on one end and poll with
 * waitUntil until the effect shows on the other, because connects, reads and drops arrive through
 * the event loop. Handlers record into locals of the test, which are checked once the wait ends.
 */
#include "platform/client_socket.h"

#include <QAbstractSocket>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "fakes/loopback_server.h"

// Each test listens on an address of its own (127.0.0.201 and up for this
// file) so the tests can run in parallel with each other and with the link
// tests of other folders.

namespace {

using fakes::waitUntil;

// Members are destroyed in reverse order, so the socket goes before the server it talks to.
class ClientSocketTest : public ::testing::Test {
 protected:
  // Starts a fake peer at address and connects the socket to it.
  void connectTo(const char* address) {
    server = std::make_unique<fakes::LoopbackServer>(address);
    ASSERT_TRUE(server->isListening()) << address << ": " << server->errorString().toStdString();
    socket.setAddress(address);
    socket.setPort(5003);
    socket.open();
    // The two ends learn of the connection separately, so both are awaited; a test may then send
    // from either side at once.
    ASSERT_TRUE(waitUntil([&] { return socket.isConnected() && server->hasClient(); }));
  }

  std::unique_ptr<fakes::LoopbackServer> server;
  plat::ClientSocket socket;
};

TEST_F(ClientSocketTest, ConnectsWithLowDelayAndOpenTwiceConnectsOnce) {
  EXPECT_FALSE(socket.isOpen());
  connectTo("127.0.0.201");
  EXPECT_TRUE(socket.isOpen());
  auto* tcp = socket.findChild<QTcpSocket*>();
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);

  socket.open();  // already open: nothing happens
  // The predicate is never true, so the wait runs out its time and gives a second connection the
  // chance to show up in the count.
  waitUntil([] { return false; }, 50);
  EXPECT_EQ(server->connectionCount(), 1);
  EXPECT_TRUE(socket.isConnected());
}

TEST_F(ClientSocketTest, SendsBytes) {
  connectTo("127.0.0.202");
  // The zero in second place would cut the frame to one byte if it were handled as a C string.
  const char frame[] = {'\x01', '\x00', '\xFF', 'a'};
  EXPECT_EQ(socket.sendBuf(frame, 4), 4);
  ASSERT_TRUE(waitUntil([&] { return server->received().size() >= 4; }));
  EXPECT_EQ(server->received(), QByteArray(frame, 4));
}

TEST_F(ClientSocketTest, ReadHandlerGetsTheBytesOfOneWrite) {
  connectTo("127.0.0.203");
  std::vector<QByteArray> reads;
  socket.onRead = [&](plat::ClientSocket& s) {
    QByteArray buf(16384, '\0');
    // Asked before receiveBuf, which takes the bytes; the buffer is far larger than the 512-byte
    // frame, so both numbers must agree.
    const int length = s.receiveLength();
    const int n = s.receiveBuf(buf.data(), buf.size());
    EXPECT_EQ(n, length);
    buf.truncate(n);
    reads.push_back(buf);
  };
  QByteArray frame(512, '\0');
  // The cast wraps, so each byte value occurs twice: index 255 gives 0xFF and index 256 gives 0
  // again.
  for (int i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i);
  ASSERT_TRUE(server->send(frame));
  ASSERT_TRUE(waitUntil([&] { return !reads.empty(); }));
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0], frame);
  EXPECT_EQ(socket.receiveLength(), 0);  // nothing is left over outside the handler
}

TEST_F(ClientSocketTest, ReceiveBufTakesAtMostSizeAndDropsTheRest) {
  connectTo("127.0.0.204");
  QByteArray first;
  // Starts at -1 so that the expected 0 can only come from the second receiveBuf call.
  int secondCall = -1;
  socket.onRead = [&](plat::ClientSocket& s) {
    char buf[4];
    const int n = s.receiveBuf(buf, sizeof buf);
    first = QByteArray(buf, n);
    // Four of the ten bytes are taken by now; the other six are not handed out, even within the
    // same handler run.
    secondCall = s.receiveBuf(buf, sizeof buf);
  };
  ASSERT_TRUE(server->send("0123456789"));
  ASSERT_TRUE(waitUntil([&] { return !first.isEmpty(); }));
  EXPECT_EQ(first, QByteArray("0123"));
  EXPECT_EQ(secondCall, 0);
}

TEST_F(ClientSocketTest, ExceptionInReadHandlerDoesNotEndTheLoop) {
  connectTo("127.0.0.205");
  int calls = 0;
  socket.onRead = [&](plat::ClientSocket&) {
    ++calls;
    throw std::runtime_error("handler failed");
  };
  ASSERT_TRUE(server->send("a"));
  // Waiting for the first call before sending more keeps the two writes from merging into a single
  // read, which would leave calls at 1.
  ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
  ASSERT_TRUE(server->send("b"));
  ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
  EXPECT_EQ(socket.receiveLength(), 0);
  EXPECT_TRUE(socket.isConnected());
}

TEST(ClientSocketErrors, AbsentPeerCallsErrorHandlerAndIsSuppressed) {
  plat::ClientSocket socket;
  std::vector<int> codes;
  socket.onError = [&](plat::ClientSocket& s, int& code) {
    EXPECT_EQ(&s, &socket);
    codes.push_back(code);
    code = 0;
  };
  socket.setAddress("127.0.0.209");  // nothing listens here
  socket.setPort(5003);
  EXPECT_EQ(socket.sendBuf("x", 1), -1);
  socket.open();
  // The socket must be closed again as well, since open() on an open socket does nothing and the
  // retry below would not start.
  ASSERT_TRUE(waitUntil([&] { return !codes.empty() && !socket.isOpen(); }));
  EXPECT_EQ(codes.front(), static_cast<int>(QAbstractSocket::ConnectionRefusedError));
  EXPECT_FALSE(socket.isConnected());

  // A handler that throws is contained too, and the socket can try again.
  socket.onError = [&](plat::ClientSocket&, int& code) {
    codes.push_back(code);
    throw std::runtime_error("error handler failed");
  };
  socket.open();
  ASSERT_TRUE(waitUntil([&] { return codes.size() >= 2 && !socket.isOpen(); }));
}

TEST_F(ClientSocketTest, PeerDroppingTheLinkIsReportedAndCanReconnect) {
  connectTo("127.0.0.206");
  std::vector<int> codes;
  socket.onError = [&](plat::ClientSocket&, int& code) { codes.push_back(code); };
  server->dropClient();
  ASSERT_TRUE(waitUntil([&] { return !socket.isOpen(); }));
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), static_cast<int>(QAbstractSocket::RemoteHostClosedError));
  EXPECT_EQ(socket.sendBuf("x", 1), -1);

  socket.open();
  ASSERT_TRUE(waitUntil([&] { return socket.isConnected() && server->hasClient(); }));
  // The count covers both connections, the dropped one and the new one.
  EXPECT_EQ(server->connectionCount(), 2);
}

TEST_F(ClientSocketTest, CloseDropsTheConnection) {
  connectTo("127.0.0.207");
  int reads = 0;
  socket.onRead = [&](plat::ClientSocket&) { ++reads; };
  socket.close();
  EXPECT_FALSE(socket.isOpen());
  EXPECT_FALSE(socket.isConnected());
  EXPECT_EQ(socket.sendBuf("x", 1), -1);
  // The server notices the close only through the event loop; a stray read would also have had
  // time to be counted by then.
  ASSERT_TRUE(waitUntil([&] { return !server->hasClient(); }));
  EXPECT_EQ(reads, 0);
  socket.close();  // closing a closed socket is harmless
}

}  // namespace
