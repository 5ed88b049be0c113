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
        QByteArray location; // for a redirect
    };
    NoticeServer();
    quint16 Port() const { return server_.serverPort(); }
    void Set(const QByteArray& pathAndQuery, const Response& response);
    int Requests(const QByteArray& pathAndQuery) const { return counts_.value(pathAndQuery); }

private:
    void Serve(class QTcpSocket* socket);
    QTcpServer server_;
    QHash<QByteArray, Response> routes_;
    QHash<QByteArray, int> counts_;
};
