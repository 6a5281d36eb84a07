#include "FakeVMixApi.h"
#include "VMixApiPoller.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

QMutex logMutex;
QStringList logLines;

void collectMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const QMutexLocker locker(&logMutex);
    logLines.append(message);
}

} // namespace

class VMixApiPollerTest : public QObject
{
    Q_OBJECT

    // A port on which nobody listens.
    static quint16 closedPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

private Q_SLOTS:
    void pollsAtOnceAndEveryInterval()
    {
        FakeVMixApi vmix;
        QVERIFY(vmix.listen());
        VMixApiPoller poller;
        const QDateTime before = QDateTime::currentDateTimeUtc();
        poller.start(vmix.endpoint(), 300);
        // The first GET goes out at once, not at the first tick.
        QVERIFY(poller.lastPollAt().isValid());
        QVERIFY(poller.lastPollAt() >= before);
        QTRY_VERIFY_WITH_TIMEOUT(vmix.requests().size() >= 4, 5000);
        for (const FakeHttpRequest &request : vmix.requests()) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.path, QStringLiteral("/api/"));
        }
        QTRY_COMPARE(poller.xml(), QStringLiteral("<vmix><version>27.0.0.49</version></vmix>"));
        QVERIFY(poller.lastPollAt().isValid());
        QCOMPARE(poller.lastPollAt().timeSpec(), Qt::UTC);
        QVERIFY(poller.lastPollSuccessAt().isValid());
        QCOMPARE(poller.lastError(), QString());
        poller.stop();
    }

    void refusedConnectionIsReportedEveryTick()
    {
        VMixApiPoller poller;
        QSignalSpy errors(&poller, &VMixApiPoller::pollingError);
        poller.start(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort()), 200);
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 2, 5000);
        const QRegularExpression pattern(R"(^Polling vMix API failed: 1 \(.+\)\.$)");
        for (const QList<QVariant> &error : std::as_const(errors))
            QVERIFY2(pattern.match(error.at(0).toString()).hasMatch(),
                     qPrintable(error.at(0).toString()));
        QCOMPARE(poller.lastError(), errors.constLast().at(0).toString());
        QVERIFY(!poller.lastPollSuccessAt().isValid());
        QVERIFY(poller.lastPollAt().isValid());
        poller.stop();
    }

    void successKeepsTheLastError()
    {
        FakeVMixApi vmix;
        QVERIFY(vmix.listen());
        vmix.setStatus(500);
        VMixApiPoller poller;
        QSignalSpy errors(&poller, &VMixApiPoller::pollingError);
        poller.start(vmix.endpoint(), 200);
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 1, 5000);
        const QString failure = poller.lastError();
        QVERIFY(failure.startsWith("Polling vMix API failed: 401 ("));

        vmix.setStatus(200);
        vmix.setXml("<vmix>new</vmix>");
        QTRY_COMPARE_WITH_TIMEOUT(poller.xml(), QStringLiteral("<vmix>new</vmix>"), 5000);
        QVERIFY(poller.lastPollSuccessAt().isValid());
        QCOMPARE(poller.lastError(), failure);
        poller.stop();
    }

    void stopClearsEverything()
    {
        FakeVMixApi vmix;
        QVERIFY(vmix.listen());
        VMixApiPoller poller;
        poller.start(vmix.endpoint(), 5000);
        QTRY_VERIFY(!poller.xml().isEmpty());
        poller.stop();
        QVERIFY(!poller.lastPollAt().isValid());
        QVERIFY(!poller.lastPollSuccessAt().isValid());
        QCOMPARE(poller.lastError(), QString());
        QCOMPARE(poller.xml(), QString());
        // No more requests once stopped.
        const qsizetype count = vmix.requests().size();
        QTest::qWait(300);
        QCOMPARE(vmix.requests().size(), count);
    }

    void lateAnswersAreIgnored_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("success") << 200;
        QTest::newRow("failure") << 500;
    }

    void lateAnswersAreIgnored()
    {
        QFETCH(int, status);
        FakeVMixApi vmix;
        QVERIFY(vmix.listen());
        vmix.setStatus(status);
        vmix.setHoldAnswers(true);
        VMixApiPoller poller;
        QSignalSpy errors(&poller, &VMixApiPoller::pollingError);
        poller.start(vmix.endpoint(), 5000);
        QTRY_COMPARE(vmix.heldAnswerCount(), 1);
        poller.stop();
        vmix.releaseHeldAnswers();
        QTest::qWait(200);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(poller.xml(), QString());
        QVERIFY(!poller.lastPollSuccessAt().isValid());
        QCOMPARE(poller.lastError(), QString());
    }

    void answerOfAnEarlierRunIsAbandoned_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("stop, then start") << true;
        QTest::newRow("start again") << false;
    }

    // A slow vMix: the request still on its way when the recording stops must not set the next
    // recording's answer.
    void answerOfAnEarlierRunIsAbandoned()
    {
        QFETCH(bool, stopFirst);
        FakeVMixApi earlier;
        FakeVMixApi later;
        QVERIFY(earlier.listen());
        QVERIFY(later.listen());
        earlier.setXml("<vmix>earlier</vmix>");
        earlier.setHoldAnswers(true);
        later.setXml("<vmix>later</vmix>");
        later.setHoldAnswers(true);
        VMixApiPoller poller;
        QSignalSpy errors(&poller, &VMixApiPoller::pollingError);
        poller.start(earlier.endpoint(), 60000);
        QTRY_COMPARE(earlier.heldAnswerCount(), 1);
        if (stopFirst)
            poller.stop();
        poller.start(later.endpoint(), 60000);
        QTRY_COMPARE(later.heldAnswerCount(), 1);
        // Abandoned at once, well before its own time-out.
        QTRY_COMPARE_WITH_TIMEOUT(earlier.awaitedHeldAnswerCount(), 0, 2000);
        earlier.releaseHeldAnswers();
        QCOMPARE(poller.xml(), QString());

        later.releaseHeldAnswers();
        QTRY_COMPARE(poller.xml(), QStringLiteral("<vmix>later</vmix>"));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(poller.lastError(), QString());
        poller.stop();
    }

    // vMix's address may carry its user and password: neither is ever logged, nor reported.
    void credentialsStayOutOfLogAndErrors()
    {
        FakeVMixApi vmix;
        QVERIFY(vmix.listen());
        vmix.setStatus(500);
        const QString endpoint =
            QStringLiteral("http://vmix-user:pw-4711@127.0.0.1:%1/api/").arg(vmix.port());
        const QString shown = QStringLiteral("http://127.0.0.1:%1/api/").arg(vmix.port());
        const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
        {
            const QMutexLocker locker(&logMutex);
            logLines.clear();
        }
        VMixApiPoller poller;
        QSignalSpy errors(&poller, &VMixApiPoller::pollingError);
        poller.start(endpoint, 200);
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 2, 5000);
        poller.stop();
        poller.start(QStringLiteral("ftp://vmix-user:pw-4711@127.0.0.1/api/"), 200);
        qInstallMessageHandler(previous);

        const QMutexLocker locker(&logMutex);
        QVERIFY(logLines.filter(shown).size() >= 2);
        QStringList reported = logLines;
        for (const QList<QVariant> &error : std::as_const(errors))
            reported << error.at(0).toString();
        reported << poller.lastError();
        for (const QString &line : std::as_const(reported)) {
            QVERIFY2(!line.contains("pw-4711") && !line.contains("vmix-user"), qPrintable(line));
        }
    }

    void hungVMixTimesOutWithinOneInterval()
    {
        FakeVMixApi vmix;
        QVERIFY(vmix.listen());
        vmix.setHoldAnswers(true);
        VMixApiPoller poller;
        QSignalSpy errors(&poller, &VMixApiPoller::pollingError);
        poller.start(vmix.endpoint(), 300);
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 1, 5000);
        QVERIFY2(errors.at(0).at(0).toString().startsWith("Polling vMix API failed: 5 ("),
                 qPrintable(errors.at(0).at(0).toString()));
        poller.stop();
    }

    void restartReplacesEndpointAndInterval()
    {
        FakeVMixApi first;
        FakeVMixApi second;
        QVERIFY(first.listen());
        QVERIFY(second.listen());
        VMixApiPoller poller;
        poller.start(first.endpoint(), 5000);
        QTRY_COMPARE(first.requests().size(), 1);
        poller.start(second.endpoint(), 200);
        QTRY_VERIFY_WITH_TIMEOUT(second.requests().size() >= 3, 5000);
        QCOMPARE(first.requests().size(), 1);
        poller.stop();
    }

    void intervalOutsideTheRangeIsBounded_data()
    {
        QTest::addColumn<qlonglong>("interval");
        QTest::newRow("zero") << qlonglong(0);
        QTest::newRow("negative") << qlonglong(-5);
    }

    void intervalOutsideTheRangeIsBounded()
    {
        QFETCH(qlonglong, interval);
        FakeVMixApi vmix;
        QVERIFY(vmix.listen());
        VMixApiPoller poller;
        poller.start(vmix.endpoint(), interval);
        // Polled at the shortest interval: neither on every pass of the event loop nor never.
        QTRY_VERIFY_WITH_TIMEOUT(vmix.requests().size() >= 3, 5000);
        QElapsedTimer clock;
        clock.start();
        const qsizetype before = vmix.requests().size();
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= 1000, 2000);
        const qsizetype polls = vmix.requests().size() - before;
        QVERIFY2(polls >= 3 && polls <= 12, qPrintable(QString::number(polls)));
        poller.stop();
    }

    void hungVMixTimesOutWithinFiveSeconds()
    {
        FakeVMixApi vmix;
        QVERIFY(vmix.listen());
        vmix.setHoldAnswers(true);
        VMixApiPoller poller;
        QSignalSpy errors(&poller, &VMixApiPoller::pollingError);
        QElapsedTimer clock;
        clock.start();
        poller.start(vmix.endpoint(), 60000);
        QVERIFY(errors.wait(8000));
        QVERIFY2(clock.elapsed() >= 4500 && clock.elapsed() < 8000,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(errors.at(0).at(0).toString().startsWith("Polling vMix API failed: 5 ("),
                 qPrintable(errors.at(0).at(0).toString()));
        poller.stop();
    }

    void hugeAnswerIsCutAtOneMebibyte()
    {
        FakeVMixApi vmix;
        QVERIFY(vmix.listen());
        QByteArray xml = "<vmix>" + QByteArray(10 * 1024 * 1024, 'x') + "</vmix>";
        vmix.setXml(xml);
        VMixApiPoller poller;
        QSignalSpy errors(&poller, &VMixApiPoller::pollingError);
        poller.start(vmix.endpoint(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(poller.lastPollSuccessAt().isValid(), 10000);
        QCOMPARE(poller.xml().size(), VMixApiPoller::maxAnswerBytes);
        QCOMPARE(poller.xml().toUtf8(), xml.left(VMixApiPoller::maxAnswerBytes));
        QCOMPARE(errors.count(), 0);
        poller.stop();
    }

    void onlyHttpEndpointsArePolled_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("ftp") << "ftp://127.0.0.1/api/";
        QTest::newRow("no URL") << "vmix";
    }

    void onlyHttpEndpointsArePolled()
    {
        QFETCH(QString, endpoint);
        VMixApiPoller poller;
        QSignalSpy errors(&poller, &VMixApiPoller::pollingError);
        poller.start(endpoint, 200);
        QCOMPARE(errors.count(), 1);
        QVERIFY2(errors.at(0).at(0).toString().contains("is not an http or https address"),
                 qPrintable(errors.at(0).at(0).toString()));
        QVERIFY(!poller.lastPollAt().isValid());
        QTest::qWait(500);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(poller.xml(), QString());
    }
};

QTEST_GUILESS_MAIN(VMixApiPollerTest)
#include "tst_vmixapipoller.moc"
