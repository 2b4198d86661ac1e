#pragma once

#include <QWidget>

namespace vexlor {

class VexlorLabel;

// The transcript's layout numbers, in points.
struct VexlorTranscriptMetrics {
    static constexpr int columnInset = 20;    // both sides of the transcript column
    static constexpr int bubblePaddingX = 12; // user bubble, left and right
    static constexpr int bubblePaddingY = 8;  // user bubble, top and bottom
    static constexpr int bubbleCornerRadius = 14;
};

// The column of the whole transcript: its content spans the width less 20 points on either side.
class VexlorTranscriptColumn : public QWidget {
    Q_OBJECT

public:
    explicit VexlorTranscriptColumn(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
};

// What the agent says: full-width text at the leading edge, in the message font. No frame.
class VexlorAssistantBlock : public QWidget {
    Q_OBJECT

public:
    explicit VexlorAssistantBlock(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

    // The content's, which spans the block: no layout stands between them, so that a resize of a
    // long answer's block never asks its text for the unwrapped width of its lines.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_content;
};

// What the user sent: a quiet rounded bubble at the trailing edge, as wide as its content plus the
// padding and never wider than the column. Long text wraps inside it.
class VexlorUserBubble : public QWidget {
    Q_OBJECT

public:
    explicit VexlorUserBubble(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }
    // The bubble's rectangle in widget coordinates.
    QRect bubbleRect() const;
    // Rings the bubble while the row it stands for holds the keyboard's focus.
    void setShowsFocusRing(bool shows);
    bool showsFocusRing() const { return m_showsFocusRing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int bubbleWidth(int width) const;
    void place();

    QWidget *m_content;
    bool m_showsFocusRing = false;
};

// One quiet line between messages, from the leading edge.
class VexlorTranscriptNotice : public QWidget {
    Q_OBJECT

public:
    explicit VexlorTranscriptNotice(const QString &text, QWidget *parent = nullptr);
    void setText(const QString &text);
    VexlorLabel *label() const { return m_label; }

private:
    VexlorLabel *m_label;
};

// A full-width card with a faint fill and a hairline outline, for structured blocks.
class VexlorAgentCard : public QWidget {
    Q_OBJECT

public:
    explicit VexlorAgentCard(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }
    // The focus ring along the card's outline, for a button the card fills (which cannot draw
    // its own ring over the card).
    void setFocused(bool focused);
    bool isFocused() const { return m_focused; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
    bool m_focused = false;
};

} // namespace vexlor
