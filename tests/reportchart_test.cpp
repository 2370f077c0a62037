// The report's day chart: a record with no neighbour on its line (the only
// one of a period, or one between two gaps) shows as a mark a reader sees on
// paper, not a pen's width.
#include "reportbuilder.h"
#include "reportchart.h"
#include "reportlogs.h"
#include "reporttext.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;
using namespace kestrin::testing;

class ReportChartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loneRecordsShow_data()
    {
        QTest::addColumn<QList<int>>("minutes"); // records of the day, minutes after 06:00
        QTest::addColumn<QList<int>>("lone");    // those with no neighbour on the line
        QTest::newRow("the period's only record") << QList<int>{0} << QList<int>{0};
        QTest::newRow("one between two gaps") << (QList<int>{0, 1, 2, 3, 4, 5, 180, 360, 361, 362, 363, 364})
                                              << QList<int>{180};
    }
    void loneRecordsShow()
    {
        QFETCH(QList<int>, minutes);
        QFETCH(QList<int>, lone);
        QList<int> others = minutes;
        others.removeIf([&](int m) { return lone.contains(m); });
        // What the lone records add to the chart, in the line's colour: a dot
        // four points across is a score of pixels at 96 dpi, a pen's
        // width alone one or two.
        const int added = inked(minutes) - inked(others);
        QVERIFY2(added >= 15 * lone.size(), qPrintable(QString::number(added)));
    }

private:
    static int inked(const QList<int> &minutes)
    {
        if (minutes.isEmpty())
            return 0;
        const qint64 six = QDateTime(QDate(2026, 12, 2), QTime(6, 0)).toSecsSinceEpoch();
        LogMaker maker;
        for (int m : minutes)
            maker.add(six + 60 * m, six + 60 * m + 1, 60, std::vector<float>{4.5f + float(m % 3) / 16});
        QTemporaryDir dir;
        LogSeries series;
        if (!readBack(maker.bytes(), dir.filePath(QStringLiteral("records.txt")), series).isEmpty())
            return -1;
        const PeriodSplitter splitter(QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek());
        const Report report = ReportBuilder(splitter).build(series, std::nullopt, PeriodKind::Day, {}, {});
        if (report.periods.size() != 1)
            return -1;
        QImage page(1200, 500, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            ReportChart::paint(painter, QRectF(0, 0, 1200, 500), report, report.periods[0], 0,
                               ReportText(QLocale::system()));
        }
        int count = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                count += page.pixelColor(x, y) == QColor(0x1f, 0x4e, 0x9a);
        return count;
    }
};

QTEST_MAIN(ReportChartTest)
#include "reportchart_test.moc"
