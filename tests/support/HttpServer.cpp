#include "tests/support/HttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace korvane::test {

namespace {

constexpr qsizetype MaxHeadSize = 64 * 1024;
// A streamed body goes out in pieces of this size, the next once the last has nearly gone.
constexpr qint64 StreamedPiece = 64 * 1024;

// Collects the bytes of one request: the head up to the blank line, then any Content-Length body.
class RequestReader
{
public:
    enum class Status { Incomplete, Complete, Malformed };

    Status append(const QByteArray& bytes)
    {
        m_buffer += bytes;
        if (m_bodyStart < 0) {
            const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return m_buffer.size() > MaxHeadSize ? Status::Malformed : Status::Incomplete;
            if (!parseHead(m_buffer.left(headEnd)))
                return Status::Malformed;
            m_bodyStart = headEnd + 4;
        }
        if (m_buffer.size() - m_bodyStart < m_bodyLength)
            return Status::Incomplete;
        m_request.body = m_buffer.mid(m_bodyStart, m_bodyLength);
        return Status::Complete;
    }

    const HttpRequest& request() const { return m_request; }

private:
    bool parseHead(const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/"))
            return false;
        const QUrl target = QUrl::fromEncoded(requestLine[1]);
        if (!target.isValid() || !target.path().startsWith('/'))
            return false;
        m_request.method = requestLine[0];
        m_request.path = target.path(QUrl::FullyDecoded);
        m_request.query = target.query(QUrl::FullyEncoded);

        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0)
                return false;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            m_request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                m_bodyLength = value.toLongLong(&ok);
                if (!ok || m_bodyLength < 0)
                    return false;
            }
        }
        return true;
    }

    QByteArray m_buffer;
    HttpRequest m_request;
    qsizetype m_bodyStart = -1;
    qsizetype m_bodyLength = 0;
};

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray serialize(const HttpResponse& response, bool withBody)
{
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bytes += "Content-Type: " + response.contentType + "\r\n";
    bytes += "Content-Length: " +
             QByteArray::number(response.streamedBytes > 0 ? response.streamedBytes : response.body.size()) +
             "\r\n";
    bytes += "Connection: close\r\nCache-Control: no-store\r\n";
    for (const auto& [name, value] : response.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "\r\n";
    if (withBody)
        bytes += response.body;
    return bytes;
}

HttpResponse errorPage(int status)
{
    HttpResponse response;
    response.status = status;
    const QByteArray title = QByteArray::number(status) + ' ' + reasonPhrase(status);
    response.body = "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><h1>" + title +
                    "</h1></body></html>";
    return response;
}

void sendAndClose(QTcpSocket* socket, const QByteArray& bytes)
{
    socket->write(bytes);
    // Closes only once the written bytes have gone out.
    socket->disconnectFromHost();
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpServer::HttpServer(QObject* parent) : QObject(parent), m_server(std::make_unique<QTcpServer>())
{
    connect(m_server.get(), &QTcpServer::newConnection, this, &HttpServer::acceptConnections);
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

QString HttpServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QString HttpServer::url(const QString& path) const
{
    return QStringLiteral("http://") + hostAndPort() + path;
}

void HttpServer::setPage(const QString& path, const HttpResponse& response)
{
    setHandler(path, [response](const HttpRequest&) { return response; });
}

void HttpServer::setHandler(const QString& path, Handler handler)
{
    m_handlers.insert(path, std::move(handler));
}

void HttpServer::clearHandlers()
{
    m_handlers.clear();
}

int HttpServer::hitCount(const QString& path) const
{
    return int(m_requestedPaths.count(path));
}

QStringList HttpServer::requestedPaths() const
{
    return m_requestedPaths;
}

void HttpServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto reader = std::make_shared<RequestReader>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, reader] {
            const RequestReader::Status status = reader->append(socket->readAll());
            if (status == RequestReader::Status::Incomplete)
                return;
            // One request per connection: anything after it is ignored.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            if (status == RequestReader::Status::Malformed)
                sendAndClose(socket, serialize(errorPage(400), true));
            else
                handle(socket, reader->request());
        });
    }
}

void HttpServer::handle(QTcpSocket* socket, const HttpRequest& request)
{
    m_requestedPaths.append(request.path);
    const auto handler = m_handlers.constFind(request.path);
    const HttpResponse response = handler != m_handlers.cend() ? (*handler)(request) : errorPage(404);
    if (response.neverRespond)
        return;
    const auto send = [this, socket, path = request.path, trickleMs = response.trickleMs,
                       streamed = response.streamedBytes,
                       bytes = serialize(response, request.method != "HEAD")] {
        if (streamed > 0) {
            socket->write(bytes);
            connect(socket, &QTcpSocket::bytesWritten, socket,
                    [this, socket, path, left = streamed]() mutable {
                        if (left == 0 || socket->bytesToWrite() > StreamedPiece)
                            return;
                        const qint64 piece = qMin(left, StreamedPiece);
                        left -= piece;
                        socket->write(QByteArray(piece, ' '));
                        if (left == 0) {
                            sendAndClose(socket, {});
                            emit requestServed(path);
                        }
                    });
            return;
        }
        if (trickleMs <= 0) {
            sendAndClose(socket, bytes);
            emit requestServed(path);
            return;
        }
        // Owned by the socket: a client that hangs up ends the trickle.
        auto* drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket,
                [this, socket, drip, path, bytes, sent = qsizetype(0)]() mutable {
                    socket->write(bytes.mid(sent++, 1));
                    if (sent < bytes.size())
                        return;
                    drip->stop();
                    sendAndClose(socket, {});
                    emit requestServed(path);
                });
        drip->start(trickleMs);
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, send);
    else
        send();
}

} // namespace korvane::test
