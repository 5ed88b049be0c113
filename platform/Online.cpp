/*
 * Decides whether the computer counts as online. A definite answer from Qt's reachability backend
 * is final; without a backend, or when it says Unknown, the network interfaces are searched for a
 * usable address.
 */
#include "Online.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkInterface>

namespace platform {

namespace {

bool Routable(const QHostAddress& address) {
    return !address.isLoopback() && !address.isLinkLocal() && !address.isNull() &&
           !address.isMulticast();
}

bool AnyInterfaceUp() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : interfaces) {
        auto flags = nic.flags();
        // An interface can be enabled without being operational, so both flags are asked for.
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = nic.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            if (Routable(entry.ip()))
                return true;
    }
    return false;
}

} // namespace

bool ComputerIsOnline() {
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation* info = QNetworkInformation::instance();
        switch (info->reachability()) {
        case QNetworkInformation::Reachability::Online:
            return true;
        case QNetworkInformation::Reachability::Disconnected:
        // Reaching only the local network or site is not enough to count as online.
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
            return false;
        case QNetworkInformation::Reachability::Unknown:
            break;
        }
    }
    return AnyInterfaceUp();
}

} // namespace platform
