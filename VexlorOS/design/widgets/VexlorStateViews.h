#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace vexlor {

class VexlorLabel;
class VexlorPrimaryButton;
class VexlorQuietButton;
class VexlorTextButton;

// Nothing to show yet: a heading and a sentence, then up to two actions (the primary one 4 points
// lower than the stack spacing, the quiet one under it). An action shows only when both its title
// and its closure are given. 32 points above and below, none at the sides. A screen keeps one and
// sets its texts and actions as its state changes.
class VexlorEmptyState : public QWidget {
    Q_OBJECT

public:
    VexlorEmptyState(const QString &title, const QString &message, const std::optional<QString> &primaryTitle,
                     std::function<void()> primaryAction, const std::optional<QString> &secondaryTitle,
                     std::function<void()> secondaryAction, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setMessage(const QString &message);
    // Shows the action when both are given and hides it otherwise.
    void setPrimaryAction(const std::optional<QString> &title, std::function<void()> action);
    void setSecondaryAction(const std::optional<QString> &title, std::function<void()> action);

    VexlorLabel *titleLabel() const { return m_title; }
    VexlorLabel *messageLabel() const { return m_message; }
    // Null until an action was first given; hidden while none is.
    VexlorPrimaryButton *primaryButton() const { return m_primary; }
    VexlorQuietButton *secondaryButton() const { return m_secondary; }

private:
    VexlorLabel *m_title;
    VexlorLabel *m_message;
    QVBoxLayout *m_outer;
    QVBoxLayout *m_primaryHolder;
    VexlorPrimaryButton *m_primary = nullptr;
    VexlorQuietButton *m_secondary = nullptr;
};

// Faint placeholder rows while list content loads: `count` rounded bars (44 tall, 12 apart,
// radius 4, quiet fill) with 16 points above and below; no animation. Accessible label "Loading".
// A negative count draws what 0 draws.
class VexlorSkeletonRows : public QWidget {
    Q_OBJECT

public:
    explicit VexlorSkeletonRows(int count, QWidget *parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    // The height `count` rows take: 32 for none, 188 for three.
    static int heightFor(int count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count;
};

// A whole area loading: a spinner centred in all the space given, tinted textSecondary (it keeps
// turning under reduce motion, like the platform's). `label` is spoken, never drawn.
class VexlorLoadingState : public QWidget {
    Q_OBJECT

public:
    static constexpr int spinnerSide = 20;

    explicit VexlorLoadingState(const QString &label, QWidget *parent = nullptr);

    QRect spinnerRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};

// A failed load or action in the flow of the screen: the title (button font) and message
// (subheadline at 0.9) in the danger colour, then a plain retry button (caption, accent) when both
// its title and closure are given. The identifiers are attached only when given. A screen keeps one
// and sets its texts as its state changes.
class VexlorInlineError : public QWidget {
    Q_OBJECT

public:
    VexlorInlineError(const QString &title, const QString &message, const std::optional<QString> &retryTitle,
                      std::function<void()> retryAction, const std::optional<QString> &accessibilityID,
                      const std::optional<QString> &retryAccessibilityID, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;
    void setTitle(const QString &title);
    void setMessage(const QString &message);
    // Shows the retry button when both are given and hides it otherwise.
    void setRetry(const std::optional<QString> &title, std::function<void()> action);

    // Null until a retry was first given; hidden while none is.
    VexlorTextButton *retryButton() const { return m_retry; }

private:
    VexlorLabel *m_title;
    VexlorLabel *m_message;
    QVBoxLayout *m_stack;
    std::optional<QString> m_retryAccessibilityID;
    VexlorTextButton *m_retry = nullptr;
};

} // namespace vexlor
