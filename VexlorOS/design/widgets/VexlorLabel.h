#pragma once

#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/VexlorTypography.h"

#include <QWidget>

#include <optional>

namespace vexlor {

// The only label of the product: always plain text (a title "<img src=x>" shows exactly that),
// painted from a font token and a colour token, wrapping at word boundaries, with an optional
// line limit whose last line is elided. The accessible name is the text, bounded (boundedWholeText):
// whole for any text a person writes, not the megabytes a server may send.
//
// A long text without a line limit is laid out in steps (VexlorText): its height is an estimate
// until its steps are through, the label drawing what is laid out and growing or shrinking as they
// correct the estimate. Its paragraphs are aligned to where they start reading.
class VexlorLabel : public QWidget {
    Q_OBJECT

public:
    // What assistive tools read the label as: static text, or a heading (a screen's title) they can
    // jump to. Fixed at construction, since they keep the role they first read.
    enum class Role { text, heading };

    explicit VexlorLabel(const QString &text = {}, VexlorFontToken font = VexlorTypography::body,
                         VexlorColor color = VexlorColorTokens::textPrimary, QWidget *parent = nullptr,
                         Role role = Role::text);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setFontToken(VexlorFontToken font);
    // A font whose pixel size the design fixes (not scaled with the text size).
    void setFixedFont(double pixelSize, VexlorFontWeight weight);
    void setColor(VexlorColor color);
    // Multiplied into the colour's opacity (secondary texts drawn at 0.9, dimmed composites).
    void setOpacity(double opacity);
    void setLineLimit(std::optional<int> lines);
    std::optional<int> lineLimit() const { return m_lineLimit; }
    void setAlignment(Qt::Alignment horizontal);
    // Where the last line over the limit loses its text: at its end (the default) or in its middle.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elide; }

    // The font the label draws with now.
    QFont currentFont() const;
    // The number of lines the text takes at the current width.
    int visibleLineCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Follows the steps of the text's layout while it is laid out in steps.
    void followSteps();

    QString m_text;
    QMetaObject::Connection m_steps;
    VexlorFontToken m_font;
    std::optional<std::pair<double, VexlorFontWeight>> m_fixedFont;
    VexlorColor m_color;
    double m_opacity = 1.0;
    std::optional<int> m_lineLimit;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    Qt::TextElideMode m_elide = Qt::ElideRight;
};

} // namespace vexlor
