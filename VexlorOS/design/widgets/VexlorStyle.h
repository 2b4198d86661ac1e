#pragma once

#include <QProxyStyle>

namespace vexlor {

// The application's style: Fusion, with scroll bars drawn from the colour tokens as the desktop
// draws them. Fusion takes the palette's button colour for the handle and a shade of it for the
// track, so in the light scheme (where that colour is the quiet fill, close to the canvas) the
// handle came out nearly white on a grey track, and a page at its top looked scrolled to its end.
// Here the track is the canvas under the subtle fill, with a hairline towards the content, and
// the handle a rounded bar in the strong border colour as the focus ring draws it (3:1 from the
// track): darker than the track in the light scheme and lighter in the dark one, stronger still
// under the pointer and while dragged. No arrow buttons: the handle and the track take the whole
// length. Every other control keeps Fusion's look and the palette as the theme sets it.
class VexlorStyle : public QProxyStyle {
public:
    // Takes Fusion as its base.
    VexlorStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
};

} // namespace vexlor
