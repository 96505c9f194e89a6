/*
 * Serves the test's HTTP requests on a localhost port chosen by the system. Accept gives each new
 * connection its own buffer. Serve appends incoming bytes to that buffer until the blank line that
 * ends the head, records the head, and then either holds the socket open when silent or writes the
 * answer set by Answer and closes the connection.
 */
#include "tests/update/LocalHttpServer.h"

#include <memory>

#include <QHostAddress>

#include <gtest/gtest.h>

TLocalHttpServer::TLocalHttpServer() {
  // Port 0 lets the system pick a free port, which Address reads back with serverPort.
  EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0)) << server_.errorString().toStdString();
  connect(&server_, &QTcpServer::newConnection, this, &TLocalHttpServer::Accept);
}

QString TLocalHttpServer::Address() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void TLocalHttpServer::Answer(int status, const QByteArray& body, bool declareLength) {
  silent_ = false;
  status_ = status;
  body_ = body;
  declareLength_ = declareLength;
}

void TLocalHttpServer::Accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // The lambda holds the buffer through a shared pointer, so bytes that arrive over several
    // readyRead events build up for each connection separately.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this,
            [this, socket, received] { Serve(socket, *received); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void TLocalHttpServer::Serve(QTcpSocket* socket, QByteArray& received) {
  received += socket->readAll();
  const qsizetype end = received.indexOf("\r\n\r\n");
  if (end < 0)
    return;
  Requests << QString::fromLatin1(received.left(end));
  received.clear();
  if (silent_) {
    held_ << socket;
    return;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status_) + " Status\r\n" +
                    "Content-Type: text/xml\r\nConnection: close\r\n";
  if (declareLength_)
    head += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
  socket->write(head + "\r\n" + body_);
  socket->disconnectFromHost();
}
