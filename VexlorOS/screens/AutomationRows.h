#pragma once

#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/model/VexlorStatusKind.h"

#include <QFont>
#include <QRectF>

#include <functional>
#include <optional>

namespace vexlor {

class VexlorLabel;
class VexlorStatusDot;

// The rows the automations list and the run history share.
namespace AutomationRows {

// The content widget of a screen scaffold: it grows in both directions, so the screen fills its page.
QWidget *screenContent();

// The height of a row of two text lines (body over caption, 2 apart) at `width`: 8 above and below,
// at least 44.
int twoLineHeight(const QString &first, const QString &second, qreal width);

// The status dot's frame for text whose first line starts at `textTop`: its centre sits on that
// line's baseline.
QRectF dotFrame(qreal textTop, const QFont &titleFont);

// A compact row with a status dot in front, a chevron, an optional trailing caption, and one
// accessible label (the summary). Every part can be set again, so a list can reuse the row.
class DotRow : public VexlorCompactRow {
    Q_OBJECT

public:
    DotRow(const QString &title, const QString &subtitle, VexlorStatusKind status,
           const std::optional<QString> &trailing, bool showsDivider, const QString &summary,
           std::function<void()> action, QWidget *parent = nullptr);

    // Shows another item in this row (a list reusing it).
    void setParts(const QString &title, const QString &subtitle, VexlorStatusKind status, const QString &trailing,
                  bool showsDivider, const QString &summary);
    VexlorStatusDot *dot() const;
    VexlorLabel *trailingLabel() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void themeChanged(VexlorTheme::Aspects aspects) override;
    void updateAccessibility() override;

private:
    void placeDot();

    QString m_summary;
};

} // namespace AutomationRows

} // namespace vexlor
