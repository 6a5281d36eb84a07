#pragma once

#include <QString>
#include <QUrl>

// Which addresses the program may send credentials or forward data to. Plain http is accepted
// for this computer only (the test services, a local proxy): anywhere else it would carry the
// user's token and the storage credentials in clear text.
class EndpointPolicy
{
public:
    // Empty when url may carry credentials; otherwise the message that refuses it. what names the
    // address for the user ("web service", "storage").
    [[nodiscard]] static QString refusalForCredentials(const QUrl &url, const QString &what);
    // Empty when url is an http or https address with a host.
    [[nodiscard]] static QString refusalForPolling(const QUrl &url, const QString &what);

    [[nodiscard]] static bool isLoopbackHost(const QString &host);

    // url as it may be logged or passed on: without the user name and password someone wrote into
    // it (http://user:password@host/), the rest unchanged.
    [[nodiscard]] static QString withoutUserInfo(const QUrl &url);
};
