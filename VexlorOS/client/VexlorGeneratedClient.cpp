/*
 * Turns rows of the operation table into requests and passes them to the transport. request()
 * takes the method, path and credentials from a row, and expandRoute() fills in the path values.
 * The client's cancel token is added only on sending, so a request is not tied to a token while it
 * is being built.
 */
#include "VexlorOS/client/VexlorGeneratedClient.h"

#include "VexlorOS/client/VexlorHTTPPath.h"

namespace vexlor {

namespace {

// Replaces the placeholders of `route` ("{sessionId}") in the order they first appear with the
// given values, each encoded as one path segment. An encoded value holds no brace, so an id that
// looks like a placeholder cannot disturb the next substitution.
QString expandRoute(const QString &route, std::initializer_list<QString> values)
{
    QString path = route;
    auto value = values.begin();
    qsizetype from = 0;
    while (true) {
        // The scan runs over the untouched route while replacements go into path, so inserted text
        // never shifts the search. For "/a/{x}/b/{x}/{y}" with values 1 and 2, the first pass
        // yields "/a/1/b/1/{y}", the second {x} uses up no value, and {y} becomes 2.
        const qsizetype open = route.indexOf(u'{', from);
        if (open < 0)
            break;
        const qsizetype close = route.indexOf(u'}', open);
        Q_ASSERT(close > open);
        const QString placeholder = route.mid(open, close - open + 1);
        from = close + 1;
        if (!path.contains(placeholder))
            continue; // a placeholder that appears twice was replaced on its first appearance
        Q_ASSERT(value != values.end());
        path.replace(placeholder, VexlorHTTPPath::encodeSegment(*value));
        ++value;
    }
    Q_ASSERT(value == values.end());
    return path;
}

// A free coroutine that owns its transport pointer by value: the frame keeps the transport alive
// even if the client that started the call is destroyed before it finishes.
QCoro::Task<> performWithoutResult(std::shared_ptr<VexlorHTTPTransporting> transport, VexlorRequest request)
{
    co_await transport->sendWithoutResult(std::move(request));
}

QCoro::Task<QByteArray> performFetch(std::shared_ptr<VexlorHTTPTransporting> transport, VexlorRequest request)
{
    co_return co_await transport->fetchData(std::move(request));
}

} // namespace

VexlorGeneratedClient::VexlorGeneratedClient(std::shared_ptr<VexlorHTTPTransporting> transport)
    : m_transport(std::move(transport))
{
}

VexlorGeneratedClient VexlorGeneratedClient::cancellable(CancelToken token) const
{
    // The token is set on a copy, so calls made through the original client keep their own token.
    VexlorGeneratedClient bound = *this;
    bound.m_cancelToken = std::move(token);
    return bound;
}

QString VexlorGeneratedClient::openApiSha256() const
{
    const std::string_view digest = GeneratedOperationMeta::openApiSha256;
    return QString::fromLatin1(digest.data(), qsizetype(digest.size()));
}

VexlorRequest VexlorGeneratedClient::request(std::size_t row, std::initializer_list<QString> pathParameters,
                                             VexlorQuery query, Key idempotencyKey)
{
    const GeneratedOperationMeta &meta = GeneratedOperationMeta::all().at(row);
    Q_ASSERT(meta.hasIdempotency || !idempotencyKey);
    VexlorRequest built;
    built.method = meta.method;
    built.path = expandRoute(meta.path, pathParameters);
    built.query = std::move(query);
    built.auth = meta.authRequirement();
    // Where assertions are compiled out, a key given for an operation that takes none is dropped
    // here.
    if (meta.hasIdempotency)
        built.idempotencyKey = std::move(idempotencyKey);
    return built;
}

void VexlorGeneratedClient::putQuery(VexlorQuery &query, const QString &name, const Text &value)
{
    // An absent value leaves the parameter out, while a present but empty text is still put in the
    // query.
    if (value)
        query[name] = *value;
}

void VexlorGeneratedClient::putQuery(VexlorQuery &query, const QString &name, const Integer &value)
{
    if (value)
        query[name] = QString::number(*value);
}

void VexlorGeneratedClient::putReplayPage(VexlorQuery &query, const Integer &afterSeq, const Text &cursor,
                                          const Integer &limit)
{
    putQuery(query, u"afterSeq"_s, afterSeq);
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
}

QCoro::Task<> VexlorGeneratedClient::sendWithoutResult(VexlorRequest request) const
{
    // Replaces whatever token the request already carried.
    request.cancelToken = m_cancelToken;
    return performWithoutResult(m_transport, std::move(request));
}

QCoro::Task<QByteArray> VexlorGeneratedClient::fetchData(VexlorRequest request) const
{
    request.cancelToken = m_cancelToken;
    return performFetch(m_transport, std::move(request));
}

} // namespace vexlor
