// The real program alerting: a webhook server that takes 30 s to answer never delays a tick, a retried
// alert carries its own capture's picture, a page that stopped reloading alerts once, a background watch in
// trouble alerts once a run and shows in 收入历史, and the sound and the popup keep quiet hours of their own
// only when asked.

#include "app/CapturePipeline.h"
#include "app/TForm1.h"
#include "core/Handlers.h"
#include "core/Settings.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "monitor/MonitorState.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/WatchFleet.h"
#include "monitor/WatchRunner.h"
#include "notify/NotifyPanel.h"
#include "popup/TForm2.h"
#include "settings/SettingsWindow.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HttpServer.h"
#include "tests/support/JpegInspector.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/MovedClock.h"
#include "tests/support/NotifyFixture.h"
#include "tests/support/Pixels.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"

#include <QColor>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>

using namespace korvane;
using namespace korvane::test;

namespace {

// An earnings page on loopback, at /earnings, while status is 200; with another status, that status
// alone: 204 stops every reload.
struct EarningsPage
{
    EarningsPage()
    {
        server.listen();
        server.setHandler("/earnings", [this](const HttpRequest&) {
            HttpResponse page;
            page.status = status;
            if (status == 200)
                page.body = "<!DOCTYPE html><html><body style='margin:0;font-size:20px'>今日收入 "
                            "¥1,000.50</body></html>";
            return page;
        });
    }
    QString url() { return server.url("/earnings"); }

    HttpServer server;
    int status = 200;
};

} // namespace

class TestNotifyProgram : public NotifyFixture
{
    Q_OBJECT

private slots:
    void aSlowServerNeverDelaysATick();
    void aRetriedAlertCarriesItsOwnCapturesPicture();
    void aPageThatStoppedReloadingAlertsOnceAndSaysSo();
    void aBackgroundWatchInTroubleAlertsOnceARunAndShowsInTheHistory();
    void soundAndPopupKeepQuietHoursOnlyWhenAsked();

private:
    // A notifier that sends the pictures of the program's own history.
    std::unique_ptr<Notifier> historyNotifier()
    {
        return notifier(Quick,
                        QFileInfo(HistoryStore::defaultPath()).absolutePath() + QStringLiteral("/captures"));
    }
};

void TestNotifyProgram::aSlowServerNeverDelaysATick()
{
    HttpServer earnings;
    QVERIFY(earnings.listen());
    HttpResponse page;
    page.body =
        "<!DOCTYPE html><html><body style='margin:0'><div style='position:absolute;left:20px;top:20px;"
        "font-size:20px'>今日收入 ¥1,000.50</div></body></html>";
    earnings.setPage("/earnings", page);
    QByteArray sent;
    m_server.setHandler("/hook/slow", [&](const HttpRequest& request) {
        sent = request.body;
        HttpResponse response = answer("{}");
        response.delayMs = 30000;
        return response;
    });
    configure(Channel::Webhook, m_server.url("/hook/slow"));
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    // The alerts carry the history's own picture of each capture.
    auto sender = notifier(NotifyTiming{}, QFileInfo(HistoryStore::defaultPath()).absolutePath() +
                                               QStringLiteral("/captures"));
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    QVERIFY(openInMonitor(form, earnings.url("/earnings")));
    click(form.Button4);
    // Only the box that 打开 shows to ask for framing.
    boxes.clear();

    QElapsedTimer tick;
    for (int i = 0; i < 2; ++i) {
        tick.start();
        runHandler([&form] { form.Cycle->Timer1Timer(); });
        // The tick took its own waits only, far from the server's 30 s.
        QVERIFY2(tick.elapsed() < 8000, qPrintable(QString::number(tick.elapsed())));
        if (i == 0)
            QTRY_VERIFY_WITH_TIMEOUT(!sent.isEmpty(), 10000);
        windows.popup().hide();
    }
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
    QCOMPARE(m_server.hitCount("/hook/slow"), 1);
    // The capture went out as the history recorded it, with its own snapshot.
    const QJsonObject body = jsonOf(sent);
    QCOMPARE(body.value("page").toString(), earnings.url("/earnings"));
    QCOMPARE(body.value("watch").toString(), "收入监视");
    QCOMPARE(body.value("figures").toArray().first().toObject().value("value").toDouble(), 1000.5);
    QCOMPARE(QByteArray::fromBase64(body.value("picture").toString().toLatin1()),
             readFile("tupian/" + body.value("stamp").toString() + ".jpg"));
    // The first alert stays queued until the server answers; the second waits for the minute to pass.
    QCOMPARE(sender->queuedAlerts(Channel::Webhook), 2);
}

