/*
 * Decides which links may leave the app: a yes-or-no test for web pages, and a rebuild of mail
 * links that copies over the address and a fixed set of fields.
 */
#include "VexlorOS/platform/WebURL.h"

#include <QByteArrayList>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace vexlor {

bool isOpenableWebURL(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https"_s || scheme == u"http"_s;
}

std::optional<QUrl> writableMailLink(const QUrl &url)
{
    // The address must stand in the path: "mailto:?to=x" is refused although it has a "to" field.
    if (!url.isValid() || url.scheme().compare(u"mailto"_s, Qt::CaseInsensitive) != 0 || url.path().isEmpty())
        return std::nullopt;
    static const QStringList written = {u"to"_s, u"cc"_s, u"bcc"_s, u"subject"_s, u"body"_s};
    // Each field is read decoded and written anew, encoded: what the mail client reads is exactly
    // the kept fields, however the link spelled or encoded its names and delimiters.
    QByteArrayList kept;
    // Split while still encoded, so a %26 inside a value cannot start a new field.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &field : query.split('&')) {
        const qsizetype equals = field.indexOf('=');
        const QByteArray encodedName = equals < 0 ? field : field.first(equals);
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(encodedName)).toLower();
        if (!written.contains(name))
            continue;
        // "Subject=a%26b" decodes to "a&b" and is written as "subject=a%26b"; a field without "="
        // is kept with an empty value.
        const QByteArray value = equals < 0 ? QByteArray() : QByteArray::fromPercentEncoding(field.sliced(equals + 1));
        kept << name.toLatin1() + '=' + value.toPercentEncoding();
    }
    QUrl mail;
    mail.setScheme(u"mailto"_s);
    mail.setPath(url.path(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!kept.isEmpty())
        mail.setQuery(QString::fromLatin1(kept.join('&')), QUrl::StrictMode);
    if (!mail.isValid())
        return std::nullopt;
    return mail;
}

} // namespace vexlor
