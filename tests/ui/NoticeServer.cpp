/*
 * Serves canned HTTP answers on the local host from the event loop of the thread that made it.
 * Each connection collects its request in socket properties until the headers are complete, then
 * gets one answer from the routes set by the test, or a 404. A normal reply is sent by a timer
 * after its delay; an endless one is fed chunk by chunk as the client takes it.
 */
#include "NoticeServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

NoticeServer::NoticeServer() {
    // Port 0 lets the system choose a free port, which Port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        }
    });
}

void NoticeServer::Set(const QByteArray& pathAndQuery, const Response& response) {
    routes_[pathAndQuery] = response;
}

void NoticeServer::Serve(QTcpSocket* socket) {
    // A request can arrive in several pieces, so the bytes so far stay on the socket until the
    // blank line ends the headers. The "answered" mark keeps later bytes from starting a second
    // reply.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    // The second word of "GET /a?b=1 HTTP/1.1" is "/a?b=1", so the query is part of the route's
    // key.
    const QByteArray path = request.split(' ').value(1);
    ++counts_[path];
    const Response r = routes_.value(path, Response{404, "text/plain", "not found", 0, {}});
    if (r.endless) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n");
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { Feed(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { endlessClosed_ = true; });
        Feed(socket);
        return;
    }
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
    reply += "Content-Type: " + r.contentType + "\r\n";
    if (!r.location.isEmpty())
        reply += "Location: " + r.location + "\r\n";
    reply += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n" + r.body;
    // The client may hang up during the delay and the socket is then deleted; the QPointer turns
    // null instead of dangling.
    QPointer<QTcpSocket> alive(socket);
    QTimer::singleShot(r.delayMs, this, [alive, reply] {
        if (!alive || alive->state() != QAbstractSocket::ConnectedState)
            return;
        alive->write(reply);
        alive->disconnectFromHost();
    });
}

void NoticeServer::Feed(QTcpSocket* socket) {
    constexpr qint64 kChunk = 64 * 1024;
    constexpr qint64 kBound = qint64{1} << 30; // the test's own end: it never runs for ever
    static const QByteArray chunk =
        QByteArray::number(kChunk, 16) + "\r\n" + QByteArray(kChunk, 'x') + "\r\n";
    // At most about 256 KiB wait unsent, so memory stays small with a slow client. The byte count
    // is shared by all endless replies of this server.
    while (socket->state() == QAbstractSocket::ConnectedState &&
           socket->bytesToWrite() < 4 * kChunk && endlessBytes_ < kBound) {
        socket->write(chunk);
        endlessBytes_ += kChunk;
    }
}
