// What is here: non-blocking TCP client over QTcpSocket, low-delay option on;
// each read event hands over the bytes that arrived as one frame; errors go
// to the error handler and are suppressed; allSent tells that every byte
// queued has been handed to the system; serveWithoutEventLoop serves every
// connected socket (reads, the read handler, writes) without the event loop,
// for the end after the display's loss.
#include "platform/client_socket.h"

#include <poll.h>

#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/guard.h"

namespace plat {

namespace {

// Every socket alive, for serveWithoutEventLoop.
std::vector<ClientSocket*>& liveSockets() {
  static std::vector<ClientSocket*> sockets;
  return sockets;
}

}  // namespace

ClientSocket::ClientSocket(QObject* parent) : QObject(parent), sock_(new QTcpSocket(this)) {
  liveSockets().push_back(this);
  connect(sock_, &QTcpSocket::connected, this,
          [this] { sock_->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
  connect(sock_, &QTcpSocket::readyRead, this, [this] { handleReadyRead(); });
  connect(sock_, &QTcpSocket::errorOccurred, this, [this] { handleError(); });
}

ClientSocket::~ClientSocket() {
  std::erase(liveSockets(), this);
  // The socket dies after this object's members: no signal of its own
  // shutdown may reach the handlers any more.
  sock_->disconnect(this);
  sock_->abort();
}

void ClientSocket::open() {
  if (isOpen()) return;
  if (sock_->state() != QAbstractSocket::UnconnectedState) sock_->abort();  // still closing
  pending_.clear();
  sock_->connectToHost(address_, static_cast<quint16>(port_));
}

void ClientSocket::close() {
  sock_->abort();
  pending_.clear();
}

bool ClientSocket::isOpen() const {
  const auto s = sock_->state();
  return s == QAbstractSocket::HostLookupState || s == QAbstractSocket::ConnectingState ||
         s == QAbstractSocket::ConnectedState;
}

bool ClientSocket::isConnected() const { return sock_->state() == QAbstractSocket::ConnectedState; }

int ClientSocket::receiveBuf(void* buf, int size) {
  if (!buf || size <= 0 || pending_.isEmpty()) return 0;
  const int n = std::min(size, static_cast<int>(pending_.size()));
  std::memcpy(buf, pending_.constData(), static_cast<size_t>(n));
  pending_.clear();  // one read takes the bytes; the rest is dropped
  return n;
}

int ClientSocket::sendBuf(const void* buf, int size) {
  if (!isConnected()) return -1;
  if (!buf || size <= 0) return 0;
  const qint64 n = sock_->write(static_cast<const char*>(buf), size);
  if (n < 0) return -1;
  sock_->flush();  // hand the bytes to the system now rather than on the next loop turn
  return static_cast<int>(n);
}

bool ClientSocket::allSent() const { return sock_->bytesToWrite() == 0; }

void ClientSocket::serveWithoutEventLoop(int waitMs) {
  std::vector<pollfd> fds;
  std::vector<QPointer<ClientSocket>> sockets;
  for (ClientSocket* s : liveSockets()) {
    const qintptr fd = s->sock_->socketDescriptor();
    if (!s->isConnected() || fd < 0) continue;
    fds.push_back({static_cast<int>(fd), POLLIN, 0});
    sockets.emplace_back(s);
  }
  ::poll(fds.data(), fds.size(), std::max(0, waitMs));  // with no socket, a pause
  for (std::size_t k = 0; k < fds.size(); ++k) {
    // A handler may have closed or deleted another socket meanwhile.
    if (!sockets[k] || !sockets[k]->isConnected()) continue;
    QTcpSocket* t = sockets[k]->sock_;
    // Reads what came and emits readyRead, all without the loop.
    if (fds[k].revents != 0) t->waitForReadyRead(0);
    if (sockets[k] && t->bytesToWrite() > 0) t->flush();
  }
}

void ClientSocket::handleReadyRead() {
  pending_ = sock_->readAll();
  if (pending_.isEmpty()) return;
  runEventHandler("socket read handler", [this] {
    if (onRead) onRead(*this);
  });
  pending_.clear();
}

void ClientSocket::handleError() {
  int code = static_cast<int>(sock_->error());
  runEventHandler("socket error handler", [this, &code] {
    if (onError) onError(*this, code);
  });
  // Suppressed whatever the handler left in code: a lost link is found by
  // the caller's watchdog.
}

}  // namespace plat
