#include "EndpointPolicy.h"
#include "FakeWebService.h"
#include "LoginSettings.h"
#include "WebApi.h"
#include "WebApiReply.h"

#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class WebApiTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_configHome;
    FakeWebService m_service;

    // Waits for the reply's one signal; true when it was finished().
    static bool waitForReply(WebApiReply *reply)
    {
        QSignalSpy finished(reply, &WebApiReply::finished);
        QSignalSpy failed(reply, &WebApiReply::error);
        if (!QTest::qWaitFor([&] { return finished.count() + failed.count() > 0; }, 10000))
            return false;
        return finished.count() == 1;
    }

    FakeHttpRequest lastRequest() const { return m_service.requests().constLast(); }

    // A failed login leaves WebApi with no credentials at all.
    void logOut()
    {
        FakeHttpResponse refused;
        refused.status = 401;
        refused.body = R"({"message":"Wrong e-mail or password."})";
        m_service.queueAnswer(FakeWebService::loginPath, refused);
        QSignalSpy failed(WebApi::instance(), &WebApi::loginFailed);
        WebApi::instance()->login("nobody@example.org", "wrong");
        QVERIFY(failed.wait());
        QVERIFY(!WebApi::instance()->isLoggedIn());
    }

    void logIn()
    {
        QSignalSpy success(WebApi::instance(), &WebApi::loginSuccessful);
        WebApi::instance()->login("speaker@example.org", "secret-password");
        QVERIFY(success.wait());
    }

    void createStream()
    {
        WebApiReply *reply = WebApi::instance()->createLiveStream("Talk", false, QString());
        QVERIFY(waitForReply(reply));
    }

    QJsonObject postSomething()
    {
        WebApiReply *reply = WebApi::instance()->sendLiveStreamSlideInfo(1, 2, 3, 4, 5, "b", "p");
        waitForReply(reply);
        return lastRequest().json();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_configHome.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
        QCoreApplication::setOrganizationName("QuilloraTest");
        QCoreApplication::setApplicationName("WebApiTest");
        QVERIFY(m_service.listen());
        qputenv("QUILLORA_API_URL", m_service.url().toUtf8());
    }

    void init()
    {
        m_service.clearRequests();
        m_service.setAnswer(FakeWebService::streamsPath, 200, FakeWebService::streamAnswer({}));
    }

    void addressesComeFromEnvironmentOrBuild()
    {
        QCOMPARE(WebApi::apiUrl(), QUrl(m_service.url()));
        qunsetenv("QUILLORA_SITE_URL");
        QCOMPARE(WebApi::siteUrl(), QStringLiteral(QUILLORA_DEFAULT_SITE_URL));
        qputenv("QUILLORA_SITE_URL", "http://127.0.0.1:9999");
        QCOMPARE(WebApi::siteUrl(), QStringLiteral("http://127.0.0.1:9999"));
        qunsetenv("QUILLORA_SITE_URL");
        QVERIFY(QUrl(QStringLiteral(QUILLORA_DEFAULT_API_URL)).host().endsWith(".example"));
    }

    void requestIsBuiltOnTheBaseAddress()
    {
        const QNetworkRequest request = WebApi::instance()->createRequest("/api/v1/login");
        QCOMPARE(request.url().scheme(), QStringLiteral("http"));
        QCOMPARE(request.url().host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(request.url().port(), int(m_service.port()));
        QCOMPARE(request.url().path(), QStringLiteral("/api/v1/login"));
        QVERIFY(!request.url().hasQuery());
        QCOMPARE(request.header(QNetworkRequest::ContentTypeHeader).toString(),
                 QStringLiteral("application/json"));
        QCOMPARE(request.transferTimeout(), 30000);
    }

    void requestUrlKeepsTheBasePath_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("host") << "https://api.example.org"
                              << "https://api.example.org:443/api/v1/login";
        QTest::newRow("host and slash") << "https://api.example.org/"
                                        << "https://api.example.org:443/api/v1/login";
        QTest::newRow("prefix") << "https://api.example.org/quillora"
                                << "https://api.example.org:443/quillora/api/v1/login";
        QTest::newRow("prefix and slash") << "https://api.example.org/quillora/"
                                          << "https://api.example.org:443/quillora/api/v1/login";
        QTest::newRow("port and deeper prefix") << "http://127.0.0.1:3000/a/b//"
                                                << "http://127.0.0.1:3000/a/b/api/v1/login";
        QTest::newRow("escaped prefix") << "https://api.example.org/my%20service/"
                                        << "https://api.example.org:443/my%20service/api/v1/login";
    }

    void requestUrlKeepsTheBasePath()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(WebApi::requestUrl(QUrl(base), "/api/v1/login").toString(QUrl::FullyEncoded),
                 expected);
    }

    // A web service below a path of its own host gets every request there.
    void requestsGoBelowTheBasePath()
    {
        const QUrl base(m_service.url() + "/quillora/");
        const QString prefixed = "/quillora" + FakeWebService::loginPath;
        m_service.setAnswer(prefixed, 200, QJsonObject{{"status", "ok"}});
        WebApiReply *reply = WebApi::instance()->post(
            QNetworkRequest(WebApi::requestUrl(base, FakeWebService::loginPath)), {});
        QVERIFY(waitForReply(reply));
        QCOMPARE(lastRequest().path, prefixed);
    }

    void loginSendsExactlyThreeFields()
    {
        logIn();
        const FakeHttpRequest request = lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, FakeWebService::loginPath);
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.body, QByteArray(R"({"recording_app_version":"150",)"
                                          R"("user_email":"speaker@example.org",)"
                                          R"("user_password":"secret-password"})"));
        QVERIFY(WebApi::instance()->isLoggedIn());
    }

    void loginAnnouncesLogoutFirst()
    {
        QSignalSpy loggedIn(WebApi::instance(), &WebApi::property_loggedInChanged);
        logIn();
        QCOMPARE(loggedIn.count(), 2);
        QCOMPARE(loggedIn.at(0).at(0).toBool(), false);
        QCOMPARE(loggedIn.at(1).at(0).toBool(), true);
    }

    void loggedInBodiesCarryUserCredentials()
    {
        logOut();
        logIn();
        const QJsonObject body = postSomething();
        QCOMPARE(body.value("user_email").toString(), QStringLiteral("speaker@example.org"));
        QCOMPARE(body.value("user_token").toString(), QStringLiteral("user-token-1"));
        QVERIFY(!body.contains("recording_app_stream_token"));
    }

    void failedLoginLeavesNoCredentials()
    {
        logIn();
        QSignalSpy success(WebApi::instance(), &WebApi::loginSuccessful);
        logOut();
        QCOMPARE(success.count(), 0);
        const QJsonObject body = postSomething();
        QCOMPARE(body.keys(), QStringList({"presentation_stream_slide", "recording_app_version"}));
    }

    void loginAnswerWithoutTokenFails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no token") << QByteArray(R"({"user_email":"speaker@example.org"})");
        QTest::newRow("empty token")
            << QByteArray(R"({"user_email":"speaker@example.org","user_token":""})");
        QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>");
    }

    void loginAnswerWithoutTokenFails()
    {
        QFETCH(QByteArray, body);
        logOut();
        m_service.queueAnswer(FakeWebService::loginPath, {200, body, "application/json"});
        QSignalSpy failed(WebApi::instance(), &WebApi::loginFailed);
        QSignalSpy success(WebApi::instance(), &WebApi::loginSuccessful);
        WebApi::instance()->login("speaker@example.org", "secret-password");
        QVERIFY(failed.wait());
        QCOMPARE(success.count(), 0);
        QVERIFY(!WebApi::instance()->isLoggedIn());
        QCOMPARE(WebApi::instance()->loginError(),
                 QStringLiteral("The web service's login answer carries no user token."));
        const QJsonObject sent = postSomething();
        QVERIFY(!sent.contains("user_email"));
        QVERIFY(!sent.contains("user_token"));
    }

    void plainHttpOnlyForThisComputer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://api.example.org" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:3000" << true;
        QTest::newRow("http loopback v4 range") << "http://127.8.0.1" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:9000" << true;
        QTest::newRow("http localhost") << "http://LocalHost:9000" << true;
        QTest::newRow("http elsewhere") << "http://api.example.org" << false;
        QTest::newRow("http private address") << "http://192.168.1.20:9000" << false;
        QTest::newRow("http localhost look-alike") << "http://localhost.example.org" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/" << false;
        QTest::newRow("no host") << "https:///api" << false;
    }

    void plainHttpOnlyForThisComputer()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        const QString refusal =
            EndpointPolicy::refusalForCredentials(QUrl(url), QStringLiteral("web service"));
        QCOMPARE(refusal.isEmpty(), accepted);
        if (!accepted)
            QVERIFY2(refusal.startsWith("The web service address "), qPrintable(refusal));
        // Polling vMix takes any http host, but no other scheme.
        const QString scheme = QUrl(url).scheme();
        QCOMPARE(EndpointPolicy::refusalForPolling(QUrl(url), QStringLiteral("vMix API")).isEmpty(),
                 (scheme == "http" || scheme == "https") && !QUrl(url).host().isEmpty());
    }

    void streamTokenWinsOverUserCredentials()
    {
        logOut();
        logIn();
        createStream();
        QJsonObject body = postSomething();
        QCOMPARE(body.value("recording_app_stream_token").toString(),
                 QStringLiteral("stream-token-1"));
        QVERIFY(!body.contains("user_email"));
        QVERIFY(!body.contains("user_token"));

        // Only a login clears it: a second stream in the same run sends it too.
        m_service.clearRequests();
        createStream();
        body = m_service.requests(FakeWebService::streamsPath).constFirst().json();
        QCOMPARE(body.value("recording_app_stream_token").toString(),
                 QStringLiteral("stream-token-1"));
        QVERIFY(!body.contains("user_email"));
    }

    void versionIsOverwritten()
    {
        const QNetworkRequest request = WebApi::instance()->createRequest("/api/v1/login");
        WebApiReply *reply = WebApi::instance()->post(
            request, QJsonObject{{"recording_app_version", "1"}, {"x", 1}});
        QVERIFY(waitForReply(reply));
        QCOMPARE(lastRequest().json().value("recording_app_version").toString(),
                 QStringLiteral("150"));
        QCOMPARE(lastRequest().json().value("x").toInt(), 1);
    }

    void createBody_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::addColumn<QString>("presentationId");
        QTest::addColumn<QByteArray>("inner");
        QTest::newRow("new") << false << QString()
                             << QByteArray(R"({"connect_to_existing_live_stream":false,)"
                                           R"("title":"My talk"})");
        QTest::newRow("existing") << true << QStringLiteral("501")
                                  << QByteArray(R"({"connect_to_existing_live_stream":true,)"
                                                R"("presentation_id":"501","title":"My talk"})");
    }

    void createBody()
    {
        QFETCH(bool, connect);
        QFETCH(QString, presentationId);
        QFETCH(QByteArray, inner);
        WebApiReply *reply =
            WebApi::instance()->createLiveStream("My talk", connect, presentationId);
        QVERIFY(waitForReply(reply));
        const FakeHttpRequest request = m_service.requests(FakeWebService::streamsPath).constLast();
        QVERIFY2(request.body.startsWith(R"({"presentation_stream":)" + inner + ","),
                 request.body.constData());
    }

    void createWithoutLoginUsesStoredToken()
    {
        logOut();
        LoginSettings::instance()->setLiveStreamToken("stored-token");
        createStream();
        QJsonObject body = m_service.requests(FakeWebService::streamsPath).constLast().json();
        QCOMPARE(body.value("recording_app_stream_token").toString(),
                 QStringLiteral("stored-token"));

        logOut();
        LoginSettings::instance()->setLiveStreamToken(QString());
        createStream();
        body = m_service.requests(FakeWebService::streamsPath).constLast().json();
        QCOMPARE(body.keys(), QStringList({"presentation_stream", "recording_app_version"}));
    }

    void createAnswerIsStoredForLaterRuns()
    {
        LoginSettings *settings = LoginSettings::instance();
        settings->setLiveStreamToken("old-token");
        QJsonObject answer = FakeWebService::streamAnswer({});
        answer.insert("presentation", QJsonObject{{"id", 612}, {"title", "From the service"}});
        m_service.setAnswer(FakeWebService::streamsPath, 200, answer);
        createStream();
        QCOMPARE(settings->liveStreamToken(), QStringLiteral("stream-token-1"));
        QCOMPARE(settings->liveStreamPresentationId(), QStringLiteral("612"));
        QCOMPARE(settings->liveStreamPresentationTitle(), QStringLiteral("From the service"));
        QTRY_COMPARE(QSettings().value("loginSettings/liveStreamToken").toString(),
                     QStringLiteral("stream-token-1"));
    }

    void emptyStreamTokenClearsClientButNotStore()
    {
        logOut();
        logIn();
        FakeWebService::StreamAnswer fields;
        fields.token.clear();
        LoginSettings::instance()->setLiveStreamToken("kept-token");
        m_service.setAnswer(FakeWebService::streamsPath, 200, FakeWebService::streamAnswer(fields));
        createStream();
        QCOMPARE(LoginSettings::instance()->liveStreamToken(), QStringLiteral("kept-token"));
        const QJsonObject body = postSomething();
        QVERIFY(!body.contains("recording_app_stream_token"));
        QCOMPARE(body.value("user_email").toString(), QStringLiteral("speaker@example.org"));
    }

    void announcementFieldsAndTypes()
    {
        WebApiReply *reply = WebApi::instance()->sendLiveStreamSlideInfo(
            5000000000LL, 3, 1700000000123LL, 2, 65432, "bucket-a", "streams/77/1-2.png");
        QVERIFY(waitForReply(reply));
        const FakeHttpRequest request = lastRequest();
        QCOMPARE(request.path, FakeWebService::slidesPath);
        QVERIFY2(request.body.startsWith(
                     R"({"presentation_stream_slide":{"app_start":1700000000123,)"
                     R"("bucket":"bucket-a","path":"streams/77/1-2.png",)"
                     R"("presentation_stream_id":5000000000,"screen":2,"timestamp":65432,)"
                     R"("version":3},)"),
                 request.body.constData());
    }

    void everyRequestRefreshesLastRequestTime()
    {
        LoginSettings *settings = LoginSettings::instance();
        const auto check = [&](const std::function<WebApiReply *()> &send) {
            const QDateTime old = QDateTime::currentDateTime().addDays(-3);
            settings->setLiveStreamLastRequestAt(old);
            QSignalSpy changed(settings, &LoginSettings::property_liveStreamLastRequestAtChanged);
            const QDateTime before = QDateTime::currentDateTime();
            WebApiReply *reply = send();
            QVERIFY(changed.count() >= 1);
            QVERIFY(settings->liveStreamLastRequestAt() >= before.addMSecs(-1));
            waitForReply(reply);
        };
        WebApi *api = WebApi::instance();
        check([&] { return api->login("speaker@example.org", "pw"); });
        check([&] { return api->createLiveStream("t", false, QString()); });
        check([&] { return api->sendLiveStreamSlideInfo(1, 1, 1, 1, 1, "b", "k"); });
        check([&] {
            return api->sendPingData("1", 1, 1, WebApi::RecordingAppPingData{},
                                     WebApi::VMixPingData{});
        });
        check([&] { return api->get(api->createRequest("/api/v1/anything")); });
    }

    void pingBodyHasEveryField()
    {
        WebApi::RecordingAppPingData app;
        app.name = "Quillora Recorder";
        app.version = "150";
        app.startedAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        app.errorMessages = {"a", "b"};
        app.resolutions = {"1920x1080"};
        app.toUploadCount = 2;
        WebApi::VMixPingData vmix;
        vmix.pollingInterval = 5000;
        vmix.pollingEndpoint = "http://vmix-user:pw-4711@192.168.1.20:8088/api/?Function=x";
        WebApiReply *reply = WebApi::instance()->sendPingData("501", 3, 1700000000000LL, app, vmix);
        QVERIFY(waitForReply(reply));
        const QJsonObject ping =
            lastRequest().json().value("presentation_stream_ping_data").toObject();
        QCOMPARE(ping.value("presentation_id").toString(), QStringLiteral("501"));
        const QJsonObject recording =
            ping.value("recording_app").toObject().value("recording").toObject();
        QCOMPARE(recording.value("started_at").toString(), QStringLiteral("2024-03-05T14:07:09Z"));
        QCOMPARE(recording.value("error_messages").toArray().size(), 2);
        QCOMPARE(recording.value("slides_stats").toObject().value("to_upload_count").toInt(), 2);
        QCOMPARE(recording.value("slides_stats").toObject().value("resolutions").toArray().at(0),
                 QJsonValue("1920x1080"));
        const QJsonObject vmixObject = ping.value("vmix").toObject();
        QCOMPARE(vmixObject.value("last_poll_at").toString(), QString());
        QCOMPARE(vmixObject.keys().size(), 7);
        // Where vMix is, but not its credentials.
        QCOMPARE(vmixObject.value("polling_endpoint").toString(),
                 QStringLiteral("http://192.168.1.20:8088/api/?Function=x"));
        QVERIFY(!lastRequest().body.contains("pw-4711"));
        QVERIFY(!lastRequest().body.contains("vmix-user"));
    }

    void replyReportsOnceAndDeletesItself()
    {
        FakeHttpResponse failure;
        failure.status = 422;
        failure.body = R"({"message":"No such presentation."})";
        m_service.queueAnswer(FakeWebService::streamsPath, failure);
        QPointer<WebApiReply> reply = WebApi::instance()->createLiveStream("t", true, "1");
        QSignalSpy finished(reply.data(), &WebApiReply::finished);
        QString message;
        connect(reply, &WebApiReply::error, this, [&](QNetworkReply::NetworkError) {
            message = reply->jsonResponse().value("message").toString();
        });
        QTRY_VERIFY(reply.isNull());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(message, QStringLiteral("No such presentation."));

        QPointer<WebApiReply> ok = WebApi::instance()->createLiveStream("t", true, "1");
        QSignalSpy okFinished(ok.data(), &WebApiReply::finished);
        QSignalSpy okError(ok.data(), &WebApiReply::error);
        QTRY_VERIFY(ok.isNull());
        QCOMPARE(okFinished.count(), 1);
        QCOMPARE(okError.count(), 0);
    }

    void nonJsonAnswerIsNoError()
    {
        m_service.queueAnswer(FakeWebService::slidesPath, {200, "not json", "text/plain"});
        WebApiReply *reply = WebApi::instance()->sendLiveStreamSlideInfo(1, 1, 1, 1, 1, "b", "k");
        QSignalSpy finished(reply, &WebApiReply::finished);
        bool empty = false;
        connect(reply, &WebApiReply::finished, this, [&] {
            empty = reply->jsonResponse().isEmpty() && reply->response() == "not json";
        });
        QVERIFY(finished.wait());
        QVERIFY(empty);
    }
};

QTEST_GUILESS_MAIN(WebApiTest)
#include "tst_webapi.moc"
