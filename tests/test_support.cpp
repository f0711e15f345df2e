#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/TestMain.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr int LoadTimeoutMs = 30000;
constexpr int BoxTimeoutMs = 5000;

enum class LoadResult { Succeeded, Failed, TimedOut };

HttpResponse titledPage(const QByteArray& title)
{
    HttpResponse response;
    response.body =
        "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
    return response;
}

LoadResult loadWith(QWebEngineView& view, const std::function<void()>& startLoad)
{
    QSignalSpy finished(&view, &QWebEngineView::loadFinished);
    startLoad();
    if (!finished.wait(LoadTimeoutMs))
        return LoadResult::TimedOut;
    return finished.first().first().toBool() ? LoadResult::Succeeded : LoadResult::Failed;
}

} // namespace

class TestSupport : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_server = std::make_unique<HttpServer>();
        QVERIFY(m_server->listen());
        m_view = std::make_unique<QWebEngineView>();
        m_view->resize(640, 480);
        m_view->show();
    }

    void cleanup()
    {
        m_view.reset();
        m_server.reset();
    }

    void servesPageAndCountsReloads()
    {
        m_server->setPage("/", titledPage("Front page"));
        QSignalSpy served(m_server.get(), &HttpServer::requestServed);

        QCOMPARE(load("/"), LoadResult::Succeeded);
        QCOMPARE(m_view->title(), QString("Front page"));
        QVERIFY(!served.isEmpty());
        QCOMPARE(served.first().first().toString(), QString("/"));

        QCOMPARE(loadWith(*m_view, [this] { m_view->reload(); }), LoadResult::Succeeded);
        QCOMPARE(m_server->hitCount("/"), 2);
    }

    void answersWithStatusAndBody_data()
    {
        QTest::addColumn<QString>("requestPath");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("title");

        QTest::newRow("unknown path") << "/missing" << 404 << "404 Not Found";
        QTest::newRow("error status with page") << "/broken" << 500 << "Broken";
        QTest::newRow("handler sees method and query")
            << "/echo?name=a%20b&x=1" << 200 << "GET name=a%20b&x=1";
    }

    void answersWithStatusAndBody()
    {
        QFETCH(QString, requestPath);
        QFETCH(int, httpStatus);
        QFETCH(QString, title);
        HttpResponse broken = titledPage("Broken");
        broken.status = 500;
        m_server->setPage("/broken", broken);
        m_server->setHandler("/echo", [](const HttpRequest& request) {
            return titledPage(request.method + ' ' + request.query.toUtf8());
        });
        QList<QWebEngineLoadingInfo> loads;
        connect(m_view->page(), &QWebEnginePage::loadingChanged, this,
                [&loads](const QWebEngineLoadingInfo& info) { loads.append(info); });

        load(requestPath);

        QVERIFY(!loads.isEmpty());
        QCOMPARE(loads.last().errorDomain(), QWebEngineLoadingInfo::HttpStatusCodeDomain);
        QCOMPARE(loads.last().errorCode(), httpStatus);
        QCOMPARE(m_view->title(), title);
        QCOMPARE(m_server->requestedPaths().first(), QUrl(requestPath).path());
    }

    void delaysResponse()
    {
        HttpResponse slow = titledPage("Slow");
        slow.delayMs = 1000;
        m_server->setPage("/slow", slow);
        QElapsedTimer elapsed;
        elapsed.start();

        QCOMPARE(load("/slow"), LoadResult::Succeeded);

        QCOMPARE(m_view->title(), QString("Slow"));
        // Lower bound only, with slack for coarse timers.
        QVERIFY(elapsed.elapsed() >= 900);
    }

    void holdsUnansweredRequestUntilDestroyed()
    {
        HttpResponse hanging;
        hanging.neverRespond = true;
        m_server->setPage("/hang", hanging);
        QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);

        m_view->load(m_server->url("/hang"));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->hitCount("/hang"), 1, LoadTimeoutMs);
        m_server.reset();

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, LoadTimeoutMs);
        QCOMPARE(finished.first().first().toBool(), false);
    }

    // The program's boxes are answered as they come, never shown; the watcher sees what they said.
    void answersBoxesAtOnce()
    {
        MessageBoxWatcher watcher;
        QElapsedTimer clock;
        clock.start();
        showInformationBox(nullptr, "Saved.");
        showErrorBox("Broken.");
        QVERIFY(clock.elapsed() < BoxTimeoutMs);
        QCOMPARE(watcher.boxes().size(), 2);
        QCOMPARE(watcher.boxes().first().title, QString("Korvane"));
        QCOMPARE(watcher.texts(), QStringList({"Saved.", "Broken."}));
        QCOMPARE(watcher.boxes().first().icon, QMessageBox::Information);
        QCOMPARE(watcher.boxes().last().icon, QMessageBox::Critical);
        QCOMPARE(watcher.boxes().last().buttons.size(), 1);
    }

    void leavesBoxOpenUntilAnswered()
    {
        MessageBoxWatcher watcher;
        watcher.setAutoAnswer(false);
        bool openWhenSeen = false;
        // Runs inside the box's own event loop, while the box waits for its answer.
        QTimer::singleShot(100, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            openWhenSeen = watcher.boxes().size() == 1 && box && box->isVisible();
            watcher.answerAll();
        });
        showInformationBox(nullptr, "Still open.");
        QVERIFY(openWhenSeen);
        QCOMPARE(watcher.texts(), QStringList{"Still open."});
    }

private:
    LoadResult load(const QString& path)
    {
        return loadWith(*m_view, [this, path] { m_view->load(m_server->url(path)); });
    }

    std::unique_ptr<HttpServer> m_server;
    std::unique_ptr<QWebEngineView> m_view;
};

KORVANE_TEST_MAIN(TestSupport)
#include "test_support.moc"
