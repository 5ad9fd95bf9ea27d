#include "ui/PanelStyle.h"

#include <QWidget>

namespace kestrola::panelstyle {

QFont scaled(const QFont& base, double factor) {
    QFont font = base;
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(base.pointSizeF() * factor);
    } else if (base.pixelSize() > 0) {
        font.setPixelSize(static_cast<int>(base.pixelSize() * factor + 0.5));
    }
    return font;
}

QFont title(const QFont& base) {
    QFont font = scaled(base, 1.3);
    font.setBold(true);
    return font;
}

QFont headline(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont caption(const QFont& base) {
    return scaled(base, 0.85);
}

QFont medium(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

QColor secondary(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor back = palette.color(QPalette::Active, QPalette::Window);
    constexpr double share = 0.62; // of the text colour
    return QColor::fromRgbF(static_cast<float>(text.redF() * share + back.redF() * (1 - share)),
                            static_cast<float>(text.greenF() * share + back.greenF() * (1 - share)),
                            static_cast<float>(text.blueF() * share + back.blueF() * (1 - share)));
}

void makeSecondary(QWidget* widget, const QPalette& palette) {
    QPalette own = widget->palette();
    const QColor colour = secondary(palette);
    own.setColor(QPalette::Active, QPalette::WindowText, colour);
    own.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    widget->setPalette(own);
}

} // namespace kestrola::panelstyle
