/*
 * Keeps a combo box showing the stored choice rather than the last pick. `setMenu` takes a whole
 * new value, rebuilds the entries when their titles or the unavailable ones differ, and selects
 * with signals blocked. A user's pick arrives through `activated` at `pick`, which first puts the
 * old selection back and then calls `choose`; a lasting change comes with the next `setMenu`.
 */
#include "ui/SnapMenu.h"

#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace kestrola {

namespace {

constexpr int unofferedWidth = 203; // px, when the layout offers no width of its own
constexpr int buttonHeight = 28;    // px

} // namespace

SnapMenu::SnapMenu(QWidget* parent)
    : QComboBox(parent) {
    // Stretches and shrinks with its column; long titles are cut in the middle when painted.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(4);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QComboBox::activated, this, &SnapMenu::pick);
}

QStringList SnapMenu::entryTitles() const {
    QStringList titles;
    for (int i = 0; i < count(); ++i) {
        titles.append(itemText(i));
    }
    return titles;
}

// Reads the flag from the combo box's standard item model; an index outside the entries finds no
// item and counts as not enabled.
bool SnapMenu::entryEnabled(int index) const {
    const auto* items = qobject_cast<const QStandardItemModel*>(model());
    const QStandardItem* item = items ? items->item(index) : nullptr;
    return item && item->isEnabled();
}

QString SnapMenu::entryReason(int index) const {
    return itemData(index, Qt::ToolTipRole).toString();
}

void SnapMenu::setMenu(Menu menu) {
    const bool sameUnavailable = menu.unavailable == menu_.unavailable;
    menu_ = std::move(menu);
    setAccessibleName(menu_.label);
    QStringList wanted = menu_.titles;
    if (menu_.extra) {
        wanted.append(QString());
        wanted.append(*menu_.extra);
    }
    // The separator counts as an empty title here, so titles A, B and an extra C compare as A, B,
    // empty, C. Reasons are compared apart, because a changed reason leaves the titles equal.
    if (entryTitles() != wanted || !sameUnavailable) {
        const QSignalBlocker quiet(this);
        clear();
        addItems(menu_.titles);
        if (menu_.extra) {
            insertSeparator(count());
            addItem(*menu_.extra);
        }
        auto* items = qobject_cast<QStandardItemModel*>(model());
        for (const auto& [index, reason] : menu_.unavailable) {
            QStandardItem* item = items ? items->item(index) : nullptr;
            // Indexes refer to `titles`, so one past their end must not disable the separator or
            // the extra entry.
            if (item == nullptr || index >= menu_.titles.size()) {
                continue;
            }
            item->setEnabled(false);
            item->setToolTip(reason);
            item->setData(reason, Qt::AccessibleDescriptionRole);
        }
    }
    const QSignalBlocker quiet(this);
    setCurrentIndex(menu_.selection);
    // A choice stored before it became unavailable says why it will not work.
    const auto reason = menu_.unavailable.find(menu_.selection);
    setToolTip(reason != menu_.unavailable.end() ? reason->second : QString());
}

void SnapMenu::pick(int index) {
    // Read everything first: `choose` may render the panel again and replace `menu_`.
    const Menu menu = menu_;
    {
        const QSignalBlocker quiet(this);
        setCurrentIndex(menu.selection);
    }
    if (!menu.choose) {
        return;
    }
    if (index >= 0 && index < menu.titles.size()) {
        if (!menu.unavailable.contains(index)) {
            menu.choose(index);
        }
    } else {
        // With three titles and an extra entry, the separator is at 3 and the extra at 4, so a
        // pick of 4 arrives here and is passed on as nothing.
        menu.choose(std::nullopt);
    }
}

QSize SnapMenu::sizeHint() const {
    return {unofferedWidth, buttonHeight};
}

QSize SnapMenu::minimumSizeHint() const {
    return {QComboBox::minimumSizeHint().width(), buttonHeight};
}

void SnapMenu::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect text =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Shortened after the frame is drawn and only in the style option, so the entry keeps its full
    // title.
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, text.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace kestrola
