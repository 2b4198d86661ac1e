#include "tests/support/FocusIndication.h"

#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QColor>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vexlor::test {

namespace {

// The ring is stroked along the edge, inside it: the outer 3 pixels of a rectangle.
constexpr int band = 3;
// A surface that holds a field (a field container, the composer's shell with its controls row)
// is at most this much larger on each side.
constexpr int surfacePadding = 64;

bool isTextEditor(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget);
}

bool bandDiffers(const QImage &a, const QImage &b, const QRect &rect)
{
    const QRect box = rect.intersected(a.rect());
    const QRect inner = box.adjusted(band, band, -band, -band);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (!inner.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                return true;
    return false;
}

// Where a focus ring may be drawn for `widget`, in the window's coordinates: its own rectangle
// (not for text editors) and those of the surfaces that hug it.
std::vector<QRect> ringPlaces(QWidget *widget)
{
    QWidget *window = widget->window();
    std::vector<QRect> places;
    if (!isTextEditor(widget))
        places.emplace_back(widget->mapTo(window, QPoint()), widget->size());
    const QSize limit = widget->size() + QSize(2 * surfacePadding, 2 * surfacePadding);
    for (QWidget *parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget()) {
        if (parent->width() > limit.width() || parent->height() > limit.height())
            break;
        // A caret may blink where an editor touches its surface's edge.
        const QRect inner = QRect(QPoint(), parent->size()).adjusted(band, band, -band, -band);
        if (isTextEditor(widget) && !inner.contains(QRect(widget->mapTo(parent, QPoint()), widget->size())))
            continue;
        places.emplace_back(parent->mapTo(window, QPoint()), parent->size());
    }
    return places;
}

QImage picture(QWidget *window)
{
    UiHarness::flush();
    return window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QString stopName(const QWidget *widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    const QString className = QString::fromLatin1(widget->metaObject()->className());
    return widget->accessibleName().isEmpty() ? className : className + u' ' + widget->accessibleName();
}

namespace {

// `rect`, in the window's points, in the pixels of a picture of the window.
QRect inPixels(const QRect &rect, qreal ratio)
{
    return {QPoint(qRound(rect.left() * ratio), qRound(rect.top() * ratio)),
            QSize(qRound(rect.width() * ratio), qRound(rect.height() * ratio))};
}

void focusByTab(QWidget *widget)
{
    QWidget *window = widget->window();
    if (!window->isActiveWindow()) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    // A widget that already holds the focus (the first control of a window that just opened) is
    // told nothing by setFocus.
    if (widget->hasFocus())
        widget->clearFocus();
    widget->setFocus(Qt::TabFocusReason);
}

// The picture of `widget`'s window without the focus, leaving the focus back with `widget` as Tab
// gives it.
QImage unfocusedPicture(QWidget *widget)
{
    widget->clearFocus();
    const QImage unfocused = picture(widget->window());
    widget->setFocus(Qt::TabFocusReason);
    UiHarness::flush();
    return unfocused;
}

// Whether the ring's band of `widget` differs between the two pictures of its window.
bool ringShows(QWidget *widget, const QImage &focused, const QImage &unfocused)
{
    for (const QRect &place : ringPlaces(widget))
        if (bandDiffers(focused, unfocused, inPixels(place, focused.devicePixelRatio())))
            return true;
    return false;
}

// The colour counted most often.
QRgb commonestOf(const QHash<QRgb, int> &counts)
{
    QRgb most = 0;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            most = it.key();
        }
    return most;
}

// The colour most pixels of `rect` in `image` have.
QRgb commonest(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
    return commonestOf(counts);
}

} // namespace

bool showsFocusIndication(QWidget *widget)
{
    focusByTab(widget);
    const QImage focused = picture(widget->window());
    return ringShows(widget, focused, unfocusedPicture(widget));
}

bool showsFocusIndicationAfter(QWidget *widget, const std::function<void()> &detour)
{
    focusByTab(widget);
    UiHarness::flush();
    detour();
    if (!UiHarness::settle([&] { return QApplication::focusWidget() == widget; }))
        return false;
    const QImage back = picture(widget->window());
    return ringShows(widget, back, unfocusedPicture(widget));
}

bool focusRingLeavesUncovered(QWidget *widget, const QRect &content)
{
    focusByTab(widget);
    QWidget *window = widget->window();
    const QImage focused = picture(window);
    const QImage unfocused = unfocusedPicture(widget);
    const QRect pixels =
        inPixels(QRect(widget->mapTo(window, content.topLeft()), content.size()), focused.devicePixelRatio())
            .intersected(focused.rect());
    const QRgb background = commonest(unfocused, pixels);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (unfocused.pixel(x, y) != background && focused.pixel(x, y) != unfocused.pixel(x, y))
                return false;
    return true;
}

double contrastRatio(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        const auto linear = [](int channel) {
            const double v = channel / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

RingLook focusRingLook(QWidget *widget)
{
    focusByTab(widget);
    const QImage focused = picture(widget->window());
    const QImage unfocused = unfocusedPicture(widget);
    for (const QRect &place : ringPlaces(widget)) {
        const QRect box = inPixels(place, focused.devicePixelRatio());
        QHash<QRgb, int> rings, insides, outsides;
        // Along each side, away from the rounded corners: the edge pixel, the one two further in,
        // and the one just outside.
        const auto sample = [&](QPoint edge, QPoint inward) {
            if (!focused.rect().contains(edge) || focused.pixel(edge) == unfocused.pixel(edge))
                return;
            ++rings[focused.pixel(edge)];
            if (const QPoint in = edge + 2 * inward; focused.rect().contains(in))
                ++insides[focused.pixel(in)];
            if (const QPoint out = edge - inward; unfocused.rect().contains(out))
                ++outsides[unfocused.pixel(out)];
        };
        const int skipX = std::min(16, box.width() / 4), skipY = std::min(16, box.height() / 4);
        for (int x = box.left() + skipX; x <= box.right() - skipX; ++x) {
            sample({x, box.top()}, {0, 1});
            sample({x, box.bottom()}, {0, -1});
        }
        for (int y = box.top() + skipY; y <= box.bottom() - skipY; ++y) {
            sample({box.left(), y}, {1, 0});
            sample({box.right(), y}, {-1, 0});
        }
        if (rings.isEmpty() || insides.isEmpty() || outsides.isEmpty())
            continue;
        RingLook look;
        look.shows = true;
        look.ring = commonestOf(rings);
        look.inside = commonestOf(insides);
        look.outside = commonestOf(outsides);
        look.againstInside = contrastRatio(look.ring, look.inside);
        look.againstOutside = contrastRatio(look.ring, look.outside);
        return look;
    }
    return {};
}

std::string EdgeProfile::runsText() const
{
    std::string text;
    for (const QRgb run : runs)
        text += QColor::fromRgb(run).name().toStdString() + " ";
    return text;
}

EdgeProfile focusedEdgeProfile(QWidget *widget, QWidget *edge)
{
    if (!edge)
        edge = widget;
    focusByTab(widget);
    UiHarness::flush();
    QWidget *window = widget->window();
    constexpr int scale = 2;
    QImage image(window->size() * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    window->render(&image);
    const QPoint topLeft = edge->mapTo(window, QPoint());
    const int y = qRound((topLeft.y() + edge->height() / 2.0) * scale);
    const int left = topLeft.x() * scale;
    // Runs of one colour, by width; a run one pixel wide is where a curved edge's smoothing
    // passes from one band to the next, not a band.
    std::vector<std::pair<QRgb, int>> runs;
    for (int x = std::max(0, left - 2 * scale); x < std::min(image.width(), left + 5 * scale); ++x) {
        const QRgb pixel = image.pixel(x, y);
        if (!runs.empty() && runs.back().first == pixel)
            ++runs.back().second;
        else
            runs.emplace_back(pixel, 1);
    }
    EdgeProfile profile;
    for (const auto &[colour, width] : runs)
        if (width > 1 && (profile.runs.empty() || profile.runs.back() != colour))
            profile.runs.push_back(colour);
    const auto lightness = [](QRgb c) { return contrastRatio(c, qRgb(0, 0, 0)); };
    for (size_t i = 1; i + 1 < profile.runs.size(); ++i) {
        const QRgb run = profile.runs[i], before = profile.runs[i - 1], after = profile.runs[i + 1];
        const bool ridge = (lightness(run) - lightness(before)) * (lightness(run) - lightness(after)) > 0;
        if (ridge && contrastRatio(run, before) >= 3.0 && contrastRatio(run, after) >= 3.0)
            profile.drawsALine = true;
    }
    return profile;
}

namespace {

// Presses Tab from the window's first stop until it comes back, calling `visit` on each stop as
// it holds the focus.
void forEachTabStop(QWidget *window, int limit, const std::function<void(QWidget *)> &visit)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    UiHarness::flush();
    QWidget *first = nullptr;
    for (int presses = 0; presses < limit; ++presses) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
        UiHarness::flush();
        focus = QApplication::focusWidget();
        if (!focus || focus == first)
            break;
        if (!first)
            first = focus;
        visit(focus);
    }
}

} // namespace

std::vector<FocusStop> walkTabStops(QWidget *window, int limit)
{
    std::vector<FocusStop> stops;
    forEachTabStop(window, limit, [&](QWidget *focus) {
        const bool onScreen = !focus->visibleRegion().isEmpty();
        stops.push_back(FocusStop{focus, stopName(focus), onScreen && showsFocusIndication(focus), onScreen});
    });
    return stops;
}

std::vector<QWidget *> tabOrder(QWidget *window, int limit)
{
    std::vector<QWidget *> stops;
    forEachTabStop(window, limit, [&](QWidget *focus) { stops.push_back(focus); });
    return stops;
}

QStringList unindicated(const std::vector<FocusStop> &stops)
{
    QStringList names;
    for (const FocusStop &stop : stops)
        if (stop.onScreen && !stop.indicated)
            names.append(stop.name);
    return names;
}

} // namespace vexlor::test
