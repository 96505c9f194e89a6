#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A small HTTP server on 127.0.0.1 run by the test itself: it records each request's head and
// gives one prepared answer, or none at all (the connection stays open, silent). Main thread.
class TLocalHttpServer : public QObject {
 public:
  TLocalHttpServer();

  // "http://127.0.0.1:<port>".
  QString Address() const;
  // Every later request gets this status and body; with `declareLength` a Content-Length header,
  // otherwise the body runs until the connection closes.
  void Answer(int status, const QByteArray& body, bool declareLength = true);
  // Later requests get no answer.
  void Silent() { silent_ = true; }

  // The heads of the requests received, in order.
  QStringList Requests;

 private:
  void Accept();
  void Serve(QTcpSocket* socket, QByteArray& received);

  QTcpServer server_;
  bool silent_ = false;
  int status_ = 200;
  QByteArray body_;
  bool declareLength_ = true;
  QList<QPointer<QTcpSocket>> held_;  // silent connections, kept open
};
