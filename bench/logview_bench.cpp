// Benchmarks of kestrin-logview on a large log:
//   logview_bench make-log FILE N [DAY]  N records at the real pace (8.25 s), this locale,
//                                        from DAY (YYYY-MM-DD; default 2026-01-05) at 08:00
//   logview_bench window FILE [--reader] time until the window shows the chart (with
//                                        nothing kept of it before), then the time
//                                        of each zoom and pan frame, then the time
//                                        until a new window shows it again (from
//                                        what the first kept); with --reader, as
//                                        with a screen reader listening: each change
//                                        of the chart's description is read, as the
//                                        AT-SPI bridge reads it
//   logview_bench follow FILE SECONDS    CPU of the window while it follows FILE
#include "logchartview.h"
#include "logrecord.h"
#include "logviewwindow.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace kestrin;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int makeLog(const QString &path, qint64 count, QDate first = QDate(2026, 1, 5))
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    const QLocale locale = QLocale::system();
    qint64 t = QDateTime(first, QTime(8, 0)).toSecsSinceEpoch();
    std::vector<float> readings(11);
    QByteArray out;
    for (qint64 i = 0; i < count; ++i) {
        for (int s = 0; s < 11; ++s) {
            const double day = std::sin(double(t % 86400) / 86400.0 * 2 * M_PI);
            const double v = 19.0 + s * 0.4 + 2.5 * day + 0.5 * std::sin(double(i) / (300.0 + 17 * s));
            readings[s] = float(std::round(v * 16.0) / 16.0);
        }
        // Sensor 11 stops answering for a while now and then.
        if (i % 40000 > 38000)
            readings[10] = 85.0f;
        out += LogRecord::bytes(QDateTime::fromSecsSinceEpoch(t), readings, locale);
        if (out.size() > (1 << 22)) {
            file.write(out);
            out.clear();
        }
        t += (i % 100000 == 99999) ? 6 * 3600 : 8; // logging off for a while, now and then
        if (i % 4 == 0)
            ++t;
    }
    file.write(out);
    return 0;
}

qint64 descriptionsRead = 0;

void readDescription(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::DescriptionChanged) {
        if (QAccessibleInterface *iface = event->accessibleInterface())
            descriptionsRead += iface->text(QAccessible::Description).size() > 0;
    }
}

int window(const QString &path, bool reader)
{
    if (reader) {
        QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration();
        if (!platform || !platform->accessibility())
            return 1;
        platform->accessibility()->setActive(true);
        QAccessible::installUpdateHandler(readDescription);
    }
    // A cache of its own, empty: the first opening reads the whole log.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    QElapsedTimer clock;
    clock.start();
    double cpu = cpuSeconds();
    LogViewWindow w(QLocale::system());
    w.show();
    QSignalSpy shown(&w, &LogViewWindow::chartShown);
    w.openLog(path);
    if (!shown.wait(120000))
        return 1;
    w.chartView()->viewport()->repaint();
    const double loaded = double(clock.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("chart shown after %.2f s, %.2f s of CPU (%lld records), peak resident %ld KiB\n", loaded,
                cpuSeconds() - cpu, qlonglong(w.series().size()), usage.ru_maxrss);

    // Frames as the user makes them: wheel notches and a drag on the plot,
    // each event handled (the readout under the pointer included) and the
    // window repainted.
    // The summary kept, on a thread of its own, before the frames.
    QElapsedTimer waited;
    waited.start();
    while (QDir(cache.filePath(QStringLiteral("Kestrin-3")), QStringLiteral("*.series")).isEmpty(QDir::Files)
           && waited.elapsed() < 120000)
        QTest::qWait(20);
    LogChartView *chart = w.chartView();
    QWidget *viewport = chart->viewport();
    const QPoint middle = chart->mapFromScene(chart->chart()->plotArea().center());
    std::vector<double> frames;
    auto frame = [&](QEvent &event) {
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(viewport, &event);
        viewport->repaint();
        frames.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    auto report = [&](const char *what) {
        std::sort(frames.begin(), frames.end());
        std::printf("%s frames: median %.1f ms, slowest %.1f ms\n", what, frames[frames.size() / 2], frames.back());
        frames.clear();
    };
    // Ten wheel notches in around the middle, ten out.
    for (int i = 0; i < 20; ++i) {
        QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(), QPoint(0, i < 10 ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        frame(wheel);
    }
    report("zoom");
    // Half the log in view, dragged by forty steps across half the plot.
    const double from = chart->viewFrom(), width = (chart->viewTo() - from) / 2;
    chart->setTimeRange(from + width / 2, from + width / 2 + width);
    const int step = std::max(1, int(chart->chart()->plotArea().width()) / 80);
    QMouseEvent press(QEvent::MouseButtonPress, middle, viewport->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    for (int i = 1; i <= 40; ++i) {
        const QPoint at = middle - QPoint(i * step, 0);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        frame(move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, middle - QPoint(40 * step, 0),
                        viewport->mapToGlobal(middle - QPoint(40 * step, 0)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    report("pan");
    if (reader)
        std::printf("descriptions read: %lld\n", qlonglong(descriptionsRead));

    // The same log opened again, in a new window.
    clock.restart();
    cpu = cpuSeconds();
    LogViewWindow again(QLocale::system());
    again.show();
    QSignalSpy shownAgain(&again, &LogViewWindow::chartShown), restored(&again, &LogViewWindow::restored);
    again.openLog(path);
    if (!shownAgain.wait(120000))
        return 1;
    again.chartView()->viewport()->repaint();
    std::printf("opened again after %.2f s, %.2f s of CPU (%lld records, %lld of them kept from the first opening)\n",
                double(clock.nsecsElapsed()) / 1e9, cpuSeconds() - cpu, qlonglong(again.series().size()),
                restored.isEmpty() ? 0LL : restored.first().first().toLongLong());
    return 0;
}

int follow(const QString &path, int seconds)
{
    LogViewWindow w(QLocale::system());
    w.show();
    QSignalSpy shown(&w, &LogViewWindow::chartShown);
    w.openLog(path);
    if (!shown.wait(120000))
        return 1;
    const qint64 before = w.series().size();
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    const double cpu = cpuSeconds() - cpu0;
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    std::printf("following: %.3f s CPU over %.1f s (%.2f %% of one core), %lld records arrived\n", cpu, wall,
                100.0 * cpu / wall, qlonglong(w.series().size() - before));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("make-log"))
        return makeLog(args[2], args[3].toLongLong());
    if (args.size() == 5 && args[1] == QLatin1String("make-log") && QDate::fromString(args[4], Qt::ISODate).isValid())
        return makeLog(args[2], args[3].toLongLong(), QDate::fromString(args[4], Qt::ISODate));
    if ((args.size() == 3 || (args.size() == 4 && args[3] == QLatin1String("--reader")))
        && args[1] == QLatin1String("window"))
        return window(args[2], args.size() == 4);
    if (args.size() == 4 && args[1] == QLatin1String("follow"))
        return follow(args[2], args[3].toInt());
    std::fprintf(stderr, "usage: logview_bench make-log FILE N [DAY] | window FILE [--reader] | follow FILE SECONDS\n");
    return 2;
}
