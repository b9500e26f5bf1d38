#pragma once
// Non-blocking TCP client link over QTcpSocket with the low-delay option on,
// so an answer never waits for Nagle's algorithm. Each read event hands over
// the bytes that arrived, taken as one frame. Errors are suppressed: the error
// handler may look at the code and clear it; a lost link is found by the
// caller's watchdog.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QTcpSocket;

namespace plat {

class ClientSocket : public QObject {
  Q_OBJECT
 public:
  explicit ClientSocket(QObject* parent = nullptr);
  ~ClientSocket() override;

  QString address() const { return address_; }
  void setAddress(const QString& a) { address_ = a; }
  int port() const { return port_; }
  void setPort(int p) { port_ = p; }

  void open();   // starts connecting; does nothing while open
  void close();  // drops the connection and any unread bytes
  bool isOpen() const;      // connecting or connected
  bool isConnected() const;

  // Inside the read handler: how many bytes the current read brought, and a
  // copy of up to size of them (the rest of this read is dropped).
  int receiveLength() const { return static_cast<int>(pending_.size()); }
  int receiveBuf(void* buf, int size);
  // Queues bytes for sending; returns how many were accepted (-1 when closed).
  int sendBuf(const void* buf, int size);
  // Every byte queued by sendBuf has been handed to the system.
  bool allSent() const;

  // Serves every connected socket without the event loop (the display is
  // gone and the loop can no longer run): waits at most waitMs for bytes on
  // any of them, runs the read handler of each that has some and hands on
  // what waits to be sent.
  static void serveWithoutEventLoop(int waitMs);

  std::function<void(ClientSocket&)> onRead;
  std::function<void(ClientSocket&, int& errorCode)> onError;

 private:
  void handleReadyRead();
  void handleError();

  QTcpSocket* sock_;
  QString address_;
  int port_ = 5003;
  QByteArray pending_;
};

}  // namespace plat
