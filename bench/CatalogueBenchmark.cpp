// How long the installed-applications catalogue takes to build (it runs each time the panel
// opens, off the main thread) and how fast phrases are normalised (voice mode does it for every
// command on every phrase heard).
#include "platform/linux/DesktopEntries.h"
#include "settings/Assignment.h"
#include "settings/CommandLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace kestrola;

void installedAppsOfThisMachine(benchmark::State& state) {
    const DesktopEntries catalog;
    std::size_t count = 0;
    for (auto _ : state) {
        count = Assignment::installedApps(catalog).size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["apps"] = static_cast<double>(count);
}
BENCHMARK(installedAppsOfThisMachine)->Unit(benchmark::kMillisecond);

// A desktop with many applications: N entries spread over two folders, a tenth overridden.
void installedAppsOfATree(benchmark::State& state) {
    QTemporaryDir root;
    const int n = static_cast<int>(state.range(0));
    const QString system = root.filePath("system"), user = root.filePath("user");
    QDir().mkpath(system + "/sub");
    QDir().mkpath(user);
    for (int i = 0; i < n; ++i) {
        const QString folder = i % 10 == 0 ? user : (i % 3 == 0 ? system + "/sub" : system);
        QFile file(QStringLiteral("%1/app%2.desktop").arg(folder).arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nExec=true\n"
                                  "Comment=An application\nCategories=Utility;\n")
                       .arg(i)
                       .toUtf8());
    }
    const DesktopEntries catalog({system, user});
    for (auto _ : state) {
        benchmark::DoNotOptimize(Assignment::installedApps(catalog));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(installedAppsOfATree)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void normalizedPhrase(benchmark::State& state) {
    const QString phrase = QStringLiteral("  Open the Café-Terminal, please (2nd window)!! ");
    for (auto _ : state) {
        benchmark::DoNotOptimize(CommandLibrary::normalized(phrase));
    }
}
BENCHMARK(normalizedPhrase);

} // namespace

BENCHMARK_MAIN();
