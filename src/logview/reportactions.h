#pragma once

#include "logverifier.h"
#include "sitefile.h"

#include <QLocale>
#include <QObject>
#include <QPageSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace kestrin {

class LogSeries;
class ReportOptionsDialog;
struct Report;

// File > Print Report..., File > Export Report... and File > Verify... for
// the log a window shows: the report of the records it holds, previewed and
// printed by the one painter that also makes the PDF of kestrin-logview
// --report, and the log held to the seals in the site's journal as
// kestrin-logview --verify holds it.
class ReportActions final : public QObject
{
    Q_OBJECT

public:
    // What the window knows of the log beyond its records.
    struct Source
    {
        std::function<QString()> path;
        std::function<qint64()> linesSkipped;
    };

    ReportActions(const LogSeries &series, const QLocale &locale, Source source, QWidget *window);

    void addTo(QMenu *menu);
    // The site file the program found: names, ROM ids and limits.
    void setSite(const std::optional<SiteFile> &site) { m_site = site; }
    // The site's journal (--journal, or where the bridge keeps it; empty
    // when not known) and what it is held to: the key the site pins.
    void setJournal(const QString &journal, const VerifyAgainst &against)
    {
        m_journal = journal;
        m_against = against;
    }

private:
    void print();
    void exportReport();
    void verify();
    // The journal, asked for when it is not where it should be; empty when
    // the user chose none.
    QString journal();
    // Works out what the dialog asks for; nothing when the log cannot be
    // read for its hash (said in a message box).
    std::optional<Report> prepare(const ReportOptionsDialog &options);
    // The options dialog for this log; nothing without records.
    std::unique_ptr<ReportOptionsDialog> options();
    QPageSize paper() const;
    // Why a report may not be written to `path`: it is the log or the
    // journal, by any name.
    std::optional<QString> overwrites(const QString &path) const;

    const LogSeries &m_series;
    QLocale m_locale;
    Source m_source;
    QWidget *m_window;
    std::optional<SiteFile> m_site;
    QString m_journal;
    VerifyAgainst m_against;
};

} // namespace kestrin
