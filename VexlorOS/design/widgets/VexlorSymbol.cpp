/*
 * Turns symbol names into tinted pixmaps, taking the shape from the Adwaita icon theme or from a
 * bundled SVG. One table decides which names exist and where each shape comes from, and all
 * lookups go through it. Finished pixmaps are kept in a process-wide cache until it fills up or
 * the icon theme is installed again. Install the theme before asking for pixmaps, since that sets
 * the search paths and theme name the lookup relies on.
 */
#include "VexlorOS/design/widgets/VexlorSymbol.h"

#include <QDir>
#include <QHash>
#include <QIcon>
#include <QLoggingCategory>
#include <QPainter>
#include <QStandardPaths>

// Stays outside the namespace because Q_INIT_RESOURCE declares a function that has to be in the
// global one.
static void initSymbolResources()
{
    Q_INIT_RESOURCE(symbols);
}

namespace vexlor {

Q_LOGGING_CATEGORY(lcDesign, "vexlor.design", QtWarningMsg)

namespace {

struct Mapping {
    const char *name;
    const char *icon; // nullptr: bundled
};

// Only names Adwaita 43 has; the table test checks each one against the installed theme.
constexpr Mapping mappings[] = {
    {"chevron.right", "go-next-symbolic"},
    {"chevron.left", "go-previous-symbolic"},
    {"chevron.down", "go-down-symbolic"},
    {"arrow.up", "go-up-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"cloud", "weather-overcast-symbolic"},
    {"bolt", "thunderbolt-symbolic"},
    {"magnifyingglass", "system-search-symbolic"},
    {"plus", "list-add-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"checkmark.square.fill", "checkbox-checked-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.badge.plus", "folder-new-symbolic"},
    {"stop.fill", "media-playback-stop-symbolic"},
    {"desktopcomputer", "computer-symbolic"},
    {"star.fill", "starred-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"paperclip", "mail-attachment-symbolic"},
    {"mic", "audio-input-microphone-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"sidebar.left", "sidebar-show-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"square.and.pencil", "document-edit-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"chevron.up.chevron.down", nullptr},
    {"GitHubMark", nullptr},
    {"folder.fill", nullptr},
};

// A null result means an unknown name, while a bundled symbol is found but has a null icon;
// callers must keep the two apart.
const Mapping *find(const QString &name)
{
    for (const Mapping &m : mappings)
        if (name == QLatin1String(m.name))
            return &m;
    return nullptr;
}

// Holds everything that affects the finished pixels, colour and pixel ratio included, because the
// cache stores tinted pixmaps. A new input to the drawing must be added here and to qHash.
struct Key {
    QString name;
    int size;
    QRgb rgba;
    qreal dpr;
    bool operator==(const Key &) const = default;
};

size_t qHash(const Key &key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.size, key.rgba, key.dpr);
}

// A function-local static, so the hash is built on first use rather than at program start.
QHash<Key, QPixmap> &cache()
{
    static QHash<Key, QPixmap> pixmaps;
    return pixmaps;
}

constexpr qsizetype cacheLimit = 512;

} // namespace

void VexlorSymbol::installIconTheme()
{
    initSymbolResources();
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = QDir(dir).filePath(QStringLiteral("icons"));
        // Only existing directories not yet listed are added, and at the end, so paths Qt already
        // had keep their precedence.
        if (!paths.contains(icons) && QDir(icons).exists())
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    // Pixmaps made from the previous theme would otherwise still be served.
    clearCache();
}

QStringList VexlorSymbol::names()
{
    QStringList all;
    for (const Mapping &m : mappings)
        all.append(QLatin1String(m.name));
    return all;
}

std::optional<QString> VexlorSymbol::themeIconName(const QString &name)
{
    const Mapping *m = find(name);
    // Unknown and bundled names both give nullopt; isKnown and isBundled tell them apart.
    if (!m || !m->icon)
        return std::nullopt;
    return QLatin1String(m->icon);
}

bool VexlorSymbol::isBundled(const QString &name)
{
    const Mapping *m = find(name);
    return m && !m->icon;
}

bool VexlorSymbol::isKnown(const QString &name)
{
    return find(name) != nullptr;
}

QPixmap VexlorSymbol::pixmap(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    const Mapping *m = find(name);
    // A size of zero or less is turned away like an unknown name, with a warning and a null
    // pixmap.
    if (!m || pixelSize <= 0) {
        qCWarning(lcDesign) << "unknown symbol" << name;
        return {};
    }
    const Key key{name, pixelSize, color.rgba(), devicePixelRatio};
    if (const auto it = cache().constFind(key); it != cache().cend())
        return *it;

    initSymbolResources();
    const QIcon icon = m->icon ? QIcon::fromTheme(QLatin1String(m->icon))
                               : QIcon(QStringLiteral(":/vexlor/symbols/") + name + QStringLiteral(".svg"));
    QPixmap source = icon.pixmap(QSize(pixelSize, pixelSize), devicePixelRatio);
    // Returned before the cache is touched, so a failed load is tried again on the next call.
    if (source.isNull())
        return {};
    QPixmap tinted(source.size());
    // size() counts device pixels, so the ratio must be set before painting. An icon of 16 at
    // ratio 2 has 32 by 32 pixels, yet the painter below works in 16 by 16 units.
    tinted.setDevicePixelRatio(source.devicePixelRatio());
    tinted.fill(Qt::transparent);
    {
        QPainter painter(&tinted);
        painter.drawPixmap(0, 0, source);
        // SourceIn keeps the alpha already drawn and replaces its colour, so the icon serves
        // purely as a stencil for the fill.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(0, 0), tinted.deviceIndependentSize().toSize()), color);
    }
    // The whole cache is dropped at 512 entries instead of tracking which were used last. Pixmaps
    // already handed out stay valid, as QPixmap shares its data by reference count.
    if (cache().size() >= cacheLimit)
        cache().clear();
    cache().insert(key, tinted);
    return tinted;
}

void VexlorSymbol::clearCache()
{
    cache().clear();
}

} // namespace vexlor
