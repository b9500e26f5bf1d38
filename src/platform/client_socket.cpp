#include "platform/client_socket.h"

#include <QTcpSocket>
#include <algorithm>
#include <cstring>

#include "platform/guard.h"

namespace plat {

ClientSocket::ClientSocket(QObject* parent) : QObject(parent), sock_(new QTcpSocket(this)) {
  connect(sock_, &QTcpSocket::connected, this,
          [this] { sock_->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
  connect(sock_, &QTcpSocket::readyRead, this, [this] { handleReadyRead(); });
  connect(sock_, &QTcpSocket::errorOccurred, this, [this] { handleError(); });
}

ClientSocket::~ClientSocket() {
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
