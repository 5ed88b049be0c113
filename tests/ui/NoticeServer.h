#pragma once

// A small HTTP server on 127.0.0.1 for the notice page: each path answers with what the test
// set for it, looked up when the request arrives, after an optional delay.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>

class NoticeServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray contentType = "text/html";
        QByteArray body;
        int delayMs = 0;
        QByteArray location;  // for a redirect
        bool endless = false; // a chunked body of "x" that never ends (bounded here at 1 GiB)
    };
    NoticeServer();
    quint16 Port() const { return server_.serverPort(); }
    void Set(const QByteArray& pathAndQuery, const Response& response);
    int Requests(const QByteArray& pathAndQuery) const { return counts_.value(pathAndQuery); }
    // Bytes of endless bodies written so far, and whether the client hung up on one.
    qint64 EndlessBytes() const { return endlessBytes_; }
    bool EndlessClosed() const { return endlessClosed_; }

private:
    void Serve(class QTcpSocket* socket);
    void Feed(class QTcpSocket* socket);
    QTcpServer server_;
    QHash<QByteArray, Response> routes_;
    QHash<QByteArray, int> counts_;
    qint64 endlessBytes_ = 0;
    bool endlessClosed_ = false;
};
