#include "notify/MailSend.h"

#include "core/Clock.h"

#include <QFileInfo>
#include <QLocale>

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace korvane {

namespace {

// Owns the two string lists handed to the handle and frees both when the send's scope ends, on
// every return path.
struct CurlLists
{
    curl_slist* recipients = nullptr;
    curl_slist* headers = nullptr;
    ~CurlLists()
    {
        curl_slist_free_all(recipients);
        curl_slist_free_all(headers);
    }
};

QByteArray angled(const QString& address)
{
    return '<' + address.trimmed().toUtf8() + '>';
}

} // namespace

// The offset is in minutes east of UTC: +08:00 gives 480, so "+0800"; -05:30 gives -330, so
// "-0530". The C locale keeps day and month names English.
QByteArray mailDate(const QDateTime& time)
{
    const int offset = time.offsetFromUtc() / 60;
    const int magnitude = qAbs(offset);
    return QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() +
           (offset < 0 ? '-' : '+') + QByteArray::number(magnitude / 60).rightJustified(2, '0') +
           QByteArray::number(magnitude % 60).rightJustified(2, '0');
}

SendAnswer sendMail(const ChannelConfig& config, const QList<Alert>& alerts, int dropped, qint64 deadlineMs)
{
    // The static initialiser runs curl_global_init once per process; a failure is remembered, and
    // every later call answers Retry.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return {SendAnswer::Retry, QStringLiteral("未能发送邮件：libcurl 无法初始化")};
    // Cleans up the easy handle on every return.
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return {SendAnswer::Retry, QStringLiteral("未能发送邮件：libcurl 无法初始化")};
    CURL* handle = curl.get();

    const QByteArray url = (config.implicitTls ? "smtps://" : "smtp://") + config.host.trimmed().toUtf8() +
                           ':' + QByteArray::number(config.port);
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // The whole exchange, connecting included, within the deadline: a server that trickles its answers
    // never holds the channel longer.
    const long timeoutMs = long(std::clamp<qint64>(deadlineMs, 1, LongestRetryAfterMs));
    // Connecting gets at most 30 s, or less when the deadline is shorter: a 10 s deadline allows
    // 10 s to connect, a 120 s one 30 s to connect and 120 s in all. A deadline of zero or below
    // becomes 1 ms.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, qMin(timeoutMs, 30 * 1000L));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
    // libcurl uses no signals for its timeouts, which matters because it runs on a worker thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    const QByteArray caFile = config.caFile.toLocal8Bit();
    // Without a CA file, libcurl's default certificate store is used.
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
    const QByteArray user = config.user.toUtf8(), password = config.password.toUtf8();
    // Without a user name, no login is attempted.
    if (!user.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    }
    const QByteArray from = angled(config.sender);
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.constData());

    CurlLists lists;
    QStringList shownRecipients;
    for (const QString& recipient : config.recipients) {
        lists.recipients = curl_slist_append(lists.recipients, angled(recipient).constData());
        // The trimmed form goes into the To header and into the success text.
        shownRecipients.append(recipient.trimmed());
    }
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, lists.recipients);

    // With a MIME post, libcurl sends these as the mail's own headers; the subject is encoded so
    // that Chinese text survives.
    const QByteArray date = "Date: " + mailDate(Clock::now());
    for (const QByteArray& header : {date, QByteArray("From: " + from),
                                     QByteArray("To: " + shownRecipients.join(QStringLiteral(", ")).toUtf8()),
                                     QByteArray("Subject: " + encodedHeader(alertTitle(alerts)))})
        lists.headers = curl_slist_append(lists.headers, header.constData());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lists.headers);

    const std::unique_ptr<curl_mime, void (*)(curl_mime*)> mime(curl_mime_init(handle), curl_mime_free);
    curl_mimepart* text = curl_mime_addpart(mime.get());
    const QByteArray body =
        alertText(alerts, dropped, TextStyle::Plain, messageLimitBytes(Channel::Email, false)).toUtf8();
    curl_mime_data(text, body.constData(), static_cast<size_t>(body.size()));
    curl_mime_type(text, "text/plain; charset=utf-8");
    // Base64 carries the UTF-8 text intact through servers that only pass 7-bit data.
    curl_mime_encoder(text, "base64");
    const QString picture = alerts.isEmpty() ? QString() : alerts.last().picture;
    const QByteArray pictureFile = picture.toLocal8Bit();
    // A picture that is gone or unreadable is left out; the text still goes.
    if (!picture.isEmpty() && QFileInfo(picture).isReadable()) {
        curl_mimepart* attachment = curl_mime_addpart(mime.get());
        curl_mime_filedata(attachment, pictureFile.constData());
        curl_mime_type(attachment, "image/jpeg");
        curl_mime_encoder(attachment, "base64");
    }
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        // A response code of 0 means no server reply is known, so nothing is added; a 535, for
        // example, adds "（服务器回答 535）".
        const QString reply = code ? QStringLiteral("（服务器回答 %1）").arg(code) : QString();
        if (result == CURLE_OPERATION_TIMEDOUT)
            return {SendAnswer::Retry, QStringLiteral("未能发送邮件：发送 %1 秒仍未完成，已中止%2")
                                           .arg(deadlineMs / 1000)
                                           .arg(reply)};
        // A refused login stays refused until the user changes the password.
        return {result == CURLE_LOGIN_DENIED ? SendAnswer::Refused : SendAnswer::Retry,
                QStringLiteral("未能发送邮件：%1%2").arg(QString::fromUtf8(curl_easy_strerror(result)), reply)};
    }
    return {SendAnswer::Delivered, QStringLiteral("邮件已发送至 %1").arg(shownRecipients.join(QStringLiteral("，")))};
}

} // namespace korvane

#include "core/Clock.h"
