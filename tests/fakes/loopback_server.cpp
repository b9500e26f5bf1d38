/*
 * Runs a one-client TCP server on Qt's event loop, with a wait that keeps the loop turning.
 * Connections and incoming data are handled only while that loop runs, so a test that blocks the
 * server's thread sees neither. Dropping the client keeps the bytes recorded so far.
 */
#include "fakes/loopback_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace fakes {

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
  if (pred()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(2);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (pred()) loop.quit();
  });
  // The loop is the timer's context, so returning early also cancels this shot.
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  // Asked once more, as the loop may have ended by timeout; pred must therefore bear repeated
  // calls.
  return pred();
}

LoopbackServer::LoopbackServer(const QString& address, quint16 port) : server_(new QTcpServer(this)) {
  QObject::connect(server_, &QTcpServer::newConnection, this, [this] { acceptPending(); });
  server_->listen(QHostAddress(address), port);
}

LoopbackServer::~LoopbackServer() { stop(); }

bool LoopbackServer::isListening() const { return server_->isListening(); }

QString LoopbackServer::errorString() const { return server_->errorString(); }

bool LoopbackServer::hasClient() const {
  return client_ && client_->state() == QAbstractSocket::ConnectedState;
}

void LoopbackServer::acceptPending() {
  while (QTcpSocket* s = server_->nextPendingConnection()) {
    ++connections_;
    // One client at a time, like a device: a newer connection replaces the older.
    if (client_) {
      // Disconnected first, so the old socket's signals no longer reach this server.
      client_->disconnect(this);
      client_->abort();
      client_->deleteLater();
    }
    client_ = s;
    QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
      const QByteArray chunk = s->readAll();
      received_ += chunk;
      if (onReceive && !chunk.isEmpty()) onReceive(chunk);
    });
  }
}

bool LoopbackServer::send(const QByteArray& bytes) {
  if (!hasClient()) return false;
  if (client_->write(bytes) != bytes.size()) return false;
  // Hands over what the socket takes without waiting; true means queued, not received.
  client_->flush();
  return true;
}

void LoopbackServer::dropClient() {
  if (!client_) return;
  client_->disconnect(this);
  client_->abort();
  // Deferred, because onReceive may drop the client from inside the socket's own readyRead.
  client_->deleteLater();
  client_ = nullptr;
}

void LoopbackServer::stop() {
  dropClient();
  server_->close();
}

}  // namespace fakes
