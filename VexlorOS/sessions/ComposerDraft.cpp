/*
 * Keeps the text and the request keys in step: a changed text, an admitted prompt and a cleared
 * draft each go through renew() before setText(), so the old admission key and sent prompt are
 * gone by the time the text changes.
 */
#include "VexlorOS/sessions/ComposerDraft.h"

#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/sessions/ComposerTypes.h"

using namespace Qt::StringLiterals;

namespace vexlor {

ComposerDraft::ComposerDraft(QObject *parent) : QObject(parent), m_identity(composerUUIDText()) {}

void ComposerDraft::setText(const QString &text)
{
    setIfChanged(m_text, text, this, &ComposerDraft::textChanged);
}

void ComposerDraft::renew()
{
    m_identity = composerUUIDText();
    m_admissionKey.reset();
    m_sentPrompt.reset();
}

bool ComposerDraft::edit(const QString &text)
{
    if (text == m_text)
        return false;
    // Renewed before the signal, so an observer of the text already sees the new draft.
    renew();
    setText(text);
    return true;
}

QString ComposerDraft::admissionKeyFor(const QString &sessionId)
{
    // The session id enters the key on the first call only; until renew() drops the key, later
    // calls return it whatever session they name.
    if (!m_admissionKey)
        m_admissionKey = u"composer-admit-"_s + sessionId + u"-"_s + m_identity;
    return *m_admissionKey;
}

QString ComposerDraft::creationKey() const
{
    return u"composer-create-"_s + m_identity;
}

QString ComposerDraft::redirectKey(const QString &sessionId) const
{
    return u"composer-redirect-"_s + sessionId + u"-"_s + m_identity;
}

void ComposerDraft::admitted(const QString &sentIdentity)
{
    // Compared before renew() replaces m_identity; afterwards the sent identity would no longer
    // match and the sent text would stay in the composer.
    const bool unchanged = m_identity == sentIdentity;
    renew();
    if (unchanged)
        setText(QString());
}

void ComposerDraft::clear()
{
    renew();
    setText(QString());
}

} // namespace vexlor

#include "moc_ComposerDraft.cpp"
