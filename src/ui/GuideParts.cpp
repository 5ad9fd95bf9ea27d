/*
 * Provides painted widgets, a label factory and the lookup of an application's icon from its
 * desktop entry. The widgets paint themselves from the palette or a stored icon, while the lookup
 * shares one cache between its callers.
 */
#include "ui/GuideParts.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

namespace kestrola::guideparts {

RoundedPanel::RoundedPanel(QWidget* parent)
    : QFrame(parent) {}

// The area outside the rounded corners is left unpainted, so the parent's background shows there.
void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(shape, palette().color(QPalette::Base));
}

IconView::IconView(QIcon icon, int size, QWidget* parent)
    : QWidget(parent)
    , icon_(std::move(icon)) {
    setFixedSize(size, size);
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    icon_.paint(&p, rect());
}

// Results are cached by local path for the life of the process, the generic icon included, so a
// later edit of the entry is not picked up.
QIcon applicationIcon(const QUrl& url) {
    static QHash<QString, QIcon> known;
    const QString path = url.toLocalFile();
    if (const auto found = known.constFind(path); found != known.constEnd()) {
        return *found;
    }
    QString name;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        bool main = false;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                // Other groups, such as those for actions, can have their own Icon line; those are
                // passed over.
                main = line == QLatin1String("[Desktop Entry]");
            } else if (main && line.startsWith(QLatin1String("Icon="))) {
                name = line.mid(5).trimmed();
                break;
            }
        }
    }
    QIcon icon;
    if (!name.isEmpty()) {
        icon = QFileInfo(name).isAbsolute() ? QIcon(name) : QIcon::fromTheme(name);
    }
    if (icon.isNull()) {
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    }
    known.insert(path, icon);
    return icon;
}

QLabel* selectable(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text shows markup characters as they are.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace kestrola::guideparts
