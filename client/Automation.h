#pragma once
// Test-only remote control: with HALWICK_AUTOMATION set to a socket path, the program
// answers requests (one JSON object a line) on that local socket: it describes its frames
// and dialogs, runs commands, fills and clicks dialog controls, runs page script and grabs
// the screen. Without the variable nothing listens.
#include <QObject>

class QLocalServer;
class QLocalSocket;

class CAutomation : public QObject {
  Q_OBJECT

 public:
  void Start();

 private:
  void Serve(QLocalSocket* socket);
  QByteArray Answer(const QByteArray& request);

  QLocalServer* m_server = nullptr;
};
