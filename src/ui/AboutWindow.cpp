/*
 * Builds a fixed-width window of labels above a Close button. The constructor does nearly all the
 * work: it fills a scrolling column from the static text functions and the two paths it is given,
 * evens out the labels' size policies, then colours the text and fits the height. Labels to be
 * shown in the secondary colour are gathered in secondary_, which applyColours walks again
 * whenever the palette changes. The texts are set once and do not change afterwards.
 */
#include "ui/AboutWindow.h"

#include "ui/PanelStyle.h"
#include "ui/ScreenFit.h"
#include "ui/Symbols.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrola {

namespace {

constexpr int fixedWidth = 460;
constexpr int margin = 20;
constexpr int spacing = 12;

// A path under the home folder as people write it.
QString shortPath(const QString& path) {
    // The slash is part of the match, so with the home folder /home/user the path
    // /home/user/a.json becomes ~/a.json, while /home/user2/a.json stays whole. The home folder
    // itself, without a slash after it, is not shortened either.
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QLatin1String("/") && path.startsWith(home + QLatin1Char('/'))) {
        return QStringLiteral("~") + path.mid(home.size());
    }
    return path;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(panelstyle::medium(parent->font()));
    return label;
}

} // namespace

QString AboutWindow::version() {
    // KESTROLA_VERSION has to be defined as a quoted string literal, because QStringLiteral
    // accepts nothing else.
    return QStringLiteral(KESTROLA_VERSION);
}

QStringList AboutWindow::libraries() {
    // qVersion() names the Qt library loaded at run time, which can be newer than the one the
    // program was compiled against.
    return {
        tr("Qt %1: windows, panel and tray icon").arg(QString::fromLatin1(qVersion())),
        tr("QCoro: tasks on Qt's event loop"),
        tr("PulseAudio client library: the microphone"),
        tr("KISS FFT: snap detection"),
        tr("SoX Resampler: audio for speech recognition"),
        tr("libsndfile: sound files"),
        tr("PocketSphinx and SphinxBase: voice commands"),
        tr("eSpeak NG: pronunciations of names"),
        tr("GLib and GIO: installed applications"),
        tr("WebRTC Audio Processing: speech told from noise"),
        tr("Xlib, XCB and XTest: hotkeys and windows on X11"),
        tr("libwayland and xkbcommon: hotkeys and windows on Wayland"),
    };
}

QString AboutWindow::licenceText() {
    return tr("Kestrola is free software under the GNU General Public License, version 3 or any "
              "later version (GPL-3.0-or-later). It comes with no warranty.");
}

AboutWindow::AboutWindow(Places places, QWidget* parent)
    : QWidget(parent) {
    // The widgets below are created with this window as parent, but the layout on content_ moves
    // them into content_, where the findChildren call further down looks for them.
    content_ = screenfit::scrollingContent(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);

    auto* title = new QLabel(QStringLiteral("Kestrola"), this);
    title->setFont(windowstyle::title2(font()));
    stack->addLayout(windowstyle::symbolText(Symbol::waveform, title, this, 8));
    version_ = new QLabel(tr("Version %1").arg(version()), this);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    secondary_.push_back(version_);
    stack->addWidget(version_);
    stack->addWidget(windowstyle::wrappingLabel(
        tr("Turns finger snaps into actions: hotkeys, applications, your own commands and voice "
           "commands."),
        this));

    licence_ = windowstyle::wrappingLabel(licenceText(), this);
    stack->addWidget(licence_);

    stack->addWidget(heading(tr("Built on"), this));
    libraries_ = windowstyle::wrappingLabel(libraries().join(u'\n'), this);
    libraries_->setTextFormat(Qt::PlainText);
    secondary_.push_back(libraries_);
    stack->addWidget(libraries_);

    stack->addWidget(heading(tr("Your data"), this));
    // absolutePath() gives the folder that holds the file, without the file's name. The tooltip
    // shows these folders in full, while the label shortens the home folder to ~.
    const QString settingsFolder = QFileInfo(places.settingsFile).absolutePath();
    const QString profileFolder = QFileInfo(places.profileFile).absolutePath();
    places_ = windowstyle::wrappingLabel(
        tr("Settings: %1\nSnap profile: %2")
            .arg(shortPath(places.settingsFile), shortPath(places.profileFile)),
        this);
    // With its default format QLabel guesses whether a text is rich text; a path that looks like
    // markup must be shown letter for letter.
    places_->setTextFormat(Qt::PlainText);
    places_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Files that share a folder give one line in the tooltip instead of the same line twice.
    places_->setToolTip(settingsFolder == profileFolder
                            ? settingsFolder
                            : settingsFolder + QLatin1Char('\n') + profileFolder);
    secondary_.push_back(places_);
    stack->addWidget(places_);

    // Room to spare, if any, goes below the text.
    stack->addStretch(1);
    QHBoxLayout* buttons = windowstyle::row(8);
    buttons->addStretch(1);
    close_ = new QPushButton(tr("Close"), this);
    close_->setDefault(true);
    buttons->addWidget(close_);
    stack->addLayout(buttons);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);

    // Each text as tall as its lines: room to spare goes to the stretch above the button.
    for (QLabel* label : content_->findChildren<QLabel*>()) {
        // A new policy starts without the height-for-width flag, and setSizePolicy replaces the
        // old one whole, so the flag is set again for labels that wrap; without it their height
        // would not follow the number of lines.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(label->wordWrap());
        label->setSizePolicy(policy);
    }
    applyColours();
    // Comes last because the height is measured from the finished layout, with its final fonts and
    // size policies.
    fitHeight();
}

void AboutWindow::fitHeight() {
    screenfit::fixSize(this, {fixedWidth, screenfit::contentHeight(content_, fixedWidth)});
}

void AboutWindow::applyColours() {
    // Starts from the application's palette rather than the labels' own, so a repeated call does
    // not build on colours set earlier.
    const QPalette base = QApplication::palette();
    for (QWidget* widget : secondary_) {
        panelstyle::makeSecondary(widget, base);
    }
}

void AboutWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change of this window alone counts only while the window has no palette of its
    // own.
    if (event->type() == QEvent::ApplicationPaletteChange ||
        (event->type() == QEvent::PaletteChange && !testAttribute(Qt::WA_SetPalette))) {
        applyColours();
    }
}

} // namespace kestrola
