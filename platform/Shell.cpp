/*
 * Passes files and addresses on to the desktop, through Qt for opening and over the D-Bus session
 * bus for the properties window.
 */
#include "Shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>

namespace platform {

void Shell::Open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

bool Shell::ShowFileProperties(const QUrl& file, QWidget*) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
    // The encoded address is plain ASCII, so the Latin-1 conversion loses nothing.
    call << QStringList{QString::fromLatin1(file.toEncoded())} << QString();
    // Blocks the caller for up to three seconds; an error or a timeout gives false.
    QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace platform