void TestNotifyProgram::aRetriedAlertCarriesItsOwnCapturesPicture()
{
    // Each load of the page has the other background; its figures stay the same.
    HttpServer earnings;
    QVERIFY(earnings.listen());
    const QList<QRgb> backgrounds = {qRgb(0, 0, 192), qRgb(192, 0, 0)};
    int loads = 0;
    earnings.setHandler("/earnings", [&](const HttpRequest&) {
        HttpResponse page;
        page.body =
            QStringLiteral("<!DOCTYPE html><html><body style='margin:0;background:%1'><div "
                           "style='position:absolute;left:20px;top:20px;font-size:20px;background:#fff'>"
                           "今日收入 ¥1,000.50</div></body></html>")
                .arg(QColor(backgrounds.at(loads++ % 2)).name())
                .toUtf8();
        return page;
    });
    QList<QJsonObject> delivered;
    bool refuseNext = true;
    m_server.setHandler("/hook/retried", [&](const HttpRequest& request) {
        if (std::exchange(refuseNext, false))
            return answer("busy", 503);
        delivered.append(jsonOf(request.body));
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/retried"));
    // The second capture stays silent: its figures did not change.
    Settings::instance().setValue(Option::AlertOnlyOnChange, true);
    const auto everyCaptureAlerts =
        qScopeGuard([] { Settings::instance().reset(Option::AlertOnlyOnChange); });
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    const QString captures =
        QFileInfo(HistoryStore::defaultPath()).absolutePath() + QStringLiteral("/captures");
    // The retry comes once both ticks have run.
    NotifyTiming timing = Quick;
    timing.firstRetryMs = 4000;
    auto sender = notifier(timing, captures);
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    QVERIFY(openInMonitor(form, earnings.url("/earnings")));
    click(form.Button4);
    boxes.clear();
    QList<qint64> recorded;
    connect(&windows.history(), &HistoryStore::captureRecorded, this,
            [&](qint64 id) { recorded.append(id); });

    // Two captures in one minute write one snapshot file: the second replaces the first's picture there
    // while the first's alert waits to be sent again.
    waitForAFreshMinute();
    runHandler([&form] { form.Cycle->Timer1Timer(); });
    const QString stamp = form.State.CaptureStamp;
    const QRgb firstBackground = backgrounds.at((loads - 1) % 2);
    QTRY_VERIFY_WITH_TIMEOUT(!refuseNext, 5000);
    runHandler([&form] { form.Cycle->Timer1Timer(); });
    QCOMPARE(form.State.CaptureStamp, stamp);
    QCOMPARE(recorded.size(), 2);
    QVERIFY(delivered.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 15000);
    QCOMPARE(delivered.first().value("stamp").toString(), stamp);
    const QByteArray sent = QByteArray::fromBase64(delivered.first().value("picture").toString().toLatin1());
    QCOMPARE(sent, readFile(QStringLiteral("%1/%2.jpg").arg(captures).arg(recorded.first())));
    const std::optional<JpegFacts> picture = inspectJpeg(sent);
    QVERIFY(picture);
    QVERIFY(near(picture->pixels.pixel(picture->width / 2, picture->height - 40), firstBackground));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

void TestNotifyProgram::aPageThatStoppedReloadingAlertsOnceAndSaysSo()
{
    EarningsPage earnings;
    QList<QJsonObject> bodies;
    m_server.setHandler("/hook/reloads", [&](const HttpRequest& request) {
        bodies.append(jsonOf(request.body));
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/reloads"));
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    auto sender = historyNotifier();
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    QVERIFY(openInMonitor(form, earnings.url()));
    click(form.Button4);
    boxes.clear();

    // The server stops every reload from now on: two ticks, one alert, which says so.
    earnings.status = 204;
    for (int i = 0; i < 2; ++i)
        runHandler([&form] { form.Cycle->Timer1Timer(); });
    QTRY_COMPARE_WITH_TIMEOUT(bodies.size(), 1, 10000);
    QTest::qWait(int(Quick.mergeWindowMs) + 500);
    QCOMPARE(bodies.size(), 1);
    QCOMPARE(bodies[0].value("reloaded"), QJsonValue(false));
    QVERIFY(!bodies[0].value("picture").toString().isEmpty());
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

void TestNotifyProgram::aBackgroundWatchInTroubleAlertsOnceARunAndShowsInTheHistory()
{
    EarningsPage earnings;
    QList<QByteArray> bodies;
    m_server.setHandler("/hook/watch", [&](const HttpRequest& request) {
        bodies.append(request.body);
        return answer("{}");
    });
    const auto toldProblems = [&bodies] {
        int told = 0;
        for (const QByteArray& body : bodies)
            told += int(QString::fromUtf8(body).count(QStringLiteral("\"problem\":\"A：网页没有重新载入")));
        return told;
    };
    configure(Channel::Webhook, m_server.url("/hook/watch"));
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    Watch watch;
    watch.address = QUrl(earnings.url());
    watch.frame = QRect(0, 0, 300, 200);
    watch.intervalSeconds = 5;
    watch.pageOpenSeconds = 2;
    Settings::instance().setValue(
        Option::BackgroundWatches,
        backgroundWatchesToText({{QStringLiteral("A"), watch, false, QStringLiteral("a")}}));
    auto sender = historyNotifier();
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    form.Fleet->setWaits({100, 100, 100, 100}, 100);
    form.Fleet->startKept();
    WatchRunner& runner = form.Fleet->at(0);
    QTRY_VERIFY_WITH_TIMEOUT(runner.status().capturedAt.isValid(), 15000);
    form.OpenHistory();

    // Each run of troubled cycles alerts once, says why, and shows in 收入历史 until a cycle goes well.
    for (int run = 1; run <= 2; ++run) {
        earnings.status = 204;
        const int asked = earnings.server.hitCount("/earnings");
        QTRY_VERIFY_WITH_TIMEOUT(earnings.server.hitCount("/earnings") >= asked + 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(toldProblems(), run, 10000);
        QVERIFY(form.HistoryView->problem()->isVisible());
        QVERIFY2(form.HistoryView->problem()->text().contains(QStringLiteral("A：网页没有重新载入")),
                 qPrintable(form.HistoryView->problem()->text()));
        earnings.status = 200;
        QTRY_VERIFY_WITH_TIMEOUT(runner.status().problem.isEmpty(), 20000);
        QVERIFY(!form.HistoryView->problem()->text().contains(QStringLiteral("A：")));
    }
    QTest::qWait(int(Quick.mergeWindowMs) + 500);
    QCOMPARE(toldProblems(), 2);
    // Every alert, of a capture or of the trouble, names the watch in a field of its own.
    for (const QByteArray& body : std::as_const(bodies)) {
        QCOMPARE(jsonOf(body).value("watch").toString(), "A");
        for (const QJsonValue& earlier : jsonOf(body).value("earlier").toArray())
            QCOMPARE(earlier.toObject().value("watch").toString(), "A");
    }
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

void TestNotifyProgram::soundAndPopupKeepQuietHoursOnlyWhenAsked()
{
    EarningsPage earnings;
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    auto sender = historyNotifier();
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    QVERIFY(openInMonitor(form, earnings.url()));
    click(form.Button4);
    boxes.clear();
    // Whether a tick's capture showed the popup, and sounded.
    const auto tick = [&] {
        windows.popup().hide();
        const int beeps = form.Pipeline->sound().beeps();
        runHandler([&form] { form.Cycle->Timer1Timer(); });
        return std::pair{windows.popup().isVisible(), form.Pipeline->sound().beeps() - beeps};
    };
    MovedClock clock;
    const QDate day = QDate::currentDate();
    clock.setTo(QDateTime(day, QTime(23, 30)));

    // A channel's quiet hours leave them alone.
    quietHoursField(Channel::Webhook).storeOption("23:00-08:00");
    QCOMPARE(tick(), std::pair(true, 1));

    // Asked in 设置 to keep hours of their own, they keep quiet then, but for a page that did not load.
    auto* panel = new NotifyPanel(*sender, *m_secrets);
    SettingsWindow window(QString(), panel);
    window.showWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const auto enter = [hours = panel->soundAndPopupQuietHours()](const QString& text) {
        hours->setFocus();
        hours->setText(text);
        QTest::keyClick(hours, Qt::Key_Return);
    };
    enter("23:00");
    QVERIFY2(panel->soundAndPopupAnswer()->text().startsWith("未保存：免打扰时段“23:00”写得不对"),
             qPrintable(panel->soundAndPopupAnswer()->text()));
    QCOMPARE(Settings::instance().value(Option::SoundAndPopupQuietHours), QString());
    enter("23:00-08:00");
    QCOMPARE(Settings::instance().value(Option::SoundAndPopupQuietHours), "23:00-08:00");
    QVERIFY(panel->soundAndPopupAnswer()->text().isEmpty());
    window.close();
    QCOMPARE(tick(), std::pair(false, 0));
    earnings.status = 500;
    QCOMPARE(tick(), std::pair(true, 1));
    earnings.status = 200;

    // After them, as ever.
    clock.setTo(QDateTime(day.addDays(1), QTime(8, 0)));
    QCOMPARE(tick(), std::pair(true, 1));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

KORVANE_TEST_MAIN(TestNotifyProgram)
#include "test_notifyprogram.moc"
