#include "tests/support/BenchMain.h"

#include "app/Program.h"
#include "app/SiteAddress.h"
#include "tests/support/HttpServer.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

namespace korvane::test {

int runBenchMain(int argc, char** argv, const std::function<int()>& bench)
{
    // Static, so that it is removed on exit() too: a copy started as the renderer probe ends in
    // prepareProcess.
    static QTemporaryDir home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qputenv(variable, QDir(home.path()).filePath(variable).toUtf8());

    prepareProcess(argc, argv);
    QApplication application(argc, argv);
    prepareApplication();
    int status = 2;
    QTimer::singleShot(0, [&] {
        status = bench();
        QCoreApplication::exit(status);
    });
    QApplication::exec();
    return status;
}

void serveProductSite(HttpServer& server)
{
    setSiteHost(server.hostAndPort());
    HttpResponse sitePage;
    sitePage.body = "<!DOCTYPE html><html><body><p>Korvane</p></body></html>";
    server.setPage("/korvane/news.asp", sitePage);
    server.setPage("/korvane/", sitePage);
}

} // namespace korvane::test
