#include "NoticeServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

NoticeServer::NoticeServer() {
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
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QByteArray path = request.split(' ').value(1);
    ++counts_[path];
    const Response r = routes_.value(path, Response{404, "text/plain", "not found", 0, {}});
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
    reply += "Content-Type: " + r.contentType + "\r\n";
    if (!r.location.isEmpty())
        reply += "Location: " + r.location + "\r\n";
    reply += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n" + r.body;
    QPointer<QTcpSocket> alive(socket);
    QTimer::singleShot(r.delayMs, this, [alive, reply] {
        if (!alive || alive->state() != QAbstractSocket::ConnectedState)
            return;
        alive->write(reply);
        alive->disconnectFromHost();
    });
}
