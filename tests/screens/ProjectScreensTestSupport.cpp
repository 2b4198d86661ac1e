/*
 * Gives screen tests the strings that a widget tree or the Qt log exposes, so they can search
 * them. While a LogCapture lives, Qt messages go into one shared list and not to the earlier
 * handler. The two free functions walk a widget tree, one through the accessibility interfaces,
 * the other through the shown labels.
 */
#include "tests/screens/ProjectScreensTestSupport.h"

#include "VexlorOS/design/widgets/VexlorLabel.h"

#include <QAccessible>
#include <QMutex>
#include <QWidget>

namespace vexlor::test {

namespace {
QMutex logLock;
QStringList *captured = nullptr;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&logLock);
    if (captured)
        captured->append(message);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker locker(&logLock);
    captured = new QStringList;
    m_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    // The handler is put back before the list is freed. A capture() call still running on another
    // thread then takes the lock and finds either the live list or null.
    qInstallMessageHandler(m_previous);
    QMutexLocker locker(&logLock);
    delete captured;
    captured = nullptr;
}

QStringList LogCapture::messages() const
{
    QMutexLocker locker(&logLock);
    return captured ? *captured : QStringList{};
}

QStringList exposedTexts(QWidget *root)
{
    QStringList texts;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        texts << widget->objectName() << widget->accessibleName() << widget->accessibleDescription();
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget)) {
            for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
                texts << iface->text(t);
            if (QAccessibleTextInterface *text = iface->textInterface())
                texts << text->text(0, text->characterCount());
        }
    }
    return texts;
}

QStringList visibleLabelTexts(QWidget *root)
{
    QStringList texts;
    for (auto *label : root->findChildren<VexlorLabel *>())
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

} // namespace vexlor::test
