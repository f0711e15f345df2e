#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace korvane::test {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method;
    QString path;  // decoded, without the query
    QString query; // as sent, still percent-encoded
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, compared without case; empty when there is none.
    QByteArray header(const QByteArray& name) const;
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    int delayMs = 0;
    // Keeps the connection open without answering, like a page that never finishes loading.
    bool neverRespond = false;
    // Sends the response one byte every trickleMs (after any delay), like a server that keeps a transfer
    // alive without ever finishing it.
    int trickleMs = 0;
    // A body of that many spaces instead of body, made a piece at a time as the client takes it: a
    // server's answer of any size, never held whole here.
    qint64 streamedBytes = 0;
    HttpHeaders headers{};
};

// Loopback HTTP/1.1 server for the tests' web pages. It runs on the thread's event loop, so it
// answers whenever the code under test dispatches events, including inside nested loops.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    // On a free loopback port, or on port: a server closed and opened again keeps its address.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString hostAndPort() const;
    QString url(const QString& path) const;

    void setPage(const QString& path, const HttpResponse& response);
    void setHandler(const QString& path, Handler handler);
    // Forgets every page and handler: a request that comes late, after its test, meets a 404 rather than
    // a handler holding that test's gone locals.
    void clearHandlers();

    // Every request counts on arrival, answered or not.
    int hitCount(const QString& path) const;
    QStringList requestedPaths() const;

signals:
    // Emitted once the response is handed to the socket (after any delay; never for neverRespond).
    void requestServed(const QString& path);

private:
    void acceptConnections();
    void handle(QTcpSocket* socket, const HttpRequest& request);

    QHash<QString, Handler> m_handlers;
    QStringList m_requestedPaths;
    // Last member, so open connections close before the state their callbacks use is destroyed.
    std::unique_ptr<QTcpServer> m_server;
};

} // namespace korvane::test
