/*
 * Creates the network manager as a child of the application object and watches it through a
 * QPointer, so a call after its deletion makes a new one instead of returning a dead pointer.
 */
#include "VexlorOS/app/AppNetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

namespace vexlor {

QNetworkAccessManager *appNetworkSession()
{
    static QPointer<QNetworkAccessManager> session;
    if (!session)
        session = new QNetworkAccessManager(QCoreApplication::instance());
    return session;
}

} // namespace vexlor
