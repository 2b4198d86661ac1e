#pragma once

#include <QStringList>
#include <QtMessageHandler>

class QWidget;

namespace vexlor::test {

// Every message logged while it lives, for checks that a secret never reaches a log.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const;

private:
    QtMessageHandler m_previous;
};

// The objectNames and the accessible names, descriptions, values and help texts of `root` and all
// its descendants (through the accessibility interfaces assistive tools see).
QStringList exposedTexts(QWidget *root);

// The texts of the labels under `root` that are shown.
QStringList visibleLabelTexts(QWidget *root);

} // namespace vexlor::test
