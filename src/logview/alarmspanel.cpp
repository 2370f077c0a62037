/*
 * Shows the watch's open alarms in a seven-column table, with a status line above it and an
 * Acknowledge button below. Each change of the watch, and each answer to an acknowledgement,
 * rebuilds the whole table through refresh(), which then selects again the alarms chosen before,
 * found by the alarm id kept in every cell's UserRole. The button is enabled only while the watch
 * is running and an unacknowledged alarm is among the chosen ones, or among all of them when none
 * is chosen. acknowledge() asks for a comment in a modal dialog and hands the ids and the comment
 * to the watch. m_told carries the outcome into the status line until the watch stops running.
 */
#include "alarmspanel.h"

#include "alarmwatch.h"
#include "localeformats.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kestrin {

// The table starts with no rows and seven columns, one for each header label and for each of the
// seven cells refresh() writes per alarm.
AlarmsPanel::AlarmsPanel(AlarmWatch &watch, const QLocale &locale, QWidget *parent)
    : QWidget(parent)
    , m_watch(watch)
    , m_locale(locale)
    , m_status(new QLabel)
    , m_table(new QTableWidget(0, 7))
    , m_button(new QPushButton(tr("&Acknowledge…")))
{
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_table->setAccessibleName(tr("Open alarms"));
    m_table->setHorizontalHeaderLabels({tr("Alarm"), tr("State"), tr("Since"), tr("Value"), tr("Limit"),
                                        tr("Acknowledged by"), tr("Comment")});
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setTabKeyNavigation(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Return presses it, as in a dialog, as well as Space.
    m_button->setAutoDefault(true);
    m_button->setAccessibleDescription(tr("Acknowledge the chosen alarms with a comment on what was done"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_table, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_button);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(&m_watch, &AlarmWatch::changed, this, &AlarmsPanel::refresh);
    // m_told is set before refresh() so that the outcome is added to the status line; an empty
    // error means the bridge took the acknowledgement.
    connect(&m_watch, &AlarmWatch::acknowledged, this, [this](const QString &error) {
        m_told = error.isEmpty() ? tr("Acknowledged.") : tr("Not acknowledged: %1").arg(error);
        refresh();
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &AlarmsPanel::updateButton);
    connect(m_button, &QPushButton::clicked, this, &AlarmsPanel::acknowledge);
    refresh();
}

void AlarmsPanel::takeFocus()
{
    // The list even while empty: the bridge may not have answered yet, and
    // the button is no use until it has.
    m_table->setFocus(Qt::OtherFocusReason);
}

void AlarmsPanel::refresh()
{
    const QList<OpenAlarm> &alarms = m_watch.alarms();
    // Read before the items are replaced, so the same alarms can be selected again by id even if
    // their rows have moved; ids no longer listed are dropped.
    const QStringList before = chosen();
    // A date with a four-digit year, a space, then the time with seconds, all in the panel's
    // locale.
    const QString format = LocaleFormats::shortDateFourDigitYear(m_locale) + u' ' + LocaleFormats::timeWithSeconds(m_locale);
    // The bridge's ISO time with milliseconds is shown in local time; text that does not parse is
    // shown as it came.
    auto when = [&](const QString &iso) {
        const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
        return t.isValid() ? m_locale.toString(t.toLocalTime(), format) : iso;
    };
    // No value gives an empty cell; otherwise up to six significant digits, so 21.25 shows as
    // "21.25 °C" in an English locale.
    auto celsius = [&](std::optional<double> v) {
        return v ? m_locale.toString(*v, 'g', 6) + QStringLiteral(" °C") : QString();
    };
    m_table->setRowCount(int(alarms.size()));
    for (int r = 0; r < int(alarms.size()); ++r) {
        const OpenAlarm &a = alarms[r];
        // The alarm id alone, or "id (name)" when the bridge gave a name.
        const QString what = a.name.isEmpty() ? a.alarm : tr("%1 (%2)").arg(a.alarm, a.name);
        // Any state other than "cleared" is shown as raised.
        QString state = a.state == u"cleared" ? tr("cleared") : tr("raised");
        state = a.acknowledged ? tr("%1, acknowledged").arg(state) : tr("%1, not acknowledged").arg(state);
        const QStringList cells{what, state, when(a.since), celsius(a.value), celsius(a.limit),
                                a.acknowledged ? tr("%1 at %2").arg(a.user, when(a.acknowledgedAt)) : QString(),
                                a.comment};
        for (int c = 0; c < int(cells.size()); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Every cell carries the alarm id, so a selected row yields its alarm whichever column
            // its index is in.
            item->setData(Qt::UserRole, a.alarm);
            m_table->setItem(r, c, item);
        }
        // Alarms that were chosen before the refresh are chosen again.
        if (before.contains(a.alarm))
            m_table->selectRow(r);
    }
    m_table->resizeColumnsToContents();
    QString status;
    switch (m_watch.state()) {
    case AlarmWatch::State::Asking:
        status = tr("Asking the bridge of site %1…").arg(m_watch.site());
        break;
    case AlarmWatch::State::Running: {
        // Counts only unacknowledged alarms: 3 listed with one acknowledged reads "3 open alarms,
        // 2 not acknowledged".
        const auto open = std::count_if(alarms.begin(), alarms.end(), [](const OpenAlarm &a) { return !a.acknowledged; });
        status = alarms.isEmpty() ? tr("Site %1: no open alarms.").arg(m_watch.site())
                                  : tr("Site %1: %2 open alarms, %3 not acknowledged.")
                                        .arg(m_watch.site())
                                        .arg(alarms.size())
                                        .arg(open);
        break;
    }
    // NoBridge and Unusable show the watch's own reason.
    default:
        status = m_watch.message();
    }
    // An old outcome such as "Acknowledged." is dropped once the bridge is lost, so it is not
    // shown beside a failure.
    if (m_watch.state() != AlarmWatch::State::Running)
        m_told.clear();
    if (!m_told.isEmpty())
        status += u' ' + m_told;
    m_status->setText(status);
    m_status->setAccessibleName(status);
    updateButton();
}

// Ids of the selected rows; with no selection, the alarm of the current row. Empty when there is
// neither, which updateButton() and acknowledge() take to mean every alarm.
QStringList AlarmsPanel::chosen() const
{
    QStringList ids;
    for (const QModelIndex &row : m_table->selectionModel()->selectedRows())
        ids << row.data(Qt::UserRole).toString();
    if (ids.isEmpty() && m_table->currentRow() >= 0 && m_table->item(m_table->currentRow(), 0))
        ids << m_table->item(m_table->currentRow(), 0)->data(Qt::UserRole).toString();
    return ids;
}

// Enabled only while running and there is something to acknowledge: choosing only acknowledged
// alarms leaves it disabled, while choosing nothing enables it as long as any alarm is
// unacknowledged.
void AlarmsPanel::updateButton()
{
    const QStringList ids = chosen();
    bool any = false;
    for (const OpenAlarm &a : m_watch.alarms())
        any = any || (!a.acknowledged && (ids.contains(a.alarm) || ids.isEmpty()));
    m_button->setEnabled(m_watch.state() == AlarmWatch::State::Running && any);
}

void AlarmsPanel::acknowledge()
{
    // The chosen alarms minus those already acknowledged, or every unacknowledged alarm when
    // nothing is chosen; with none, no dialog opens.
    QStringList ids;
    const QStringList picked = chosen();
    for (const OpenAlarm &a : m_watch.alarms())
        if (!a.acknowledged && (picked.isEmpty() || picked.contains(a.alarm)))
            ids << a.alarm;
    if (ids.isEmpty())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Acknowledge %1").arg(ids.join(QStringLiteral(", "))));
    auto *label = new QLabel(tr("What was done about %1? Your comment is kept in the site's journal with your name.")
                                 .arg(ids.join(QStringLiteral(", "))));
    label->setWordWrap(true);
    auto *comment = new QLineEdit;
    comment->setAccessibleName(tr("Comment"));
    label->setBuddy(comment);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    box->button(QDialogButtonBox::Ok)->setText(tr("Acknowledge"));
    box->button(QDialogButtonBox::Ok)->setEnabled(false);
    // The comment is required: a blank one says nothing of what was done.
    connect(comment, &QLineEdit::textChanged, box, [box](const QString &text) {
        box->button(QDialogButtonBox::Ok)->setEnabled(!text.trimmed().isEmpty());
    });
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(comment);
    layout->addWidget(box);
    comment->setFocus();
    // The trimmed text is checked again after the dialog closes, so a blank comment is never sent,
    // whichever way the dialog was accepted.
    if (dialog.exec() != QDialog::Accepted || comment->text().trimmed().isEmpty())
        return;
    // Shown until the watch's acknowledged signal replaces it with the bridge's answer.
    m_told = tr("Sending…");
    m_watch.acknowledge(ids, comment->text().trimmed());
    refresh();
}

} // namespace kestrin
