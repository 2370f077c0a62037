// The corrector between the reader and the viewer: however a log's records
// are cut into batches (the follower hands them on as the file grows), the
// values passed on and the faults found are those of the whole log at once,
// also for a corrector that goes on after any batch passed on (the viewer
// reopening a log from what it kept of it).
#include "readingcorrector.h"

#include <QTest>

#include <cmath>

using namespace kestrin;

class ReadingCorrectorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batchesDoNotMatter_data();
    void batchesDoNotMatter();
};

void ReadingCorrectorTest::batchesDoNotMatter_data()
{
    QTest::addColumn<QList<float>>("logged"); // one sensor
    QTest::addColumn<QList<int>>("cuts");     // where a batch ends
    QTest::addColumn<QList<float>>("passed"); // NaN: left out
    QTest::addColumn<QList<int>>("settled");  // cuts after which settle() is called
    const float out = qQNaN();
    QTest::newRow("a run of 85 across two batches") << QList<float>{4, 85, 85, 5} << QList<int>{2} << QList<float>{3.5f, out, out, 4.5f} << QList<int>{};
    QTest::newRow("85 at a batch's end, then near 85") << QList<float>{4, 85, 80} << QList<int>{2} << QList<float>{3.5f, 84.5f, 79.5f} << QList<int>{};
    QTest::newRow("a batch of 85 alone") << QList<float>{4, 85, 5} << QList<int>{1, 2} << QList<float>{3.5f, out, 4.5f} << QList<int>{};
    QTest::newRow("85 at the end, the log ends") << QList<float>{4, 85} << QList<int>{1} << QList<float>{3.5f, out} << QList<int>{};
    QTest::newRow("a long run of 85 settled by the reading before, again and again")
        << QList<float>{4, 85, 85, 85, 5} << QList<int>{2, 3} << QList<float>{3.5f, out, out, out, 4.5f} << QList<int>{2, 3};
    QTest::newRow("settled, then a run of its own that ends near 85")
        << QList<float>{4, 85, 85, 80} << QList<int>{2} << QList<float>{3.5f, out, 84.5f, 79.5f} << QList<int>{2};
    QTest::newRow("out of range, one batch each") << QList<float>{-127, 4} << QList<int>{1} << QList<float>{out, 3.5f} << QList<int>{};
}

void ReadingCorrectorTest::batchesDoNotMatter()
{
    QFETCH(QList<float>, logged);
    QFETCH(QList<int>, cuts);
    QFETCH(QList<float>, passed);
    QFETCH(QList<int>, settled);
    QList<float> got;
    struct State
    {
        qsizetype passed;
        std::vector<ReadingCorrector::Fault> faults;
        std::vector<std::optional<float>> before;
    };
    std::vector<State> states;
    const std::vector<Calibration> offset{Calibration::offset(-0.5)};
    ReadingCorrector corrector(offset, false, [&](const LogBatch &b) {
        got.append(QList<float>(b.values.begin(), b.values.end()));
        states.push_back({got.size(), corrector.faults(), corrector.passedBefore()});
    });
    auto records = [&](int from, int to) {
        LogBatch batch;
        batch.readingsPerRecord = 1;
        for (int i = from; i < to; ++i) {
            batch.times.push_back(60 * i);
            batch.offsets.push_back(0);
            batch.values.push_back(logged[i]);
        }
        return batch;
    };
    cuts.append(int(logged.size()));
    for (int from = 0; const int to : cuts) {
        corrector.push(records(from, to));
        if (settled.contains(to)) {
            corrector.settle();
            QCOMPARE(got.size(), to); // nothing held
        }
        from = to;
    }
    corrector.finish();
    QCOMPARE(got.size(), passed.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        QVERIFY2(std::isnan(passed[i]) ? std::isnan(got[i]) : got[i] == passed[i], qPrintable(QString::number(i)));
    qsizetype left = std::count_if(passed.begin(), passed.end(), [](float v) { return std::isnan(v); });
    QCOMPARE(qsizetype(corrector.faults().size()), left);
    for (const State &state : states) {
        if (!settled.isEmpty())
            break; // settling judges differently from then on
        QList<float> rest;
        ReadingCorrector resumed(offset, false, [&](const LogBatch &b) { rest.append(QList<float>(b.values.begin(), b.values.end())); });
        resumed.resume(state.passed, state.faults, state.before);
        resumed.push(records(int(state.passed), int(logged.size())));
        resumed.finish();
        QCOMPARE(rest.size(), passed.size() - state.passed);
        for (qsizetype i = 0; i < rest.size(); ++i)
            QVERIFY(std::isnan(passed[state.passed + i]) ? std::isnan(rest[i]) : rest[i] == passed[state.passed + i]);
        QCOMPARE(resumed.faults(), corrector.faults());
    }
}

QTEST_GUILESS_MAIN(ReadingCorrectorTest)
#include "readingcorrector_test.moc"
